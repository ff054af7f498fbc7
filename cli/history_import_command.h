#pragma once

#include "cli/cli_streams.h"
#include "cli/command_line.h"

// Runs `history-import FILE...`: copies each station's SQLite history into the history in use
// (usually a lab's server); returns the exit status.
int run_history_import(const CliArguments &arguments, const CliStreams &streams);

// The command's name, options, help, examples and what runs it, for cli/command_table.cpp.
CliCommand history_import_descriptor();
