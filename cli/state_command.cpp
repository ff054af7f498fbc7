/*
 * Switches recording through a session, prints the state the model then holds and turns the
 * outcome into an exit code. Both descriptors bind the same function to a fixed true or false in
 * their on_session lambda, so the two commands differ in wording only. Success takes two things:
 * the command's own status must be Ok, and the model must then show the state asked for.
 */
#include "cli/state_command.h"

#include "cli/command_options.h"
#include "cli/command_reports.h"
#include "session/logger_session.h"

#include <optional>

int run_set_state(bool active, LoggerSession &session, const CliStreams &io) {
    const ExitStatus status =
        report_command(session.set_logger_state(active), session,
                       active ? QStringLiteral("activation") : QStringLiteral("deactivation"), io);
    // A command that fails ends here with its own exit code, before the model is looked at, so no
    // state line is printed for it.
    if (status != ExitStatus::Ok) {
        return exit_code(status);
    }
    const std::optional<bool> state = session.model().active();
    write_text(io.out,
               logger_name(session) + QStringLiteral(": ") + state_words(session.model()) + '\n');
    // The state may be empty, and an empty optional equals neither true nor false, so an unknown
    // state fails as well: asked for true, both false and empty end in LoggerFailed. The state
    // line is out by then, so the person sees what the model held.
    if (state != active) {
        complain(io, active ? QStringLiteral("the logger did not start recording.")
                            : QStringLiteral("the logger did not stop recording."));
        return exit_code(ExitStatus::LoggerFailed);
    }
    return exit_code(ExitStatus::Ok);
}

CliCommand activate_descriptor() {
    CliCommand activate;
    activate.name = QStringLiteral("activate");
    activate.summary = QStringLiteral("start recording");
    activate.description = QStringLiteral(
        "Switches recording on, reads the configuration back and prints the logger's state.");
    activate.examples = QStringList{QStringLiteral("talmur-motion-cli -p /dev/ttyUSB0 activate")};
    activate.on_session = [](const CliArguments &, LoggerSession &session, const CliStreams &io,
                             std::optional<qint64>) { return run_set_state(true, session, io); };
    activate.done = [](const CliArguments &, const LoggerSession &session, std::optional<qint64>) {
        return state_words(session.model());
    };
    activate.line_is_row = true;
    return activate;
}

CliCommand deactivate_descriptor() {
    CliCommand deactivate;
    deactivate.name = QStringLiteral("deactivate");
    deactivate.summary = QStringLiteral("stop recording");
    deactivate.description = QStringLiteral(
        "Switches recording off, reads the configuration back and prints the logger's state.");
    deactivate.examples =
        QStringList{QStringLiteral("talmur-motion-cli -p /dev/ttyUSB0 deactivate")};
    deactivate.on_session = [](const CliArguments &, LoggerSession &session, const CliStreams &io,
                               std::optional<qint64>) { return run_set_state(false, session, io); };
    deactivate.done = [](const CliArguments &, const LoggerSession &session,
                         std::optional<qint64>) { return state_words(session.model()); };
    deactivate.line_is_row = true;
    return deactivate;
}
