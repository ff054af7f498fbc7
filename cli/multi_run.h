#pragma once

#include "cli/cli_streams.h"
#include "cli/command_line.h"

// Whether the command line asks for the many-logger way of working: several -p, --all,
// --logger, or JSON lines of a command that reports per logger.
bool runs_on_many_loggers(const CliArguments &arguments);

// Runs a logger command on every selected logger side by side, each on a session of its own,
// then prints one summary row (or one JSON line) per logger. The exit status is the highest of
// all loggers'.
int run_on_many_loggers(const CliArguments &arguments, const CliStreams &streams);
