/*
 * Turns text into UTF-8 bytes for a C stream; complain() ends its sentence with a newline.
 */
#include "cli/cli_streams.h"

void write_text(std::FILE *stream, const QString &text) {
    std::fputs(text.toUtf8().constData(), stream);
    std::fflush(stream);
}

void complain(const CliStreams &io, const QString &text) {
    write_text(io.err, QStringLiteral("talmur-motion-cli: ") + text + QLatin1Char('\n'));
}
