#pragma once

#include "cli/cli_streams.h"
#include "cli/command_line.h"

#include <QStringList>

// "FILE: OK" or one line per difference between each data file and its receipt, on stdout; the
// exit status says whether every file held up. With `json`, one JSON object per file instead
// (JSON lines: file, intact, problems).
int verify_files(const QStringList &files, const CliStreams &io, bool json = false);

// The command's name, options, help, examples and what runs it, for cli/command_table.cpp.
CliCommand verify_descriptor();
