/*
 * Turns the erase command's arguments into a guarded erase and its outcome into words and an exit
 * status. run_erase makes a sensor mask of the argument and calls erase_checked, which gathers the
 * folders to look in, gives EraseJob a callback that puts the question, and passes the job's
 * outcome to say_erase_outcome. Between these functions an empty optional exit status means "go
 * on" and a filled one means "stop, the reason is said". The refusal for want of a terminal can
 * come before there is a session or at the question itself, with one shared text for both.
 */
#include "cli/erase_command.h"

#include "cli/checking_progress.h"
#include "cli/command_options.h"
#include "cli/command_reports.h"
#include "cli/confirm.h"
#include "cli/progress.h"
#include "cli/terminal.h"
#include "download/erase_guard.h"
#include "download/intact_files.h"
#include "download/receipt.h"
#include "history/history_recorder.h"
#include "logger/sensors.h"
#include "session/custody_check.h"
#include "session/erase_job.h"
#include "session/logger_session.h"

#include <QDir>

#include <algorithm>

namespace {

// The sensor-bit mask of a sensor argument: one sensor, or 0xFF for "all".
quint8 erase_mask(const QString &key) {
    // Whatever key sensor_by_key does not find becomes 0xFF, not just "all", so the argument must
    // have been held to the allowed choices before it gets here.
    const SensorMemory *sensor = sensor_by_key(key);
    return sensor ? sensor->sensor_bit : 0xFF;
}

// The mask must be one sensor's bit or 0xFF: it is compared whole with each sensor_bit, and a mask
// that matches none is worded as all data.
QString data_words(quint8 mask) {
    for (const SensorMemory *sensor : kSensors) {
        if (sensor->sensor_bit == mask) {
            return QStringLiteral("%1 data").arg(QString::fromLatin1(sensor->name));
        }
    }
    return QStringLiteral("all data");
}

ExitStatus refuse_without_terminal(const QString &whom, const CliStreams &io) {
    complain(io, QStringLiteral("not erasing without a confirmation, and there is no terminal to "
                                "ask on; nothing was erased on %1.\nGive --yes to erase without "
                                "asking.")
                     .arg(whom));
    return ExitStatus::Refused;
}

} // namespace

std::optional<ExitStatus> ask_before_erase(const QString &question, const QString &whom,
                                           const CliStreams &io) {
    switch (ask_yes_no(question, io.in, io.err)) {
    case Confirmation::Yes:
        return std::nullopt;
    case Confirmation::No:
        complain(io, QStringLiteral("nothing was erased."));
        return ExitStatus::Refused;
    case Confirmation::NoTerminal:
        // Leaves the switch for the shared refusal below, which also tells how to erase without
        // being asked.
        break;
    }
    return refuse_without_terminal(whom, io);
}

std::optional<ExitStatus> refuse_unconfirmable_erase(const CliArguments &args,
                                                     const CliStreams &io) {
    // With --yes no terminal is needed. With a terminal the question is still to come:
    // erase_checked puts it once the job calls its confirm callback.
    if (args.yes() || is_terminal(io.in)) {
        return std::nullopt;
    }
    // No id has been read at this point, so the text can name the logger no more closely than
    // this.
    return refuse_without_terminal(QStringLiteral("the logger"), io);
}

ExitStatus erase_checked(LoggerSession &session, quint8 mask, const QString &folder, bool force,
                         bool ask, const CliStreams &io, std::shared_ptr<IntactFiles> intact) {
    const std::optional<quint32> logger_id = session.model().logger_id;
    // A logger whose id was not read matches no file: all its data counts as unsaved.
    const QStringList folders =
        logger_id ? erase_folders(folder, history_folders(session, *logger_id)) : QStringList();

    // Asked once the answer can be trusted: the logger is known, and its blocks are known to be
    // saved (or the guard was waived). The counts are asked again after the answer, however long
    // it took.
    // Minutes for a full region: the person sees what is checked and how far it got.
    ProgressRenderer progress(io.err, is_terminal(io.err));
    // Noted before the pointer is filled, because afterwards it no longer tells whose memo it is.
    // The checking progress and the warnings are tied to a memo made here; the warnings of a memo
    // passed in are not said by this function.
    const bool own_memo = !intact;
    if (own_memo) {
        intact = std::make_shared<IntactFiles>(IntactFiles::Mode::Fresh);
        show_checking(*intact, progress);
    }
    const auto confirmed = [&]() -> std::optional<ExitStatus> {
        // The check may have left a progress line standing; it is interrupted first so that the
        // question does not run into it.
        progress.interrupt();
        if (!ask) {
            // Not asking counts as a yes, so the job goes on.
            return std::nullopt;
        }
        const QString whose =
            logger_id ? QStringLiteral("logger %1 on %2").arg(*logger_id).arg(session.port_name())
                      : QStringLiteral("the logger on %1").arg(session.port_name());
        // For logger 298 on /dev/ttyUSB0 with mask 0xFF and force, this reads "Erase ALL data of
        // logger 298 on /dev/ttyUSB0 without checking that it is saved?". For one sensor it starts
        // with "Erase the", followed by the sensor's name and "data".
        return ask_before_erase(
            QStringLiteral("Erase %1 of %2%3?")
                .arg(mask == 0xFF ? QStringLiteral("ALL data")
                                  : QStringLiteral("the ") + data_words(mask),
                     whose,
                     force ? QStringLiteral(" without checking that it is saved") : QString()),
            whose, io);
    };

    EraseRequest request;
    request.mask = mask;
    request.force = force;
    request.intact = intact;
    // The job learns only yes or no from the callback. The exit status behind a no is kept here
    // and reaches say_erase_outcome beside the outcome.
    std::optional<ExitStatus> refused;
    request.confirm = [&](const EraseQuestion &) {
        refused = confirmed();
        return !refused;
    };
    // The callback holds references to this function's locals, so it may be called only while this
    // run lasts.
    const EraseOutcome outcome = EraseJob::run(session, request, folders);
    progress.interrupt();
    if (own_memo) {
        say_intact_warnings(*intact, io);
    }
    return say_erase_outcome(outcome, session.port_name(), folder, refused, io);
}

ExitStatus say_erase_outcome(const EraseOutcome &outcome, const QString &port,
                             const QString &folder, std::optional<ExitStatus> refused,
                             const CliStreams &io) {
    switch (outcome.result) {
    case EraseOutcome::Result::CheckFailed:
        return report_status(outcome.status, port, outcome.port_error,
                             QStringLiteral("erase check"), io);
    case EraseOutcome::Result::NotSaved:
        // With receipts listed as unmarked, the problem texts stand without the advice to download
        // first or to give --force.
        if (!outcome.unmarked.isEmpty()) {
            complain(io, erase_problem_texts(outcome.problems).join(QLatin1Char('\n')) +
                             QStringLiteral("\nNothing was erased."));
            return ExitStatus::Refused;
        }
        complain(io, erase_problem_texts(outcome.problems).join(QLatin1Char('\n')) +
                         QStringLiteral("\nNothing was erased. Download it first (into %1, "
                                        "or name the folder with --out), or give --force to "
                                        "erase it anyway.")
                             .arg(QDir::toNativeSeparators(folder)));
        return ExitStatus::Refused;
    case EraseOutcome::Result::Changed:
        // A single OtherLogger problem among several is enough to drop the advice below, which is
        // meant for a logger that has recorded more since the check.
        if (std::any_of(outcome.problems.begin(), outcome.problems.end(),
                        [](const EraseProblem &problem) {
                            return problem.kind == EraseProblem::Kind::OtherLogger;
                        })) {
            complain(io, erase_problem_texts(outcome.problems).join(QLatin1Char('\n')));
            return ExitStatus::Refused;
        }
        complain(io, erase_problem_texts(outcome.problems).join(QLatin1Char('\n')) +
                         QStringLiteral("\nNothing was erased. Deactivate the logger and "
                                        "download the new blocks first, or give --force to "
                                        "erase it anyway."));
        return ExitStatus::Refused;
    case EraseOutcome::Result::Declined:
        // Says nothing itself: ask_before_erase gave the reason when it filled `refused`. Should
        // the job decline with `refused` empty, the status is still Refused and never Ok.
        return refused.value_or(ExitStatus::Refused);
    case EraseOutcome::Result::Stopped:
        complain(io, QStringLiteral("%1: stopped before the erase; nothing was erased.").arg(port));
        return ExitStatus::Interrupted;
    // Both mean that the erase command was tried, so report_command draws the status and any words
    // from its result.
    case EraseOutcome::Result::Erased:
    case EraseOutcome::Result::CommandFailed:
        break;
    }
    const ExitStatus status = report_command(outcome.command, port, QStringLiteral("erase"), io);
    if (status != ExitStatus::Ok) {
        return status;
    }
    // The data is already gone from the logger here, so receipts that could not be marked are a
    // warning and the status stays Ok.
    if (!outcome.unmarked.isEmpty()) {
        complain(io, QStringLiteral("could not mark these receipts as erased from the logger; "
                                    "their files may be taken for copies of newer data:\n") +
                         outcome.unmarked.join(QLatin1Char('\n')));
    }
    return ExitStatus::Ok;
}

int run_erase(const CliArguments &args, LoggerSession &session, const CliStreams &io) {
    const quint8 mask = erase_mask(args.positional);
    // --force does not imply --yes: with --force alone the person is still asked, in a question
    // that says the check is skipped. No memo is passed, so erase_checked makes its own and shows
    // its progress.
    const ExitStatus status =
        erase_checked(session, mask, output_folder(args), args.force(), !args.yes(), io);
    if (status == ExitStatus::Ok) {
        // Written to the output only after an Ok, so a script that reads it gets a line only for
        // an erase that went through.
        write_text(io.out, logger_name(session) + QStringLiteral(": erased ") + data_words(mask) +
                               QLatin1Char('\n'));
    }
    return exit_code(status);
}

CliCommand erase_descriptor() {
    CliCommand erase;
    erase.name = QStringLiteral("erase");
    erase.arguments = sensor_choices().join(QLatin1Char('|'));
    // erase_mask relies on this list, since it takes an unknown key for all sensors.
    erase.allowed = sensor_choices();
    erase.summary = QStringLiteral("erase a sensor's data, or all data");
    erase.description = QStringLiteral(
        "Erases the data of one sensor or of all sensors. The logger is asked how many blocks it "
        "holds and its first and last block are read: unless every block is in an intact data "
        "file here (--out, and the folders the history saw this logger's downloads go to) and "
        "those two blocks match the saved ones byte for byte, it refuses with exit status 3. "
        "Then, on a terminal, it asks, naming the logger; without a terminal it refuses (exit "
        "status 3) and sends nothing unless --yes is given. Right before the erase the counts "
        "are asked again: a logger that recorded more meanwhile is not erased either.");
    erase.options = {
        switch_option("yes", "erase without asking"),
        switch_option("force", "erase even data not saved completely on this computer"),
        value_option("out", "DIR", {},
                     "the folder the data was downloaded into (default: ~/Documents)"),
    };
    erase.examples = QStringList{
        QStringLiteral("talmur-motion-cli -p /dev/ttyUSB0 erase acc"),
        QStringLiteral("talmur-motion-cli -p /dev/ttyUSB0 erase all --yes --out /data")};
    // Takes just the arguments and the streams, so it can refuse without a session.
    erase.check_alone = refuse_unconfirmable_erase;
    erase.erases = [](const CliArguments &) { return true; };
    erase.line_is_row = true;
    erase.on_session = [](const CliArguments &args, LoggerSession &session, const CliStreams &io,
                          std::optional<qint64>) { return run_erase(args, session, io); };
    // Uses the sensor's short key, as in "erased acc", where data_words uses its full name. "all"
    // is no sensor's key and gives "erased all data".
    erase.done = [](const CliArguments &args, const LoggerSession &, std::optional<qint64>) {
        const SensorMemory *sensor = sensor_by_key(args.positional);
        return QStringLiteral("erased ") +
               (sensor ? QString::fromLatin1(sensor->key) : QStringLiteral("all data"));
    };
    return erase;
}
