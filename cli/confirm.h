#pragma once

#include "cli/terminal.h"

#include <QString>

#include <cstdio>

enum class Confirmation {
    Yes,
    No,
    NoTerminal, // nobody to ask: a script, a pipe, a scheduled job
};

// Asks the question on `prompt_out` and reads the answer from `answer_in`, but only when
// `answer_in` is a terminal: an answer read from a pipe would be whatever the batch happened to
// feed in, not a person's decision. Only "y" or "yes" (any case) agrees.
Confirmation ask_yes_no(const QString &question, std::FILE *answer_in, std::FILE *prompt_out);
