// Accelerometer downloads through the real window (offscreen platform) from the simulated logger
// on a pty: the GUI thread's CPU per block while the terminal and the status bar follow the
// download, the window at a real logger's speed, and the highest RSS of the whole program, window
// included, for a short and a long download. Every download runs in a process of its own, so no
// download's memory counts in another's peak.
// Then the Station window over twenty simulated loggers at a real logger's speed, each plugged in
// through a link in a hub's folder: the GUI thread's share of one core while they are synced,
// beside the core station's alone on its thread.
// Usage: bench_window [short long [slow_blocks]]   (default 1000 20000 120; 5 runs of each)
//        bench_window --station [loggers [acc_blocks]]   (the station case alone; 20 300)

#include "app/gui_c.h"
#include "app/station_window.h"
#include "bench/bench_measure.h"
#include "session/station.h"

#include <QAbstractButton>
#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QLabel>
#include <QPlainTextEdit>
#include <QProcess>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <time.h>
#include <vector>

namespace {

using measure::median;
using measure::status_kib;
using measure::thread_cpu_seconds;

constexpr int kRuns = 5;
// A real logger's USB link.
constexpr int kRealBytesPerSecond = 1000000;

bool click(GUI_C &window, const char *name) {
    auto *button = window.findChild<QAbstractButton *>(QString::fromLatin1(name));
    if (button == nullptr || !button->isEnabled()) {
        return false;
    }
    button->click();
    return true;
}

// The simulated logger in a process of its own, so that its memory and threads are no part of the
// figures: the path of its pty, or empty when it did not start.
QString start_simulator(QProcess &sim, int blocks, int bytes_per_second,
                        const QStringList &more = {}) {
    QStringList arguments =
        QStringList{QStringLiteral("--written-acc"), QString::number(blocks)} + more;
    if (bytes_per_second > 0) {
        arguments << QStringLiteral("--bytes-per-second") << QString::number(bytes_per_second);
    }
    sim.setProcessChannelMode(QProcess::SeparateChannels);
    sim.start(QStringLiteral(TALMUR_SIM_PROGRAM), arguments);
    if (!sim.waitForStarted() || !sim.waitForReadyRead(10000)) {
        return QString();
    }
    return QString::fromLocal8Bit(sim.readLine().trimmed());
}

// Lets the window draw itself and settle, so the download's figures hold no start-up painting.
void settle() {
    QElapsedTimer settling;
    settling.start();
    while (settling.elapsed() < 300) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    }
}

// One download in this process, as a user starts it: R, the simulator's port, Connect, Read Acc.
// Data. Prints one line the driver reads: GUI-thread CPU seconds, seconds, peak RSS in KiB.
int one_download(int blocks, int bytes_per_second) {
    QTemporaryDir home;
    if (!home.isValid() || !QDir(home.path()).mkdir(QStringLiteral("Documents"))) {
        std::fprintf(stderr, "no temporary home\n");
        return 1;
    }
    qputenv("HOME", QFile::encodeName(home.path()));

    QProcess sim;
    const QString device = start_simulator(sim, blocks, bytes_per_second);
    if (device.isEmpty()) {
        std::fprintf(stderr, "the simulator did not start\n");
        return 1;
    }
    qputenv("TALMUR_MOTION_EXTRA_PORTS", QFile::encodeName(device));

    GUI_C window;
    window.show();
    QCoreApplication::processEvents();
    auto *port = window.findChild<QComboBox *>(QStringLiteral("Port"));
    if (!click(window, "R") || port == nullptr || port->findText(device) < 0) {
        std::fprintf(stderr, "the port list does not show the simulator\n");
        return 1;
    }
    port->setCurrentIndex(port->findText(device));
    if (!click(window, "Connect_Disconnect") || !window.Serial) {
        std::fprintf(stderr, "no connection\n");
        return 1;
    }
    settle();

    QEventLoop loop;
    DownloadResult result;
    // Connected after the window, so the window has handled the last event when the loop ends.
    QObject::connect(window.Serial.get(), &LoggerSession::download_event, &loop,
                     [&](const DownloadEvent &event) {
                         if (event.kind == DownloadEvent::Kind::Finished) {
                             result = event.result;
                             loop.quit();
                         }
                     });
    const double cpu_start = thread_cpu_seconds();
    QElapsedTimer timer;
    timer.start();
    if (!click(window, "read_acc_data_button")) {
        std::fprintf(stderr, "the download did not start\n");
        return 1;
    }
    loop.exec();
    const double seconds = static_cast<double>(timer.nsecsElapsed()) * 1e-9;
    const double cpu = thread_cpu_seconds() - cpu_start;
    const long peak_kib = status_kib("VmHWM:");

    const QString text =
        window.findChild<QPlainTextEdit *>(QStringLiteral("log_terminal"))->toPlainText();
    const QString last_line = QStringLiteral("Loading Acc block %1/%1 \n").arg(blocks);
    if (result.end != DownloadEnd::Complete || result.blocks_stored != blocks ||
        !text.startsWith(last_line + QStringLiteral("End Read Acc. Data without errors\n"))) {
        std::fprintf(stderr, "download incomplete: %lld of %d blocks\n",
                     static_cast<long long>(result.blocks_stored), blocks);
        return 1;
    }
    window.close();
    sim.terminate();
    sim.waitForFinished();
    std::printf("RESULT %.9f %.9f %ld\n", cpu, seconds, peak_kib);
    return 0;
}

// The Station window (or the core station alone) syncing the `loggers` simulated loggers linked
// in `hub` at 1 MB/s, from
// Start until every row says done. The simulators run in the driver, so that no process of theirs
// is watched by this one's event loop. Prints one line the driver reads: GUI-thread CPU seconds,
// seconds.
int one_station(const QString &hub, int loggers, bool with_window) {
    QTemporaryDir home;
    const QString folder = QDir(home.path()).filePath(QStringLiteral("data"));
    if (!home.isValid() || !QDir().mkpath(folder)) {
        std::fprintf(stderr, "no temporary home\n");
        return 1;
    }
    qputenv("HOME", QFile::encodeName(home.path()));
    qputenv("TALMUR_MOTION_HISTORY", "off");
    qputenv("TALMUR_MOTION_SYSTEM_PORTS", "off");
    qunsetenv("TALMUR_MOTION_EXTRA_PORTS");

    const QStringList ports{QDir(hub).filePath(QStringLiteral("*"))};
    std::unique_ptr<StationWindow> window;
    std::unique_ptr<Station> station;
    if (with_window) {
        StationWindow::Options options;
        options.port_globs = ports;
        options.folder = folder;
        window = std::make_unique<StationWindow>(options, QString());
        window->show();
        settle();
    } else {
        StationRequest request;
        request.port_globs = ports;
        request.folder = folder;
        station = std::make_unique<Station>(request);
    }

    QEventLoop loop;
    int done = 0;
    int failed = 0;
    const auto count = [&](const StationEvent &event) {
        done += event.kind == StationEvent::Kind::Done ? 1 : 0;
        failed += event.kind == StationEvent::Kind::Failed ? 1 : 0;
        if (done + failed >= loggers) {
            loop.quit();
        }
    };
    if (window) {
        QObject::connect(window.get(), &StationWindow::station_event, &loop, count);
    } else {
        QObject::connect(station.get(), &Station::event, &loop, count);
    }
    const double cpu_start = thread_cpu_seconds();
    QElapsedTimer timer;
    timer.start();
    if (!(window ? window->start() : station->start())) {
        std::fprintf(stderr, "the station did not start\n");
        return 1;
    }
    loop.exec();
    const double seconds = static_cast<double>(timer.nsecsElapsed()) * 1e-9;
    const double cpu = thread_cpu_seconds() - cpu_start;
    if (failed > 0) {
        std::fprintf(stderr, "%d of %d loggers failed\n", failed, loggers);
        return 1;
    }
    QEventLoop stopped;
    if (window) {
        QObject::connect(window.get(), &StationWindow::run_finished, &stopped, &QEventLoop::quit);
        window->stop();
    } else {
        QObject::connect(station.get(), &Station::finished, &stopped, &QEventLoop::quit);
        station->stop();
    }
    // With every logger done, the run may end inside stop() already.
    if (window ? window->running() : station->running()) {
        stopped.exec();
    }
    std::printf("RESULT %.9f %.9f\n", cpu, seconds);
    return 0;
}

// The station case: the simulators here, each linked in a hub's folder, and the window in a
// process of its own; false when it failed.
// One run of the station over `loggers` simulators started here, each linked in a hub's folder,
// the station in a process of its own (in the window, or the core's alone): its GUI-thread CPU
// seconds and seconds, false when it failed.
bool station_case(const QString &program, int loggers, int blocks, bool with_window, double &cpu,
                  double &seconds) {
    QTemporaryDir hub;
    if (!hub.isValid()) {
        return false;
    }
    std::vector<std::unique_ptr<QProcess>> sims;
    for (int i = 0; i < loggers; ++i) {
        sims.push_back(std::make_unique<QProcess>());
        const QString device =
            start_simulator(*sims.back(), blocks, kRealBytesPerSecond,
                            {QStringLiteral("--logger-id"), QString::number(400 + i)});
        if (device.isEmpty() ||
            !QFile::link(device, QDir(hub.path()).filePath(QStringLiteral("ttyUSB%1").arg(i)))) {
            std::fprintf(stderr, "simulator %d did not start\n", i);
            return false;
        }
    }
    QProcess child;
    child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    child.start(program,
                {with_window ? QStringLiteral("--station-one") : QStringLiteral("--station-core"),
                 hub.path(), QString::number(loggers)});
    const bool ran = child.waitForFinished(-1) && child.exitCode() == 0;
    for (const auto &sim : sims) {
        sim->terminate();
        sim->waitForFinished();
    }
    const QList<QByteArray> fields = child.readAllStandardOutput().trimmed().split(' ');
    if (!ran || fields.size() != 3 || fields[0] != "RESULT") {
        return false;
    }
    cpu = fields[1].toDouble();
    seconds = fields[2].toDouble();
    return true;
}

// The Station window's case beside the core station's alone; false when either failed.
bool station_run(const QString &program, int loggers, int blocks) {
    double window_cpu = 0;
    double window_seconds = 0;
    double core_cpu = 0;
    double core_seconds = 0;
    if (!station_case(program, loggers, blocks, true, window_cpu, window_seconds) ||
        !station_case(program, loggers, blocks, false, core_cpu, core_seconds)) {
        return false;
    }
    std::printf("Station, %d loggers at 1 MB/s, %d acc. blocks each (offscreen)\n", loggers,
                blocks);
    std::printf("  in the window:     %.2f s until every logger was done, GUI thread %.3f s "
                "of CPU (%.2f %%)\n",
                window_seconds, window_cpu, 100.0 * window_cpu / window_seconds);
    std::printf("  core station alone: %.2f s, its thread %.3f s of CPU (%.2f %%)\n", core_seconds,
                core_cpu, 100.0 * core_cpu / core_seconds);
    std::printf("GUI thread busy during the station run: %.2f %% of one core (the window's own "
                "part %.2f %%); target < 5 %%\n",
                100.0 * window_cpu / window_seconds,
                100.0 * window_cpu / window_seconds - 100.0 * core_cpu / core_seconds);
    std::fflush(stdout);
    return true;
}

struct Figures {
    double gui_us_per_block = 0;
    double gui_busy_percent = 0;
    double seconds = 0;
    double peak_mib = 0;
    std::vector<double> gui_us; // every run, for the spread
};

// Runs kRuns downloads, each in a fresh process of this program.
bool runs(const QString &program, int blocks, int bytes_per_second, Figures &figures) {
    std::vector<double> busy;
    std::vector<double> seconds;
    std::vector<double> peak;
    for (int i = 0; i < kRuns; ++i) {
        QProcess child;
        child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        child.start(program, {QStringLiteral("--one"), QString::number(blocks),
                              QString::number(bytes_per_second)});
        if (!child.waitForFinished(-1) || child.exitCode() != 0) {
            return false;
        }
        const QList<QByteArray> fields = child.readAllStandardOutput().trimmed().split(' ');
        if (fields.size() != 4 || fields[0] != "RESULT") {
            return false;
        }
        const double cpu = fields[1].toDouble();
        const double s = fields[2].toDouble();
        figures.gui_us.push_back(1e6 * cpu / blocks);
        busy.push_back(100.0 * cpu / s);
        seconds.push_back(s);
        peak.push_back(fields[3].toDouble() / 1024.0);
    }
    figures.gui_us_per_block = median(figures.gui_us);
    figures.gui_busy_percent = median(busy);
    figures.seconds = median(seconds);
    figures.peak_mib = median(peak);
    return true;
}

void print(const char *what, int blocks, const Figures &f) {
    std::printf("  %-30s %6d blocks  GUI %6.2f us/block (%.2f..%.2f)  busy %5.1f %%  %6.2f s  "
                "peak RSS %6.1f MiB\n",
                what, blocks, f.gui_us_per_block,
                *std::min_element(f.gui_us.begin(), f.gui_us.end()),
                *std::max_element(f.gui_us.begin(), f.gui_us.end()), f.gui_busy_percent, f.seconds,
                f.peak_mib);
    std::fflush(stdout);
}

} // namespace

int main(int argc, char *argv[]) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) {
        qputenv("QT_QPA_PLATFORM", "offscreen");
    }
    if (argc == 4 && std::strcmp(argv[1], "--one") == 0) {
        QApplication app(argc, argv);
        return one_download(std::atoi(argv[2]), std::atoi(argv[3]));
    }
    if (argc == 4 && std::strcmp(argv[1], "--station-one") == 0) {
        QApplication app(argc, argv);
        return one_station(QString::fromLocal8Bit(argv[2]), std::atoi(argv[3]), true);
    }
    if (argc == 4 && std::strcmp(argv[1], "--station-core") == 0) {
        QApplication app(argc, argv);
        return one_station(QString::fromLocal8Bit(argv[2]), std::atoi(argv[3]), false);
    }
    constexpr int kStationLoggers = 20;
    constexpr int kStationBlocks = 300;
    if (argc >= 2 && std::strcmp(argv[1], "--station") == 0) {
        const int loggers = argc > 2 ? std::atoi(argv[2]) : kStationLoggers;
        const int blocks = argc > 3 ? std::atoi(argv[3]) : kStationBlocks;
        if (loggers < 1 || blocks < 1) {
            std::fprintf(stderr, "usage: bench_window --station [loggers [acc_blocks]]\n");
            return 2;
        }
        measure::print_conditions();
        QCoreApplication app(argc, argv);
        if (!station_run(QCoreApplication::applicationFilePath(), loggers, blocks)) {
            std::printf("FAILED\n");
            return 1;
        }
        return 0;
    }
    const int short_blocks = argc > 1 ? std::atoi(argv[1]) : 1000;
    const int long_blocks = argc > 2 ? std::atoi(argv[2]) : 20000;
    const int slow_blocks = argc > 3 ? std::atoi(argv[3]) : 120;
    if (short_blocks < 1 || long_blocks < 1 || slow_blocks < 1) {
        std::fprintf(stderr, "usage: bench_window [short long [slow_blocks]]\n");
        return 2;
    }
    measure::print_conditions();
    QCoreApplication app(argc, argv);
    const QString self = QCoreApplication::applicationFilePath();
    std::printf("Accelerometer downloads through the window (offscreen), each in a process of its "
                "own; medians of %d runs\n",
                kRuns);
    Figures small;
    Figures large;
    Figures real_speed;
    if (!runs(self, short_blocks, 0, small)) {
        std::printf("FAILED\n");
        return 1;
    }
    print("as fast as the pty goes", short_blocks, small);
    if (!runs(self, long_blocks, 0, large)) {
        std::printf("FAILED\n");
        return 1;
    }
    print("as fast as the pty goes", long_blocks, large);
    if (!runs(self, slow_blocks, kRealBytesPerSecond, real_speed)) {
        std::printf("FAILED\n");
        return 1;
    }
    print("at 1 MB/s", slow_blocks, real_speed);
    std::printf("GUI thread per block, fast download: %.2f us (%d blocks), %.2f us (%d blocks); "
                "target <= 20 us\n",
                small.gui_us_per_block, short_blocks, large.gui_us_per_block, long_blocks);
    std::printf("peak RSS %+.2f MiB from %d to %d blocks; target <= +1 MiB\n",
                large.peak_mib - small.peak_mib, short_blocks, long_blocks);
    if (!station_run(self, kStationLoggers, kStationBlocks)) {
        std::printf("FAILED\n");
        return 1;
    }
    return 0;
}
