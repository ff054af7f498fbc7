#include "cli/set_time_command.h"

#include "cli/command_reports.h"
#include "cli/summary.h"
#include "config/commands.h"
#include "logger/records.h"
#include "report/documents_folder.h"
#include "report/info_file.h"
#include "session/logger_session.h"

int run_set_time(const CliArguments &args, LoggerSession &session, const CliStreams &io,
                 std::optional<qint64> unix_second) {
    // Aimed at the next whole second, so the logger's clock starts on this computer's; a command
    // line may spend the fraction of a second that takes.
    const ExitStatus status = report_command(
        session.set_time_at(unix_second.value_or(next_whole_second(current_unix_ms()))), session,
        QStringLiteral("clock setting"), io);
    if (status != ExitStatus::Ok) {
        return exit_code(status);
    }
    if (!args.has(QStringLiteral("info-file"))) {
        const std::optional<quint32> &clock = session.model().logger_time;
        write_text(io.out,
                   logger_name(session) + QStringLiteral(": clock set to ") +
                       (clock ? iso_utc_text(kLoggerEpochUnix + *clock) : QStringLiteral("?")) +
                       QLatin1Char('\n'));
        return exit_code(ExitStatus::Ok);
    }
    const InfoFileResult file = write_info_file(documents_folder(), session.model());
    if (!file.error.isEmpty()) {
        complain(io, QStringLiteral("the clock was set.\n") + file.error);
        return exit_code(ExitStatus::LoggerFailed);
    }
    write_text(io.out, file.path + QLatin1Char('\n'));
    return exit_code(ExitStatus::Ok);
}
