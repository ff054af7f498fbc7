#pragma once

#include <QString>
#include <QtGlobal>

#include <optional>

// Where the history lives: an SQLite file on this computer, or a PostgreSQL database a lab's
// stations share. Both hold the same layout; only how they are reached differs.
struct HistoryLocation {
    enum class Kind { SqliteFile, PostgreSql };
    Kind kind = Kind::SqliteFile;
    QString text;                 // as the user gave it; never holds a password
    QString file;                 // SqliteFile
    QString user, host, database; // PostgreSql
    int port = 5432;

    bool is_server() const { return kind == Kind::PostgreSql; }
};

// A history location, or why it cannot be one ("a password does not belong in the history's
// address ..."). Anything that does not start with postgresql:// or postgres:// is a file path.
struct ParsedLocation {
    std::optional<HistoryLocation> location;
    QString problem;
    QString shown; // the text as it may be shown, without any password given in it
};
ParsedLocation parse_history_location(const QString &text);

// The name this computer's events are filed under: TALMUR_MOTION_STATION, else the host name.
QString history_station_name();

// Where events wait that could not be written yet. For a server that cannot be reached: one file
// per location in the tool's folder of the user's application data, so every program of this
// user sends them. For a file another program holds locked: beside it ("history.sqlite.unsent"),
// so every program that writes to that file sends them.
QString history_spool_path(const HistoryLocation &location);
