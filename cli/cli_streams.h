#pragma once

#include <QString>

#include <cstdio>

// Where the tool talks to its user; the real program passes stdin, stdout and stderr.
struct CliStreams {
    std::FILE *in = stdin;
    std::FILE *out = stdout;
    std::FILE *err = stderr;
};

// Writes at once, whatever the stream's buffering: progress and questions interleave with the
// output of other programs in a lab's scripts.
void write_text(std::FILE *stream, const QString &text);
// "talmur-motion-cli: " and the sentence on the error stream.
void complain(const CliStreams &io, const QString &text);
