#pragma once

#include <QString>

// Why the history cannot be used. Nothing else depends on it: the tool goes on without it.
struct HistoryFailure {
    enum class Problem {
        CannotCreate, // the folder or the file cannot be made
        ReadOnly,     // the file or its folder may not be written
        Locked,       // another program holds the file (or a row) longer than the wait
        Corrupt,      // the file is not a history database, or is damaged
        DiskFull,
        TooNew, // written by a newer version of the tool, whose layout this one does not know
        Failed, // any other database error
        // A server's: worth trying again shortly, nothing is wrong with the history itself.
        Unreachable, // no connection, or it was lost
        Conflict,    // another station's write got in the way (serialization failure, deadlock)
        // The server answers but refuses this user or password: the events wait, as for an
        // unreachable server, until someone mends the login.
        LoginRefused,
    };
    Problem problem = Problem::Failed;
    QString path;   // the file, or the server's address
    QString detail; // the database's own words, for the curious

    // A lock passes too: two stations and a window share one file, and a write that waited its
    // turn in vain waits in the spool instead of costing the rest of the run.
    bool passes() const {
        return problem == Problem::Unreachable || problem == Problem::Conflict ||
               problem == Problem::LoginRefused || problem == Problem::Locked;
    }
};
