#include "cli/logger_commands.h"

#include "cli/command_reports.h"
#include "cli/configure_command.h"
#include "cli/download_command.h"
#include "cli/erase_command.h"
#include "cli/history_commands.h"
#include "cli/info_command.h"
#include "cli/multi_run.h"
#include "cli/set_time_command.h"
#include "cli/state_command.h"
#include "history/history_recorder.h"
#include "session/logger_session.h"

#include <memory>
#include <optional>

namespace {

int run_with_history(const CliArguments &args, const CliStreams &io, HistoryRecorder *history) {
    const QString &command = args.command->name;
    if (command == QLatin1String("erase")) {
        if (const std::optional<ExitStatus> refused = refuse_unconfirmable_erase(args, io)) {
            return exit_code(*refused);
        }
    }
    if (command == QLatin1String("download")) {
        return run_download(args, io, history);
    }

    // Every other command starts from what the logger reports now.
    const QString port = args.ports.value(0);
    LoggerSession session;
    session.set_history(history);
    const OpenOutcome opened = session.open(port);
    if (!opened.ok()) {
        return exit_code(report_status(opened.status, port, opened.port_error, QString(), io));
    }
    const ExitStatus read = report_read(session.read_configuration(), session, io);
    if (read != ExitStatus::Ok) {
        return exit_code(read);
    }
    return run_on_session(args, session, io);
}

} // namespace

int run_on_session(const CliArguments &args, LoggerSession &session, const CliStreams &io,
                   std::optional<qint64> clock_second) {
    const QString &command = args.command->name;
    if (command == QLatin1String("info")) {
        return run_info(args, session, io);
    }
    if (command == QLatin1String("configure")) {
        return run_configure(args, session, io);
    }
    if (command == QLatin1String("activate") || command == QLatin1String("deactivate")) {
        return run_set_state(command == QLatin1String("activate"), session, io);
    }
    if (command == QLatin1String("set-time")) {
        return run_set_time(args, session, io, clock_second);
    }
    return run_erase(args, session, io);
}

int run_logger_command(const CliArguments &args, const CliStreams &io) {
    if (const std::optional<ExitStatus> refused = refuse_missing_info_folder(args, io)) {
        return exit_code(*refused);
    }
    if (runs_on_many_loggers(args)) {
        return run_on_many_loggers(args, io);
    }
    const std::unique_ptr<HistoryRecorder> history = open_history(args, io);
    const int status = run_with_history(args, io, history.get());
    if (history) {
        // Whatever went wrong with the last writes is said before the tool exits.
        history->wait_idle();
    }
    return status;
}
