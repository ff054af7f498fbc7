#pragma once

#include "cli/cli_app.h"
#include "cli/command_line.h"
#include "cli/exit_status.h"

#include <optional>

class LoggerSession;

// Asks before the port is even opened, unless --yes: a refusal must leave the logger untouched.
// Nothing when the erase may go on; otherwise the exit status, the refusal said.
std::optional<ExitStatus> confirm_erase(const CliArguments &args, const CliStreams &io);

// Erases one sensor's data or all of it, unless the logger holds blocks that no saved file here
// holds as the logger has them (--force erases anyway), and marks the receipts of what was erased.
int run_erase(const CliArguments &args, LoggerSession &session, const CliStreams &io);
