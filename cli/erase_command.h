#pragma once

#include "cli/cli_streams.h"
#include "cli/command_line.h"
#include "cli/exit_status.h"

#include <QString>

#include <memory>
#include <optional>

class IntactFiles;
struct EraseOutcome;
class LoggerSession;

// Asks the question on the terminal: nothing when the answer is yes; otherwise Refused, with the
// reason said (no, or no terminal to ask on, so nothing was sent to `whom`).
std::optional<ExitStatus> ask_before_erase(const QString &question, const QString &whom,
                                           const CliStreams &io);

// Without --yes an erase is asked on the terminal; with no terminal to ask on it is refused before
// the port is even opened, so the logger hears nothing. Nothing when the erase may go on;
// otherwise the exit status, the refusal said.
std::optional<ExitStatus> refuse_unconfirmable_erase(const CliArguments &args,
                                                     const CliStreams &io);

// The guarded erase of the sensors in `mask` (0xFF for all): the logger is asked for its counts
// and its first and last blocks, every block must be in an intact file of `folder` or of a folder
// the history saw this logger's downloads go to, and the counts are asked again right before the
// erase; `force` skips all of it. With `ask`, the person at the terminal is asked, naming the
// logger, once the check has passed. Ok once erased and the receipts marked; Refused when refused;
// otherwise the failure. Every refusal and failure is said on the error output. `intact` is the
// command's memo of hashed files (Fresh, holding what its sync just wrote); without one, a new
// one says its progress on the error output.
ExitStatus erase_checked(LoggerSession &session, quint8 mask, const QString &folder, bool force,
                         bool ask, const CliStreams &io,
                         std::shared_ptr<IntactFiles> intact = nullptr);

// Says why a guarded erase did not go through, or which receipts it could not mark; Ok once
// erased. `refused` is the answer to the question when it was no.
ExitStatus say_erase_outcome(const EraseOutcome &outcome, const QString &port,
                             const QString &folder, std::optional<ExitStatus> refused,
                             const CliStreams &io);

// Erases one sensor's data or all of it, unless the logger holds blocks that no saved file here
// holds as the logger has them (--force erases anyway), and marks the receipts of what was erased.
int run_erase(const CliArguments &args, LoggerSession &session, const CliStreams &io);

// The command's name, options, help, examples and what runs it, for cli/command_table.cpp.
CliCommand erase_descriptor();
