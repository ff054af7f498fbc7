// Accelerometer downloads through the real window (offscreen platform) from the simulated logger
// on a pty: the GUI thread's CPU per block while the terminal follows the download, and the
// highest RSS of the whole program, window included, for a short and a long download.
// Usage: bench_window [short long]   (default 1000 and 20000 blocks; 5 runs each)

#include "app/gui_c.h"
#include "tools/sim/logger_simulator.h"

#include <QAbstractButton>
#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QPlainTextEdit>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <time.h>
#include <vector>

namespace {

constexpr int kRuns = 5;

double thread_cpu_seconds() {
    timespec ts{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) * 1e-9;
}

long status_kib(const char *field) {
    std::FILE *status = std::fopen("/proc/self/status", "r");
    if (status == nullptr) {
        return -1;
    }
    char line[256];
    long value = -1;
    const size_t length = std::strlen(field);
    while (std::fgets(line, sizeof line, status) != nullptr) {
        if (std::strncmp(line, field, length) == 0) {
            value = std::strtol(line + length, nullptr, 10);
            break;
        }
    }
    std::fclose(status);
    return value;
}

void reset_peak_rss() {
    if (std::FILE *clear = std::fopen("/proc/self/clear_refs", "w")) {
        std::fputs("5", clear);
        std::fclose(clear);
    }
}

double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

bool click(GUI_C &window, const char *name) {
    auto *button = window.findChild<QAbstractButton *>(QString::fromLatin1(name));
    if (button == nullptr || !button->isEnabled()) {
        return false;
    }
    button->click();
    return true;
}

struct Run {
    bool ok = false;
    double gui_cpu_us_per_block = 0;
    double seconds = 0;
    long peak_kib = 0;
};

Run download(int blocks, const QString &documents) {
    Run run;
    SimState state;
    state.written_acc = static_cast<quint32>(blocks);
    LoggerSimulator sim(state);
    if (!sim.start()) {
        std::fprintf(stderr, "simulator: %s\n", qPrintable(sim.error()));
        return run;
    }
    qputenv("TALMUR_MOTION_EXTRA_PORTS", QFile::encodeName(sim.device_path()));

    GUI_C window;
    window.show();
    QCoreApplication::processEvents();
    auto *port = window.findChild<QComboBox *>(QStringLiteral("Port"));
    if (!click(window, "R") || port == nullptr || port->findText(sim.device_path()) < 0) {
        std::fprintf(stderr, "the port list does not show the simulator\n");
        return run;
    }
    port->setCurrentIndex(port->findText(sim.device_path()));
    if (!click(window, "Connect_Disconnect") || !window.Serial) {
        std::fprintf(stderr, "no connection\n");
        return run;
    }
    QCoreApplication::processEvents();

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
    reset_peak_rss();
    const double cpu_start = thread_cpu_seconds();
    QElapsedTimer timer;
    timer.start();
    if (!click(window, "read_acc_data_button")) {
        std::fprintf(stderr, "the download did not start\n");
        return run;
    }
    loop.exec();
    run.seconds = static_cast<double>(timer.nsecsElapsed()) * 1e-9;
    const double cpu = thread_cpu_seconds() - cpu_start;
    run.peak_kib = status_kib("VmHWM:");

    const QString text = window.findChild<QPlainTextEdit *>(QStringLiteral("log_terminal"))
                             ->toPlainText();
    run.ok = result.end == DownloadEnd::Complete && result.blocks_stored == blocks &&
             text.contains(QStringLiteral("End Read Acc. Data without errors"));
    if (!run.ok) {
        std::fprintf(stderr, "download incomplete: %lld of %d blocks\n",
                     static_cast<long long>(result.blocks_stored), blocks);
    }
    run.gui_cpu_us_per_block = 1e6 * cpu / blocks;
    click(window, "Connect_Disconnect");
    QCoreApplication::processEvents();
    QDir(documents).removeRecursively();
    QDir().mkpath(documents);
    return run;
}

struct Figures {
    double gui_us = 0;
    double seconds = 0;
    long peak_kib = 0;
};

bool bench(int blocks, const QString &documents, Figures &figures) {
    std::vector<double> gui;
    std::vector<double> seconds;
    for (int i = 0; i < kRuns; ++i) {
        const Run run = download(blocks, documents);
        if (!run.ok) {
            return false;
        }
        gui.push_back(run.gui_cpu_us_per_block);
        seconds.push_back(run.seconds);
        figures.peak_kib = std::max(figures.peak_kib, run.peak_kib);
    }
    figures.gui_us = median(gui);
    figures.seconds = median(seconds);
    std::printf("%6d blocks: GUI thread %6.2f us per block (runs %.2f..%.2f), download %.2f s, "
                "highest peak RSS %.1f MiB\n",
                blocks, figures.gui_us, *std::min_element(gui.begin(), gui.end()),
                *std::max_element(gui.begin(), gui.end()), figures.seconds,
                figures.peak_kib / 1024.0);
    std::fflush(stdout);
    return true;
}

} // namespace

int main(int argc, char *argv[]) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) {
        qputenv("QT_QPA_PLATFORM", "offscreen");
    }
    const int short_blocks = argc > 1 ? std::atoi(argv[1]) : 1000;
    const int long_blocks = argc > 2 ? std::atoi(argv[2]) : 20000;
    if (short_blocks < 1 || long_blocks < 1) {
        std::fprintf(stderr, "usage: bench_window [short long]\n");
        return 2;
    }
    QTemporaryDir home;
    if (!home.isValid()) {
        return 1;
    }
    qputenv("HOME", QFile::encodeName(home.path()));
    const QString documents = QDir(home.path()).filePath(QStringLiteral("Documents"));
    QDir().mkpath(documents);

    QApplication app(argc, argv);
    std::printf("Accelerometer downloads through the window (offscreen), medians of %d runs\n",
                kRuns);
    Figures small;
    Figures large;
    if (!bench(short_blocks, documents, small) || !bench(long_blocks, documents, large)) {
        std::printf("FAILED\n");
        return 1;
    }
    std::printf("peak RSS %+.2f MiB from %d to %d blocks; GUI thread %.2f / %.2f us per block\n",
                (large.peak_kib - small.peak_kib) / 1024.0, short_blocks, long_blocks,
                small.gui_us, large.gui_us);
    return 0;
}
