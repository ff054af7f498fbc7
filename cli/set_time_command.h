#pragma once

#include "cli/cli_streams.h"
#include "cli/command_line.h"
#include "cli/exit_status.h"

#include <QtGlobal>

#include <optional>

class LoggerSession;
struct LoggerModel;

// "clock set to 2026-12-16T09:46:00Z (it was -95 s off, now +0 s)": the time the logger reports
// and its offset from this computer's before and after the set.
QString clock_set_text(const LoggerModel &model, std::optional<qint64> before,
                       std::optional<qint64> after);

// set-time --info-file into a folder that is not there: said, with BadUsage, before any port is
// opened, so the clock is not set and then the command fails.
std::optional<ExitStatus> refuse_missing_info_folder(const CliArguments &args,
                                                     const CliStreams &io);

// Sets the logger's clock to this computer's, then says the time it reports or, with --info-file,
// writes the information file into the folder (--out, else Documents) and prints its path. Aimed at
// `unix_second` when given, else at the next whole second.
int run_set_time(const CliArguments &args, LoggerSession &session, const CliStreams &io,
                 std::optional<qint64> unix_second = std::nullopt);

// The command's name, options, help, examples and what runs it, for cli/command_table.cpp.
CliCommand set_time_descriptor();
