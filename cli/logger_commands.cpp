/*
 * Takes a logger command from its early checks to its exit status. A command can be refused before
 * any port is opened, goes to the many-logger run when the arguments ask for it, and otherwise
 * gets a history and either its own port handler or a session already opened and read. The
 * many-logger run comes back in through run_on_session with sessions it has opened itself.
 */
#include "cli/logger_commands.h"

#include "cli/command_reports.h"
#include "cli/history_commands.h"
#include "cli/multi_run.h"
#include "history/history_recorder.h"
#include "session/logger_session.h"

#include <memory>
#include <optional>

namespace {

int run_with_history(const CliArguments &args, const CliStreams &io, HistoryRecorder *history) {
    const CliCommand &command = *args.command;
    // Asked only on the single-logger path: the many-logger run branches off before this function
    // is called.
    if (command.check_alone) {
        if (const std::optional<ExitStatus> refused = command.check_alone(args, io)) {
            return exit_code(*refused);
        }
    }
    if (command.on_port) {
        return command.on_port(args, io, history);
    }

    // Every other command starts from what the logger reports now.
    const QString port = args.ports.value(0);
    LoggerSession session;
    // Null when there is no history. The recorder belongs to run_logger_command and outlives this
    // session.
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
    return args.command->on_session(args, session, io, clock_second);
}

int run_logger_command(const CliArguments &args, const CliStreams &io) {
    if (args.command->check_first) {
        if (const std::optional<ExitStatus> refused = args.command->check_first(args, io)) {
            return exit_code(*refused);
        }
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
