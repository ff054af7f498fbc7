// The Station window in the offscreen platform: its rows made from the station's events (words,
// order, what stands out, the tally, repaints in batches), and whole runs against simulated
// loggers on pseudo-terminals found through a folder of links (a cable plugged is a link made, a
// cable pulled a link removed), as tests/tst_cli_many.cpp drives the command line's station.
#include "app/screen_fit.h"
#include "app/station_model.h"
#include "app/station_window.h"
#include "download/data_file.h"
#include "history/fleet_source.h"
#include "history/history_store.h"
#include "link/timeouts.h"
#include "logger/sensors.h"
#include "support/erase_wire.h"
#include "support/gui_fixture.h"
#include "support/locked_folder.h"
#include "support/port_hub.h"
#include "support/sim_files.h"

#include <QAbstractButton>
#include <QApplication>
#include <QCheckBox>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QProcess>
#include <QProcessEnvironment>
#include <QSignalSpy>
#include <QTableView>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <memory>
#include <set>
#include <vector>

namespace {

// Upper limit in milliseconds for one wait on a live run. The QTRY macros and QSignalSpy::wait()
// return as soon as their condition holds, so a passing test does not spend it; only a failing one
// waits the full minute.
constexpr int kWaitMs = 60000;

using Kind = StationEvent::Kind;

// Builds the logger a test plugs in. The seed comes from the id, 298 giving 298 * 7919 = 2359862,
// and since 7919 is odd two different ids never share a seed even where the product wraps at 32
// bits. Only the accelerometer's block count is set; the other sensors keep SimState's defaults.
SimState logger(quint32 id, quint32 acc_blocks = 3) {
    SimState state;
    state.logger_id = id;
    state.seed = id * 7919u;
    state.written_acc = acc_blocks;
    return state;
}

// The base of the event builders below. Fields not set here keep StationEvent's defaults, so a
// kind that needs a sensor, counts or a row has to get them from its own builder.
StationEvent station_event(Kind kind, const QString &port) {
    StationEvent event;
    event.kind = kind;
    event.port = port;
    return event;
}

// The id goes in twice, as the bare number in the model and as the identity; keep the two equal,
// or the event describes two loggers at once.
StationEvent plugged(const QString &port, quint32 logger_id) {
    StationEvent event = station_event(Kind::Plugged, port);
    event.model.logger_id = logger_id;
    event.logger = LoggerIdentity(logger_id);
    return event;
}

// Both figures count blocks, not bytes. The event's byte count is left alone here, and
// step_words_data() sets it separately for the case that expects a speed.
StationEvent fetching(const QString &port, qint64 saved, qint64 on_logger) {
    StationEvent event = station_event(Kind::Fetching, port);
    event.sensor = &kAccelerometer;
    event.blocks_saved = saved;
    event.blocks_on_logger = on_logger;
    return event;
}

// Only Ok makes a Done event; every other status makes a Failed one. The failure is written both
// on the event and in its row, so the two agree whichever is read. The fixed words come back in
// brackets at the end of the Result column, as "(acc 3/3 saved)" in endings_data().
StationEvent ended(const QString &port, StationStatus status, StationFailure failure) {
    StationEvent event =
        station_event(status == StationStatus::Ok ? Kind::Done : Kind::Failed, port);
    event.failure = failure;
    StationRow row;
    row.port = port;
    row.status = status;
    row.failure = failure;
    row.words = QStringList{QStringLiteral("acc 3/3 saved")};
    event.row = row;
    return event;
}

// Reads through data() rather than the model's own rows, so the list is what a view would show, in
// the order it would show it. Events applied but not yet flushed are not in it.
QStringList shown_ports(const QAbstractItemModel &model) {
    QStringList ports;
    for (int row = 0; row < model.rowCount(); ++row) {
        ports << model.index(row, StationTableModel::kPort).data().toString();
    }
    return ports;
}

// The row of a port as the table shows it; -1 when it shows none.
int row_of(const QAbstractItemModel &model, const QString &port) {
    return shown_ports(model).indexOf(port);
}

// A port without a row and a row whose cell is empty both give a string equal to QString(). A test
// that expects an empty cell has to show by another check that the row exists.
QString cell(const QAbstractItemModel &model, const QString &port, int column) {
    const int row = row_of(model, port);
    return row < 0 ? QString() : model.index(row, column).data().toString();
}

// Can be polled before the port has a row: it gives an empty string then, which simply fails the
// startsWith() the tests wait on.
QString result_of(const StationWindow &window, const QString &port) {
    return cell(window.table_model(), port, StationTableModel::kResultColumn);
}

// The files of a logger's sensor in the folder.
QStringList files_of(const QString &folder, quint32 logger_id, const SensorMemory &sensor) {
    // The star after the sensor's part takes whatever stands before the extension, so a second
    // file for the same sensor is found too and unlike_logger() can count it. The names come back
    // without their folder.
    return QDir(folder).entryList({QStringLiteral("TalmurMotion%1%2*.bin")
                                       .arg(logger_id)
                                       .arg(QLatin1String(sensor.file_part))},
                                  QDir::Files, QDir::Name);
}

// Why the folder does not hold exactly the logger's recording of every sensor, one file each, as
// the simulated logger in `state` holds it; empty when it does.
QString unlike_logger(const QString &folder, const SimState &state) {
    for (const SensorMemory *sensor : kSensors) {
        const QStringList files = files_of(folder, state.logger_id, *sensor);
        const quint32 blocks = state.written_blocks_of(sensor->sensor_bit);
        // A sensor with nothing written is passed over, so its files are not looked at. This is
        // why tests hand in their own copy of the state from before the run: after an erase the
        // simulator's accelerometer count is 0, and with that state its saved file would go
        // unchecked.
        if (blocks == 0) {
            continue;
        }
        // Exactly one file is asked for, so a download that was broken off and taken up again must
        // have ended in a single file to pass.
        if (files.size() != 1) {
            return QStringLiteral("%1 %2: %3 files")
                .arg(state.logger_id)
                .arg(sensor->key)
                .arg(files.size());
        }
        QFile file(QDir(folder).filePath(files.first()));
        if (!file.open(QIODevice::ReadOnly) ||
            file.readAll() != expected_file(*sensor, state, 1, blocks)) {
            return QStringLiteral("%1 %2: not the logger's bytes")
                .arg(state.logger_id)
                .arg(sensor->key);
        }
    }
    return QString();
}

QWidget *widget_named(QWidget &window, const char *name) {
    return window.findChild<QWidget *>(QString::fromLatin1(name));
}

// False for a button that is missing or disabled, so QVERIFY(click(...)) also checks that the
// button could be pressed. Without the test, QAbstractButton::click() would do nothing on a
// disabled button and the failure would show up only later. Slots connected directly have run by
// the time this returns.
bool click(QWidget &window, const char *name) {
    auto *button = window.findChild<QAbstractButton *>(QString::fromLatin1(name));
    if (button == nullptr || !button->isEnabled()) {
        return false;
    }
    button->click();
    return true;
}

// A missing label gives an empty string, so comparisons with expected words fail instead of
// crashing.
QString label_text(QWidget &window, const char *name) {
    auto *label = window.findChild<QLabel *>(QString::fromLatin1(name));
    return label ? label->text() : QString();
}

// Simulated loggers behind a hub's folder of links, and the folder the station saves into.
class StationRig final {
public:
    // m_folder is built from m_dir, which works because m_dir is declared before it. The data
    // folder lies one level below the temporary one, leaving room beside it for files that are not
    // the station's, such as the history in three_loggers_saved_then_erased().
    StationRig() : m_folder(QDir(m_dir.path()).filePath(QStringLiteral("data"))) {
        m_ok = m_dir.isValid() && m_hub.ok() && QDir().mkpath(m_folder);
    }
    bool ok() const { return m_ok; }

    // A logger on the hub under `name`; nullptr when its simulator did not start.
    LoggerSimulator *plug(const QString &name, const SimState &state) {
        // The simulator is kept even when starting or linking it fails, and lives as long as the
        // rig. Callers get a plain pointer they must not delete.
        m_sims.push_back(std::make_unique<LoggerSimulator>(state));
        LoggerSimulator *sim = m_sims.back().get();
        // The simulator starts before its link is made, because device_path() has to name the
        // terminal of this start.
        if (!sim->start() || !m_hub.plug(name, sim->device_path())) {
            return nullptr;
        }
        return sim;
    }
    // The same simulator plugged in again after its cable was pulled: a new terminal.
    bool plug_again(const QString &name, LoggerSimulator &sim) {
        // The caller removes the old link with pull() first. The simulator object is kept, so its
        // recording and its transcript carry on while the terminal behind it is replaced.
        sim.stop();
        return sim.start() && m_hub.plug(name, sim.device_path());
    }
    bool pull(const QString &name) const { return m_hub.pull(name); }
    QString port(const QString &name) const { return m_hub.path(name); }
    QString folder() const { return m_folder; }

    // Erasing is off unless asked for, so a test that expects an erase must pass true.
    StationWindow::Options options(bool erase = false) const {
        StationWindow::Options options;
        // A pattern rather than a list of ports: links made after the run has started match it
        // too, which logger_plugged_while_it_runs() depends on.
        options.port_globs = QStringList{m_hub.glob()};
        options.folder = m_folder;
        options.erase_when_saved = erase;
        return options;
    }

private:
    // Declared first because m_folder is made from it, and members are destroyed in reverse: the
    // simulators go first, then the hub, and this folder is deleted last.
    QTemporaryDir m_dir;
    Hub m_hub;
    QString m_folder;
    // Held through pointers so that the addresses plug() has handed out stay good when the vector
    // grows.
    std::vector<std::unique_ptr<LoggerSimulator>> m_sims;
    bool m_ok = false;
};

} // namespace

// Qt Test runs the private slots in the order they are declared, initTestCase() once before the
// others. A slot ending in _data fills the table for the slot of the same name, which then runs
// once for each row.
class TestStationWindow : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void endings_data();
    void endings();
    void step_words_data();
    void step_words();
    void rows_in_the_order_people_count_ports();
    void table_takes_events_in_batches();
    void fits_a_small_screen();
    void status_bar_opens_one_station_window();
    void unusable_folder_is_refused_first_data();
    void unusable_folder_is_refused_first();
    void three_loggers_saved_then_erased();
    void logger_plugged_while_it_runs();
    void pulled_logger_goes_on_when_plugged_again();
    void stop_during_a_check_sends_no_erase();
    void closing_while_it_runs_stops_first();
    void window_thread_stays_free_while_loggers_download();
    void program_with_station_starts_at_once();

private:
    // The home folder of the whole run. It belongs to the test object, so HOME names an existing
    // folder until the last test has ended.
    QTemporaryDir m_home;
};

// Sets the process environment before the first window exists. The program started by
// program_with_station_starts_at_once() inherits these settings.
void TestStationWindow::initTestCase() {
    QVERIFY(m_home.isValid());
    // The folder field is expected to start at this Documents folder, as fits_a_small_screen()
    // checks, so it has to exist before a window looks for it.
    QVERIFY(QDir(m_home.path()).mkdir(QStringLiteral("Documents")));
    qputenv("HOME", QFile::encodeName(m_home.path()));
    // Recording to a history is off by default here. The three-logger test still expects one,
    // because it gives its window a history path of its own.
    qputenv("TALMUR_MOTION_HISTORY", "off");
    // Only the hub's links: no port of this machine is ever asked.
    qputenv("TALMUR_MOTION_SYSTEM_PORTS", "off");
    // Drops a value that the shell running the tests may have set, so the outcome does not depend
    // on it.
    qunsetenv("TALMUR_MOTION_EXTRA_PORTS");
}

// The columns must stay in the order in which the loop at the end streams its values, since QTest
// matches them by position. Enum values travel as plain int and are cast back in endings().
void TestStationWindow::endings_data() {
    QTest::addColumn<QList<int>>("steps_before"); // StationEvent::Kind values before the end
    QTest::addColumn<int>("status");              // StationStatus; -1: the turn goes on
    QTest::addColumn<int>("failure");             // StationFailure
    QTest::addColumn<qint64>("free_bytes");       // in the folder
    QTest::addColumn<bool>("unplugged");          // the port went after the end
    QTest::addColumn<QString>("result");
    QTest::addColumn<bool>("stands_out");
    QTest::addColumn<QString>("tally");

    const QList<int> download{int(Kind::Reading), int(Kind::Fetching)};
    // 2^34 bytes are 16 GiB. The cast comes before the shift because a 32-bit int cannot be
    // shifted by 34. Against it stands the 4096 bytes of the "folder full" row: that row and
    // "folder not writable" have the same status and failure, and only the free space changes
    // their words.
    const qint64 roomy = qint64(1) << 34;
    const auto ending = [](StationStatus status, StationFailure failure) {
        return std::make_pair(int(status), int(failure));
    };
    // Plain pointers and pairs keep the table below readable; the loop turns them into Qt types.
    struct Case {
        const char *name;
        QList<int> before;
        std::pair<int, int> end;
        qint64 free;
        bool unplugged;
        const char *result;
        bool stands_out;
        const char *tally;
    };
    // Several rows differ in one input only, to show what decides the outcome. Unplugging takes
    // the highlight off a finished logger but not off a pulled one. An Erasing step before the
    // pull turns "pulled during the download" into "lost". The last two rows share the status
    // LoggerFailed, and the failure alone picks "differs" or "failed".
    const Case cases[] = {
        {"still downloading", download, {-1, 0}, roomy, false, "", false, "1 working"},
        {"done", download, ending(StationStatus::Ok, StationFailure::None), roomy, false,
         "done — unplug it (acc 3/3 saved)", true, "1 done"},
        {"done and unplugged", download, ending(StationStatus::Ok, StationFailure::None), roomy,
         true, "done — unplug it (acc 3/3 saved)", false, "1 done"},
        {"pulled under its download", download,
         ending(StationStatus::PortFailed, StationFailure::Pulled), roomy, false,
         "pulled during the download — plug it in again (acc 3/3 saved)", true, "1 needs you"},
        {"pulled, and still unplugged", download,
         ending(StationStatus::PortFailed, StationFailure::Pulled), roomy, true,
         "pulled during the download — plug it in again (acc 3/3 saved)", true, "1 needs you"},
        {"pulled under its erase",
         {int(Kind::Reading), int(Kind::Fetching), int(Kind::Erasing)},
         ending(StationStatus::PortFailed, StationFailure::Pulled),
         roomy,
         false,
         "lost — plug it in again to go on (acc 3/3 saved)",
         true,
         "1 needs you"},
        {"folder full", download,
         ending(StationStatus::NeedsFixing, StationFailure::FolderUnusable), 4096, false,
         "not saved: the folder is full (acc 3/3 saved)", true, "1 needs you"},
        {"folder not writable", download,
         ending(StationStatus::NeedsFixing, StationFailure::FolderUnusable), roomy, false,
         "not saved — unplug it (acc 3/3 saved)", true, "1 needs you"},
        {"erase refused", download, ending(StationStatus::Refused, StationFailure::NotSaved), roomy,
         false, "refused — unplug it (acc 3/3 saved)", true, "1 needs you"},
        {"stopped", download, ending(StationStatus::Stopped, StationFailure::Stopped), roomy, false,
         "stopped — run the station again to go on (acc 3/3 saved)", true, "1 needs you"},
        {"configuration differs", download,
         ending(StationStatus::LoggerFailed, StationFailure::Differs), roomy, false,
         "differs — unplug it (acc 3/3 saved)", true, "1 needs you"},
        {"damaged blocks", download,
         ending(StationStatus::LoggerFailed, StationFailure::LoggerFailed), roomy, false,
         "failed — unplug it (acc 3/3 saved)", true, "1 needs you"},
    };
    // The results hold a long dash, which takes several bytes in UTF-8, so they must go through
    // fromUtf8(); the tallies are plain ASCII and fromLatin1() is enough.
    for (const Case &c : cases) {
        QTest::newRow(c.name) << c.before << c.end.first << c.end.second << c.free << c.unplugged
                              << QString::fromUtf8(c.result) << c.stands_out
                              << QString::fromLatin1(c.tally);
    }
}

// The Result column's words for each way a turn ends, whether the row stands out (bold, on a
// colour of its own with black text, so a grey or dark theme keeps it readable), and the tally.
void TestStationWindow::endings() {
    QFETCH(QList<int>, steps_before);
    QFETCH(int, status);
    QFETCH(int, failure);
    QFETCH(qint64, free_bytes);
    QFETCH(bool, unplugged);
    QFETCH(QString, result);
    QFETCH(bool, stands_out);
    QFETCH(QString, tally);

    const QString port = QStringLiteral("/dev/ttyUSB0");
    StationTableModel model;
    // A fixed answer instead of the disk's real free space, so the words for a full folder do not
    // depend on the machine running the test.
    model.set_free_space([free_bytes](const QString &) { return free_bytes; });
    model.clear(m_home.path());
    model.apply(plugged(port, 305));
    for (const int kind : steps_before) {
        // A Fetching event needs a sensor and counts, so it comes from its own builder, here with
        // 1 of 3 blocks saved; the other steps carry only their kind and port.
        model.apply(Kind(kind) == Kind::Fetching ? fetching(port, 1, 3)
                                                 : station_event(Kind(kind), port));
    }
    // A status of -1 applies no ending at all, which leaves the row in the middle of its turn and
    // counted as "1 working".
    if (status >= 0) {
        model.apply(ended(port, StationStatus(status), StationFailure(failure)));
    }
    if (unplugged) {
        model.apply(station_event(Kind::Unplugged, port));
    }
    // Until the flush the table has no rows, so every check below depends on this call.
    model.flush();

    QCOMPARE(model.rowCount(), 1);
    QCOMPARE(model.index(0, StationTableModel::kLogger).data().toString(), QStringLiteral("305"));
    QCOMPARE(model.index(0, StationTableModel::kResultColumn).data().toString(), result);
    // Every column is looked at, since the row has to stand out as a whole. The three signs of it
    // must agree: the role, the bold font and the background.
    for (int column = 0; column < model.columnCount(); ++column) {
        const QModelIndex index = model.index(0, column);
        QCOMPARE(index.data(StationTableModel::kActRole).toBool(), stands_out);
        QCOMPARE(index.data(Qt::FontRole).value<QFont>().bold(), stands_out);
        // A row that needs nothing must return no background at all, not a neutral one, so that
        // the view's own theme colour shows.
        QCOMPARE(index.data(Qt::BackgroundRole).isValid(), stands_out);
        if (stands_out) {
            QCOMPARE(index.data(Qt::ForegroundRole).value<QBrush>().color(), QColor(Qt::black));
        }
    }
    QCOMPARE(station_tally_text(model.rows()), tally);
}

// The two lists run in parallel: each event needs its own moment, and a moments list shorter than
// the events would make step_words() read past its end.
void TestStationWindow::step_words_data() {
    QTest::addColumn<QList<StationEvent>>("events");
    QTest::addColumn<QList<qint64>>("moments_ms"); // the clock at each event
    QTest::addColumn<QString>("step");

    const QString port = QStringLiteral("/dev/ttyUSB0");
    // Both figures are bytes; the model is expected to choose the unit.
    const auto checking = [&](qint64 done, qint64 total) {
        StationEvent event = station_event(Kind::Checking, port);
        event.checking.bytes_done = done;
        event.checking.bytes_total = total;
        return event;
    };
    // Takes its event by value and returns the changed copy, so a builder's result can be wrapped
    // in place inside a list.
    const auto bytes = [](StationEvent event, qint64 stored) {
        event.bytes = stored;
        return event;
    };
    constexpr qint64 kMiB = 1024 * 1024;
    const qint64 block = qint64(kAccelerometer.block_length);
    QTest::newRow("plugged") << QList<StationEvent>{plugged(port, 298)} << QList<qint64>{0}
                             << "reading the logger";
    // Each product is formed before the division, in 64-bit integers: 1048576 * 12 / 10 is 1258291
    // bytes, shown as 1.2, and 1048576 * 34 / 10 is 3565158 bytes, shown as 3.4.
    QTest::newRow("checking, in MiB")
        << QList<StationEvent>{plugged(port, 298), checking(kMiB * 12 / 10, kMiB * 34 / 10)}
        << QList<qint64>{0, 0} << "checking the saved files: 1.2 of 3.4 MiB";
    // The total picks the unit for both figures. 512 MiB alone would read well in MiB, but beside
    // a total of 3072 MiB it is shown as 0.5 of 3.0 GiB.
    QTest::newRow("checking, in the whole's GiB")
        << QList<StationEvent>{plugged(port, 298), checking(kMiB * 512, kMiB * 3 * 1024)}
        << QList<qint64>{0, 0} << "checking the saved files: 0.5 of 3.0 GiB";
    // The 100 blocks were already saved when fetching began, so they say nothing about speed. With
    // no block fetched since, the step gives neither a speed nor a time left.
    QTest::newRow("fetching, before a block came")
        << QList<StationEvent>{plugged(port, 298), fetching(port, 100, 600)} << QList<qint64>{0, 0}
        << "fetching acc";
    // 100 blocks in 2 s: 0.8 MiB/s, and 400 more take 8 s.
    QTest::newRow("fetching, with its speed")
        << QList<StationEvent>{plugged(port, 298), fetching(port, 100, 600),
                               bytes(fetching(port, 200, 600), 100 * block)}
        << QList<qint64>{0, 1000, 3000} << "fetching acc, 0.8 MiB/s, 0:08 left";
    QTest::newRow("erasing") << QList<StationEvent>{plugged(port, 298),
                                                    station_event(Kind::Erasing, port)}
                             << QList<qint64>{0, 0} << "erasing";
    QTest::newRow("setting up") << QList<StationEvent>{plugged(port, 298),
                                                       station_event(Kind::Configuring, port)}
                                << QList<qint64>{0, 0} << "setting it up";
    // The ending comes first because a port normally goes after its turn. The Step column then
    // changes to "unplugged", while endings() shows that the Result column keeps the ending's
    // words.
    QTest::newRow("unplugged") << QList<StationEvent>{plugged(port, 298),
                                                      ended(port, StationStatus::Ok,
                                                            StationFailure::None),
                                                      station_event(Kind::Unplugged, port)}
                               << QList<qint64>{0, 0, 0} << "unplugged";
}

// The Step column in the command line's sizes and times.
void TestStationWindow::step_words() {
    QFETCH(QList<StationEvent>, events);
    QFETCH(QList<qint64>, moments_ms);
    QFETCH(QString, step);
    StationTableModel model;
    qint64 now_ms = 0;
    // The model reads this variable as its clock, so speeds come out exact without any waiting.
    model.set_clock([&now_ms] { return now_ms; });
    for (int i = 0; i < events.size(); ++i) {
        // Set before apply(), so that the event is timed at its own moment and not at the one
        // before. In the speed case the fetching events fall at 1000 and 3000, which makes the two
        // seconds the expected speed rests on; the plug at 0 does not count.
        now_ms = moments_ms.at(i);
        model.apply(events.at(i));
    }
    model.flush();
    QCOMPARE(model.index(0, StationTableModel::kStepColumn).data().toString(), step);
}

// ttyUSB2 before ttyUSB10, whichever answered first; a port's row stays one row through a logger
// pulled and plugged again.
void TestStationWindow::rows_in_the_order_people_count_ports() {
    StationTableModel model;
    // This order is neither the expected one nor its reverse. Sorting by plain text would also be
    // caught, as it puts ttyUSB10 before ttyUSB2.
    const QStringList plugged_order{QStringLiteral("/dev/ttyUSB10"), QStringLiteral("/dev/ttyUSB2"),
                                    QStringLiteral("/dev/ttyACM0"), QStringLiteral("/dev/ttyUSB1")};
    // The id is raised before use, so the ports get 301 to 304 in the order above and ttyUSB2 gets
    // 302, the same id it is plugged in with again further down.
    quint32 id = 300;
    for (const QString &port : plugged_order) {
        model.apply(plugged(port, ++id));
        // Flushing after each port makes every new row find its place in a table already shown,
        // rather than sorting all four in one go.
        model.flush();
    }
    // The ending and the new plug reach the table in the same flush, so the new turn has to clear
    // the old result even when the table never showed it.
    model.apply(
        ended(QStringLiteral("/dev/ttyUSB2"), StationStatus::PortFailed, StationFailure::Pulled));
    model.apply(plugged(QStringLiteral("/dev/ttyUSB2"), 302));
    model.flush();
    // Four names, not five: the second plug of ttyUSB2 went into the row it already had.
    QCOMPARE(shown_ports(model),
             (QStringList{QStringLiteral("/dev/ttyACM0"), QStringLiteral("/dev/ttyUSB1"),
                          QStringLiteral("/dev/ttyUSB2"), QStringLiteral("/dev/ttyUSB10")}));
    // Checked before the empty Result below, because cell() also gives an empty string for a port
    // that has no row.
    QCOMPARE(cell(model, QStringLiteral("/dev/ttyUSB2"), StationTableModel::kLogger),
             QStringLiteral("302"));
    // Plugged in again, it works again: the old ending is gone with the old turn.
    QCOMPARE(cell(model, QStringLiteral("/dev/ttyUSB2"), StationTableModel::kResultColumn),
             QString());
}

// A download's hundreds of events reach the table as one change at the next flush, with the
// latest figures; a flush with nothing new tells the table nothing.
void TestStationWindow::table_takes_events_in_batches() {
    StationTableModel model;
    // Both spies are attached before the first event, so a signal sent too early would be counted.
    QSignalSpy inserted(&model, &QAbstractItemModel::rowsInserted);
    QSignalSpy changed(&model, &QAbstractItemModel::dataChanged);
    const QString a = QStringLiteral("/dev/ttyUSB0");
    const QString b = QStringLiteral("/dev/ttyUSB1");
    model.apply(plugged(a, 298));
    model.apply(plugged(b, 305));
    // Port b gets half the figure of port a, ending at 250 of 600 against 500 of 600, so rows
    // mixed up with each other would show.
    for (int block = 1; block <= 500; ++block) {
        model.apply(fetching(a, block, 600));
        model.apply(fetching(b, block / 2, 600));
    }
    // After 1002 events the table still has no row and has sent no signal; everything waits for
    // the flush.
    QCOMPARE(model.rowCount(), 0);
    QCOMPARE(inserted.count() + changed.count(), 0);

    QVERIFY(model.flush());
    QCOMPARE(model.rowCount(), 2);
    // One insertion and one change for each port: four signals for all those events.
    QCOMPARE(inserted.count(), 2);
    QCOMPARE(changed.count(), 2);
    const int acc = StationTableModel::kFirstSensor;
    QCOMPARE(cell(model, a, acc), QStringLiteral("500/600"));
    // Row 0 is port a, since ttyUSB0 sorts before ttyUSB1. The figures are also offered as numbers
    // under their own roles, so a bar can be drawn without parsing the text.
    QCOMPARE(model.index(0, acc).data(StationTableModel::kFetchedRole).toLongLong(), 500);
    QCOMPARE(model.index(0, acc).data(StationTableModel::kToFetchRole).toLongLong(), 600);
    QCOMPARE(cell(model, b, StationTableModel::kStepColumn), QStringLiteral("fetching acc"));
    // The other sensors draw no bar.
    QVERIFY(!model.index(0, acc + 1).data(StationTableModel::kToFetchRole).isValid());

    // flush() returns whether it had something to pass on, so a second call straight after must
    // say no.
    QVERIFY(!model.flush());
    QCOMPARE(changed.count(), 2);
}

// 1280x720 less a taskbar: the options, Start, Stop, the tally and the table in sight.
void TestStationWindow::fits_a_small_screen() {
    // Braces are needed here: with parentheses, C++ would read this line as the declaration of a
    // function called window.
    StationWindow window{StationWindow::Options(), QString()};
    window.show();
    // The 720 pixels of the screen less 30 for the taskbar.
    const QRect small(0, 0, 1280, 690);
    window.fit_to_screen(small);
    // Layout changes are posted as events. Delivering them now makes the sizes measured below the
    // final ones.
    QCoreApplication::sendPostedEvents();
    // size() leaves out the title bar and borders, which take room on the screen too, so the
    // frame's margins are added first.
    const QSize outer = window.size().grownBy(window_frame(&window));
    QVERIFY(outer.width() <= small.width() && outer.height() <= small.height());
    const QRect inside(QPoint(0, 0), window.size());
    for (const char *name :
         {"station_ports", "station_folder", "station_folder_choose", "station_settings_file",
          "station_erase", "station_set_time", "station_activate", "station_start", "station_stop",
          "station_tally", "station_table", "station_summary"}) {
        QWidget *widget = widget_named(window, name);
        QVERIFY2(widget && widget->isVisible(), name);
        // isVisible() stays true for a widget that lies partly or wholly beyond the window's edge,
        // so the position is checked as well. mapTo() gives it in the window's coordinates however
        // deeply the widget is nested.
        const QRect at(widget->mapTo(&window, QPoint(0, 0)), widget->size());
        QVERIFY2(inside.contains(at), name);
    }
    // The table could be inside the window and still be squeezed to a few pixels, so a usable
    // height is asked for separately.
    QVERIFY(widget_named(window, "station_table")->height() >= 200);
    // The folder starts as the one the command line uses.
    QCOMPARE(QDir::fromNativeSeparators(
                 window.findChild<QLineEdit *>(QStringLiteral("station_folder"))->text()),
             QDir(m_home.path()).filePath(QStringLiteral("Documents")));
}

// Hidden windows are in topLevelWidgets() too, so a second window created but not shown would
// still raise the count. The pointers are only for looking; the list owns nothing.
QList<StationWindow *> station_windows() {
    QList<StationWindow *> found;
    for (QWidget *widget : QApplication::topLevelWidgets()) {
        if (auto *window = qobject_cast<StationWindow *>(widget)) {
            found << window;
        }
    }
    return found;
}

// Beside Fleet… in the main window's status bar; pressed again, it raises the same window.
void TestStationWindow::status_bar_opens_one_station_window() {
    GuiFixture::Options options;
    // The test needs only the main window and its buttons, not a logger.
    options.start_simulator = false;
    GuiFixture gui(options);
    QVERIFY2(gui.ok(), qPrintable(gui.error()));
    // The count of one below means something only if no station window is open beforehand. The
    // other tests keep theirs on the stack, so those are gone by now.
    QVERIFY(station_windows().isEmpty());
    QVERIFY(gui.click(QStringLiteral("station_button")));
    QCOMPARE(station_windows().size(), 1);
    QTRY_VERIFY(station_windows().first()->isVisible());
    QVERIFY(gui.click(QStringLiteral("station_button")));
    QCOMPARE(station_windows().size(), 1);
    auto *fleet = gui.widget<QAbstractButton>(QStringLiteral("fleet_button"));
    auto *station = gui.widget<QAbstractButton>(QStringLiteral("station_button"));
    QVERIFY(fleet && station);
    QVERIFY(station->geometry().right() < fleet->geometry().left());
}

void TestStationWindow::unusable_folder_is_refused_first_data() {
    QTest::addColumn<QString>("folder"); // "locked" or "file"
    QTest::newRow("a folder that takes no file") << "locked";
    QTest::newRow("a file where the folder should be") << "file";
}

// Said before any logger is asked anything: no row, nothing on the wire, Start still there.
void TestStationWindow::unusable_folder_is_refused_first() {
    // The row names the obstacle only; it is built below, once the rig has a folder to put it in.
    QFETCH(QString, folder);
    StationRig rig;
    QVERIFY(rig.ok());
    // A logger is plugged in and erasing is switched on, so a run that did start would leave
    // traces in the table and in the transcript.
    LoggerSimulator *sim = rig.plug(QStringLiteral("a"), logger(298));
    QVERIFY(sim);
    StationWindow::Options options = rig.options(true);
    options.folder = QDir(rig.folder()).filePath(QStringLiteral("season"));
    // Declared before the window, so the folder stays locked until the window is gone.
    std::unique_ptr<LockedFolder> locked;
    if (folder == QLatin1String("locked")) {
        locked = std::make_unique<LockedFolder>(options.folder);
        // Where the lock cannot be made there is no refusal to test, so the case is skipped
        // instead of failing.
        if (!locked->ok()) {
            QSKIP("this file system cannot make a folder that takes no files");
        }
    } else {
        // The file object goes out of scope with this branch, which writes its content out and
        // closes it before the window looks at the path.
        QFile file(options.folder);
        QVERIFY(file.open(QIODevice::WriteOnly) && file.write("not a folder") > 0);
    }
    StationWindow window(options, QString());
    window.show();
    QVERIFY(click(window, "station_start"));
    // Checked without a wait: the refusal has to be complete by the time the click returns.
    QVERIFY(!window.running());
    const QString summary = label_text(window, "station_summary");
    QVERIFY2(summary.startsWith(QStringLiteral("Not started: ")), qPrintable(summary));
    QVERIFY2(summary.endsWith(QStringLiteral("; no logger was touched.")), qPrintable(summary));
    QVERIFY(widget_named(window, "station_start")->isEnabled());
    QVERIFY(widget_named(window, "station_folder")->isEnabled());
    // A second look, well past a rescan: still nobody asked.
    QTest::qWait(1500);
    // The empty table would not be enough by itself, since a logger could be asked before it gets
    // a row; the empty transcript shows that nothing reached it.
    QCOMPARE(window.table_model().rowCount(), 0);
    QCOMPARE(sim->transcript(), QList<QByteArray>());
}

// Each logger's files are whole and byte for byte its recording while its erase is still under
// way (the simulated erase takes seconds to acknowledge), and then every logger is empty.
void TestStationWindow::three_loggers_saved_then_erased() {
    // The erase's late acknowledge within the patience a read has.
    struct LongerReads {
        // The simulated erase acknowledges after 1500 ms, so reads are given 3000. The destructor
        // sets the value back even when a failed check leaves the test early, and as the first
        // local it is destroyed last, after the window and the rig.
        LongerReads() { set_read_timeout_ms(3000); }
        ~LongerReads() { set_read_timeout_ms(0); }
    } longer_reads;
    StationRig rig;
    QVERIFY(rig.ok());
    const QStringList names{QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("c")};
    // Matched with the names by index. The block counts differ, 3, 5 and 4, so files saved for the
    // wrong logger would not compare equal.
    const std::vector<SimState> states{logger(298, 3), logger(305, 5), logger(311, 4)};
    std::vector<LoggerSimulator *> sims;
    for (size_t i = 0; i < states.size(); ++i) {
        LoggerSimulator *sim = rig.plug(names.at(int(i)), states[i]);
        QVERIFY(sim);
        SimFaults slow_erase;
        // The delay keeps each erase unacknowledged long enough for look_at_erases() to inspect
        // the folder in the meantime. It has to be set before Start.
        slow_erase.erase_ms = 1500;
        sim->set_faults(slow_erase);
        sims.push_back(sim);
    }
    // The history records what the station does, as the command line's station does; the Fleet
    // window reads it from there.
    const QString history = QDir(rig.folder()).filePath(QStringLiteral("../history.sqlite"));
    StationWindow window(rig.options(true), history);
    window.show();
    QVERIFY(click(window, "station_start"));
    QVERIFY(window.running());
    // The options are the run's while it runs.
    for (const char *name :
         {"station_folder", "station_folder_choose", "station_erase", "station_settings_file",
          "station_set_time", "station_activate", "station_start"}) {
        QVERIFY2(!widget_named(window, name)->isEnabled(), name);
    }
    QVERIFY(widget_named(window, "station_stop")->isEnabled());

    // One flag per logger, so its files are compared only once, at the first poll that finds an
    // erase in its transcript.
    std::vector<bool> erase_seen(sims.size(), false);
    QStringList unlike;
    // Called again and again by the wait below. Differences are collected rather than checked on
    // the spot, because QVERIFY returns without a value and cannot be used in a function that
    // returns bool. The loop does not stop at the first logger still waiting, so no other logger's
    // erase is noticed late.
    const auto look_at_erases = [&] {
        bool all = true;
        for (size_t i = 0; i < sims.size(); ++i) {
            if (!erase_seen[i] && !erase_wire::erases_sent(sims[i]->transcript()).isEmpty()) {
                erase_seen[i] = true;
                const QString why = unlike_logger(rig.folder(), states[i]);
                if (!why.isEmpty()) {
                    unlike << why;
                }
            }
            all = all && erase_seen[i];
        }
        return all;
    };
    QTRY_VERIFY_WITH_TIMEOUT(look_at_erases(), kWaitMs);
    QVERIFY2(unlike.isEmpty(), qPrintable(unlike.join(QStringLiteral("; "))));

    for (const QString &name : names) {
        QTRY_VERIFY2_WITH_TIMEOUT(
            result_of(window, rig.port(name)).startsWith(QStringLiteral("done — unplug it (")),
            qPrintable(result_of(window, rig.port(name))), kWaitMs);
        QVERIFY(result_of(window, rig.port(name)).contains(QStringLiteral("erased")));
    }
    for (LoggerSimulator *sim : sims) {
        QCOMPARE(sim->state().written_acc, 0u);
        // Exactly one erase: a repeated command would leave the logger just as empty, so the count
        // alone would not reveal it.
        QCOMPARE(erase_wire::erases_sent(sim->transcript()).size(), 1);
    }
    QTRY_COMPARE(label_text(window, "station_tally"), QStringLiteral("3 done"));

    // The run goes on after all three loggers are done, ready for the next one, and ends only when
    // Stop is pressed.
    QSignalSpy finished(&window, &StationWindow::run_finished);
    QVERIFY(click(window, "station_stop"));
    // The signal may already come during the click, and wait() notices only signals sent after it
    // begins, so the count is looked at first.
    QVERIFY(finished.count() > 0 || finished.wait(kWaitMs));
    QVERIFY(widget_named(window, "station_start")->isEnabled());
    // The run's summary and its rows stay after it.
    QVERIFY2(label_text(window, "station_summary").contains(QStringLiteral("ended: 3 done.")),
             qPrintable(label_text(window, "station_summary")));
    QCOMPARE(window.table_model().rowCount(), 3);

    HistoryStore store;
    // open(), and the reading calls below, return a value that is false on success, hence the
    // negations.
    QVERIFY(!store.open(history));
    QVector<HistoryEvent> events;
    QVERIFY(!store.events(std::nullopt, events));
    for (const SimState &state : states) {
        // A set, because only the presence of each kind matters here, not the order or number of
        // its events.
        std::set<HistoryEventKind> kinds;
        for (const HistoryEvent &event : events) {
            if (event.logger_id == state.logger_id) {
                kinds.insert(event.kind);
            }
        }
        QVERIFY2(kinds.count(HistoryEventKind::Download) &&
                     kinds.count(HistoryEventKind::Custody) && kinds.count(HistoryEventKind::Erase),
                 qPrintable(QString::number(state.logger_id)));
    }
    QVector<FleetTableRow> fleet;
    FleetSource source;
    QVERIFY(!source.open(history));
    QVERIFY(!source.table(fleet));
    QCOMPARE(fleet.size(), 3);
}

// A logger plugged in while the station runs gets its row in the ports' order and its turn.
void TestStationWindow::logger_plugged_while_it_runs() {
    StationRig rig;
    QVERIFY(rig.ok());
    // The higher number goes in first, so the order of arrival is the reverse of the order the
    // table must show.
    QVERIFY(rig.plug(QStringLiteral("ttyUSB10"), logger(298)));
    StationWindow window(rig.options(), QString());
    window.show();
    QVERIFY(click(window, "station_start"));
    // The first logger's turn is over before the second is plugged in, so the station has to keep
    // looking for ports after its work is done.
    QTRY_VERIFY_WITH_TIMEOUT(result_of(window, rig.port(QStringLiteral("ttyUSB10")))
                                 .startsWith(QStringLiteral("done — unplug it")),
                             kWaitMs);

    const SimState later = logger(305, 4);
    QVERIFY(rig.plug(QStringLiteral("ttyUSB2"), later));
    QTRY_VERIFY_WITH_TIMEOUT(result_of(window, rig.port(QStringLiteral("ttyUSB2")))
                                 .startsWith(QStringLiteral("done — unplug it")),
                             kWaitMs);
    QCOMPARE(
        shown_ports(window.table_model()),
        (QStringList{rig.port(QStringLiteral("ttyUSB2")), rig.port(QStringLiteral("ttyUSB10"))}));
    QCOMPARE(unlike_logger(rig.folder(), later), QString());
    // The first logger was never unplugged, and it still counts as done beside the second.
    QCOMPARE(label_text(window, "station_tally"), QStringLiteral("2 done"));
}

// Pulled under its download: not erased, its row says so (and keeps saying so once the port is
// gone); plugged in again, its download goes on and it ends saved and erased.
void TestStationWindow::pulled_logger_goes_on_when_plugged_again() {
    StationRig rig;
    QVERIFY(rig.ok());
    const SimState state = logger(305, 6);
    LoggerSimulator *sim = rig.plug(QStringLiteral("a"), state);
    QVERIFY(sim);
    // Cuts the connection 100 bytes into block 3 of 6, so the break falls inside a block with part
    // of the recording still to come.
    SimFaults cable;
    cable.block_fault_sensor = kAccelerometer.sensor_bit;
    cable.unplug_block = 3;
    cable.unplug_after_bytes = 100;
    sim->set_faults(cable);
    StationWindow window(rig.options(true), QString());
    window.show();
    QVERIFY(click(window, "station_start"));
    const QString port = rig.port(QStringLiteral("a"));
    const QString pulled = QStringLiteral("pulled during the download — plug it in again");
    // Only the start is compared, because the bracketed words after it depend on how much was
    // saved before the cut.
    QTRY_VERIFY2_WITH_TIMEOUT(result_of(window, port).startsWith(pulled),
                              qPrintable(result_of(window, port)), kWaitMs);
    QCOMPARE(label_text(window, "station_tally"), QStringLiteral("1 needs you"));
    // With erasing switched on, a broken download must still leave the logger full and send no
    // erase.
    QCOMPARE(sim->state().written_acc, 6u);
    QVERIFY(erase_wire::erases_sent(sim->transcript()).isEmpty());

    // The fault above broke the exchange but left the link in place. Removing the link is what
    // makes the port itself disappear, and only then does the Step column say "unplugged".
    QVERIFY(rig.pull(QStringLiteral("a")));
    QTRY_COMPARE_WITH_TIMEOUT(cell(window.table_model(), port, StationTableModel::kStepColumn),
                              QStringLiteral("unplugged"), kWaitMs);
    QVERIFY(result_of(window, port).startsWith(pulled));
    const int row = row_of(window.table_model(), port);
    QVERIFY(window.table_model().index(row, 0).data(StationTableModel::kActRole).toBool());

    // The faults are cleared before the new start, or the connection would be cut at block 3
    // again.
    sim->set_faults(SimFaults());
    QVERIFY(rig.plug_again(QStringLiteral("a"), *sim));
    QTRY_VERIFY2_WITH_TIMEOUT(
        result_of(window, port).startsWith(QStringLiteral("done — unplug it")),
        qPrintable(result_of(window, port)), kWaitMs);
    // Compared with the state kept from before the run, since the simulator is empty by now. As
    // one file per sensor is required, the second turn must have completed the first one's file.
    QCOMPARE(unlike_logger(rig.folder(), state), QString());
    QCOMPARE(sim->state().written_acc, 0u);
    QCOMPARE(label_text(window, "station_tally"), QStringLiteral("1 done"));
}

// Stop while the saved files are checked for the erase: the logger ends its turn, no erase goes
// out, and it still holds everything.
void TestStationWindow::stop_during_a_check_sends_no_erase() {
    StationRig rig;
    QVERIFY(rig.ok());
    // Saved already, in files large enough that hashing them takes a while.
    const SimState state = logger(412, 2000);
    // Complete files are put in the folder beforehand, so the run comes to check them before its
    // erase. write_sim_download() gives back an empty string when it fails.
    for (const SensorMemory *sensor : kSensors) {
        QVERIFY(!erase_wire::write_sim_download(rig.folder(), *sensor, state,
                                                state.written_blocks_of(sensor->sensor_bit))
                     .isEmpty());
    }
    LoggerSimulator *sim = rig.plug(QStringLiteral("a"), state);
    QVERIFY(sim);
    StationWindow window(rig.options(true), QString());
    // Makes sure stop() is called once although Checking events repeat, and proves afterwards that
    // the run really reached a check.
    bool stopped_in_check = false;
    // Connected before Start so that the first Checking event cannot be missed. Calling stop()
    // from the handler places it within the check, without any guess at timing.
    connect(&window, &StationWindow::station_event, &window, [&](const StationEvent &event) {
        if (event.kind == Kind::Checking && !stopped_in_check) {
            stopped_in_check = true;
            window.stop();
        }
    });
    QSignalSpy finished(&window, &StationWindow::run_finished);
    window.show();
    QVERIFY(click(window, "station_start"));
    // This wait also runs the event loop that delivers the station's events, so the stop above
    // happens during it.
    QVERIFY(finished.wait(kWaitMs));
    QVERIFY(stopped_in_check);
    QVERIFY(erase_wire::erases_sent(sim->transcript()).isEmpty());
    QCOMPARE(sim->state().written_acc, 2000u);
    const QString result = result_of(window, rig.port(QStringLiteral("a")));
    QVERIFY2(result.startsWith(QStringLiteral("stopped — ")), qPrintable(result));
}

// Closed in the middle of a download, the window stays until the logger has ended its block, and
// nothing is erased.
void TestStationWindow::closing_while_it_runs_stops_first() {
    StationRig rig;
    QVERIFY(rig.ok());
    LoggerSimulator *sim = rig.plug(QStringLiteral("a"), logger(298, 40));
    QVERIFY(sim);
    SimFaults slow_link;
    // Slow enough to be caught in the middle. By the figures in step_words_data(), 50 blocks make
    // about 0.8 MiB, so 40 are about 0.64 MiB and take six to seven seconds at this speed.
    slow_link.bytes_per_second = 100000;
    sim->set_faults(slow_link);
    StationWindow window(rig.options(true), QString());
    window.show();
    QVERIFY(click(window, "station_start"));
    const QString port = rig.port(QStringLiteral("a"));
    // Closing waits until blocks are being fetched; closed any earlier, the window might have no
    // download to hold it back.
    QTRY_VERIFY_WITH_TIMEOUT(
        cell(window.table_model(), port, StationTableModel::kStepColumn).startsWith("fetching acc"),
        kWaitMs);
    // close() returns false when the window turns the request down. It then stops the run, which
    // is why Stop is disabled next, and hides by itself once the run has ended.
    QVERIFY(!window.close());
    QVERIFY(window.isVisible());
    QVERIFY(!widget_named(window, "station_stop")->isEnabled());
    QTRY_VERIFY_WITH_TIMEOUT(!window.isVisible(), kWaitMs);
    // The window is hidden but not destroyed, as it lives on the stack, so its table can still be
    // read.
    QVERIFY(result_of(window, port).startsWith(QStringLiteral("stopped — ")));
    QVERIFY(erase_wire::erases_sent(sim->transcript()).isEmpty());
    QCOMPARE(sim->state().written_acc, 40u);
}

// A timer on the window's thread keeps ticking while three loggers download at the pty's full
// speed: no exchange, file write or hash waits on this thread.
void TestStationWindow::window_thread_stays_free_while_loggers_download() {
    StationRig rig;
    QVERIFY(rig.ok());
    const QStringList names{QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("c")};
    quint32 id = 500;
    for (const QString &name : names) {
        // Ids 501 to 503 with 600 blocks each, to keep all three loggers busy for many ticks.
        QVERIFY(rig.plug(name, logger(++id, 600)));
    }
    StationWindow window(rig.options(true), QString());
    window.show();
    QElapsedTimer since_tick;
    qint64 longest_gap_ms = 0;
    QTimer ticker;
    ticker.setInterval(5);
    // restart() returns the time since the last tick and starts the next measurement in one call,
    // so each tick yields one gap, and the largest is kept.
    connect(&ticker, &QTimer::timeout, &ticker,
            [&] { longest_gap_ms = std::max(longest_gap_ms, since_tick.restart()); });
    QVERIFY(click(window, "station_start"));
    // Started before the ticker, so the first tick has a valid moment to measure from.
    since_tick.start();
    ticker.start();
    // The wait runs this thread's event loop, which is where the ticks arrive. With erasing on, it
    // covers the checks and the erases as well as the downloads.
    QTRY_COMPARE_WITH_TIMEOUT(label_text(window, "station_tally"), QStringLiteral("3 done"),
                              kWaitMs);
    ticker.stop();
    // A wait on a logger lasts a block's transfer or a read timeout at least; a busy machine's
    // scheduling, far less than this.
    QVERIFY2(longest_gap_ms < 1000, qPrintable(QString::number(longest_gap_ms)));
}

// `talmur-motion --station` with the command line's options: the window alone, started without a
// click, saving and erasing the logger plugged in.
void TestStationWindow::program_with_station_starts_at_once() {
    StationRig rig;
    QVERIFY(rig.ok());
    const SimState state = logger(298, 4);
    LoggerSimulator *sim = rig.plug(QStringLiteral("a"), state);
    QVERIFY(sim);
    // The program is expected one folder above the test's own; the absolute path makes the start
    // independent of the working directory.
    const QString program =
        QFileInfo(QCoreApplication::applicationDirPath() + QStringLiteral("/../talmur-motion"))
            .absoluteFilePath();
    QProcess window;
    // A copy of this process's environment, so the home folder and the port settings made in
    // initTestCase() reach the program as well.
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    window.setProcessEnvironment(environment);
    // Only the pattern and the folder are taken from here; erasing is asked for by the flag on the
    // command line.
    const StationWindow::Options options = rig.options();
    // QProcess starts the program without a shell, so the pattern arrives as written instead of
    // being expanded into the ports present now.
    window.start(program, {QStringLiteral("--station"), QStringLiteral("--ports"),
                           options.port_globs.first(), QStringLiteral("--out"), options.folder,
                           QStringLiteral("--erase-when-saved")});
    QVERIFY(window.waitForStarted());
    // An empty logger is the sign that the run started by itself, saved and erased. The files are
    // then compared with the state kept from before.
    QTRY_VERIFY_WITH_TIMEOUT(sim->state().written_acc == 0, kWaitMs);
    QCOMPARE(unlike_logger(rig.folder(), state), QString());
    // The station goes on waiting for loggers, so the program would not end by itself. Waiting for
    // its end keeps it from still running when the rig removes its folder.
    window.kill();
    window.waitForFinished();
}

// Creates the QApplication before initTestCase() runs; no widget can be made without one.
QTEST_MAIN(TestStationWindow)
#include "tst_station_window.moc"
