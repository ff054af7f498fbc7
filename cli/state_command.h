#pragma once

#include "cli/cli_app.h"

class LoggerSession;

// Switches recording on (`activate`) or off (`deactivate`) and says the state the logger reports
// afterwards; fails when that is not the state asked for.
int run_set_state(bool active, LoggerSession &session, const CliStreams &io);
