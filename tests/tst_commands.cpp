// Logger command payloads and frames, and the information file: its lines, its bytes, and how it
// lands on disk. No port and no window here; the end-to-end runs are in tst_commands_e2e.
#include "config/commands.h"
#include "link/frames.h"
#include "report/info_file.h"
#include "support/hex.h"
#include "support/shown_model.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <deque>

namespace {

// Checks the path from a logger model to bytes, both for commands on the wire and for the
// information file. The command tests compare payloads, frames, time conversion and ack verdicts
// with fixed values. The report tests start from one complete model, change a few fields, and
// compare the lines, the encoded bytes or the file on disk with text written out by hand. File
// tests work in a temporary folder and pass in a scripted clock, so names and dates are
// predictable. Line positions in the report are fixed, so adding a line shifts the indexes used in
// several tests.
QDateTime utc(int y, int mo, int d, int h, int mi, int s) {
    return QDateTime(QDate(y, mo, d), QTime(h, mi, s), Qt::UTC);
}

// The bytes are zero except the status, so a test that expects failure from a full-length ack
// fails on the status alone.
QByteArray ack(quint8 status) {
    QByteArray a(kAckLength, '\0');
    a[kAckStatusOffset] = static_cast<char>(status);
    return a;
}

// A logger that reported everything, with values whose lines are easy to tell apart.
LoggerModel full_model() {
    // Nothing the report needs may be left out here: the tests take missing_info_fields() to be
    // empty for this model and then remove or change single fields.
    LoggerModel m;
    m.logger_id = 305;
    m.production_number = 4711;
    m.production_date = LoggerDate{21, 2, 3};
    m.pcb_type = 0x06010203; // family 6, board 1, V2.3
    // Logger time counts seconds from 2000, so the epoch is subtracted: 1646475630 - 946684800 =
    // 699790830.
    m.logger_time =
        static_cast<quint32>(utc(2022, 3, 5, 10, 20, 30).toSecsSinceEpoch() - kLoggerEpochUnix);
    m.firmware = LoggerVersion{1, 2, 3, {21, 6, 15}};
    m.firmware_description = QByteArray("MOTIONFW");
    m.bootloader = LoggerVersion{1, 0, 4, {20, 3, 2}};
    m.bootloader_description = QByteArray("BOOTLDR1");
    set_shown(m, &LoggerTexts::qv_logger_stateactive_standby, QStringLiteral("[1] Active"));
    m.temperature_c = 24.91;
    m.voltage_mv = 3600;
    // The counters get 0 to 13 in the order the report prints them, so two swapped lines show up
    // as wrong numbers. Keep this list in report order.
    quint8 count = 0;
    for (std::optional<quint8> LoggerModel::*counter :
         {&LoggerModel::iwrc, &LoggerModel::porc, &LoggerModel::wwrc, &LoggerModel::brrc,
          &LoggerModel::srrc, &LoggerModel::ewrc, &LoggerModel::eprc, &LoggerModel::nmic,
          &LoggerModel::hfic, &LoggerModel::mfic, &LoggerModel::bfic, &LoggerModel::ufic,
          &LoggerModel::svcc, &LoggerModel::psvic}) {
        m.*counter = count++;
    }
    // 160, 64, 6 and 10 written sectors.
    m.written_blocks_acc = 5;
    // The report prints sectors, not these block counts. A block is 32 sectors for acceleration
    // and magnetometer (5 * 32 = 160, 2 * 32 = 64) and 2 for light and temperature (3 * 2 = 6, 5 *
    // 2 = 10).
    m.written_blocks_mag = 2;
    m.written_blocks_light = 3;
    m.written_blocks_temp = 5;
    // 15708160 sectors of 512 bytes are exactly 7670 * 1048576 bytes, the 7670 MB of the report.
    m.mem_sector_nr = 15708160;
    m.mem_sector_size = 512;
    // Factory and user settings differ on purpose, so the report shows which one was used. This
    // mode has bit 0x08 for light set; the user mode 0x13 below has not, and the light sensor
    // reads OFF.
    set_shown(m, &LoggerTexts::qv_factory_parameter_device_mode, QStringLiteral("0x1B"));
    set_shown(m, &LoggerTexts::qv_factory_parameter_acc_sample_rate, QStringLiteral("[2] 25 Hz"));
    set_shown(m, &LoggerTexts::qv_factory_parameter_acc_range_select, QStringLiteral("[1] ±4 g"));
    set_shown(m, &LoggerTexts::qv_factory_parameter_mag_sample_rate, QStringLiteral("[1] 10 Hz"));
    set_shown(m, &LoggerTexts::qv_factory_parameter_mag_resolution, QStringLiteral("[0x55] Full"));
    set_shown(m, &LoggerTexts::qv_user_parameter_device_mode, QStringLiteral("0x13"));
    // 0xFF marks a user setting as unset, so the report falls back to the factory's "[2] 25 Hz"
    // for this line, while the other user settings win.
    set_shown(m, &LoggerTexts::qv_user_parameter_acc_sample_rate, QStringLiteral("0xFF"));
    set_shown(m, &LoggerTexts::qv_user_parameter_acc_range_select, QStringLiteral("[2] ±8 g"));
    set_shown(m, &LoggerTexts::qv_user_parameter_mag_sample_rate, QStringLiteral("[2] 20 Hz"));
    set_shown(m, &LoggerTexts::qv_user_parameter_mag_resolution, QStringLiteral("[0xAA] Half"));
    return m;
}

// The report of full_model() read out at 05.03.2022 10:21:07 UTC, written out by hand from the
// layout: Windows-1252 bytes (0xB1 is "±", 0xB0 is "°"), CR LF after every line.
const char kFullReport[] =
    "Information File of TALMUR Motion No.305\r\n"
    "Date of Readout:05.03.2022 10:21:07 UTC\r\n"
    "Tool Version: XXXXXXXX\r\n"
    "----------------------------------------\r\n"
    "\r\n"
    "SYSTEM:\r\n"
    "  Device State:\t\t\t\t[1] Active\r\n"
    "  Device:\r\n"
    "    Serial Number:\t\t\t305\r\n"
    "    Production Number:\t\t\t4711\r\n"
    "    Production Date:\t\t\t03.02.2021\r\n"
    "    PCB Type:\t\t\t\tTalmur Motion V2.3\r\n"
    "  Time:\r\n"
    "    Device Time (UTC):\t\t\t05.03.2022 10:20:30\r\n"
    "  Firmware:\r\n"
    "    Bootloader Version:\t\t\t1.0.4\r\n"
    "    Bootloader Description:\t\tBOOTLDR1\r\n"
    "    Bootloader Date:\t\t\t02.03.2020\r\n"
    "    Firmware Version:\t\t\t1.2.3\r\n"
    "    Firmware Description:\t\tMOTIONFW\r\n"
    "    Firmware Date:\t\t\t15.06.2021\r\n"
    "  Internal Sensors:\r\n"
    "    Main Voltage:\t\t\t3.60 V\r\n"
    "    Temperature::\t\t\t24.91\xB0"
    "C\r\n"
    "  Memory:\r\n"
    "    Data Memory Size:\t\t\t7670 MB\r\n"
    "  Reset Counter:\r\n"
    "    Independent Watchdog Reset Count:\t0\r\n"
    "    Power On Reset Count:\t\t1\r\n"
    "    Window Watchdog Reset Count:\t2\r\n"
    "    Brownout Regulated Reset Count:\t3\r\n"
    "    System Request Reset Count:\t\t4\r\n"
    "    EM4 Wakeup Reset Count:\t\t5\r\n"
    "    EM4 Pin Reset Count:\t\t6\r\n"
    "  IRQ Counter:\r\n"
    "    NMI Count:\t\t\t\t7\r\n"
    "    Hard Fault IRQ Count:\t\t8\r\n"
    "    Memory Fault IRQ Count:\t\t9\r\n"
    "    Bus Fault IRQ Count:\t\t10\r\n"
    "    Usage Fault IRQ Count:\t\t11\r\n"
    "    SVC Count:\t\t\t\t12\r\n"
    "    PendSV IRQ counter:\t\t\t13\r\n"
    "\r\n"
    "SENSORS:\r\n"
    "  Motion Mode:\t\t\t\t0x13\r\n"
    "  Accelerometer:\r\n"
    "    Accelerometer Mode:\t\t\t[1] ON    (0:OFF, 1:ON)\r\n"
    "    Acc. Sensor Range:\t\t\t[2] \xB1"
    "8 g  (0:\xB1"
    "2 g, 1:\xB1"
    "4 g, 2:\xB1"
    "8 g, 3:\xB1"
    "16 g)\r\n"
    "    Acc. Recording Sample Rate:\t\t[2] 25 Hz (1:10 Hz, 2:25 Hz, 3:50 Hz)\r\n"
    "    Written Acc. Data Block Nr.\t\t160\r\n"
    "  Magnetometer:\r\n"
    "    Magnetometer Mode:\t\t\t[1] ON    (0:OFF, 1:ON)\r\n"
    "    Mag. Resolution::\t\t\t[0xAA] Half    (0xAA:Half Resolution (8 bit), 0x55:Full "
    "Resolution (16 bit))\r\n"
    "    Mag. Recording Sample Rate:\t\t[2] 20 Hz (1:10 Hz, 2:20 Hz, 3:50 Hz)\r\n"
    "    Written Mag. Data Block Nr.\t\t64\r\n"
    "  Light Sensor:\r\n"
    "    Light Sensor Mode:\t\t\t[0] OFF    (0:OFF, 1:ON)\r\n"
    "    Written Light Data Block Nr.\t6\r\n"
    "  Temperature Sensor:\r\n"
    "    Temperature Sensor  Mode:\t\t[1] ON    (0:OFF, 1:ON)\r\n"
    "    Written Temp. Data Block Nr.\t10\r\n";

// Builds the expected bytes in memory, without touching the disk, so that file contents can be
// compared with them.
QByteArray report_bytes(const LoggerModel &model, const QDateTime &readout) {
    return encode_info_text(info_lines(model, readout));
}

// A clock that answers with the given times in turn and counts how often it was asked.
struct ScriptedClock {
    // Must hold at least one time before the clock is asked, since front() of an empty deque is
    // undefined.
    std::deque<QDateTime> times;
    int calls = 0;
    std::function<QDateTime()> function() {
        // The lambda keeps a pointer to this object, so the clock must outlive the function it
        // hands out. That also lets a test read `calls` afterwards.
        return [this] {
            ++calls;
            const QDateTime t = times.front();
            // The last time is never removed: a clock with a single entry gives the same answer
            // however often it is asked.
            if (times.size() > 1) {
                times.pop_front();
            }
            return t;
        };
    }
};

// Hidden entries and folders are listed too, so a leftover temporary file would be noticed as well
// as a report.
QStringList entries(const QString &dir) {
    return QDir(dir).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot);
}

using ModelChange = std::function<void(LoggerModel &)>;

} // namespace

// Lets a table column hold a function that edits the model, so a row can carry its own change.
Q_DECLARE_METATYPE(ModelChange)

class TestCommands : public QObject {
    Q_OBJECT

private slots:
    void command_frames_data();
    void command_frames();
    void logger_time_data();
    void logger_time();
    void next_second_data();
    void next_second();
    void acks_judged_data();
    void acks_judged();

    void report_matches_layout_byte_for_byte();
    void device_mode_decides_sensor_lines_data();
    void device_mode_decides_sensor_lines();
    void effective_parameter_lines_data();
    void effective_parameter_lines();
    void data_memory_size_data();
    void data_memory_size();
    void encoding_data();
    void encoding();
    void missing_fields_named_data();
    void missing_fields_named();

    void file_written_into_documents_with_name_rule();
    void refused_writes_leave_nothing_data();
    void refused_writes_leave_nothing();
    void same_second_replaces_earlier_file();
};

void TestCommands::command_frames_data() {
    QTest::addColumn<QByteArray>("payload");
    QTest::addColumn<QByteArray>("handshake");
    QTest::addColumn<QByteArray>("frame");

    // The last two bytes of the handshake are the payload length, low byte first: 4 bytes for a
    // state command, 7 for a time command.
    const QByteArray state_handshake = hex("66 00 00 00 00 04 00");
    const QByteArray time_handshake = hex("66 00 00 00 00 07 00");
    // The frame is the payload followed by two bytes that depend on it: activate and deactivate
    // differ in one payload byte, yet both trailing bytes change.
    QTest::newRow("activate") << logger_state_payload(true) << state_handshake
                              << hex("01 13 01 01 97 4F");
    QTest::newRow("deactivate") << logger_state_payload(false) << state_handshake
                                << hex("01 13 01 00 B6 5F");
    QTest::newRow("set time at logger time 0")
        << set_time_payload(0) << time_handshake << hex("01 05 04 00 00 00 00 66 72");
    // 300 is 0x012C, sent low byte first as 2C 01 00 00.
    QTest::newRow("set time five minutes later")
        << set_time_payload(300) << time_handshake << hex("01 05 04 2C 01 00 00 2A 3D");
    QTest::newRow("set time one second before 2000")
        << set_time_payload(0xFFFFFFFFu) << time_handshake << hex("01 05 04 FF FF FF FF A9 EB");
}

void TestCommands::command_frames() {
    QFETCH(QByteArray, payload);
    QFETCH(QByteArray, handshake);
    QFETCH(QByteArray, frame);
    // The length is taken from the payload itself, so a payload that grew or shrank would fail
    // here as well as in the frame.
    QCOMPARE(handshake_frame(OpWriteParameters, 0, static_cast<quint16>(payload.size())),
             handshake);
    QCOMPARE(command_frame(payload), frame);
}

void TestCommands::logger_time_data() {
    QTest::addColumn<qint64>("unix_seconds");
    QTest::addColumn<quint32>("logger_time");
    QTest::newRow("start of 2000") << qint64(946684800) << 0u;
    QTest::newRow("five minutes into 2000") << qint64(946685100) << 300u;
    // 946684799 - 946684800 is -1, which as an unsigned 32-bit number is 0xFFFFFFFF. Times before
    // 2000 therefore wrap instead of being clamped to 0.
    QTest::newRow("one second before 2000 wraps") << qint64(946684799) << 0xFFFFFFFFu;
    QTest::newRow("counter wraps after 2^32 seconds")
        << qint64(946684800) + (qint64(1) << 32) + 5 << 5u;
    // 1704067200 - 946684800 = 757382400.
    QTest::newRow("2024-01-01") << qint64(1704067200) << 757382400u;
}

void TestCommands::logger_time() {
    QFETCH(qint64, unix_seconds);
    QFETCH(quint32, logger_time);
    QCOMPARE(logger_time_from_unix(unix_seconds), logger_time);
}

void TestCommands::next_second_data() {
    QTest::addColumn<qint64>("unix_ms");
    QTest::addColumn<qint64>("second");
    QTest::addColumn<int>("wait_ms");
    // The next second begins at 1791970201000 ms, 999 ms after this reading.
    QTest::newRow("just after a second") << qint64(1791970200001) << qint64(1791970201) << 999;
    QTest::newRow("just before a second") << qint64(1791970200999) << qint64(1791970201) << 1;
    // On the boundary itself the next one is a whole second away: never less than a full wait.
    QTest::newRow("on a second") << qint64(1791970200000) << qint64(1791970201) << 1000;
    // Plain integer division would turn -1 ms into second 0 and give 1 as the next second.
    // Rounding down gives second -1, so the next is 0, 1 ms away.
    QTest::newRow("before 1970 rounds down") << qint64(-1) << qint64(0) << 1;
    QTest::newRow("on a second before 1970") << qint64(-1000) << qint64(0) << 1000;
}

void TestCommands::next_second() {
    QFETCH(qint64, unix_ms);
    QFETCH(qint64, second);
    QFETCH(int, wait_ms);
    // The second is chosen first and the wait is then measured to it, so a caller can fix the time
    // to send and recompute the wait from a later clock reading.
    QCOMPARE(next_whole_second(unix_ms), second);
    QCOMPARE(ms_until_second(second, unix_ms), wait_ms);
    // A timer that fired late finds the second begun and waits no more.
    QCOMPARE(ms_until_second(second, second * 1000 + 30), 0);
}

void TestCommands::acks_judged_data() {
    QTest::addColumn<QByteArray>("first");
    QTest::addColumn<QByteArray>("second");
    QTest::addColumn<bool>("succeeded");
    QTest::newRow("both zero") << ack(0) << ack(0) << true;
    QTest::newRow("first refused") << ack(1) << ack(0) << false;
    // 0x80 is negative where char is signed; a nonzero status must count as a refusal whatever its
    // sign.
    QTest::newRow("second refused") << ack(0) << ack(0x80) << false;
    // A truncated ack fails although its remaining bytes are all zero: the length counts as well
    // as the status.
    QTest::newRow("first short") << ack(0).left(7) << ack(0) << false;
    QTest::newRow("second missing") << ack(0) << QByteArray() << false;
    QTest::newRow("both missing") << QByteArray() << QByteArray() << false;
}

void TestCommands::acks_judged() {
    QFETCH(QByteArray, first);
    QFETCH(QByteArray, second);
    QFETCH(bool, succeeded);
    // The extra parentheses are needed: the preprocessor does not treat braces as grouping, so the
    // comma between the acks would otherwise split the macro's arguments.
    QCOMPARE((CommandAcks{first, second}.succeeded()), succeeded);
}

void TestCommands::report_matches_layout_byte_for_byte() {
    const QByteArray expected(kFullReport);
    const QByteArray actual = report_bytes(full_model(), utc(2022, 3, 5, 10, 21, 7));
    // Line by line first, so a mismatch names the line.
    const QList<QByteArray> want = expected.split('\n');
    const QList<QByteArray> got = actual.split('\n');
    // Checked before the loop, so a missing or additional line is reported as a count and not as a
    // run of shifted lines.
    QCOMPARE(got.size(), 62); // 61 lines, then nothing after the last CR LF
    for (int i = 0; i < want.size(); ++i) {
        // value() gives an empty array past the end where at() would assert, so a short report
        // fails as a comparison.
        QCOMPARE(got.value(i), want.at(i));
    }
    // The whole text is compared as well, so the verdict does not rest on the splitting above.
    QCOMPARE(actual, expected);
    QVERIFY(actual.endsWith("10\r\n"));
}

void TestCommands::device_mode_decides_sensor_lines_data() {
    QTest::addColumn<QString>("user_mode");
    QTest::addColumn<QString>("factory_mode");
    QTest::addColumn<QString>("motion_mode");
    QTest::addColumn<QStringList>("states"); // accelerometer, magnetometer, light, temperature

    const QString on = QStringLiteral("[1] ON");
    const QString off = QStringLiteral("[0] OFF");
    const QString undefined = QStringLiteral("undefined");
    // 0x13 is 0x10 + 0x02 + 0x01: temperature, magnetometer and accelerometer on. The factory's
    // 0x1B adds 0x08, light, which must not leak through when the user mode is set.
    QTest::newRow("user 0x13 beats factory 0x1B") << "0x13"
                                                  << "0x1B"
                                                  << "0x13" << QStringList{on, on, off, on};
    QTest::newRow("user 0x13 with factory unset") << "0x13"
                                                  << "0xFF"
                                                  << "0x13" << QStringList{on, on, off, on};
    QTest::newRow("user unset, factory 0x1B") << "0xFF"
                                              << "0x1B"
                                              << "0x1B" << QStringList{on, on, on, on};
    // 0xFF has every bit set, yet it must not read as all sensors on: with neither mode set, the
    // states are "undefined".
    QTest::newRow("both unset") << "0xFF"
                                << "0xFF"
                                << "0xFF"
                                << QStringList{undefined, undefined, undefined, undefined};
    // 0x00 is a real setting, not an unset one, so the factory mode is not consulted.
    QTest::newRow("user all off") << "0x00"
                                  << "0x1B"
                                  << "0x00" << QStringList{off, off, off, off};
    // A mode whose only bit belongs to none of the four sensors still counts as set, so they are
    // off rather than taken from the factory.
    QTest::newRow("unused bit 0x04 alone") << "0x04"
                                           << "0x1B"
                                           << "0x04" << QStringList{off, off, off, off};
    // 0x18 is 0x10 + 0x08, which ties those two bits to temperature and light.
    QTest::newRow("light and temperature only") << "0x18"
                                                << "0x1B"
                                                << "0x18" << QStringList{off, off, on, on};
}

void TestCommands::device_mode_decides_sensor_lines() {
    QFETCH(QString, user_mode);
    QFETCH(QString, factory_mode);
    QFETCH(QString, motion_mode);
    QFETCH(QStringList, states);

    LoggerModel m = full_model();
    set_shown(m, &LoggerTexts::qv_user_parameter_device_mode, user_mode);
    set_shown(m, &LoggerTexts::qv_factory_parameter_device_mode, factory_mode);
    const QStringList lines = info_lines(m, utc(2022, 3, 5, 10, 21, 7));
    QCOMPARE(lines.size(), 61);
    QCOMPARE(lines.at(44), QStringLiteral("  Motion Mode:\t\t\t\t") + motion_mode);
    const QString legend = QStringLiteral("    (0:OFF, 1:ON)");
    QCOMPARE(lines.at(46), QStringLiteral("    Accelerometer Mode:\t\t\t") + states[0] + legend);
    QCOMPARE(lines.at(51), QStringLiteral("    Magnetometer Mode:\t\t\t") + states[1] + legend);
    QCOMPARE(lines.at(56), QStringLiteral("    Light Sensor Mode:\t\t\t") + states[2] + legend);
    QCOMPARE(lines.at(59),
             QStringLiteral("    Temperature Sensor  Mode:\t\t") + states[3] + legend);
}

void TestCommands::effective_parameter_lines_data() {
    QTest::addColumn<ModelChange>("change");
    // Line numbers in this table count from 1, as in a text editor; the test subtracts 1 before
    // indexing.
    QTest::addColumn<int>("line");
    QTest::addColumn<QString>("expected");

    const QString acc_rate = QStringLiteral("    Acc. Recording Sample Rate:\t\t");
    const QString acc_rate_legend = QStringLiteral(" (1:10 Hz, 2:25 Hz, 3:50 Hz)");
    QTest::newRow("acc rate unset takes factory 50 Hz") << ModelChange([](LoggerModel &m) {
        set_shown(m, &LoggerTexts::qv_user_parameter_acc_sample_rate, QStringLiteral("0xFF"));
        set_shown(m, &LoggerTexts::qv_factory_parameter_acc_sample_rate,
                  QStringLiteral("[3] 50 Hz"));
    }) << 49 << acc_rate + "[3] 50 Hz" + acc_rate_legend;
    // With neither setting present the raw 0xFF is printed, unlike the sensor modes, which turn
    // into "undefined".
    QTest::newRow("acc rate unset in both stays 0xFF") << ModelChange([](LoggerModel &m) {
        set_shown(m, &LoggerTexts::qv_user_parameter_acc_sample_rate, QStringLiteral("0xFF"));
        set_shown(m, &LoggerTexts::qv_factory_parameter_acc_sample_rate, QStringLiteral("0xFF"));
    }) << 49 << acc_rate + "0xFF" + acc_rate_legend;
    // Each parameter falls back on its own: an unset user device mode does not make the report
    // ignore a user sample rate.
    QTest::newRow("user acc rate applies though user mode is unset")
        << ModelChange([](LoggerModel &m) {
               set_shown(m, &LoggerTexts::qv_user_parameter_device_mode, QStringLiteral("0xFF"));
               set_shown(m, &LoggerTexts::qv_user_parameter_acc_sample_rate,
                         QStringLiteral("[1] 10 Hz"));
               set_shown(m, &LoggerTexts::qv_factory_parameter_acc_sample_rate,
                         QStringLiteral("[3] 50 Hz"));
           })
        << 49 << acc_rate + "[1] 10 Hz" + acc_rate_legend;
    // The factory text is taken over as it stands, even when it names no valid range.
    QTest::newRow("acc range unset takes factory undefined")
        << ModelChange([](LoggerModel &m) {
               set_shown(m, &LoggerTexts::qv_user_parameter_acc_range_select,
                         QStringLiteral("0xFF"));
               set_shown(m, &LoggerTexts::qv_factory_parameter_acc_range_select,
                         QStringLiteral("undefined"));
           })
        << 48
        << QStringLiteral(
               "    Acc. Sensor Range:\t\t\tundefined  (0:±2 g, 1:±4 g, 2:±8 g, 3:±16 g)");
    // The legends are separate: 2 means 25 Hz for the accelerometer but 20 Hz for the
    // magnetometer.
    QTest::newRow("mag rate 20 Hz with its own legend")
        << ModelChange([](LoggerModel &m) {
               set_shown(m, &LoggerTexts::qv_user_parameter_mag_sample_rate,
                         QStringLiteral("[2] 20 Hz"));
           })
        << 54
        << QStringLiteral(
               "    Mag. Recording Sample Rate:\t\t[2] 20 Hz (1:10 Hz, 2:20 Hz, 3:50 Hz)");
    QTest::newRow("user half resolution beats factory full under unset user mode")
        << ModelChange([](LoggerModel &m) {
               set_shown(m, &LoggerTexts::qv_user_parameter_device_mode, QStringLiteral("0xFF"));
               set_shown(m, &LoggerTexts::qv_user_parameter_mag_resolution,
                         QStringLiteral("[0xAA] Half"));
               set_shown(m, &LoggerTexts::qv_factory_parameter_mag_resolution,
                         QStringLiteral("[0x55] Full"));
           })
        << 53
        << QStringLiteral(
               "    Mag. Resolution::\t\t\t[0xAA] Half    (0xAA:Half Resolution (8 bit), "
               "0x55:Full Resolution (16 bit))");
    // 5 blocks * 32 sectors = 160, the number that must appear.
    QTest::newRow("written sectors, not blocks")
        << ModelChange([](LoggerModel &m) { m.written_blocks_acc = 5; }) << 50
        << QStringLiteral("    Written Acc. Data Block Nr.\t\t160");
}

void TestCommands::effective_parameter_lines() {
    QFETCH(ModelChange, change);
    QFETCH(int, line);
    QFETCH(QString, expected);
    LoggerModel m = full_model();
    change(m);
    // The change must leave the model complete, since a report with missing fields is refused when
    // it is to be written.
    QVERIFY(missing_info_fields(m).isEmpty());
    QCOMPARE(info_lines(m, utc(2022, 3, 5, 10, 21, 7)).at(line - 1), expected);
}

void TestCommands::data_memory_size_data() {
    QTest::addColumn<quint32>("sectors");
    QTest::addColumn<quint16>("sector_size");
    QTest::addColumn<QString>("line");
    // 2048 * 512 = 1048576 bytes; an MB here is 1024 * 1024.
    QTest::newRow("exactly 1 MB") << 2048u << quint16(512) << "1 MB";
    // 1048575 bytes are cut down to 0 MB, not rounded up to 1.
    QTest::newRow("one byte short of 1 MB") << 1048575u << quint16(1) << "0 MB";
    QTest::newRow("no sectors") << 0u << quint16(512) << "0 MB";
    // The product, 4294967295 * 65535, needs 48 bits. Divided by 1048576 it is just under
    // 268431360, so cutting the fraction leaves 268431359.
    QTest::newRow("largest product does not overflow")
        << 4294967295u << quint16(65535) << "268431359 MB";
    // 16777216 * 512 is 2^33, which would become 0 in 32-bit arithmetic.
    QTest::newRow("past 4 GB") << 16777216u << quint16(512) << "8192 MB";
}

void TestCommands::data_memory_size() {
    QFETCH(quint32, sectors);
    QFETCH(quint16, sector_size);
    QFETCH(QString, line);
    LoggerModel m = full_model();
    m.mem_sector_nr = sectors;
    m.mem_sector_size = sector_size;
    QCOMPARE(info_lines(m, utc(2022, 3, 5, 10, 21, 7)).at(25),
             QStringLiteral("    Data Memory Size:\t\t\t") + line);
}

void TestCommands::encoding_data() {
    QTest::addColumn<QStringList>("lines");
    QTest::addColumn<QByteArray>("bytes");
    // The byte literals are split after the escapes because a hex escape takes in every hex digit
    // that follows: "\xB1" joined to "4 g" would be read as \xB14, and "\xB0" joined to "C" as
    // \xB0C.
    QTest::newRow("plus-minus and degree are single bytes")
        << QStringList{QStringLiteral("±4 g"), QStringLiteral("24.91°C")}
        << QByteArray("\xB1"
                      "4 g\r\n24.91\xB0"
                      "C\r\n");
    // Every line gets its own CR LF, the last included, so two empty lines make four bytes.
    QTest::newRow("empty lines keep their line ends")
        << QStringList{QString(), QString()} << QByteArray("\r\n\r\n");
    // U+20AC maps to the single byte 0x80 in Windows-1252, where Latin-1 would have no place for
    // it.
    QTest::newRow("euro sign is in the code page")
        << QStringList{QString(QChar(0x20AC))} << QByteArray("\x80\r\n");
    QTest::newRow("latin-1 letters")
        << QStringList{QStringLiteral("Müller é")} << QByteArray("M\xFCller \xE9\r\n");
    // U+0080 must not be written as byte 0x80, because a reader of the file would see a euro sign
    // there.
    QTest::newRow("C1 control from a description byte becomes ?")
        << QStringList{QStringLiteral("AB") + QChar(0x80) + QStringLiteral("CD")}
        << QByteArray("AB?CD\r\n");
    QTest::newRow("character outside the code page becomes ?")
        << QStringList{QStringLiteral("x") + QChar(0x4E2D) + QStringLiteral("y")}
        << QByteArray("x?y\r\n");
    // QString stores this character as a surrogate pair. Replacing unit by unit would give two
    // question marks, so the pair has to be treated as one character.
    QTest::newRow("character outside the BMP becomes one ?")
        << QStringList{QStringLiteral("a") + QString::fromUcs4(U"\U0001F600") + "b"}
        << QByteArray("a?b\r\n");
}

void TestCommands::encoding() {
    QFETCH(QStringList, lines);
    QFETCH(QByteArray, bytes);
    QCOMPARE(encode_info_text(lines), bytes);
}

void TestCommands::missing_fields_named_data() {
    QTest::addColumn<ModelChange>("change");
    QTest::addColumn<QStringList>("missing");
    QTest::newRow("complete") << ModelChange([](LoggerModel &) {}) << QStringList();
    // The id appears in the title, the serial number line and the file name, but the user should
    // read of it once.
    QTest::newRow("no logger id, named once")
        << ModelChange([](LoggerModel &m) { m.logger_id.reset(); }) << QStringList{"Serial Number"};
    // The memory size comes from two fields, so the name says which of them is absent.
    QTest::newRow("no sector size")
        << ModelChange([](LoggerModel &m) { m.mem_sector_size.reset(); })
        << QStringList{"Data Memory Size (sector size)"};
    QTest::newRow("no last counter") << ModelChange([](LoggerModel &m) { m.psvic.reset(); })
                                     << QStringList{"PendSV IRQ counter"};
    // The factory mode is required only because the user mode reads 0xFF; the next row shows that
    // it may be absent when the user mode is set.
    QTest::newRow("user mode unset and no factory mode") << ModelChange([](LoggerModel &m) {
        set_shown(m, &LoggerTexts::qv_user_parameter_device_mode, QStringLiteral("0xFF"));
        m.factory_parameters.device_mode.reset();
        m.factory_parameters.device_mode.reset();
    }) << QStringList{"Motion Mode (factory setting)"};
    QTest::newRow("user mode set, factory mode not needed") << ModelChange([](LoggerModel &m) {
        m.factory_parameters.device_mode.reset();
        m.factory_parameters.device_mode.reset();
    }) << QStringList();
    // An absent user setting is not the same as 0xFF. Absent means it was not read, so it is
    // reported as missing even though a factory value is at hand.
    QTest::newRow("no user acc rate") << ModelChange([](LoggerModel &m) {
        m.user_parameters.acc_sample_rate.reset();
        m.user_parameters.acc_sample_rate.reset();
    }) << QStringList{"Acc. Recording Sample Rate (user setting)"};
    QTest::newRow("written sectors of light")
        << ModelChange([](LoggerModel &m) { m.written_blocks_light.reset(); })
        << QStringList{"Written Light Data Block Nr."};
    // The names are compared in order, so this list also fixes the order in which the user sees
    // them. Factory settings are absent from it although the fresh model has none: they are only
    // asked for once the user setting is known to be unset.
    QTest::newRow("after a reset only the geometry is left")
        << ModelChange([](LoggerModel &m) {
               LoggerModel fresh;
               fresh.mem_sector_nr = m.mem_sector_nr;
               fresh.mem_sector_size = m.mem_sector_size;
               m = fresh;
           })
        << QStringList{"Serial Number",
                       "Device State",
                       "Production Number",
                       "Production Date",
                       "PCB Type",
                       "Device Time (UTC)",
                       "Bootloader Version",
                       "Bootloader Description",
                       "Bootloader Date",
                       "Firmware Version",
                       "Firmware Description",
                       "Firmware Date",
                       "Main Voltage",
                       "Temperature",
                       "Independent Watchdog Reset Count",
                       "Power On Reset Count",
                       "Window Watchdog Reset Count",
                       "Brownout Regulated Reset Count",
                       "System Request Reset Count",
                       "EM4 Wakeup Reset Count",
                       "EM4 Pin Reset Count",
                       "NMI Count",
                       "Hard Fault IRQ Count",
                       "Memory Fault IRQ Count",
                       "Bus Fault IRQ Count",
                       "Usage Fault IRQ Count",
                       "SVC Count",
                       "PendSV IRQ counter",
                       "Motion Mode (user setting)",
                       "Acc. Sensor Range (user setting)",
                       "Acc. Recording Sample Rate (user setting)",
                       "Written Acc. Data Block Nr.",
                       "Mag. Resolution (user setting)",
                       "Mag. Recording Sample Rate (user setting)",
                       "Written Mag. Data Block Nr.",
                       "Written Light Data Block Nr.",
                       "Written Temp. Data Block Nr."};
}

void TestCommands::missing_fields_named() {
    QFETCH(ModelChange, change);
    QFETCH(QStringList, missing);
    LoggerModel m = full_model();
    change(m);
    // The same changed model is used twice: here for the list of names, below to show that writing
    // obeys it.
    QCOMPARE(missing_info_fields(m), missing);

    QTemporaryDir home;
    QVERIFY(home.isValid());
    ScriptedClock clock{{utc(2022, 3, 5, 10, 21, 6)}};
    const InfoFileResult result = write_info_file(home.path(), m, clock.function());
    if (missing.isEmpty()) {
        QVERIFY2(result.error.isEmpty(), qPrintable(result.error));
        QVERIFY(QFile::exists(result.path));
    } else {
        // A refusal must leave the path empty, name every missing field in the error and create
        // nothing in the folder.
        QVERIFY(result.path.isEmpty());
        for (const QString &name : missing) {
            QVERIFY2(result.error.contains(name), qPrintable(result.error));
        }
        QCOMPARE(entries(home.path()), QStringList());
    }
}

void TestCommands::file_written_into_documents_with_name_rule() {
    QTemporaryDir home;
    QVERIFY(home.isValid());
    const QString documents = home.filePath(QStringLiteral("Documents"));
    QVERIFY(QDir().mkpath(documents));

    // The name takes the first reading, the "Date of Readout" the second.
    ScriptedClock clock{{utc(2022, 3, 5, 10, 21, 6), utc(2022, 3, 5, 10, 21, 7)}};
    const InfoFileResult result = write_info_file(documents, full_model(), clock.function());
    QVERIFY2(result.error.isEmpty(), qPrintable(result.error));
    // Exactly two readings are expected: a third would point to another use of the clock, and a
    // single one would put the same second in name and text.
    QCOMPARE(clock.calls, 2);
    // The name is built from the logger id and the first reading as year, month, day, hour, minute
    // and second: 10:21:06 gives 102106, while the text inside says 10:21:07.
    QCOMPARE(result.path, documents + QStringLiteral("/Info_Motion305_20220305102106.txt"));
    QCOMPARE(entries(documents), QStringList{"Info_Motion305_20220305102106.txt"});
    // The parent folder is checked too, so a temporary file left beside Documents would be found.
    QCOMPARE(entries(home.path()), QStringList{"Documents"});

    QFile file(result.path);
    // Opened without the Text flag, so CR LF reaches the comparison unchanged on every platform.
    QVERIFY(file.open(QIODevice::ReadOnly));
    QCOMPARE(file.readAll(), QByteArray(kFullReport));
}

void TestCommands::refused_writes_leave_nothing_data() {
    QTest::addColumn<bool>("make_documents");
    QTest::addColumn<bool>("block_file_name");
    QTest::addColumn<QString>("reason");
    // The Documents folder is not created on demand: its absence is an error, and the folder must
    // still be absent afterwards.
    QTest::newRow("no Documents folder") << false << false << "does not exist";
    // A folder with the very name the report would get makes the write fail at the target itself,
    // after the folder check has passed.
    QTest::newRow("file name taken by a folder") << true << true << "was not written";
}

void TestCommands::refused_writes_leave_nothing() {
    QFETCH(bool, make_documents);
    QFETCH(bool, block_file_name);
    QFETCH(QString, reason);

    QTemporaryDir home;
    QVERIFY(home.isValid());
    const QString documents = home.filePath(QStringLiteral("Documents"));
    // Must match the name derived from id 305 and the scripted time, or the folder made below
    // would block nothing.
    const QString name = QStringLiteral("Info_Motion305_20220305102106.txt");
    if (make_documents) {
        QVERIFY(QDir().mkpath(documents));
    }
    if (block_file_name) {
        QVERIFY(QDir(documents).mkdir(name));
    }
    // Both listings are taken after the setup, so the blocking folder counts as already there. For
    // a Documents folder that does not exist the list is empty.
    const QStringList before = entries(home.path());
    const QStringList documents_before = entries(documents);

    ScriptedClock clock{{utc(2022, 3, 5, 10, 21, 6)}};
    const InfoFileResult result = write_info_file(documents, full_model(), clock.function());
    QVERIFY(result.path.isEmpty());
    QVERIFY2(result.error.contains(reason), qPrintable(result.error));
    // The error shows the path with the platform's own separators, so the expected text is
    // converted the same way.
    QVERIFY2(result.error.contains(QDir::toNativeSeparators(documents)), qPrintable(result.error));
    QCOMPARE(entries(home.path()), before);
    QCOMPARE(entries(documents), documents_before);
}

void TestCommands::same_second_replaces_earlier_file() {
    QTemporaryDir home;
    QVERIFY(home.isValid());
    const QDateTime second = utc(2022, 3, 5, 10, 21, 6);

    LoggerModel first = full_model();
    // The two reports must differ in content; with equal ones the test could not tell a replaced
    // file from an untouched one.
    first.logger_state = 0; // "[0] Standby"
    // With one scripted time, the file name and the readout date in the text are the same second.
    ScriptedClock clock_a{{second}};
    const InfoFileResult a = write_info_file(home.path(), first, clock_a.function());
    QVERIFY2(a.error.isEmpty(), qPrintable(a.error));

    ScriptedClock clock_b{{second}};
    const InfoFileResult b = write_info_file(home.path(), full_model(), clock_b.function());
    QVERIFY2(b.error.isEmpty(), qPrintable(b.error));
    // The same id and the same second give the same name: the later report takes the earlier one's
    // place, and no numbered copy appears beside it.
    QCOMPARE(b.path, a.path);
    QCOMPARE(entries(home.path()), QStringList{"Info_Motion305_20220305102106.txt"});

    QFile file(b.path);
    QVERIFY(file.open(QIODevice::ReadOnly));
    // The content must be entirely the second report's, with nothing kept from the first.
    QCOMPARE(file.readAll(), report_bytes(full_model(), second));
}

// Runs under a QCoreApplication, without a GUI, so these tests need no display.
QTEST_GUILESS_MAIN(TestCommands)
#include "tst_commands.moc"
