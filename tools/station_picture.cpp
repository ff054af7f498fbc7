// Refreshes docs/station.png: the Station window in the offscreen platform over six simulated
// loggers on a hub's links, photographed once they stand in different steps: one done, one pulled
// under its download, two downloading at a slow link's speed, one erasing, one plugged late.
// Usage: station_picture [OUT.png]   (default docs/station.png)

#include "app/app_font.h"
#include "app/station_window.h"
#include "tools/sim/logger_simulator.h"

#include <QApplication>
#include <QDateTime>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QImage>
#include <QTemporaryDir>

#include <cstdio>
#include <memory>
#include <vector>

namespace {

struct Plug {
    const char *name;
    quint32 logger_id;
    quint32 acc_blocks;
    SimFaults faults;
    qint64 clock_off_s; // the logger's clock against this computer's
};

// The logger's clock as many seconds off this computer's (the logger counts from 2000).
quint32 logger_clock(qint64 off_s) {
    constexpr qint64 kLoggerEpoch = 946684800;
    return static_cast<quint32>(QDateTime::currentSecsSinceEpoch() - kLoggerEpoch + off_s);
}

SimFaults slow(int bytes_per_second) {
    SimFaults faults;
    faults.bytes_per_second = bytes_per_second;
    return faults;
}

SimFaults pulled_at(int block) {
    SimFaults faults;
    faults.block_fault_sensor = kAccelerometer.sensor_bit;
    faults.unplug_block = block;
    faults.unplug_after_bytes = 100;
    return faults;
}

SimFaults slow_erase() {
    SimFaults faults = slow(400000);
    // Within a read's patience, which the erase's late acknowledge must keep to.
    faults.erase_ms = 1500;
    return faults;
}

const StationTableRow *row_of(const StationWindow &window, quint32 logger_id) {
    for (const StationTableRow &row : window.table_model().rows()) {
        if (row.logger_id == logger_id) {
            return &row;
        }
    }
    return nullptr;
}

bool in_step(const StationWindow &window, quint32 logger_id, StationTableRow::Step step) {
    const StationTableRow *row = row_of(window, logger_id);
    return row && row->step == step;
}

bool ended(const StationWindow &window, quint32 logger_id, StationTableRow::Ending ending) {
    const StationTableRow *row = row_of(window, logger_id);
    return row && row->ending == ending;
}

// Runs the event loop until `ready` or the time is up.
template <typename Ready> bool wait_for(Ready ready, int ms) {
    QElapsedTimer waited;
    waited.start();
    while (!ready()) {
        if (waited.elapsed() > ms) {
            return false;
        }
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
    }
    return true;
}

} // namespace

int main(int argc, char *argv[]) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) {
        qputenv("QT_QPA_PLATFORM", "offscreen");
    }
    const QString picture =
        argc > 1 ? QString::fromLocal8Bit(argv[1]) : QStringLiteral("docs/station.png");
    QTemporaryDir home;
    // A short folder for the ports, so that their names read as a hub's do.
    QTemporaryDir ports(QDir(QDir::tempPath()).filePath(QStringLiteral("dev-XXXXXX")));
    const QString hub = ports.path();
    const QString folder = QDir(home.path()).filePath(QStringLiteral("season-2026"));
    if (!home.isValid() || !ports.isValid() || !QDir().mkpath(folder)) {
        std::fprintf(stderr, "no temporary folder\n");
        return 1;
    }
    qputenv("HOME", QFile::encodeName(home.path()));
    qputenv("TALMUR_MOTION_HISTORY", "off");
    qputenv("TALMUR_MOTION_SYSTEM_PORTS", "off");
    QApplication app(argc, argv);
    use_application_font();

    const std::vector<Plug> plugs{
        {"ttyUSB1", 298, 24, SimFaults(), 95},     {"ttyUSB2", 305, 12, pulled_at(5), -42},
        {"ttyUSB3", 311, 4000, slow(400000), 3},   {"ttyUSB4", 412, 16, slow_erase(), 7 * 60},
        {"ttyUSB10", 515, 2500, slow(250000), -2},
    };
    std::vector<std::unique_ptr<LoggerSimulator>> sims;
    for (const Plug &plug : plugs) {
        SimState state;
        state.logger_id = plug.logger_id;
        state.seed = plug.logger_id * 7919u;
        state.written_acc = plug.acc_blocks;
        state.voltage = static_cast<quint8>(180 + plug.logger_id % 9);
        state.clock = logger_clock(plug.clock_off_s);
        sims.push_back(std::make_unique<LoggerSimulator>(state));
        sims.back()->set_faults(plug.faults);
        if (!sims.back()->start() ||
            !QFile::link(sims.back()->device_path(),
                         QDir(hub).filePath(QString::fromLatin1(plug.name)))) {
            std::fprintf(stderr, "a simulated logger did not start\n");
            return 1;
        }
    }

    StationWindow::Options options;
    options.port_globs = QStringList{QDir(hub).filePath(QStringLiteral("*"))};
    options.folder = folder;
    options.erase_when_saved = true;
    options.set_time = true;
    StationWindow window(options, QString());
    window.show();
    // The offscreen screen is small; the picture shows the window at a desktop's size.
    wait_for([] { return false; }, 50);
    window.resize(1240, 330);
    if (!window.start()) {
        std::fprintf(stderr, "the station did not start\n");
        return 1;
    }
    // Pulled: its cable out, as a person would find it.
    wait_for([&] { return ended(window, 305, StationTableRow::Ending::Pulled); }, 60000);
    QFile::remove(QDir(hub).filePath(QStringLiteral("ttyUSB2")));
    // The last logger comes while the others work, as at a hub.
    SimState late;
    late.logger_id = 620;
    late.seed = 620 * 7919u;
    late.written_acc = 3000;
    late.clock = logger_clock(-3600 * 26);
    sims.push_back(std::make_unique<LoggerSimulator>(late));
    sims.back()->set_faults(slow(300000));
    if (!sims.back()->start() ||
        !QFile::link(sims.back()->device_path(), QDir(hub).filePath(QStringLiteral("ttyUSB11")))) {
        return 1;
    }
    const bool posed = wait_for(
        [&] {
            return ended(window, 298, StationTableRow::Ending::Done) &&
                   in_step(window, 305, StationTableRow::Step::Unplugged) &&
                   in_step(window, 412, StationTableRow::Step::Erasing) &&
                   in_step(window, 311, StationTableRow::Step::Fetching) &&
                   in_step(window, 620, StationTableRow::Step::Fetching);
        },
        60000);
    if (!posed) {
        std::fprintf(stderr, "the loggers did not reach their steps\n");
        return 1;
    }
    // One more repaint with the latest figures.
    wait_for([] { return false; }, 2 * StationWindow::kRepaintMs);
    if (!window.grab().toImage().save(picture, "PNG")) {
        std::fprintf(stderr, "%s cannot be written\n", qPrintable(picture));
        return 1;
    }
    std::printf("%s refreshed\n", qPrintable(picture));
    window.stop();
    wait_for([&] { return !window.running(); }, 60000);
    return 0;
}
