#pragma once

#include "cli/cli_streams.h"
#include "download/intact_files.h"

#include <memory>

class ProgressRenderer;
class QObject;

// Hashing a large archive takes minutes: the command says what it checks and how far it got on
// its progress line ("checking the saved files of 501: 1.2 of 3.4 GiB"), whichever thread
// hashes. With `context`, the renderer is touched only on that object's thread (a command with an
// event loop, which must outlive the hashing); without, a lock keeps the hashing threads apart (a
// command that waits on them). Set before the first question.
void show_checking(IntactFiles &intact, ProgressRenderer &progress, QObject *context = nullptr);

// The same from a report of the hashing that reached the renderer's thread.
void show_checked(ProgressRenderer &progress, const IntactFiles::Progress &now);

// The lines about the record of verified files (one passed over, one not saved), once per
// command on the error stream: they only cost time, but the user should know why.
void say_intact_warnings(const IntactFiles &intact, const CliStreams &io);
