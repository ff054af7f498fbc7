#pragma once

#include "cli/cli_streams.h"
#include "cli/command_line.h"

// Watches the ports and handles each logger plugged in: sync into --out, then the steps asked
// for (erase when all is saved, configure, set time, activate), one result line per logger; the
// port is then left alone until the logger is unplugged. --once handles the loggers present at
// start and exits; otherwise it runs until Ctrl+C or SIGTERM, which stop every logger between
// blocks.
int run_station(const CliArguments &arguments, const CliStreams &streams);

// The command's name, options, help, examples and what runs it, for cli/command_table.cpp.
CliCommand station_descriptor();
