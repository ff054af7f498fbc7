/*
 * Puts a yes or no question to a person at a terminal.
 */
#include "cli/confirm.h"

Confirmation ask_yes_no(const QString &question, std::FILE *answer_in, std::FILE *prompt_out) {
    if (!is_terminal(answer_in)) {
        return Confirmation::NoTerminal;
    }
    std::fputs((question + QStringLiteral(" [y/N] ")).toLocal8Bit().constData(), prompt_out);
    // The prompt has no newline, so a buffered stream could hold it back while fgets waits.
    std::fflush(prompt_out);
    char line[64] = {};
    // End of input or a read error counts as No.
    if (std::fgets(line, sizeof line, answer_in) == nullptr) {
        std::fputc('\n', prompt_out);
        return Confirmation::No;
    }
    const QString answer = QString::fromLocal8Bit(line).trimmed().toLower();
    return answer == QLatin1String("y") || answer == QLatin1String("yes") ? Confirmation::Yes
                                                                          : Confirmation::No;
}
