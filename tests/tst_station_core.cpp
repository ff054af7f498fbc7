// The station's core object against simulated loggers on a hub of pseudo-terminals: what it tells
// of each port in typed events, what it leaves in the folder and on the loggers.

#include "session/station.h"
#include "support/erase_wire.h"
#include "support/locked_folder.h"
#include "support/port_hub.h"
#include "support/sim_files.h"
#include "tools/sim/logger_simulator.h"

#include <QDir>
#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

#include <map>
#include <memory>
#include <vector>

namespace {

// An upper limit for each wait, not a delay: the QTRY macros keep the event loop turning and go on
// as soon as their condition holds.
constexpr int kWaitMs = 30000;

// The seed follows from the id, 298 giving 298 * 7919 = 2359862, so a logger made twice with the
// same arguments is the same. Fields not set here keep the defaults of SimState.
SimState logger(quint32 id, quint32 acc_blocks = 4) {
    SimState state;
    state.logger_id = id;
    state.seed = id * 7919u;
    state.written_acc = acc_blocks;
    return state;
}

// The tests compare these words literally, so a changed word must be changed in the expected lists
// too. With no default label, a compiler that warns of unhandled enumerators can point at a new
// kind; until it gets a case, its word is empty.
QString kind_word(StationEvent::Kind kind) {
    using Kind = StationEvent::Kind;
    switch (kind) {
    case Kind::Watching:
        return QStringLiteral("watching");
    case Kind::NoLogger:
        return QStringLiteral("no logger");
    case Kind::Plugged:
        return QStringLiteral("plugged");
    case Kind::Reading:
        return QStringLiteral("reading");
    case Kind::Planned:
        return QStringLiteral("planned");
    case Kind::Fetching:
        return QStringLiteral("fetching");
    case Kind::Fetched:
        return QStringLiteral("fetched");
    case Kind::Checking:
        return QStringLiteral("checking");
    case Kind::Erasing:
        return QStringLiteral("erasing");
    case Kind::Configuring:
        return QStringLiteral("configuring");
    case Kind::Done:
        return QStringLiteral("done");
    case Kind::Failed:
        return QStringLiteral("failed");
    case Kind::Unplugged:
        return QStringLiteral("unplugged");
    case Kind::LeftAlone:
        return QStringLiteral("left alone");
    case Kind::Stopping:
        return QStringLiteral("stopping");
    case Kind::HistoryOff:
        return QStringLiteral("history off");
    }
    return QString();
}

// The caller adds the space before this word, so a Failed event that carries None is told as
// "failed " with a trailing space and matches none of the expected words.
QString failure_word(StationFailure failure) {
    switch (failure) {
    case StationFailure::None:
        return QString();
    case StationFailure::Unreached:
        return QStringLiteral("unreached");
    case StationFailure::Pulled:
        return QStringLiteral("pulled");
    case StationFailure::FolderUnusable:
        return QStringLiteral("folder");
    case StationFailure::LoggerFailed:
        return QStringLiteral("logger failed");
    case StationFailure::NotSaved:
        return QStringLiteral("not saved");
    case StationFailure::NotInPlan:
        return QStringLiteral("not in plan");
    case StationFailure::Differs:
        return QStringLiteral("differs");
    case StationFailure::Stopped:
        return QStringLiteral("stopped");
    }
    return QString();
}

// A hub of simulated loggers, a data folder and a station's events told per port in a few words:
// "plugged", "fetched acc", "failed pulled". Progress (fetching, checking) is counted apart, as
// how often it comes is the link's business.
class StationBench final {
public:
    // QVERIFY cannot stop a test from inside a constructor, so any failed step ends up in m_ok,
    // and each test has to check ok() before it uses the bench.
    explicit StationBench(const std::vector<SimState> &loggers) {
        m_ok = m_hub.ok() && m_folder.isValid();
        for (size_t i = 0; i < loggers.size(); ++i) {
            auto sim = std::make_unique<LoggerSimulator>(loggers[i]);
            // The order counts: the device path is asked for once the simulator has started. After
            // a first failure the short circuit starts and plugs no more simulators.
            m_ok = m_ok && sim->start() && m_hub.plug(name(i), sim->device_path());
            // Kept even if it did not start, so that index i stands for the same logger in sim(),
            // name() and port().
            m_sims.push_back(std::move(sim));
        }
    }

    bool ok() const { return m_ok; }
    LoggerSimulator &sim(size_t i) { return *m_sims.at(i); }
    // Names count from one while the indexes count from zero: logger 0 is on ttyUSB1.
    QString name(size_t i) const { return QStringLiteral("ttyUSB%1").arg(i + 1); }
    QString port(size_t i) const { return m_hub.path(name(i)); }
    const Hub &hub() const { return m_hub; }
    QString folder() const { return m_folder.path(); }

    // A fresh copy for each call, with the hub's ports as the only pattern. Tests switch on what
    // they need, such as once or erase_when_saved, before they build the Station from it.
    StationRequest request() const {
        StationRequest request;
        request.port_globs = QStringList{m_hub.glob()};
        request.folder = folder();
        request.probe_ms = 500;
        return request;
    }

    // Call it before start(), or the first events are missed. The station is the connection's
    // context, so the connection ends with it, but the lambda holds the bench: the bench must
    // outlive the station.
    void watch(Station &station) {
        QObject::connect(&station, &Station::event, &station, [this](const StationEvent &event) {
            // The hook runs first and sees progress events too, which is what lets a test react to
            // Checking. It is looked up at each event, so it may be set after watch().
            if (on_event) {
                on_event(event);
            }
            if (event.kind == StationEvent::Kind::Fetching ||
                event.kind == StationEvent::Kind::Checking) {
                ++m_progress[event.port];
                return;
            }
            QString word = kind_word(event.kind);
            if (event.sensor) {
                word += QLatin1Char(' ') + QLatin1String(event.sensor->key);
            }
            if (event.kind == StationEvent::Kind::Failed) {
                word += QLatin1Char(' ') + failure_word(event.failure);
            }
            // An event of the station as a whole has an empty port and is filed under the empty
            // key.
            m_said[event.port].append(word);
        });
    }

    // Uses find() so that asking about a silent port gives an empty list and adds no entry.
    QStringList said(size_t i) const {
        const auto found = m_said.find(port(i));
        return found == m_said.end() ? QStringList() : found->second;
    }
    int progress(size_t i) const {
        const auto found = m_progress.find(port(i));
        return found == m_progress.end() ? 0 : found->second;
    }
    // The events of the station as a whole (no port).
    QStringList said_of_station() const {
        const auto found = m_said.find(QString());
        return found == m_said.end() ? QStringList() : found->second;
    }

    std::function<void(const StationEvent &)> on_event;

private:
    // Members are destroyed in reverse order: the simulators go before the folder and the hub they
    // were plugged into.
    Hub m_hub;
    QTemporaryDir m_folder;
    std::vector<std::unique_ptr<LoggerSimulator>> m_sims;
    std::map<QString, QStringList> m_said;
    std::map<QString, int> m_progress;
    bool m_ok = false;
};

// One logger's turn, synced and then set up: the sensors in the table's order, each planned and
// fetched as nothing of it was saved.
QStringList synced(const QStringList &after) {
    // With "done" as the tail the list runs: plugged, reading, planned acc, fetched acc, the same
    // pair for each further sensor, done. The comparison is exact, so an extra or missing event
    // fails the test.
    QStringList words{QStringLiteral("plugged"), QStringLiteral("reading")};
    for (const SensorMemory *sensor : kSensors) {
        words << QStringLiteral("planned %1").arg(QLatin1String(sensor->key))
              << QStringLiteral("fetched %1").arg(QLatin1String(sensor->key));
    }
    return words + after;
}

// The accelerometer file the sync wrote, byte for byte as the logger held it.
QByteArray acc_file(const QString &folder, quint32 logger_id) {
    const QStringList files = QDir(folder).entryList(
        {QStringLiteral("TalmurMotion%1_Acc_Data_*.bin").arg(logger_id)}, QDir::Files, QDir::Name);
    // Anything but exactly one file gives a text naming what was found, so the caller's comparison
    // fails with the reason in its output. A second file for the same logger is thus an error as
    // well.
    if (files.size() != 1) {
        return QByteArray("files: ") + files.join(QLatin1Char(' ')).toUtf8();
    }
    QFile file(QDir(folder).filePath(files.first()));
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("unreadable");
}

} // namespace

// Qt Test runs a slot ending in _data first, to fill the table for the slot of the same name, then
// runs that slot once per row. Each run builds its own bench, so no files or logger state carry
// over.
class TestStationCore : public QObject {
    Q_OBJECT

private slots:
    void loggers_are_synced_then_set_up_data();
    void loggers_are_synced_then_set_up();
    void a_logger_pulled_mid_download_is_not_erased_and_goes_on();
    void a_stop_sends_no_erase_data();
    void a_stop_sends_no_erase();
    void an_unusable_folder_is_refused_before_any_logger_data();
    void an_unusable_folder_is_refused_before_any_logger();
};

// "after" holds the events expected once the sync is over; "setup_words" holds what the station's
// row must show after its sensor words.
void TestStationCore::loggers_are_synced_then_set_up_data() {
    QTest::addColumn<bool>("erase");
    QTest::addColumn<bool>("activate");
    QTest::addColumn<QStringList>("after");
    QTest::addColumn<QStringList>("setup_words");
    QTest::newRow("synced and erased")
        << true << false << QStringList{"erasing", "configuring", "done"}
        << QStringList{"erased", "standby"};
    // Recording or not makes no difference to the events; it shows in the row's last word and in
    // the logger's own state.
    QTest::newRow("synced, erased and recording")
        << true << true << QStringList{"erasing", "configuring", "done"}
        << QStringList{"erased", "active"};
    QTest::newRow("synced only") << false << false << QStringList{"done"} << QStringList();
}

void TestStationCore::loggers_are_synced_then_set_up() {
    QFETCH(bool, erase);
    QFETCH(bool, activate);
    QFETCH(QStringList, after);
    QFETCH(QStringList, setup_words);
    // Kept apart from the simulators, whose state changes with an erase: this is the record of
    // what they held at first. The unequal counts, 4 and 6 blocks, help show up files swapped
    // between the loggers.
    const std::vector<SimState> loggers{logger(298, 4), logger(305, 6)};
    StationBench bench(loggers);
    QVERIFY(bench.ok());
    StationRequest request = bench.request();
    request.once = true;
    request.erase_when_saved = erase;
    request.activate = activate;
    Station station(request);
    bench.watch(station);
    // What each logger held, as it was on disk the moment before its erase was asked for.
    std::map<QString, QByteArray> on_disk_before_erase;
    bench.on_event = [&](const StationEvent &event) {
        if (event.kind == StationEvent::Kind::Erasing) {
            on_disk_before_erase[event.port] = acc_file(bench.folder(), event.logger->logger_id);
        }
    };
    // Made before start(), so that even an early finish is counted.
    QSignalSpy finished(&station, &Station::finished);
    QVERIFY(station.start());
    QTRY_COMPARE_WITH_TIMEOUT(finished.count(), 1, kWaitMs);

    for (size_t i = 0; i < loggers.size(); ++i) {
        QCOMPARE(bench.said(i), synced(after));
        QVERIFY(bench.progress(i) > 0);
        const QByteArray whole = expected_file(kAccelerometer, loggers[i], 1,
                                               static_cast<qint64>(loggers[i].written_acc));
        QCOMPARE(acc_file(bench.folder(), loggers[i].logger_id), whole);
        if (erase) {
            // If no Erasing event came for this port, the lookup gives an empty array and the
            // comparison fails too.
            QCOMPARE(on_disk_before_erase[bench.port(i)], whole);
        }
        QCOMPARE(bench.sim(i).state().written_acc, erase ? 0u : loggers[i].written_acc);
        // The cast is needed because QCOMPARE wants both sides of one type and the conditional
        // yields an int.
        QCOMPARE(bench.sim(i).state().logger_state, quint8(activate ? 1 : 0));
    }
    // Checked before the loop, which would pass without testing anything if there were no rows.
    QCOMPARE(station.rows().size(), loggers.size());
    for (const StationRow &row : station.rows()) {
        QCOMPARE(row.status, StationStatus::Ok);
        QVERIFY(row.logger_id.has_value());
        // A word per sensor, the last saying all is saved, then the setup's.
        QCOMPARE(row.words.size(), 4 + setup_words.size());
        QVERIFY2(row.words.at(3).endsWith(QLatin1String(" saved")), qPrintable(row.words.at(3)));
        QCOMPARE(row.words.mid(4), setup_words);
        // A missing key reads as false, so the row without an erase passes whether the detail is
        // absent or false.
        QCOMPARE(row.details.value(QStringLiteral("erased")).toBool(), erase);
    }
    QCOMPARE(station.status(), StationStatus::Ok);
}

void TestStationCore::a_logger_pulled_mid_download_is_not_erased_and_goes_on() {
    const SimState pulled = logger(305, 6);
    StationBench bench({pulled});
    QVERIFY(bench.ok());
    SimFaults cable;
    // The fault is set for the accelerometer's block 3 of 6, 100 bytes in, so the cut falls inside
    // the download and not between two sensors.
    cable.block_fault_sensor = kAccelerometer.sensor_bit;
    cable.unplug_block = 3;
    cable.unplug_after_bytes = 100;
    bench.sim(0).set_faults(cable);
    // once is not set: the station has to keep running after the failure to meet the logger again,
    // and the test ends it with stop().
    StationRequest request = bench.request();
    request.erase_when_saved = true;
    Station station(request);
    bench.watch(station);
    QVERIFY(station.start());
    QTRY_VERIFY_WITH_TIMEOUT(bench.said(0).contains(QStringLiteral("failed pulled")), kWaitMs);
    // "fetched acc" is told even though the download was cut, so that word alone does not mean the
    // sensor is saved; the failure follows it.
    QCOMPARE(bench.said(0),
             (QStringList{"plugged", "reading", "planned acc", "fetched acc", "failed pulled"}));
    QCOMPARE(station.rows().size(), size_t(1));
    QCOMPARE(station.rows().front().status, StationStatus::PortFailed);
    QCOMPARE(bench.sim(0).state().written_acc, 6u);
    // The block count shows that nothing was erased; the transcript shows that no erase was even
    // sent.
    QVERIFY(erase_wire::erases_sent(bench.sim(0).transcript()).isEmpty());

    // Plugged in again, it goes on where it stopped and is erased once all is saved.
    QVERIFY(bench.hub().pull(bench.name(0)));
    // Wait until the station has noticed the gap. Plugged back in sooner, the logger might never
    // be seen as gone and no new turn would begin.
    QTRY_VERIFY_WITH_TIMEOUT(bench.said(0).contains(QStringLiteral("unplugged")), kWaitMs);
    bench.sim(0).stop();
    // Cleared before the restart, or the same block could cut the link again. The device path is
    // then read anew, as a restarted simulator may have another one.
    bench.sim(0).set_faults(SimFaults());
    QVERIFY(bench.sim(0).start());
    QVERIFY(bench.hub().plug(bench.name(0), bench.sim(0).device_path()));
    QTRY_VERIFY_WITH_TIMEOUT(bench.said(0).contains(QStringLiteral("done")), kWaitMs);
    // Skips the five words of the first visit, which were compared above.
    const QStringList again = bench.said(0).mid(5);
    QCOMPARE(again.first(), QStringLiteral("unplugged"));
    QCOMPARE(again.mid(1), synced({"erasing", "configuring", "done"}));
    // This also shows that the second visit left a single file, as acc_file() accepts no more than
    // one.
    QCOMPARE(acc_file(bench.folder(), 305), expected_file(kAccelerometer, pulled, 1, 6));
    QCOMPARE(bench.sim(0).state().written_acc, 0u);
    // One row, its last state.
    QCOMPARE(station.rows().size(), size_t(1));
    QCOMPARE(station.rows().front().status, StationStatus::Ok);

    QSignalSpy finished(&station, &Station::finished);
    station.stop();
    QTRY_COMPARE_WITH_TIMEOUT(finished.count(), 1, kWaitMs);
    QCOMPARE(station.rows().size(), size_t(1));
}

void TestStationCore::a_stop_sends_no_erase_data() {
    QTest::addColumn<bool>("saved_before");
    // The kind travels as an int, so the enum needs no registration as a column type.
    QTest::addColumn<int>("stop_at");
    // Nothing saved yet: the stop comes as the setup begins with its check.
    QTest::newRow("as the erase check begins")
        << false << static_cast<int>(StationEvent::Kind::Erasing);
    // Saved by an earlier visit: the copies are hashed afresh before an erase, and the stop
    // comes while they are.
    QTest::newRow("while the saved copies are hashed")
        << true << static_cast<int>(StationEvent::Kind::Checking);
}

void TestStationCore::a_stop_sends_no_erase() {
    QFETCH(bool, saved_before);
    QFETCH(int, stop_at);
    const std::vector<SimState> loggers{logger(298, 4), logger(305, 6)};
    StationBench bench(loggers);
    QVERIFY(bench.ok());
    StationRequest request = bench.request();
    request.once = true;
    // The first visit saves without erasing, as erase_when_saved is set only after it. Its station
    // is gone at the end of this block, before the second one starts on the same ports.
    if (saved_before) {
        Station visit(request);
        QSignalSpy visited(&visit, &Station::finished);
        QVERIFY(visit.start());
        QTRY_COMPARE_WITH_TIMEOUT(visited.count(), 1, kWaitMs);
        QCOMPARE(visit.status(), StationStatus::Ok);
        for (size_t i = 0; i < loggers.size(); ++i) {
            // The erase check at the end should judge only the visit that is stopped.
            bench.sim(i).clear_transcript();
        }
    }
    request.erase_when_saved = true;
    request.set_time = true;
    request.activate = true;
    Station station(request);
    bench.watch(station);
    QString stopped_at;
    bench.on_event = [&](const StationEvent &event) {
        // The first logger's check; the other may still be syncing, or be done.
        if (static_cast<int>(event.kind) == stop_at && stopped_at.isEmpty()) {
            stopped_at = event.port;
            station.stop();
        }
    };
    QSignalSpy finished(&station, &Station::finished);
    QVERIFY(station.start());
    QTRY_COMPARE_WITH_TIMEOUT(finished.count(), 1, kWaitMs);
    // stop() is called from the hook alone, so this also shows that the awaited event did come.
    QVERIFY(bench.said_of_station().contains(QStringLiteral("stopping")));
    for (size_t i = 0; i < loggers.size(); ++i) {
        // Holds for both loggers, wherever the other one was in its turn; on failure the message
        // lists what was told of that port.
        QVERIFY2(erase_wire::erases_sent(bench.sim(i).transcript()).isEmpty(),
                 qPrintable(bench.said(i).join(", ")));
        QCOMPARE(bench.sim(i).state().written_acc, loggers[i].written_acc);
        QCOMPARE(bench.sim(i).state().logger_state, quint8(0));
        if (bench.port(i) == stopped_at) {
            QCOMPARE(bench.said(i).last(), QStringLiteral("failed stopped"));
        }
    }
    QCOMPARE(station.status(), StationStatus::Stopped);
}

void TestStationCore::an_unusable_folder_is_refused_before_any_logger_data() {
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QString>("complaint");
    // This kind has no branch in the test: the folder is simply never made.
    QTest::newRow("missing") << "missing"
                             << "does not exist";
    QTest::newRow("a file") << "file"
                            << "is a file, not a folder";
    QTest::newRow("read-only") << "locked"
                               << "nothing can be written in the folder";
}

void TestStationCore::an_unusable_folder_is_refused_before_any_logger() {
    QFETCH(QString, kind);
    QFETCH(QString, complaint);
    StationBench bench({logger(298, 4)});
    QVERIFY(bench.ok());
    StationRequest request = bench.request();
    request.folder = QDir(bench.folder()).filePath(QStringLiteral("season"));
    // Held until the test ends, so the folder stays locked through start(). Declared after the
    // bench, it is released before the bench removes its temporary folder.
    std::unique_ptr<LockedFolder> locked;
    if (kind == QLatin1String("file")) {
        // Opening for writing creates an empty file where the folder should be.
        QFile file(request.folder);
        QVERIFY(file.open(QIODevice::WriteOnly));
    } else if (kind == QLatin1String("locked")) {
        locked = std::make_unique<LockedFolder>(request.folder);
        QVERIFY(locked->ok());
    }
    request.once = true;
    request.erase_when_saved = true;
    Station station(request);
    bench.watch(station);
    QSignalSpy finished(&station, &Station::finished);
    QVERIFY(station.folder_problem().contains(complaint));
    QVERIFY(!station.start());
    QVERIFY(!station.running());
    // Lets queued signals arrive first, so that the empty counts and lists below mean that nothing
    // was sent.
    QCoreApplication::processEvents();
    QCOMPARE(finished.count(), 0);
    QVERIFY(bench.said(0).isEmpty());
    QVERIFY(bench.said_of_station().isEmpty());
    // Not a single message reached the logger, although the request asked for an erase.
    QCOMPARE(bench.sim(0).transcript(), QList<QByteArray>());
    QCOMPARE(bench.sim(0).state().written_acc, 4u);
}

// Makes a main() with a QCoreApplication, which the event loop needs, and no display. The moc file
// is included below because the Q_OBJECT class is defined in this source file.
QTEST_GUILESS_MAIN(TestStationCore)
#include "tst_station_core.moc"
