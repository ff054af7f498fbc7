#pragma once

#include "cli/cli_streams.h"
#include "cli/command_line.h"

#include <QtGlobal>

#include <optional>

class LoggerSession;

// Runs a command that talks to a logger (everything but `ports`); returns the exit status.
int run_logger_command(const CliArguments &arguments, const CliStreams &streams);

// One command (not download) on a logger whose configuration the session has just read.
// `clock_second` aims set-time at that Unix second instead of the next one, so that several
// loggers get the same.
int run_on_session(const CliArguments &arguments, LoggerSession &session, const CliStreams &streams,
                   std::optional<qint64> clock_second = std::nullopt);
