#pragma once

#include "cli/cli_app.h"
#include "cli/command_line.h"

#include <QString>

// The history file a command line uses: --history PATH, else TALMUR_MOTION_HISTORY, else the
// default beside the window's.
QString history_path(const CliArguments &arguments);

// Runs `history` or `fleet`, which read the history and talk to no logger; returns the exit status.
int run_history_command(const CliArguments &arguments, const CliStreams &streams);
