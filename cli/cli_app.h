#pragma once

#include <QStringList>

#include <cstdio>

// Where the tool talks to its user; the real program passes stdin, stdout and stderr.
struct CliStreams {
    std::FILE *in = stdin;
    std::FILE *out = stdout;
    std::FILE *err = stderr;
};

// Runs one command line (the arguments after the program name) and returns the exit status.
// Needs a QCoreApplication.
int run_cli(const QStringList &arguments, const CliStreams &streams = CliStreams());
