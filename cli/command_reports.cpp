/*
 * Turns the outcome of an exchange with a logger into a message for the person and an exit status
 * for a script. report_read and both report_command overloads end in report_status, which holds
 * the wording for each SessionStatus, so a change there shows in all of them. Small helpers word
 * the logger's id, name and clock offset from what the session last learned. output_folder settles
 * where files go, and refuse_unusable_folder tests that same path, so the folder checked is the
 * one a caller of output_folder gets.
 */
#include "cli/command_reports.h"

#include "logger/clock_offset.h"
#include "logger/records.h"
#include "report/documents_folder.h"
#include "report/logger_texts.h"
#include "session/logger_session.h"

#include <QDir>
#include <QFileInfo>
#include <QTemporaryFile>

#include <cstdlib>

// Ok says nothing; each other status makes one complaint before its exit status is returned. The
// switch has no default, so a compiler that warns about unhandled enumerators can point at a new
// SessionStatus that has no words yet.
ExitStatus report_status(SessionStatus status, const QString &port, const QString &port_error,
                         const QString &what, const CliStreams &io) {
    switch (status) {
    case SessionStatus::Ok:
        return ExitStatus::Ok;
    case SessionStatus::Silent:
        complain(io, QStringLiteral("no answer from the logger on %1.\nPlease make sure you chose "
                                    "the right port and that the logger is switched on.")
                         .arg(port));
        return ExitStatus::LoggerFailed;
    case SessionStatus::Incomplete:
        complain(io, QStringLiteral("the logger's answer was incomplete (a loose contact or "
                                    "electrical noise).\nPlease try again."));
        return ExitStatus::LoggerFailed;
    case SessionStatus::Refused:
        complain(io, QStringLiteral("the logger did not confirm the %1: it refused it or did not "
                                    "answer in time.")
                         .arg(what));
        return ExitStatus::LoggerFailed;
    case SessionStatus::Stopped:
        complain(io,
                 QStringLiteral("stopped before the %1 on %2: nothing was sent.").arg(what, port));
        return ExitStatus::Interrupted;
    case SessionStatus::OpenFailed:
        complain(io, QStringLiteral("could not open the port %1: %2").arg(port, port_error));
        return ExitStatus::PortFailed;
    // These three share one message and one exit status. port_gone_words picks the sentence from
    // the error text and leaves it without a full stop, which is added here.
    case SessionStatus::PortLost:
    case SessionStatus::NotConnected:
    case SessionStatus::Busy:
        complain(io, QStringLiteral("%1.\nCheck the cable, then try again.")
                         .arg(port_gone_words(port, port_error)));
        return ExitStatus::PortFailed;
    }
    // Reached only by a value that none of the cases names; it still counts as a failure.
    return ExitStatus::LoggerFailed;
}

ExitStatus report_read(const ConfigReadOutcome &read, const LoggerSession &session,
                       const CliStreams &io) {
    return report_status(read.status, session.port_name(), read.port_error,
                         QStringLiteral("configuration read"), io);
}

ExitStatus report_command(const CommandOutcome &outcome, const LoggerSession &session,
                          const QString &what, const CliStreams &io) {
    return report_command(outcome, session.port_name(), what, io);
}

ExitStatus report_command(const CommandOutcome &outcome, const QString &port, const QString &what,
                          const CliStreams &io) {
    const ExitStatus command = report_status(outcome.status, port, outcome.port_error, what, io);
    // A failed command ends the report here, so the person gets one complaint and not a second
    // about the read. Without a read back there is nothing more to judge, and the command's Ok
    // stands.
    if (command != ExitStatus::Ok || !outcome.read_back) {
        return command;
    }
    return report_status(outcome.read_back->status, port, outcome.read_back->port_error,
                         QStringLiteral("configuration read"), io);
}

QString logger_id_text(const LoggerModel &model) {
    // Tested as an optional, not as a number: an id of 0 would print as "0", and only a missing
    // one as "?".
    return model.logger_id ? QString::number(*model.logger_id) : QStringLiteral("?");
}

QString logger_name(const LoggerSession &session) {
    return QStringLiteral("Logger %1 on %2")
        .arg(logger_id_text(session.model()), session.port_name());
}

std::optional<qint64> clock_offset_s(const LoggerSession &session) {
    if (const std::optional<ClockOffset> offset = session.clock_offset()) {
        return offset->seconds;
    }
    return std::nullopt;
}

QString output_folder(const CliArguments &args) {
    const std::optional<QString> out = args.out();
    if (!out) {
        return documents_folder();
    }
    // Made absolute here, once: the files' paths go into receipts and the shared history, where a
    // path relative to wherever this command ran would later point somewhere else (the window, a
    // script run from another folder, the erase check looking for the saved copies).
    const QString &given = *out;
    // An empty --out stays empty instead of being turned into a path. Otherwise, run from
    // /home/lab, "data/../out" becomes /home/lab/data/../out and then, cleaned, /home/lab/out.
    return given.isEmpty() ? given : QDir::cleanPath(QFileInfo(given).absoluteFilePath());
}

std::optional<ExitStatus> refuse_unusable_folder(const CliArguments &args, bool try_writing,
                                                 const QString &outcome, const CliStreams &io) {
    const QString problem = folder_problem(output_folder(args), try_writing);
    if (problem.isEmpty()) {
        return std::nullopt;
    }
    // One arg call fills the three markers in a single pass, so a "%2" inside the problem's text
    // is not taken for a marker. The hint about --out is left out when the person already gave
    // one.
    complain(io,
             QStringLiteral("%1; %2.%3")
                 .arg(problem, outcome,
                      args.out().has_value() ? QString()
                                             : QStringLiteral("\nCreate it or give --out DIR.")));
    return ExitStatus::BadUsage;
}

QString port_gone_words(const QString &port, const QString &port_error) {
    if (port_went_away(port, port_error)) {
        return QStringLiteral("the port %1 went away (cable pulled or logger switched off)")
            .arg(port);
    }
    // Trimmed because callers put their own punctuation straight after these words.
    return QStringLiteral("the connection to the logger on %1 was lost: %2")
        .arg(port, port_error.trimmed());
}
