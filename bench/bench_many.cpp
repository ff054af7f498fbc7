// Many loggers through one command: 30 simulated loggers, each throttled to a real logger's
// 1 MB/s, synced by `--all sync` in one run of the command-line tool, against the same tool
// syncing one such logger alone. Prints both rates, their ratio (target >= 27x) and the CPU the
// tool's process used.
#include "logger/sensors.h"
#include "tools/sim/logger_simulator.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <vector>

#include <sys/resource.h>

namespace {

// Every link is paced alike, in the single run and in the joint one, so the ratio of their rates
// shows how well the tool overlaps the loggers' transfers.
constexpr int kLinkBytesPerSecond = 1000000;
// An odd count leaves a true middle run for median_run.
constexpr int kRuns = 3;

// One sync's outcome. `ok` turns true only at the very end of sync_loggers; until then `failure`
// says what stopped it and the figures may be partial.
struct Run {
    bool ok = false;
    double seconds = 0;
    double cpu_seconds = 0; // user + system of the tool's process
    qint64 data_bytes = 0;
    QString failure;
};

// RUSAGE_CHILDREN is a running total over children that have ended and been waited for. One run's
// share is therefore a difference of two readings, the second taken after the tool has been waited
// for.
double children_cpu_seconds() {
    rusage usage{};
    getrusage(RUSAGE_CHILDREN, &usage);
    const auto seconds = [](const timeval &t) { return t.tv_sec + t.tv_usec * 1e-6; };
    return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

// `loggers` simulated loggers of `blocks` accelerometer blocks each, behind links in one
// folder, synced by one run of the tool.
Run sync_loggers(int loggers, int blocks) {
    Run run;
    // Fresh folders for each run, removed on return, so no run finds data or history left by an
    // earlier one.
    QTemporaryDir home;
    QTemporaryDir hub;
    const QString out = QDir(home.path()).filePath(QStringLiteral("data"));
    if (!home.isValid() || !hub.isValid() || !QDir().mkpath(out)) {
        run.failure = QStringLiteral("no temporary folders");
        return run;
    }
    // Holds the simulators until the function returns, since the tool talks to them throughout its
    // run.
    std::vector<std::unique_ptr<LoggerSimulator>> sims;
    SimFaults paced;
    paced.bytes_per_second = kLinkBytesPerSecond;
    for (int i = 0; i < loggers; ++i) {
        SimState state;
        // Ids and seeds both step with `i`: for 30 loggers the ids run from 1000 to 1029, so no
        // two simulators share a state.
        state.logger_id = static_cast<quint32>(1000 + i);
        state.seed = static_cast<quint32>(0x1000 + i);
        state.written_acc = static_cast<quint32>(blocks);
        auto sim = std::make_unique<LoggerSimulator>(state);
        if (!sim->start()) {
            run.failure = QStringLiteral("simulator: ") + sim->error();
            return run;
        }
        // Set before the tool starts, so the whole transfer is paced.
        sim->set_faults(paced);
        if (!QFile::link(sim->device_path(), hub.filePath(QStringLiteral("logger%1").arg(i)))) {
            run.failure = QStringLiteral("cannot link the simulator's terminal");
            return run;
        }
        sims.push_back(std::move(sim));
    }

    QProcess tool;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // HOME and the history point into the temporary folder, which keeps the run off the user's
    // own.
    env.insert(QStringLiteral("HOME"), home.path());
    env.insert(QStringLiteral("TALMUR_MOTION_HISTORY"),
               QDir(home.path()).filePath(QStringLiteral("history.sqlite")));
    env.remove(QStringLiteral("TALMUR_MOTION_EXTRA_PORTS"));
    tool.setProcessEnvironment(env);
    // The tool's errors go straight to this terminal, while its standard output stays readable for
    // the failure text below.
    tool.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    const double cpu_before = children_cpu_seconds();
    QElapsedTimer timer;
    timer.start();
    // No shell is involved, so the `*` reaches the tool unexpanded.
    tool.start(QStringLiteral(TALMUR_CLI_PROGRAM),
               {QStringLiteral("--all"), QStringLiteral("--ports"),
                hub.filePath(QStringLiteral("*")), QStringLiteral("sync"), QStringLiteral("acc"),
                QStringLiteral("--out"), out});
    if (!tool.waitForFinished(600000)) {
        // Killed and waited for before returning, because the return tears down the simulators and
        // folders it is using.
        tool.kill();
        tool.waitForFinished();
        run.failure = QStringLiteral("the tool did not finish in time");
        return run;
    }
    // Both figures are read before the files are examined, so that work is not counted.
    run.seconds = timer.nsecsElapsed() * 1e-9;
    run.cpu_seconds = children_cpu_seconds() - cpu_before;
    if (tool.exitStatus() != QProcess::NormalExit || tool.exitCode() != 0) {
        run.failure = QStringLiteral("exit %1: %2")
                          .arg(tool.exitCode())
                          .arg(QString::fromUtf8(tool.readAllStandardOutput()));
        return run;
    }
    const QFileInfoList files = QDir(out).entryInfoList({QStringLiteral("*.bin")}, QDir::Files);
    if (files.size() != loggers) {
        run.failure = QStringLiteral("%1 data files for %2 loggers").arg(files.size()).arg(loggers);
        return run;
    }
    for (const QFileInfo &file : files) {
        // The rate rests on bytes found on disk, not on the amount asked for.
        run.data_bytes += file.size();
    }
    run.ok = true;
    return run;
}

// Sorts its own copy by wall time and returns a whole run, so time, CPU and bytes belong together.
// Three runs give index 1; an even count gives the upper middle. `runs` must not be empty.
Run median_run(std::vector<Run> runs) {
    std::sort(runs.begin(), runs.end(),
              [](const Run &a, const Run &b) { return a.seconds < b.seconds; });
    return runs[runs.size() / 2];
}

} // namespace

int main(int argc, char *argv[]) {
    QCoreApplication app(argc, argv);
    const int loggers = argc > 1 ? std::atoi(argv[1]) : 30;
    const int blocks = argc > 2 ? std::atoi(argv[2]) : 128;
    // atoi gives 0 for text that is no number, so that ends here too.
    if (loggers < 1 || blocks < 1) {
        std::fprintf(stderr, "usage: bench_many [loggers [blocks]]\n");
        return 2;
    }
    std::printf("sync of %d accelerometer blocks (%.1f MiB) per logger, each link at %d B/s, "
                "medians of %d runs\n",
                blocks, blocks * double(kAccelerometer.block_length) / (1024 * 1024),
                kLinkBytesPerSecond, kRuns);
    double load[1] = {0};
    if (getloadavg(load, 1) == 1) {
        std::printf("load average before: %.1f on %d cores (other work shares the simulators' "
                    "and the tool's CPU)\n",
                    load[0], QThread::idealThreadCount());
    }
    // Medians of a few runs each, one logger and all of them taking turns.
    std::vector<Run> ones;
    std::vector<Run> manys;
    // Alternating the two spreads a slow change in machine load over both medians. The first
    // failure ends the program, so only successful runs are compared.
    for (int i = 0; i < kRuns; ++i) {
        ones.push_back(sync_loggers(1, blocks));
        if (!ones.back().ok) {
            std::printf("one logger: FAILED: %s\n", qPrintable(ones.back().failure));
            return 1;
        }
        manys.push_back(sync_loggers(loggers, blocks));
        if (!manys.back().ok) {
            std::printf("%d loggers: FAILED: %s\n", loggers, qPrintable(manys.back().failure));
            return 1;
        }
    }
    const Run one = median_run(ones);
    const Run many = median_run(manys);
    const double one_rate = one.data_bytes / one.seconds;
    const double many_rate = many.data_bytes / many.seconds;
    std::printf("  %-28s %7.2f s  %8.1f kB/s  tool CPU %6.2f s (%5.1f %% of one core)\n",
                "one logger", one.seconds, one_rate / 1000, one.cpu_seconds,
                100 * one.cpu_seconds / one.seconds);
    std::printf("  %-28s %7.2f s  %8.1f kB/s  tool CPU %6.2f s (%5.1f %% of one core)\n",
                qPrintable(QStringLiteral("%1 loggers, --all sync").arg(loggers)), many.seconds,
                many_rate / 1000, many.cpu_seconds, 100 * many.cpu_seconds / many.seconds);
    // The target scales with the count: 30 loggers need 27x. If one logger takes 19 s and 30 take
    // 20 s for 30 times the bytes, the ratio is 30 * 19 / 20 = 28.5x, which is met.
    std::printf("  %-28s %7.1fx  (target >= %.0fx: %s)\n", "together / one", many_rate / one_rate,
                loggers * 0.9, many_rate / one_rate >= loggers * 0.9 ? "met" : "NOT met");
    std::printf("  (both times include the tool's start, the scan of the ports, the check of every "
                "file\n   written against its receipt, and the history)\n");
    // A missed target is only printed; the exit status stays 0.
    return 0;
}
