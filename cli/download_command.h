#pragma once

#include "cli/cli_streams.h"
#include "cli/command_line.h"
#include "cli/summary.h"

#include <vector>

class HistoryRecorder;

// Downloads one sensor's blocks or every sensor's from each logger given with -p, the loggers
// side by side; prints each data file's path on stdout, progress and problems on stderr. `sync`
// fetches only what the output folder lacks. Each logger's row goes into `results` when given.
int run_download(const CliArguments &args, const CliStreams &io, HistoryRecorder *history,
                 std::vector<LoggerResult> *results = nullptr);

// The commands' name, options, help, examples and what runs each, for cli/command_table.cpp.
CliCommand download_descriptor();
CliCommand sync_descriptor();
