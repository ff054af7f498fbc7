#include "cli/download_command.h"

#include "cli/command_reports.h"
#include "cli/confirm.h"
#include "cli/download_job.h"
#include "cli/progress.h"
#include "download/stop_signals.h"
#include "logger/sensors.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QFileInfo>

#include <algorithm>
#include <csignal>
#include <memory>
#include <vector>

namespace {

std::vector<const SensorMemory *> chosen_sensors(const QStringList &keys) {
    std::vector<const SensorMemory *> sensors;
    for (const SensorMemory *sensor : kSensors) {
        if (keys.contains(QLatin1String("all")) || keys.contains(QLatin1String(sensor->key))) {
            sensors.push_back(sensor);
        }
    }
    return sensors;
}

} // namespace

int run_download(const CliArguments &args, const CliStreams &io, HistoryRecorder *history,
                 std::vector<LoggerResult> *results) {
    const QString folder = output_folder(args);
    if (!QFileInfo(folder).isDir()) {
        complain(io, QStringLiteral("the folder %1 does not exist; nothing was downloaded.%2")
                         .arg(folder, args.has(QStringLiteral("out"))
                                          ? QString()
                                          : QStringLiteral("\nCreate it or give --out DIR.")));
        return exit_code(ExitStatus::BadUsage);
    }
    DownloadJob::Plan plan;
    plan.folder = folder;
    plan.start_block =
        args.has(QStringLiteral("from")) ? args.value(QStringLiteral("from")).toInt() : 1;
    plan.continue_unfinished = args.has(QStringLiteral("continue"));
    plan.sync = args.command->name == QLatin1String("sync");
    plan.say_nothing_new = plan.sync;
    plan.again = plan.sync ? QStringLiteral("run sync again")
                           : QStringLiteral("run the same command with --continue to fetch the "
                                            "rest into that file");
    // A sync names any number of sensors, none meaning all four.
    const QStringList keys = !plan.sync             ? QStringList{args.positional}
                             : args.files.isEmpty() ? QStringList{QStringLiteral("all")}
                                                    : args.files;
    ProgressRenderer progress(io.err, is_terminal(io.err));

    std::vector<std::unique_ptr<DownloadJob>> jobs;
    // Ctrl+C or SIGTERM stops the downloads as the window's Cancel does, so the files keep whole
    // blocks and receipts that say so. Heard from the start: one during the opening stops the
    // downloads before their first block.
    StopSignals stop_signals;
    int stop_signal = 0;
    QObject::connect(&stop_signals, &StopSignals::stop_requested, [&](int signal_number) {
        progress.interrupt();
        if (stop_signal != 0) {
            complain(io, QStringLiteral("already stopping: the downloads end after the block in "
                                        "progress."));
            return;
        }
        stop_signal = signal_number;
        complain(io, QStringLiteral("stopping after the block in progress; the receipts will say "
                                    "cancelled."));
        for (const auto &job : jobs) {
            job->stop();
        }
    });
    // Open and read every logger first: what cannot be reached is said before any progress.
    for (const QString &port : args.ports) {
        jobs.push_back(
            std::make_unique<DownloadJob>(port, chosen_sensors(keys), plan, history, progress, io));
        jobs.back()->open_and_read();
    }

    // A stop asked for while the loggers were opened is heard before any download starts.
    QCoreApplication::processEvents();

    // Download: the loggers side by side, each its sensors in turn.
    QEventLoop loop;
    const auto all_done = [&jobs] {
        return std::all_of(jobs.begin(), jobs.end(), [](const auto &job) { return job->done(); });
    };
    for (const auto &job : jobs) {
        QObject::connect(job.get(), &DownloadJob::finished, &loop, [&] {
            if (all_done()) {
                loop.quit();
            }
        });
        // A stopped job starts nothing and says it is done.
        job->start();
    }
    if (!all_done()) {
        loop.exec();
    }

    // Report: each logger's row; a stop on request above all, as a shell expects of an
    // interrupted command; else the worst outcome of any logger.
    ExitStatus status = ExitStatus::Ok;
    for (const auto &job : jobs) {
        status = worse(status, job->status());
        if (results && !job->elsewhere()) {
            results->push_back(job->result());
        }
    }
    if (stop_signal == SIGINT) {
        return exit_code(ExitStatus::Interrupted);
    }
    if (stop_signal == SIGTERM) {
        return exit_code(ExitStatus::Terminated);
    }
    return exit_code(status);
}
