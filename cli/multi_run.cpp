#include "cli/multi_run.h"

#include "cli/captured_streams.h"
#include "cli/command_reports.h"
#include "cli/confirm.h"
#include "cli/erase_command.h"
#include "cli/history_commands.h"
#include "cli/logger_claims.h"
#include "cli/logger_commands.h"
#include "cli/port_selection.h"
#include "cli/shared_second.h"
#include "cli/summary.h"
#include "config/commands.h"
#include "config/profile.h"
#include "history/history_recorder.h"
#include "history/history_store.h"
#include "link/ports.h"
#include "logger/records.h"
#include "logger/sensors.h"
#include "session/logger_session.h"

#include <QCoreApplication>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>

#include <algorithm>
#include <memory>
#include <optional>
#include <thread>

namespace {

struct LoggerRun {
    LoggerResult result;
    QByteArray out;
    QByteArray err;
    bool elsewhere = false; // the logger is handled on another port of this command
};

// One logger's share, on a thread of its own: its own session, and its own connection to the
// history, which is used only from the thread that opened it.
void run_one(const CliArguments &args, const QString &port, const QString &history_file,
             SharedSecond *shared_second, const DeploymentPlan *plan, LoggerRun &run) {
    SharedSecond::Turn clock(shared_second);
    run.result.port = port;
    CapturedStreams captured;
    if (!captured.ok()) {
        run.result.status = ExitStatus::LoggerFailed;
        run.result.what = QStringLiteral("no temporary file for its output");
        return;
    }
    const CliStreams io = captured.streams();
    std::unique_ptr<HistoryRecorder> history;
    if (!history_file.isEmpty()) {
        history = std::make_unique<HistoryRecorder>(history_file);
    }
    {
        LoggerSession session;
        session.set_history(history.get());
        SessionStatus failed = SessionStatus::Ok;
        const OpenOutcome opened = session.open(port);
        if (!opened.ok()) {
            failed = opened.status;
            run.result.status =
                report_status(opened.status, port, opened.port_error, QString(), io);
        } else {
            const ConfigReadOutcome read = session.read_configuration();
            failed = read.status;
            run.result.status = report_read(read, session, io);
        }
        const std::optional<quint32> id = session.model().logger_id;
        const std::optional<QString> handled_on =
            failed == SessionStatus::Ok && id
                ? logger_claims().claim(identity_of(session.model()), port)
                : std::nullopt;
        if (failed != SessionStatus::Ok) {
            run.result.what = unreached_words(failed, opened.ok() ? QString() : opened.port_error);
        } else if (handled_on) {
            run.elsewhere = true;
            complain(io, already_handled_text(*id, *handled_on, port));
            run.result = left_alone_row(*id, *handled_on, port);
        } else if (plan) {
            run.result.logger_id = session.model().logger_id;
            run.result.status = args.command->on_plan(args, *plan, session, io, clock, run.result);
        } else {
            const std::optional<qint64> second =
                shared_second ? std::optional<qint64>(clock.arrive()) : std::nullopt;
            const std::optional<qint64> offset_before = clock_offset_s(session);
            run.result.status = static_cast<ExitStatus>(run_on_session(args, session, io, second));
            run.result.what = run.result.status == ExitStatus::Ok
                                  ? args.command->done(args, session, offset_before)
                              : run.result.status == ExitStatus::Refused
                                  ? QStringLiteral("not %1d").arg(args.command->name)
                                  : QStringLiteral("%1 failed").arg(args.command->name);
            if (args.command->details) {
                args.command->details(session, offset_before, run.result.details);
            }
        }
        if (!run.elsewhere) {
            run.result.logger_id = session.model().logger_id;
        }
    }
    if (history) {
        history->wait_idle();
        if (history->is_off()) {
            complain(io, QStringLiteral("%1: the history could not be written.").arg(port));
        }
    }
    run.out = captured.out();
    run.err = captured.err();
    // The row says why in the logger's own first words, not only that it failed.
    if (run.result.status != ExitStatus::Ok && !run.elsewhere && !plan) {
        QString why = QString::fromUtf8(run.err).section(QLatin1Char('\n'), 0, 0);
        why.remove(QRegularExpression(QStringLiteral("^talmur-motion-cli: ")));
        if (!why.isEmpty() && !run.result.what.contains(why)) {
            run.result.what += QStringLiteral(": ") + why;
        }
    }
}

// Erasing several loggers is asked once, naming them all, before any port is opened: their runs go
// side by side, with no terminal of their own to ask on. A scan has told their ids already.
std::optional<ExitStatus> confirm_erase_of(const CliArguments &args, const PortSelection &selection,
                                           const CliStreams &io) {
    if (args.yes()) {
        return std::nullopt;
    }
    // Ids alone, as people count them: twenty loggers' ports would fill the screen.
    std::vector<quint32> ids;
    QStringList loggers;
    for (int i = 0; i < selection.ports.size(); ++i) {
        const size_t at = static_cast<size_t>(i);
        const std::optional<quint32> id =
            at < selection.probes.size() ? selection.probes[at].model.logger_id : std::nullopt;
        if (id) {
            ids.push_back(*id);
        } else {
            loggers << selection.ports.at(i);
        }
    }
    std::sort(ids.begin(), ids.end());
    QStringList id_words;
    for (const quint32 id : ids) {
        id_words << QString::number(id);
    }
    loggers.prepend(id_words.join(QStringLiteral(", ")));
    loggers.removeAll(QString());
    const SensorMemory *sensor = sensor_by_key(args.positional);
    const QString question =
        QStringLiteral("Erase %1 of the %2 logger(s) %3%4?")
            .arg(sensor ? QStringLiteral("the %1 data").arg(QString::fromLatin1(sensor->name))
                        : QStringLiteral("ALL data"))
            .arg(selection.ports.size())
            .arg(loggers.join(QStringLiteral(", ")), args.command->erase_purpose);
    return ask_before_erase(question, QStringLiteral("the loggers"), io);
}

std::vector<LoggerResult> run_side_by_side(const CliArguments &args, const QStringList &ports,
                                           const DeploymentPlan *plan, const CliStreams &io) {
    // The history is opened here first, so that it is made (or found unusable, which is said
    // once) before the loggers' threads open it side by side.
    QString history_file = history_path(args);
    if (history_switched_off(history_file)) {
        history_file.clear();
    } else {
        HistoryRecorder first(history_file);
        QObject::connect(&first, &HistoryRecorder::turned_off, [&io](const QString &text) {
            write_text(io.err, text + QLatin1Char('\n'));
        });
        first.wait_idle();
        QCoreApplication::processEvents();
        if (first.is_off()) {
            history_file.clear();
        }
    }

    std::vector<LoggerRun> runs(static_cast<size_t>(ports.size()));
    std::unique_ptr<SharedSecond> clock;
    if (args.command->shares_second) {
        clock = std::make_unique<SharedSecond>(ports.size());
    }
    std::vector<std::thread> threads;
    for (int i = 0; i < ports.size(); ++i) {
        threads.emplace_back([&args, &ports, &runs, &clock, &history_file, plan, i] {
            run_one(args, ports.at(i), history_file, clock.get(), plan,
                    runs[static_cast<size_t>(i)]);
        });
    }
    for (std::thread &thread : threads) {
        thread.join();
    }

    const bool json = args.json();
    std::vector<LoggerResult> results;
    for (LoggerRun &run : runs) {
        if (json && args.command->own_json && !run.out.isEmpty()) {
            run.result.details.insert(args.command->name,
                                      QJsonDocument::fromJson(run.out).object());
        } else if (!json && !args.command->line_is_row) {
            std::fwrite(run.out.constData(), 1, static_cast<size_t>(run.out.size()), io.out);
        }
        std::fwrite(run.err.constData(), 1, static_cast<size_t>(run.err.size()), io.err);
        results.push_back(std::move(run.result));
    }
    std::fflush(io.out);
    std::fflush(io.err);
    return results;
}

// Downloads run in one event loop, each logger's job on its own link thread.
std::vector<LoggerResult> run_downloads(const CliArguments &args, const QStringList &ports,
                                        const CliStreams &io, int &exit_status) {
    CliArguments selected = args;
    selected.ports = ports;
    // JSON lines own standard output: the file paths go into each logger's line instead.
    CapturedStreams paths;
    CliStreams streams = io;
    if (args.json() && paths.ok()) {
        streams.out = paths.streams().out;
    }
    const std::unique_ptr<HistoryRecorder> history = open_history(args, io);
    std::vector<LoggerResult> results;
    exit_status = args.command->on_ports(selected, streams, history.get(), &results);
    if (history) {
        history->wait_idle();
    }
    return results;
}

} // namespace

bool runs_on_many_loggers(const CliArguments &args) {
    return args.command->always_several || args.scans_for_loggers() || args.ports.size() > 1 ||
           (args.json() && !args.command->own_json);
}

int run_on_many_loggers(const CliArguments &args, const CliStreams &io) {
    const CliCommand &command = *args.command;
    // A profile or plan that cannot be used stops everything before any logger is touched.
    std::optional<DeploymentPlan> plan;
    if (command.on_plan) {
        QString error;
        plan = read_deployment(args.profile().value_or(QString()), args.plan().value_or(QString()),
                               error);
        if (!plan) {
            complain(io, error + QStringLiteral("; nothing was sent."));
            return exit_code(ExitStatus::BadUsage);
        }
    }
    const PortSelection selection = select_ports(args, io);
    if (selection.ports.isEmpty() && selection.unreached.empty()) {
        return exit_code(worse(selection.status, ExitStatus::PortFailed));
    }
    CliArguments run_args = args;
    if (command.erases && command.erases(args)) {
        if (const std::optional<ExitStatus> refused = confirm_erase_of(args, selection, io)) {
            return exit_code(*refused);
        }
        // Asked once for all of them: no logger's own run asks again.
        run_args.confirm_erase();
    }
    const bool downloads = command.on_ports != nullptr;
    // A download stopped by a signal exits as the signal says, whatever each logger came to.
    int download_status = 0;
    std::vector<LoggerResult> results;
    if (!selection.ports.isEmpty()) {
        results = downloads
                      ? run_downloads(run_args, selection.ports, io, download_status)
                      : run_side_by_side(run_args, selection.ports, plan ? &*plan : nullptr, io);
    }
    // Every port looked at and not left alone ends as a row, in the order people count ports.
    results.insert(results.end(), selection.unreached.begin(), selection.unreached.end());
    std::stable_sort(results.begin(), results.end(),
                     [](const LoggerResult &a, const LoggerResult &b) {
                         return port_name_less(a.port, b.port);
                     });
    if (args.json()) {
        for (const LoggerResult &result : results) {
            write_text(io.out, QString::fromUtf8(QJsonDocument(result_json(command.name, result))
                                                     .toJson(QJsonDocument::Compact)) +
                                   QLatin1Char('\n'));
        }
    } else {
        // A download's or sync's standard output is its file paths, one per line, for scripts
        // to take; the table is for the person at the terminal.
        write_text(downloads ? io.err : io.out, summary_table(results));
    }
    if (download_status > exit_code(ExitStatus::PortFailed)) {
        return download_status;
    }
    // A download that could not start (no folder to save in) has no rows to tell it by.
    return std::max(download_status, exit_code(worse(selection.status, worst_status(results))));
}
