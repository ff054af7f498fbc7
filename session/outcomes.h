#pragma once

#include "config/commands.h"

#include <QString>

#include <optional>

// How a workflow of the session went, before any front end words it.
enum class SessionStatus {
    Ok,
    NotConnected, // no port is open: nothing was sent
    Busy,         // a download holds the port: nothing was sent
    OpenFailed,   // the port could not be opened; `port_error` says why
    PortLost,     // the port failed under the exchange; `port_error` says why
    Silent,       // no acknowledge at all: nothing answers on the port
    Incomplete,   // the answer stopped short; the model keeps what the last whole read gave
    Refused,      // a command's acknowledges were missing or reported a failure
    Stopped,      // a stop was asked for before a command that changes the logger: nothing sent
};

struct OpenOutcome {
    SessionStatus status = SessionStatus::OpenFailed;
    QString port_error;

    bool ok() const { return status == SessionStatus::Ok; }
};

// The configuration read. On Ok the session's model holds what the logger just reported.
struct ConfigReadOutcome {
    SessionStatus status = SessionStatus::NotConnected;
    QString port_error;

    bool ok() const { return status == SessionStatus::Ok; }
};

// Whether a command is followed by the configuration read that shows what the logger made of it.
enum class ReadBack { Yes, No };

// A logger command (configuration write, activate/deactivate, set time, erase) and the read
// that followed it. `status` is about the command alone: Ok once it went through (for the
// configuration write and activate/deactivate the acknowledges are judged by the read back, as the
// logger's own report is what counts; set time and erase are Refused unless both acknowledges
// report success, and are then not read back).
struct CommandOutcome {
    SessionStatus status = SessionStatus::NotConnected;
    QString port_error;
    CommandAcks acks;
    // Present when a read followed the command.
    std::optional<ConfigReadOutcome> read_back;

    // The command went through and, if a read followed, that read was whole.
    bool ok() const { return status == SessionStatus::Ok && (!read_back || read_back->ok()); }
};
