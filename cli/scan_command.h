#pragma once

#include "cli/cli_streams.h"
#include "cli/command_line.h"

// Asks every candidate port at once and prints one row per port (or a JSON array): which
// logger, its state, blocks, voltage and whether the history knows all its data saved.
int run_scan(const CliArguments &arguments, const CliStreams &streams);

// The command's name, options, help, examples and what runs it, for cli/command_table.cpp.
CliCommand scan_descriptor();
