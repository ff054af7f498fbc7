#pragma once

#include "cli/cli_streams.h"
#include "cli/command_line.h"

class LoggerSession;

// What the session's last read found, as text or (--json) as JSON on stdout, with the clock's
// drift when the history knows the logger. Needs a whole read first.
int run_info(const CliArguments &args, const LoggerSession &session, const CliStreams &io);

// The command's name, options, help, examples and what runs it, for cli/command_table.cpp.
CliCommand info_descriptor();
