#pragma once

#include "cli/cli_streams.h"
#include "cli/command_line.h"
#include "cli/summary.h"

#include <vector>

class HistoryRecorder;

// Downloads one sensor's blocks or every sensor's from each logger given with -p, the loggers
// side by side; prints each data file's path on stdout, progress and problems on stderr. Each
// logger's row goes into `results` when given.
int run_download(const CliArguments &args, const CliStreams &io, HistoryRecorder *history,
                 std::vector<LoggerResult> *results = nullptr);
// The same for `sync`, which fetches only what the output folder lacks.
int run_sync(const CliArguments &args, const CliStreams &io, HistoryRecorder *history,
             std::vector<LoggerResult> *results);

// The commands' name, options, help, examples and what runs each, for cli/command_table.cpp.
CliCommand download_descriptor();
CliCommand sync_descriptor();
