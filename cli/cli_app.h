#pragma once

#include "cli/cli_streams.h"

#include <QStringList>

// Runs one command line (the arguments after the program name) and returns the exit status.
// Needs a QCoreApplication.
int run_cli(const QStringList &arguments, const CliStreams &streams = CliStreams());
