// The Fleet view on a large history: how long until its table is filled, how long the history's
// own reads take on their own, how long a logger's plots take, and the longest the GUI thread was
// kept from its events meanwhile. Offscreen; the history is made first in a temporary folder.
//   bench_fleet [loggers] [events] [runs]       defaults 1000 100000 5
#include "app/fleet_window.h"
#include "bench_measure.h"
#include "history/fleet_source.h"
#include "history/history_store.h"

#include <QApplication>
#include <QCryptographicHash>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QTemporaryDir>
#include <QTimer>

#include <cstdio>
#include <vector>

namespace {

// 2026-01-01 00:00:00 UTC.
constexpr qint64 kStartMs = 1767225600000LL;
constexpr qint64 kHourMs = 3600LL * 1000;

struct Made {
    QString path;
    int events = 0;
    double seconds = 0;
};

// Per logger, a season of service: readouts most of all, then downloads into small real files
// (so the all-saved answer has files to hash), sets, erases and the odd other command.
Made make_history(const QString &folder, int loggers, int events) {
    Made made;
    made.path = QDir(folder).filePath(QStringLiteral("history.sqlite"));
    HistoryStore store;
    if (auto failure = store.open(made.path)) {
        std::fprintf(stderr, "cannot open %s\n", qPrintable(history_problem_text(*failure)));
        return made;
    }
    QElapsedTimer timer;
    timer.start();
    const int per_logger = std::max(1, events / loggers);
    const QByteArray content(16384, 'd');
    const QString sha =
        QString::fromLatin1(QCryptographicHash::hash(content, QCryptographicHash::Sha256).toHex());
    for (int l = 0; l < loggers; ++l) {
        const quint32 id = static_cast<quint32>(100 + l);
        const QString file = QDir(folder).filePath(QStringLiteral("logger-%1.bin").arg(id));
        QFile data(file);
        if (data.open(QIODevice::WriteOnly)) {
            data.write(content);
        }
        quint32 blocks = 0;
        for (int i = 0; i < per_logger; ++i) {
            HistoryEvent e;
            e.recorded_utc_ms = kStartMs + qint64(i) * 6 * kHourMs + l * 1000;
            e.logger_id = id;
            e.outcome = QStringLiteral("ok");
            const int kind = i % 10;
            if (kind < 6) {
                blocks += 3;
                ReadoutFacts r;
                r.logger_time_utc = e.recorded_utc_ms / 1000;
                r.clock_offset_ms = i * 40 + l % 7;
                r.state = QStringLiteral("active");
                r.voltage_v = 3.7 - i * 0.002;
                r.firmware = QStringLiteral("1.2.3");
                r.written_blocks = {blocks, blocks / 2, blocks / 4, blocks / 8};
                e.kind = HistoryEventKind::ConfigRead;
                e.facts = r;
            } else if (kind < 8) {
                e.kind = HistoryEventKind::Download;
                e.outcome = QStringLiteral("complete");
                e.facts =
                    DownloadFacts{QStringLiteral("acc"), 1, blocks, blocks, file, sha, QString()};
            } else if (kind == 8) {
                e.kind = HistoryEventKind::SetTime;
                e.facts = ClockSetFacts{e.recorded_utc_ms / 1000, 1200};
            } else if (i % 20 == 9) {
                e.kind = HistoryEventKind::Erase;
                e.facts = EraseFacts{0xFF};
                blocks = 0;
            } else {
                e.kind = HistoryEventKind::Activate;
            }
            if (auto failure = store.record(e)) {
                std::fprintf(stderr, "cannot record: %s\n",
                             qPrintable(history_problem_text(*failure)));
                return made;
            }
            ++made.events;
        }
    }
    made.seconds = timer.elapsed() / 1000.0;
    return made;
}

// Runs the event loop until `done` says so, noting the longest gap between ticks of a 5 ms
// timer: how long the GUI thread was kept from its events.
template <typename Done> double run_until(Done done, double *longest_stall_ms) {
    QElapsedTimer timer;
    timer.start();
    QElapsedTimer since_tick;
    since_tick.start();
    double longest = 0;
    QTimer ticks;
    ticks.setInterval(5);
    QObject::connect(&ticks, &QTimer::timeout, [&] {
        longest = std::max(longest, since_tick.nsecsElapsed() / 1e6);
        since_tick.restart();
    });
    ticks.start();
    while (!done()) {
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
    }
    *longest_stall_ms = std::max(longest, since_tick.nsecsElapsed() / 1e6);
    return timer.nsecsElapsed() / 1e6;
}

QByteArray load_average() {
    QFile file(QStringLiteral("/proc/loadavg"));
    return file.open(QIODevice::ReadOnly) ? file.readLine() : QByteArray("unknown\n");
}

} // namespace

int main(int argc, char *argv[]) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const int loggers = argc > 1 ? std::atoi(argv[1]) : 1000;
    const int events = argc > 2 ? std::atoi(argv[2]) : 100000;
    const int runs = argc > 3 ? std::atoi(argv[3]) : 5;

    QTemporaryDir dir;
    // A history to look into afterwards: TALMUR_BENCH_KEEP=1 keeps it and says where.
    dir.setAutoRemove(qEnvironmentVariableIsEmpty("TALMUR_BENCH_KEEP"));
    const Made made = make_history(dir.path(), loggers, events);
    std::printf("history: %d loggers, %d events, made in %.1f s%s%s\n", loggers, made.events,
                made.seconds, dir.autoRemove() ? "" : ", kept in ",
                dir.autoRemove() ? "" : qPrintable(made.path));

    // The reads the worker makes, here on this thread: the first hashes every data file (a
    // refresh in the window finds them in its cache), the extras, one logger's events.
    std::vector<double> fleet_ms, table_ms, series_ms;
    const double core_cpu_start = measure::thread_cpu_seconds();
    for (int run = 0; run < runs; ++run) {
        HistoryStore store;
        store.open(made.path);
        QElapsedTimer t;
        t.start();
        QVector<FleetRow> rows;
        store.fleet(rows);
        fleet_ms.push_back(t.nsecsElapsed() / 1e6);
        FleetSource source;
        source.open(made.path);
        t.restart();
        QVector<FleetTableRow> table;
        source.table(table, [](const DownloadFacts &) { return false; });
        table_ms.push_back(t.nsecsElapsed() / 1e6);
        t.restart();
        LoggerSeries series;
        source.series(100 + static_cast<quint32>(loggers / 2), series);
        series_ms.push_back(t.nsecsElapsed() / 1e6);
    }
    std::printf("core, median of %d: fleet overview %.0f ms (hashing every file), the whole "
                "table %.0f ms (hashing none), one logger's series %.0f ms; %.0f ms of CPU a "
                "run\n",
                runs, measure::median(fleet_ms), measure::median(table_ms),
                measure::median(series_ms),
                (measure::thread_cpu_seconds() - core_cpu_start) * 1e3 / std::max(1, runs));

    // The window: from its making until its table is filled, each time a new window.
    // CPU time of the whole process beside the wall time: on a machine shared with other work the
    // wall time waits for the processor, the CPU time is what the view itself costs.
    std::vector<double> open_ms, open_cpu_ms, open_stall, refresh_ms, refresh_stall, plot_ms,
        plot_stall;
    for (int run = 0; run < runs; ++run) {
        QElapsedTimer t;
        const double cpu_start = measure::clock_seconds(CLOCK_PROCESS_CPUTIME_ID);
        t.start();
        FleetWindow window(made.path);
        int filled = -1;
        QObject::connect(&window, &FleetWindow::table_filled, [&](int n) { filled = n; });
        window.show();
        double stall = 0;
        run_until([&] { return filled >= 0; }, &stall);
        open_ms.push_back(t.nsecsElapsed() / 1e6);
        open_cpu_ms.push_back((measure::clock_seconds(CLOCK_PROCESS_CPUTIME_ID) - cpu_start) * 1e3);
        open_stall.push_back(stall);
        if (filled != loggers) {
            std::fprintf(stderr, "the table holds %d loggers, not %d\n", filled, loggers);
            return 1;
        }

        bool plotted = false;
        QObject::connect(&window, &FleetWindow::plots_shown, [&] { plotted = true; });
        t.restart();
        window.select_logger(100 + static_cast<quint32>(loggers / 2));
        run_until([&] { return plotted; }, &stall);
        plot_ms.push_back(t.nsecsElapsed() / 1e6);
        plot_stall.push_back(stall);

        filled = -1;
        t.restart();
        window.refresh();
        run_until([&] { return filled >= 0; }, &stall);
        refresh_ms.push_back(t.nsecsElapsed() / 1e6);
        refresh_stall.push_back(stall);
    }
    std::printf("window, median of %d: table filled %.0f ms after opening (target <= 1000 ms; "
                "%.0f ms of CPU, all threads), longest GUI-thread stall %.0f ms\n",
                runs, measure::median(open_ms), measure::median(open_cpu_ms),
                measure::median(open_stall));
    std::printf("window, median of %d: refresh %.0f ms (files already hashed), longest stall "
                "%.0f ms\n",
                runs, measure::median(refresh_ms), measure::median(refresh_stall));
    std::printf("window, median of %d: one logger's three plots %.0f ms after selecting it, "
                "longest stall %.0f ms\n",
                runs, measure::median(plot_ms), measure::median(plot_stall));
    std::printf("peak RSS %ld KiB; load average when done: %s", measure::status_kib("VmHWM:"),
                load_average().constData());
    return 0;
}
