#pragma once

#include "cli/cli_app.h"
#include "cli/command_line.h"

#include <QtGlobal>

#include <optional>

class LoggerSession;

// Sets the logger's clock to this computer's, then says the time it reports or, with --info-file,
// writes the information file into the Documents folder and prints its path. Aimed at
// `unix_second` when given, else at the next whole second.
int run_set_time(const CliArguments &args, LoggerSession &session, const CliStreams &io,
                 std::optional<qint64> unix_second = std::nullopt);
