#include "cli/download_command.h"

#include "cli/checking_progress.h"
#include "cli/command_options.h"
#include "cli/command_reports.h"
#include "cli/confirm.h"
#include "cli/download_job.h"
#include "cli/logger_claims.h"
#include "cli/progress.h"
#include "download/intact_files.h"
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

// Said before any logger is looked for: a folder the files cannot be made in is fixed here first.
std::optional<ExitStatus> refuse_unusable_data_folder(const CliArguments &args,
                                                      const CliStreams &io) {
    return refuse_unusable_folder(args, true, QStringLiteral("nothing was downloaded"), io);
}

// `sync`: only what the output folder lacks, of any number of sensors.
int download_or_sync(const CliArguments &args, const CliStreams &io, HistoryRecorder *history,
                     std::vector<LoggerResult> *results, bool sync) {
    // The folder was found usable before any logger was looked for (check_first).
    const QString folder = output_folder(args);
    DownloadJob::Plan plan;
    plan.folder = folder;
    plan.start_block = args.from_block().value_or(1);
    plan.continue_unfinished = args.go_on();
    plan.sync = sync;
    plan.say_nothing_new = plan.sync;
    plan.again = plan.sync ? QStringLiteral("run sync again")
                           : QStringLiteral("run the same command with --continue to fetch the "
                                            "rest into that file");
    // A sync names any number of sensors, none meaning all four.
    const QStringList keys = !plan.sync             ? QStringList{args.positional}
                             : args.files.isEmpty() ? QStringList{QStringLiteral("all")}
                                                    : args.files;
    ProgressRenderer progress(io.err, is_terminal(io.err));
    // One memo for every logger of the command; a sync changes nothing on a logger, so what the
    // record says of an unchanged file is trusted.
    plan.intact = std::make_shared<IntactFiles>(IntactFiles::Mode::Remembered);
    QObject progress_context;
    show_checking(*plan.intact, progress, &progress_context);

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
    progress.interrupt();
    plan.intact->save();
    say_intact_warnings(*plan.intact, io);

    // Report: each logger's row; a stop on request above all, as a shell expects of an
    // interrupted command; else the worst outcome of any logger.
    ExitStatus status = ExitStatus::Ok;
    for (const auto &job : jobs) {
        status = worse(status, job->status());
        const LoggerResult row = job->result();
        if (job->elsewhere() && row.logger_id) {
            // Asked before any job lets its logger go, so the holder is still known.
            const LoggerResult alone = left_alone_row(
                *row.logger_id,
                logger_claims().holder(*row.logger_id).value_or(QStringLiteral("?")), row.port);
            status = worse(status, alone.status);
            if (results) {
                results->push_back(alone);
            }
        } else if (results && !job->elsewhere()) {
            results->push_back(row);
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

} // namespace

int run_download(const CliArguments &args, const CliStreams &io, HistoryRecorder *history,
                 std::vector<LoggerResult> *results) {
    return download_or_sync(args, io, history, results, false);
}

int run_sync(const CliArguments &args, const CliStreams &io, HistoryRecorder *history,
             std::vector<LoggerResult> *results) {
    return download_or_sync(args, io, history, results, true);
}

CliCommand download_descriptor() {
    CliCommand download;
    download.name = QStringLiteral("download");
    download.arguments = sensor_choices().join(QLatin1Char('|'));
    download.allowed = sensor_choices();
    download.summary = QStringLiteral("download a sensor's blocks into data files");
    download.description = QStringLiteral(
        "Downloads the recorded blocks of one sensor (or of all four, one after the other) into "
        "sensor data files, the same files the window's Read buttons write, and prints each "
        "file's full path on its own line. Progress goes to standard error. Give -p several times "
        "to download several loggers at once.\n\n"
        "With --continue, each sensor goes on in its newest file in DIR of the recording the "
        "logger holds now (told by block 1): a download that ended early gets its missing "
        "blocks, a complete one the blocks the logger recorded since. The file is checked "
        "against its receipt, and the logger is asked first whether it still holds the file's "
        "blocks (its count, then the file's last and first block, byte for byte). If it does "
        "not, it recorded again since: the old file is left as it is, and a new file starts at "
        "block 1. With nothing to continue, a new file starts at block 1 too. A download that "
        "starts after block 1 reads block 1 first, so its receipt names the recording.\n\n"
        "Ctrl+C (SIGINT) or SIGTERM stops the downloads after the block in progress: the files "
        "keep whole blocks, their receipts say cancelled, and the exit status is 130 (SIGINT) or "
        "143 (SIGTERM); --continue goes on from there. A second Ctrl+C while stopping is "
        "ignored.\n\n"
        "A download counts as done only once its receipt is written: if the receipt cannot be "
        "written (a full disk), the exit status is 1.");
    download.ports = PortUse::Several;
    download.options = {
        number_option("from", "N", "a block number",
                      "start at block N (counted from 1; default 1)"),
        value_option("out", "DIR", {}, "write the files into DIR (default: ~/Documents)"),
        switch_option("continue", "go on in each sensor's newest file in DIR (see above)"),
    };
    download.examples = QStringList{
        QStringLiteral("talmur-motion-cli -p /dev/ttyUSB0 download all"),
        QStringLiteral("talmur-motion-cli -p /dev/ttyUSB0 download acc --from 41 --out /data"),
        QStringLiteral("talmur-motion-cli -p /dev/ttyUSB0 -p /dev/ttyUSB1 download all"),
        QStringLiteral("talmur-motion-cli -p /dev/ttyUSB0 download acc --continue")};
    download.on_port = [](const CliArguments &args, const CliStreams &io,
                          HistoryRecorder *history) { return run_download(args, io, history); };
    download.on_ports = run_download;
    download.check_first = refuse_unusable_data_folder;
    return download;
}

CliCommand sync_descriptor() {
    CliCommand sync;
    sync.name = QStringLiteral("sync");
    sync.arguments = QStringLiteral("[SENSOR...]");
    sync.allowed = sensor_choices();
    sync.takes_sensors = true;
    sync.summary = QStringLiteral("fetch whatever of each logger is not saved yet");
    sync.description = QStringLiteral(
        "For each logger and sensor (all four unless named): skips what DIR already holds "
        "completely of the recording the logger holds now (told by block 1), continues an "
        "unfinished file of it, downloads what was never downloaded (a logger recorded again "
        "since into a new file), then checks every file against its receipt and the logger. Run it "
        "again after a failure, a Ctrl+C or a "
        "pulled cable and it fetches exactly what is still missing. The summary shows, per "
        "sensor, the blocks saved of those the logger holds.");
    sync.options = {value_option("out", "DIR", {}, "the data folder (default: ~/Documents)")};
    sync.examples = QStringList{QStringLiteral("talmur-motion-cli --all sync --out /data"),
                                QStringLiteral("talmur-motion-cli --logger 298,305 sync acc")};
    sync.always_several = true;
    sync.on_ports = run_sync;
    sync.check_first = refuse_unusable_data_folder;
    return sync;
}
