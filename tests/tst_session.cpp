// The logger session without any window: each workflow's outcome against a simulated logger on a
// pseudo-terminal, and the events a download reports, in order, up to how it ended.
#include "download/data_file.h"
#include "link/frames.h"
#include "report/logger_texts.h"
#include "session/logger_session.h"
#include "support/file_size_limit.h"
#include "tools/sim/logger_simulator.h"

#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

// Drives LoggerSession through its public calls against a simulator that can refuse, fall silent,
// cut an answer, slow down or unplug, and compares statuses, model values, event order and file
// bytes with what is expected. A Bench pairs one simulator with one session and records the
// download events, so test functions share no state. The usual order is open, read the
// configuration, set the faults, act, then judge; faults come after the first read so that they
// strike only the action under test. Downloads finish through the event loop, so those tests poll
// the recorded events before they look at the result.
Q_DECLARE_METATYPE(SessionStatus)
Q_DECLARE_METATYPE(SimFaults)

namespace {

// Both enums travel through the test tables as plain int columns and are cast back in commands().
enum class Command { WriteConfig, Activate, Deactivate, SetTime, EraseAcc, EraseAll };
enum class Fault { None, RefuseCommand, SilentCommand, Unplugged };

// One letter per event, with the numbers that matter: S<start block>, N<count>,
// A<block>.<attempt>, R<block>, B<block>, and F:<end> last.
QString event_code(const DownloadEvent &e) {
    // Finished breaks out of the switch because its text comes from the result, not from the
    // event's own numbers. An attempt at block 2 for the first time gives "A2.1".
    switch (e.kind) {
    case DownloadEvent::Kind::Started:
        return QStringLiteral("S%1").arg(e.block);
    case DownloadEvent::Kind::CountKnown:
        return QStringLiteral("N%1").arg(e.total);
    case DownloadEvent::Kind::Attempt:
        return QStringLiteral("A%1.%2").arg(e.block).arg(e.attempt);
    case DownloadEvent::Kind::Retry:
        return QStringLiteral("R%1").arg(e.block);
    case DownloadEvent::Kind::BlockStored:
        return QStringLiteral("B%1").arg(e.block);
    case DownloadEvent::Kind::ReceiptNotWritten:
        return QStringLiteral("W");
    case DownloadEvent::Kind::Finished:
        break;
    }
    // Indexed by the numeric value of DownloadEnd, so the strings must stay in the order of its
    // enumerators. An enumerator added without its string here shifts the names or reads past the
    // array.
    static const char *const ends[] = {"complete", "no-blocks", "no-file",  "no-count",
                                       "garbled",  "crc",       "uart",     "port-lost",
                                       "disk",     "beyond",    "cancelled"};
    return QStringLiteral("F:") + QLatin1String(ends[static_cast<int>(e.result.end)]);
}

// A file that can't be opened reads as empty, so a missing data file fails the comparison with
// expected bytes, which begin with the header.
QByteArray read_file(const QString &path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// A session on a started simulator, and everything its downloads report.
struct Bench {
    explicit Bench(const SimState &state = SimState()) : sim(state) {
        // With the session as context object, the lambda runs in the session's thread and the
        // connection ends with the session. The list needs no lock for that reason.
        QObject::connect(&session, &LoggerSession::download_event, &session,
                         [this](const DownloadEvent &event) {
                             events.append(event);
                             // Whoever hears the end may use the port at once.
                             if (event.kind == DownloadEvent::Kind::Finished) {
                                 // Asked inside the handler, not after it: a session that becomes
                                 // free only once the signal has returned would be caught here.
                                 busy_at_end = session.busy();
                             }
                         });
    }
    // The order matters: the simulator has to be started before its device path is handed to the
    // session, and a failed start skips the open.
    bool open() { return sim.start() && session.open(sim.device_path()).ok(); }
    // Looks at the last event only, so an event arriving after Finished would make this false
    // again. The empty check comes first because last() must not be called on an empty list.
    bool finished() const {
        return !events.isEmpty() && events.last().kind == DownloadEvent::Kind::Finished;
    }
    QStringList codes() const {
        QStringList out;
        for (const DownloadEvent &e : events) {
            out << event_code(e);
        }
        return out;
    }

    // Declared before the session, so it is built first and destroyed last; the session never
    // outlives the simulated device it has open.
    LoggerSimulator sim;
    LoggerSession session;
    QList<DownloadEvent> events;
    // Starts as true so that a download whose end was never heard fails the check instead of
    // passing it by default.
    bool busy_at_end = true;
};

} // namespace

// Qt Test runs each private slot as a test and feeds it the rows of the slot with the same name
// plus "_data". A failed check returns from the test function at once, so later lines may rely on
// earlier checks.
class TestSession : public QObject {
    Q_OBJECT

private slots:
    void configuration_read_data();
    void configuration_read();
    void incomplete_read_keeps_the_last_whole_one();
    void commands_data();
    void commands();
    void refused_while_not_connected();
    void refused_while_a_download_holds_the_port();
    void download_events_data();
    void download_events();
    void cancel_ends_between_blocks();
    void full_disk_ends_at_the_first_block_not_written();
};

void TestSession::configuration_read_data() {
    QTest::addColumn<int>("fault");
    QTest::addColumn<SessionStatus>("expected");

    QTest::newRow("whole answer") << 0 << SessionStatus::Ok;
    QTest::newRow("silent logger") << 1 << SessionStatus::Silent;
    QTest::newRow("answer cut short") << 2 << SessionStatus::Incomplete;
    QTest::newRow("cable pulled") << 3 << SessionStatus::PortLost;
}

void TestSession::configuration_read() {
    QFETCH(int, fault);
    QFETCH(SessionStatus, expected);

    SimState state;
    // Above 2147483647, the largest signed 32-bit value, so an id that passes through a signed int
    // on its way to the model or to the text would show up wrong.
    state.logger_id = 4000000001u;
    state.voltage = 181;
    state.logger_state = 1;
    Bench bench(state);
    QVERIFY(bench.open());
    SimFaults faults;
    if (fault == 1) {
        // Exchanges are counted from the simulator's start. Nothing has been exchanged yet, so 1
        // silences the logger from the very first one.
        faults.silent_from_exchange = 1;
    } else if (fault == 2) {
        // Lets the acknowledge and 30 more bytes through, so the parameter answer begins but never
        // completes. That separates Incomplete from Silent, where nothing arrives. The opcode
        // limits the cut to this one command.
        faults.cut_after_bytes = kAckLength + 30;
        faults.cut_opcode = OpReadParameters;
    }
    bench.sim.set_faults(faults);
    if (fault == 3) {
        // The port is already open, so the loss is met during the read and not reported as a
        // failed open.
        bench.sim.unplug();
    }

    const ConfigReadOutcome outcome = bench.session.read_configuration();
    QCOMPARE(outcome.status, expected);
    // A port error text belongs to PortLost alone; silence and a short answer leave it empty.
    QCOMPARE(outcome.port_error.isEmpty(), expected != SessionStatus::PortLost);
    const LoggerModel &m = bench.session.model();
    // No earlier read has filled the model, so a failed one must leave it without values: the id
    // stays unset and its display text is absent too, rather than zero.
    if (expected != SessionStatus::Ok) {
        QVERIFY(!m.logger_id);
        QVERIFY(!LoggerTexts(m).qv_device_vl_id());
        return;
    }
    // The numbers are the logger's own, not read back out of their display strings.
    QCOMPARE(m.logger_id, std::optional<quint32>(4000000001u));
    QCOMPARE(LoggerTexts(m).qv_device_vl_id(), std::optional<QString>("4000000001"));
    // The raw voltage of 181 is expected as 3620 mV, which is 20 mV for each raw unit.
    QCOMPARE(m.voltage_mv, std::optional<int>(3620));
    QCOMPARE(m.active(), std::optional<bool>(true));
    QCOMPARE(m.user_parameters.device_mode, std::optional<quint8>(state.user.device_mode));
    QCOMPARE(m.factory_parameters.mag_resolution,
             std::optional<quint8>(state.factory.mag_resolution));
    QCOMPARE(m.written_blocks_light, std::optional<quint32>(state.written_light));
}

// A failed read must not replace or partly overwrite the model that an earlier complete read
// built.
void TestSession::incomplete_read_keeps_the_last_whole_one() {
    Bench bench;
    QVERIFY(bench.open());
    QVERIFY(bench.session.read_configuration().ok());
    // Changes the logger behind the session's back. If the cut answer leaked into the model, the
    // id would no longer be 298, the value taken by the first read.
    bench.sim.update_state([](SimState &s) { s.logger_id = 777; });
    SimFaults cut;
    cut.cut_after_bytes = kAckLength + 30;
    cut.cut_opcode = OpReadParameters;
    bench.sim.set_faults(cut);

    QCOMPARE(bench.session.read_configuration().status, SessionStatus::Incomplete);
    QCOMPARE(bench.session.model().logger_id, std::optional<quint32>(298));
}

void TestSession::commands_data() {
    QTest::addColumn<int>("command");
    QTest::addColumn<int>("fault");
    QTest::addColumn<SessionStatus>("status");
    // -1: no read followed the command.
    QTest::addColumn<int>("read_back");

    const int ok = static_cast<int>(SessionStatus::Ok);
    const int silent = static_cast<int>(SessionStatus::Silent);
    // Two results are kept apart in each row: the status of the command itself, and the status of
    // the configuration read after it, or -1 where no such read may happen.
    const auto row = [](const char *name, Command c, Fault f, SessionStatus s, int read) {
        QTest::newRow(name) << static_cast<int>(c) << static_cast<int>(f) << s << read;
    };
    row("write configuration", Command::WriteConfig, Fault::None, SessionStatus::Ok, ok);
    row("activate", Command::Activate, Fault::None, SessionStatus::Ok, ok);
    row("deactivate", Command::Deactivate, Fault::None, SessionStatus::Ok, ok);
    row("set time", Command::SetTime, Fault::None, SessionStatus::Ok, ok);
    row("erase accelerometer", Command::EraseAcc, Fault::None, SessionStatus::Ok, ok);
    row("erase all", Command::EraseAll, Fault::None, SessionStatus::Ok, ok);
    // The write and activate/deactivate leave judging to the read that follows.
    row("write configuration refused", Command::WriteConfig, Fault::RefuseCommand,
        SessionStatus::Ok, ok);
    row("activate refused", Command::Activate, Fault::RefuseCommand, SessionStatus::Ok, ok);
    row("set time refused", Command::SetTime, Fault::RefuseCommand, SessionStatus::Refused, -1);
    row("erase refused", Command::EraseAcc, Fault::RefuseCommand, SessionStatus::Refused, -1);
    // The silence lasts beyond the command, so the read that follows is silent as well. The
    // command's own status is still Ok, because activation leaves the verdict to that read.
    row("activate, logger silent", Command::Activate, Fault::SilentCommand, SessionStatus::Ok,
        silent);
    // Setting the time and erasing are judged by their acknowledges, so a missing acknowledge
    // counts as Refused and no read follows.
    row("set time, logger silent", Command::SetTime, Fault::SilentCommand, SessionStatus::Refused,
        -1);
    row("erase, logger silent", Command::EraseAll, Fault::SilentCommand, SessionStatus::Refused,
        -1);
    // A lost port ends even the commands that otherwise leave judging to the read: there is
    // nothing left to read from.
    row("write configuration, cable pulled", Command::WriteConfig, Fault::Unplugged,
        SessionStatus::PortLost, -1);
    row("erase, cable pulled", Command::EraseAcc, Fault::Unplugged, SessionStatus::PortLost, -1);
}

void TestSession::commands() {
    QFETCH(int, command);
    QFETCH(int, fault);
    QFETCH(SessionStatus, status);
    QFETCH(int, read_back);

    Bench bench;
    QVERIFY(bench.open());
    // Fills the model before the command and uses up the read's exchanges, so the faults set below
    // can't hit this read.
    QVERIFY(bench.session.read_configuration().ok());
    SimFaults faults;
    if (fault == static_cast<int>(Fault::RefuseCommand)) {
        // One entry spoils the command and leaves the read after it intact: the refused write and
        // activate rows expect a read back that is Ok.
        faults.ack_statuses.push_back(SimAckStatus{0, 1, 1});
    } else if (fault == static_cast<int>(Fault::SilentCommand)) {
        // The next exchange is the command's first one. If the read above took 4 exchanges,
        // silence starts at the fifth.
        faults.silent_from_exchange = bench.sim.exchange_count() + 1;
    }
    bench.sim.set_faults(faults);
    if (fault == static_cast<int>(Fault::Unplugged)) {
        bench.sim.unplug();
    }

    // A Unix time chosen so that, counted from the logger's own epoch, it comes to exactly
    // 800000000.
    const qint64 now = 800000000 + kLoggerEpochUnix;
    // The accelerometer alone, at 50 Hz; the other parameters at their first values.
    RecordingParameters wanted;
    wanted.device_mode = kAccelerometer.sensor_bit;
    wanted.acc_sample_rate = 3;
    wanted.acc_range_select = 0;
    wanted.mag_sample_rate = 1;
    wanted.mag_resolution = 0xAA;
    CommandOutcome outcome;
    switch (static_cast<Command>(command)) {
    case Command::WriteConfig:
        outcome = bench.session.write_configuration(wanted);
        break;
    case Command::Activate:
        outcome = bench.session.set_logger_state(true);
        break;
    case Command::Deactivate:
        outcome = bench.session.set_logger_state(false);
        break;
    case Command::SetTime:
        // The session takes a function that tells the time, not a time. A fixed answer makes the
        // value it sends predictable.
        outcome = bench.session.set_time([now] { return now; });
        break;
    case Command::EraseAcc:
        outcome = bench.session.erase(kAccelerometer.sensor_bit);
        break;
    case Command::EraseAll:
        outcome = bench.session.erase(0xFF);
        break;
    }

    QCOMPARE(outcome.status, status);
    QCOMPARE(outcome.port_error.isEmpty(), status != SessionStatus::PortLost);
    // Whether a read took place is checked apart from how it went; -1 in the row demands that
    // there was none.
    QCOMPARE(outcome.read_back.has_value(), read_back >= 0);
    if (outcome.read_back) {
        QCOMPARE(static_cast<int>(outcome.read_back->status), read_back);
    }
    // Success needs both halves. "activate, logger silent" has the status Ok but a silent read, so
    // ok() must be false. The 0 is SessionStatus::Ok as the row stored it.
    QCOMPARE(outcome.ok(), status == SessionStatus::Ok && read_back == 0);
    // The acknowledges keep their own verdict: "activate refused" is ok() as a whole, yet its
    // acknowledges did not succeed.
    QCOMPARE(outcome.acks.succeeded(), fault == static_cast<int>(Fault::None));
    if (fault != static_cast<int>(Fault::None)) {
        return;
    }
    // What the read back shows is what the logger now holds.
    const LoggerModel &m = bench.session.model();
    switch (static_cast<Command>(command)) {
    case Command::WriteConfig:
        QCOMPARE(m.user_parameters.device_mode, std::optional<quint8>(kAccelerometer.sensor_bit));
        QCOMPARE(m.user_parameters.acc_sample_rate, std::optional<quint8>(3));
        break;
    case Command::Activate:
        QCOMPARE(m.active(), std::optional<bool>(true));
        break;
    case Command::Deactivate:
        QCOMPARE(m.active(), std::optional<bool>(false));
        break;
    case Command::SetTime:
        QVERIFY(m.logger_time);
        // Allows up to 2 seconds for the logger's clock to move on between the setting and the
        // read, so 800000002 still passes.
        QVERIFY(*m.logger_time - 800000000u <= 2u);
        break;
    case Command::EraseAcc:
        QCOMPARE(m.written_blocks_acc, std::optional<quint32>(0));
        // The magnetometer count must keep its initial value, which shows that erasing one sensor
        // bit leaves another sensor's memory alone.
        QCOMPARE(m.written_blocks_mag, std::optional<quint32>(SimState().written_mag));
        break;
    case Command::EraseAll:
        for (const SensorMemory *sensor : kSensors) {
            // Each sensor entry holds a pointer to its member in the model; -> binds tighter than
            // .*, so the member is picked from the entry first and then applied to m.
            QCOMPARE(m.*sensor->written_blocks, std::optional<quint32>(0));
        }
        break;
    }
}

void TestSession::refused_while_not_connected() {
    LoggerSession session;
    QCOMPARE(session.read_configuration().status, SessionStatus::NotConnected);
    QCOMPARE(session.erase(0xFF).status, SessionStatus::NotConnected);
    // An empty request is enough here, since the missing connection is what must be reported.
    QCOMPARE(session.start_download(DownloadRequest()), SessionStatus::NotConnected);
    QCOMPARE(session.open(QStringLiteral("/dev/no-such-port")).status, SessionStatus::OpenFailed);
    QVERIFY(!session.is_open());
}

void TestSession::refused_while_a_download_holds_the_port() {
    SimState state;
    state.written_light = 5;
    Bench bench(state);
    QVERIFY(bench.open());
    QVERIFY(bench.session.read_configuration().ok());
    SimFaults slow;
    // Slows the simulator so that the download still holds the port while the calls below are
    // refused.
    slow.bytes_per_second = 20000;
    bench.sim.set_faults(slow);
    QTemporaryDir folder;
    const std::optional<DownloadRequest> request =
        bench.session.download_request(kLight, 1, folder.path());
    QVERIFY(request);
    // Ok means only that the download has started. Its outcome arrives later as the Finished
    // event, which is why the test goes on to poll for it.
    QCOMPARE(bench.session.start_download(*request), SessionStatus::Ok);

    const int exchanges = bench.sim.exchange_count();
    QVERIFY(bench.session.busy());
    QCOMPARE(bench.session.read_configuration().status, SessionStatus::Busy);
    QCOMPARE(bench.session.set_logger_state(true).status, SessionStatus::Busy);
    QCOMPARE(bench.session.start_download(*request), SessionStatus::Busy);
    QTRY_VERIFY_WITH_TIMEOUT(bench.finished(), 20000);
    // The download kept exchanging after the refusals, and the simulator saw no other command
    // mixed into its exchanges.
    QVERIFY(bench.sim.exchange_count() > exchanges);
    QVERIFY(!bench.sim.interleaving_detected());
    QCOMPARE(bench.events.last().result.end, DownloadEnd::Complete);
}

void TestSession::download_events_data() {
    QTest::addColumn<int>("sensor_code");
    QTest::addColumn<int>("written");
    QTest::addColumn<int>("start_block");
    QTest::addColumn<SimFaults>("faults");
    QTest::addColumn<QStringList>("codes");
    // The block numbers the data file must hold afterwards, in order. It is kept apart from the
    // codes because the file's bytes are checked on their own.
    QTest::addColumn<QList<int>>("stored");

    QTest::newRow("two blocks") << 1 << 2 << 1 << SimFaults()
                                << QStringList{"S1", "N2", "A1.1", "B1", "A2.1", "B2", "F:complete"}
                                << QList<int>{1, 2};
    // N gives the logger's whole count of 3, not the number of blocks still to fetch, which is 1.
    QTest::newRow("from block 3 of 3")
        << 4 << 3 << 3 << SimFaults() << QStringList{"S3", "N3", "A3.1", "B3", "F:complete"}
        << QList<int>{3};
    QTest::newRow("nothing written")
        << 5 << 0 << 1 << SimFaults() << QStringList{"S1", "N0", "F:no-blocks"} << QList<int>{};

    SimFaults retry;
    retry.ack_differs_block = 1;
    // Two bad attempts leave the third to succeed, so the block is stored once and the download
    // completes.
    retry.ack_differs_times = 2;
    QTest::newRow("acknowledges differ twice")
        << 2 << 1 << 1 << retry
        << QStringList{"S1", "N1", "A1.1", "R1", "A1.2", "R1", "A1.3", "B1", "F:complete"}
        << QList<int>{1};
    SimFaults uart;
    uart.ack_differs_block = 1;
    // The third bad attempt is the last: R1 is still reported after it, then the download ends
    // without A1.4 and without trying block 2.
    uart.ack_differs_times = 3;
    QTest::newRow("acknowledges differ three times")
        << 4 << 2 << 1 << uart
        << QStringList{"S1", "N2", "A1.1", "R1", "A1.2", "R1", "A1.3", "R1", "F:uart"}
        << QList<int>{};

    SimFaults crc;
    // A bad CRC is not retried: no R2 follows A2.1. Block 1, stored before it, stays in the file.
    crc.bad_crc_block = 2;
    QTest::newRow("bad CRC in block 2")
        << 5 << 3 << 1 << crc << QStringList{"S1", "N3", "A1.1", "B1", "A2.1", "F:crc"}
        << QList<int>{1};

    SimFaults silent;
    // Counted from the start of the download; download_events() shifts it past the exchanges
    // already made.
    silent.silent_from_exchange = 1;
    QTest::newRow("no count") << 1 << 2 << 1 << silent << QStringList{"S1", "F:no-count"}
                              << QList<int>{};

    SimFaults pulled;
    pulled.unplug_block = 2;
    // The cable goes in the middle of block 2, and the part already received must not reach the
    // file.
    pulled.unplug_after_bytes = 1000;
    QTest::newRow("cable pulled in block 2")
        << 1 << 3 << 1 << pulled << QStringList{"S1", "N3", "A1.1", "B1", "A2.1", "F:port-lost"}
        << QList<int>{1};
}

void TestSession::download_events() {
    QFETCH(int, sensor_code);
    QFETCH(int, written);
    QFETCH(int, start_block);
    QFETCH(SimFaults, faults);
    QFETCH(QStringList, codes);
    QFETCH(QList<int>, stored);

    const SensorMemory &sensor = *sensor_by_code(sensor_code);
    SimState state;
    *state.written_blocks(sensor.sensor_bit) = static_cast<quint32>(written);
    Bench bench(state);
    QVERIFY(bench.open());
    QVERIFY(bench.session.read_configuration().ok());
    bench.sim.clear_transcript();
    // Turns the row's relative number into the simulator's absolute one: with 4 exchanges made by
    // the read, 1 becomes 5. Zero means no silence and must stay zero, or every row would fall
    // silent.
    faults.silent_from_exchange += faults.silent_from_exchange > 0 ? bench.sim.exchange_count() : 0;
    bench.sim.set_faults(faults);
    QTemporaryDir folder;
    const std::optional<DownloadRequest> request =
        bench.session.download_request(sensor, start_block, folder.path());
    QVERIFY(request);

    QCOMPARE(bench.session.start_download(*request), SessionStatus::Ok);
    QTRY_VERIFY_WITH_TIMEOUT(bench.finished(), 20000);
    QCOMPARE(bench.codes(), codes);
    QVERIFY(!bench.busy_at_end);

    const DownloadResult &result = bench.events.last().result;
    QCOMPARE(result.first_block, qint64(start_block));
    QCOMPARE(result.blocks_stored, qint64(stored.size()));
    QCOMPARE(result.port_failed, codes.last() == QLatin1String("F:port-lost"));
    // Among these rows only a lost port carries a reason text. A refused write has one too, but
    // that is tested separately.
    QCOMPARE(result.reason.isEmpty(), !result.port_failed);
    // The failed block is the one after the last stored, or the start block if none was: the CRC
    // row stored block 1 and names 2, the uart row stored nothing and names 1. A missing count is
    // left out because no block had been asked for.
    if (ended_with_errors(result.end) && result.end != DownloadEnd::CountMissing) {
        QCOMPARE(result.failed_block, qint64(stored.isEmpty() ? start_block : stored.last() + 1));
    }
    // Every event names the sensor and the one file.
    for (const DownloadEvent &e : bench.events) {
        QCOMPARE(e.sensor->code, sensor.code);
        QCOMPARE(e.path, result.path);
    }
    // Rebuilds the file from the same generator the simulator sends from. Rows that store nothing
    // still expect a file, holding the header alone.
    QByteArray expected = data_file_header(sensor, state.logger_id);
    for (int b : stored) {
        expected += LoggerSimulator::block_data(sensor.sensor_bit, static_cast<quint32>(b),
                                                state.seed, static_cast<int>(sensor.block_length));
    }
    QCOMPARE(read_file(result.path), expected);
}

void TestSession::cancel_ends_between_blocks() {
    SimState state;
    // Twenty blocks at the reduced speed below leave time for the cancel to land well before the
    // end.
    state.written_temp = 20;
    Bench bench(state);
    QVERIFY(bench.open());
    QVERIFY(bench.session.read_configuration().ok());
    SimFaults slow;
    slow.bytes_per_second = 20000;
    bench.sim.set_faults(slow);
    QTemporaryDir folder;
    QCOMPARE(bench.session.start_download(
                 *bench.session.download_request(kTemperature, 1, folder.path())),
             SessionStatus::Ok);
    // Waits until one block is stored, so the cancel meets a download in progress and not one that
    // is still asking for the count.
    QTRY_VERIFY_WITH_TIMEOUT(bench.codes().contains(QStringLiteral("B1")), 20000);
    bench.session.request_cancel();
    QTRY_VERIFY_WITH_TIMEOUT(bench.finished(), 20000);

    const DownloadResult &result = bench.events.last().result;
    QCOMPARE(result.end, DownloadEnd::Cancelled);
    QVERIFY(result.blocks_stored >= 1);
    QVERIFY(result.blocks_stored < 20);
    // Holds because the download began at block 1: with 3 blocks stored, the next one not stored
    // is 4.
    QCOMPARE(result.failed_block, result.blocks_stored + 1);
    // The file holds exactly the blocks stored, and the link is free for the next exchange.
    QCOMPARE(read_file(result.path).size(),
             kDataFileHeaderLength + result.blocks_stored * qint64(kTemperature.block_length));
    bench.sim.set_faults(SimFaults());
    QVERIFY(bench.session.read_configuration().ok());
}

void TestSession::full_disk_ends_at_the_first_block_not_written() {
    SimState state;
    state.written_temp = 12;
    Bench bench(state);
    QVERIFY(bench.open());
    QVERIFY(bench.session.read_configuration().ok());
    // Drops the configuration read from the transcript, so the exchange limit at the end counts
    // the download only.
    bench.sim.clear_transcript();
    QTemporaryDir folder;
    {
        // Room for the header, block 1 and half of block 2.
        const FileSizeLimit limit(kDataFileHeaderLength + kTemperature.block_length * 3 / 2);
        // Without a working limit the disk would never refuse and the test would prove nothing, so
        // this is checked before the download starts.
        QVERIFY(limit.active());
        QCOMPARE(bench.session.start_download(
                     *bench.session.download_request(kTemperature, 1, folder.path())),
                 SessionStatus::Ok);
        // Has to wait inside the braces: the limit object must live until the download has ended.
        QTRY_VERIFY_WITH_TIMEOUT(bench.finished(), 20000);
    }

    // The link may have asked for blocks past the one the disk refused; nobody hears of them.
    QCOMPARE(bench.codes(), (QStringList{"S1", "N12", "A1.1", "B1", "A2.1", "F:disk"}));
    const DownloadResult &result = bench.events.last().result;
    QCOMPARE(result.blocks_stored, qint64(1));
    QCOMPARE(result.failed_block, qint64(2));
    QVERIFY(!result.reason.isEmpty());
    // The event's byte count covers stored block data only, without the header and without the
    // part of block 2 that fitted.
    QCOMPARE(bench.events.last().bytes, qint64(kTemperature.block_length));
    // There was room for half of block 2, yet the file must end after block 1, so no partial block
    // is left behind.
    QCOMPARE(read_file(result.path),
             data_file_header(kTemperature, state.logger_id) +
                 LoggerSimulator::block_data(kTemperature.sensor_bit, 1, state.seed,
                                             static_cast<int>(kTemperature.block_length)));
    // The count's two exchanges, then no further than one block past the one that failed.
    QVERIFY(bench.sim.transcript().size() <= 2 + 3);
}

// Provides an application object with an event loop but no GUI, which the polling checks need in
// order to let downloads progress.
QTEST_GUILESS_MAIN(TestSession)
#include "tst_session.moc"
