#pragma once

#include "report/session_words.h"

#include "cli/cli_streams.h"
#include "cli/command_line.h"
#include "cli/exit_status.h"
#include "session/outcomes.h"

#include <QString>

#include <optional>

class LoggerSession;
struct LoggerModel;

// The reasons the window gives in its boxes, in the command line's words, and what each means to
// a script. `what` names the command in a refusal ("configuration write").
ExitStatus report_status(SessionStatus status, const QString &port, const QString &port_error,
                         const QString &what, const CliStreams &io);
ExitStatus report_read(const ConfigReadOutcome &read, const LoggerSession &session,
                       const CliStreams &io);
// A command first, then the read that shows what the logger made of it.
ExitStatus report_command(const CommandOutcome &outcome, const LoggerSession &session,
                          const QString &what, const CliStreams &io);
// The same for a command whose session is gone: what it said of the port is all it needs.
ExitStatus report_command(const CommandOutcome &outcome, const QString &port, const QString &what,
                          const CliStreams &io);

// The logger's id, or "?" before it has been read.
QString logger_id_text(const LoggerModel &model);
// "Logger 298 on /dev/ttyUSB0": the subject of a command's one-line result.
QString logger_name(const LoggerSession &session);

// The logger's clock minus this computer's at the session's last whole read, in whole seconds
// (the logger keeps no fractions): nothing before a read that told the clock.
std::optional<qint64> clock_offset_s(const LoggerSession &session);

// The folder given with --out, or the Documents folder.
QString output_folder(const CliArguments &args);

// The same problem said once, before any logger is touched, with `outcome` ("nothing was
// downloaded") and, for the default folder, how to name another: exit status 2.
std::optional<ExitStatus> refuse_unusable_folder(const CliArguments &args, bool try_writing,
                                                 const QString &outcome, const CliStreams &io);

// The words for a port that failed under an exchange: the system's own words for a device that
// went away ("Unknown error", "Inappropriate ioctl for device", "Input/output error") tell the
// person nothing, so it says the port went away; other reasons follow it.
QString port_gone_words(const QString &port, const QString &port_error);
