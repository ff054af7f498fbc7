#pragma once

// What the tool's exit status tells a script. Each kind of failure has its own number so that a
// batch can tell "try again" (1, 4) from "fix the command" (2) and "look before you erase" (3).
enum class ExitStatus : int {
    Ok = 0,
    LoggerFailed = 1, // silent, incomplete, refused, or a download that ended with errors
    // Bad arguments or values, or an output folder the files cannot be made in: something to
    // fix on this computer before trying again. Nothing was sent.
    BadUsage = 2,
    Refused = 3,    // the tool would not go on, to keep data safe
    PortFailed = 4, // the port could not be opened or was lost
    // Stopped by SIGINT (Ctrl+C) or SIGTERM: 128 plus the signal's number, as a shell reports a
    // process the signal killed, though this one stopped cleanly.
    Interrupted = 130,
    Terminated = 143,
};

constexpr int exit_code(ExitStatus status) {
    return static_cast<int>(status);
}

// The worse of two outcomes decides the exit status of a command that did several things.
constexpr ExitStatus worse(ExitStatus a, ExitStatus b) {
    return exit_code(a) >= exit_code(b) ? a : b;
}
