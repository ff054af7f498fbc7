#pragma once

#include <QString>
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

// Writes at once, whatever the stream's buffering: progress and questions interleave with the
// output of other programs in a lab's scripts.
void write_text(std::FILE *stream, const QString &text);
// "talmur-motion-cli: " and the sentence on the error stream.
void complain(const CliStreams &io, const QString &text);
