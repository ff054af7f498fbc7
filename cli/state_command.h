#pragma once

#include "cli/cli_streams.h"
#include "cli/command_line.h"

class LoggerSession;

// Switches recording on (`activate`) or off (`deactivate`) and says the state the logger reports
// afterwards; fails when that is not the state asked for.
int run_set_state(bool active, LoggerSession &session, const CliStreams &io);

// The commands' name, options, help, examples and what runs each, for cli/command_table.cpp.
CliCommand activate_descriptor();
CliCommand deactivate_descriptor();
