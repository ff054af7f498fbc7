#pragma once

#include "cli/cli_streams.h"
#include "cli/command_line.h"

#include <QString>

#include <memory>

class HistoryRecorder;

// The history file a command line uses: --history PATH, else TALMUR_MOTION_HISTORY, else the
// default beside the window's.
QString history_path(const CliArguments &arguments);
// The recorder of that history, saying on the error output when history turns off; none when it
// is switched off. The streams must outlive it.
std::unique_ptr<HistoryRecorder> open_history(const CliArguments &arguments, const CliStreams &io);

// Run `history` and `fleet`, which read the history and talk to no logger; return the exit status.
int run_history_command(const CliArguments &arguments, const CliStreams &streams);
int run_fleet_command(const CliArguments &arguments, const CliStreams &streams);

// The commands' name, options, help, examples and what runs each, for cli/command_table.cpp.
CliCommand history_descriptor();
CliCommand fleet_descriptor();
