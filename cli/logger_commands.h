#pragma once

#include "cli/cli_app.h"
#include "cli/command_line.h"

// Runs a command that talks to a logger (everything but `ports`); returns the exit status.
int run_logger_command(const CliArguments &arguments, const CliStreams &streams);
