#pragma once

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

// The logger's id, or "?" before it has been read.
QString logger_id_text(const LoggerModel &model);
// "Logger 298 on /dev/ttyUSB0": the subject of a command's one-line result.
QString logger_name(const LoggerSession &session);

// The logger's clock minus this computer's at the session's last whole read, in whole seconds
// (the logger keeps no fractions): nothing before a read that told the clock.
std::optional<qint64> clock_offset_s(const LoggerSession &session);
// "active", "standby" or "state unknown", as the logger last said.
QString state_words(const LoggerModel &model);
// "+0 s", "-95 s", "-3 d 2 h", "?"
QString offset_seconds_text(std::optional<qint64> offset_s);

// The folder given with --out, or the Documents folder.
QString output_folder(const CliArguments &args);
