#pragma once

#include "cli/cli_streams.h"
#include "cli/command_line.h"

class LoggerSession;

// Writes the settings the options name over those the session's last read found, reads back and
// shows the result as `info` does; fails when the logger did not take them.
int run_configure(const CliArguments &args, LoggerSession &session, const CliStreams &io);

// The command's name, options, help, examples and what runs it, for cli/command_table.cpp.
CliCommand configure_descriptor();
