/*
 * Sets a logger's clock and tells how far it was off before and after, as a line of text, as JSON
 * details or together with an information file. run_set_time() does the work on a session that is
 * already open; the descriptor's functions connect it and the texts to the command runner. The
 * offset before the set has to be measured first, since setting the clock destroys it, which is
 * why it is passed along as a value.
 */
#include "cli/set_time_command.h"

#include "cli/command_options.h"
#include "cli/command_reports.h"
#include "cli/summary.h"
#include "config/commands.h"
#include "logger/records.h"
#include "report/documents_folder.h"
#include "report/info_file.h"
#include "session/logger_session.h"

#include <QDir>
#include <QFileInfo>
#include <QJsonObject>
#include <QJsonValue>

QString clock_set_text(const LoggerModel &model, std::optional<qint64> before,
                       std::optional<qint64> after) {
    // The logger counts seconds from its own epoch, so kLoggerEpochUnix is added to get Unix time:
    // a count of 60 means one minute after that epoch. Without a reported time the text says "?".
    const std::optional<quint32> &clock = model.logger_time;
    return QStringLiteral("clock set to %1 (it was %2 off, now %3)")
        .arg(clock ? iso_utc_text(kLoggerEpochUnix + *clock) : QStringLiteral("?"),
             offset_seconds_text(before), offset_seconds_text(after));
}

std::optional<ExitStatus> refuse_missing_info_folder(const CliArguments &args,
                                                     const CliStreams &io) {
    // Without --info-file no folder is needed, and an empty result lets the command go on.
    if (!args.info_file()) {
        return std::nullopt;
    }
    return refuse_unusable_folder(args, true, QStringLiteral("nothing was sent"), io);
}

int run_set_time(const CliArguments &args, LoggerSession &session, const CliStreams &io,
                 std::optional<qint64> unix_second) {
    const std::optional<qint64> before = clock_offset_s(session);
    // Aimed at the next whole second, so the logger's clock starts on this computer's; a command
    // line may spend the fraction of a second that takes.
    const ExitStatus status = report_command(
        session.set_time_at(unix_second.value_or(next_whole_second(current_unix_ms()))), session,
        QStringLiteral("clock setting"), io);
    // Stops before any output, so no information file is written for a clock that could not be
    // set.
    if (status != ExitStatus::Ok) {
        return exit_code(status);
    }
    if (!args.info_file()) {
        write_text(io.out, logger_name(session) + QStringLiteral(": ") +
                               clock_set_text(session.model(), before, clock_offset_s(session)) +
                               QLatin1Char('\n'));
        return exit_code(ExitStatus::Ok);
    }
    const InfoFileResult file = write_info_file(output_folder(args), session.model());
    if (!file.error.isEmpty()) {
        // By now the clock has been changed and stays so. The message says this first, because the
        // exit status alone would suggest that the whole command failed.
        complain(io, QStringLiteral("the clock was set.\n") + file.error);
        return exit_code(ExitStatus::LoggerFailed);
    }
    // Only the path goes to the output stream in this case, without the sentence about the clock.
    write_text(io.out, QDir::toNativeSeparators(file.path) + QLatin1Char('\n'));
    return exit_code(ExitStatus::Ok);
}

CliCommand set_time_descriptor() {
    CliCommand set_time;
    set_time.name = QStringLiteral("set-time");
    set_time.summary = QStringLiteral("set the logger's clock to this computer's UTC time");
    set_time.description = QStringLiteral(
        "Sets the logger's clock to this computer's UTC time and reads the configuration back. "
        "With --info-file it also writes the information file into the Documents folder (or "
        "--out DIR), as the window's Set Time and Generate Info file does, and prints its path; "
        "a folder that is not there is said before anything is sent.");
    set_time.options = {
        switch_option("info-file", "also write the information file"),
        value_option("out", "DIR", {}, "the information file's folder (default: ~/Documents)")};
    set_time.examples =
        QStringList{QStringLiteral("talmur-motion-cli -p /dev/ttyUSB0 set-time"),
                    QStringLiteral("talmur-motion-cli -p /dev/ttyUSB0 set-time --info-file")};
    set_time.check_first = refuse_missing_info_folder;
    set_time.on_session = [](const CliArguments &args, LoggerSession &session, const CliStreams &io,
                             std::optional<qint64> second) {
        return run_set_time(args, session, io, second);
    };
    // The offset before the set comes from the caller, as it can no longer be measured here; the
    // one after is read from the session.
    set_time.done = [](const CliArguments &, const LoggerSession &session,
                       std::optional<qint64> offset_before) {
        return clock_set_text(session.model(), offset_before, clock_offset_s(session));
    };
    set_time.shares_second = true;
    set_time.details = [](const LoggerSession &session, std::optional<qint64> offset_before,
                          QJsonObject &details) {
        const std::optional<qint64> after = clock_offset_s(session);
        // Both keys are inserted even if an offset is unknown: a default QJsonValue is null, which
        // keeps "unknown" apart from an offset of 0.
        details.insert(QStringLiteral("clock_offset_before_s"),
                       offset_before ? QJsonValue(*offset_before) : QJsonValue());
        details.insert(QStringLiteral("clock_offset_s"), after ? QJsonValue(*after) : QJsonValue());
    };
    return set_time;
}
