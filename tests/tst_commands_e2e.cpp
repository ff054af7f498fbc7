// The logger commands against the simulated logger: the bytes they put on the wire, how the window
// reacts to the logger's answers, and the information file that a set time leaves behind.
#include "config/commands.h"
#include "link/frames.h"
#include "link/serial_io.h"
#include "link/timeouts.h"
#include "support/erase_wire.h"
#include "support/gui_fixture.h"
#include "support/hex.h"
#include "tools/sim/logger_simulator.h"

#include <QCheckBox>
#include <QElapsedTimer>
#include <QFile>
#include <QRegularExpression>
#include <QSerialPort>
#include <QTest>

#include <functional>

namespace {

using PortCommand = std::function<CommandAcks(QSerialPort &)>;

// Fixes the clock to one given second, so the frame's time bytes are the same on every run. The
// value is captured by copy on both levels because the command runs long after the data row that
// built it has returned.
PortCommand set_time_at(qint64 unix_seconds) {
    return [unix_seconds](QSerialPort &port) {
        return set_logger_time(port, [unix_seconds] { return unix_seconds; });
    };
}

// Binds the sensor mask by value and leaves the port open as a parameter, which gives erases and
// set-time commands one type and lets them share a data column.
PortCommand erase_with(quint8 mask) {
    return [mask](QSerialPort &port) { return erase_sensor_data(port, mask); };
}

// Title of the boxes that belong to a set time. The button's own label ends in "Info file" with a
// small f, so the two texts cannot share a constant.
const QString kSetTimeTitle = QStringLiteral("Set Time and Generate Info File");
const QString kFailed = QStringLiteral("Something went Wrong");
// These two frames make up the read that the window runs after a command. Finding them at the end
// of a transcript shows that the window refreshed itself, and their absence shows that it did not.
const QByteArray kReadHandshake = hex("65 00 00 00 00 04 00");
const QByteArray kReadCommand = hex("00 00 80 00 98 1B");
const QByteArray kSetTimeHandshake = hex("66 00 00 00 00 07 00");
// Unix seconds at 2000-01-01 00:00:00 UTC, where logger time 0 lies. Logger time is Unix time
// minus this value.
constexpr qint64 kEpoch2000 = 946684800;

// Leaves default_button as DialogRecord sets it. A record for a question that preselects a button
// has to fill that in afterwards, as guarded_erase_question does.
DialogRecord box(const char *kind, const QString &title, const QString &text) {
    return DialogRecord{QString::fromLatin1(kind), title, text};
}

// Logger time carried by a set-time command frame.
qint64 sent_unix_time(const QByteArray &frame) {
    // The time follows three leading bytes, low byte first. The frame 01 05 04 2C 01 00 00 2A 3D
    // gives 0x0000012C = 300, so 946685100 is returned. The frame must hold at least seven bytes,
    // which callers check first.
    return kEpoch2000 + read_u32_le(frame, 3);
}

// --- The information file as the layout describes it, worked out from the simulated logger's
// state alone (not from what the tool decoded), for the byte-for-byte comparison.

QString two(int value) {
    // Pads to two digits but does not cut: 5 becomes "05", 123 stays "123".
    return QStringLiteral("%1").arg(value, 2, 10, QLatin1Char('0'));
}

// Text of a setting byte: its table entry, "0xFF" when the byte is unset, or "undefined" when the
// table does not know it. The unset test comes first, so no table needs an entry for 0xFF.
QString choice(quint8 value, std::initializer_list<std::pair<quint8, const char *>> texts) {
    if (value == 0xFF) {
        return QStringLiteral("0xFF");
    }
    for (const auto &t : texts) {
        if (t.first == value) {
            // The table texts hold ± as UTF-8 bytes from the source. Reading them as Latin-1 would
            // turn that one sign into two characters and spoil the comparison.
            return QString::fromUtf8(t.second);
        }
    }
    return QStringLiteral("undefined");
}

QString acc_rate_text(quint8 v) {
    // Code 2 means 25 Hz here but 20 Hz for the magnetometer, so the two rate tables must stay
    // separate.
    return choice(v, {{1, "[1] 10 Hz"}, {2, "[2] 25 Hz"}, {3, "[3] 50 Hz"}});
}
QString acc_range_text(quint8 v) {
    return choice(v, {{0, "[0] ±2 g"}, {1, "[1] ±4 g"}, {2, "[2] ±8 g"}, {3, "[3] ±16 g"}});
}
QString mag_rate_text(quint8 v) {
    return choice(v, {{1, "[1] 10 Hz"}, {2, "[2] 20 Hz"}, {3, "[3] 50 Hz"}});
}
QString mag_resolution_text(quint8 v) {
    return choice(v, {{0x55, "[0x55] Full"}, {0xAA, "[0xAA] Half"}});
}

// 0xFF in the user settings means "not set" and hands over to the factory value. The factory value
// may be 0xFF as well, so callers still have to cope with that result: user 0x13 over factory 0x1B
// gives 0x13, and 0xFF over 0xFF gives 0xFF.
quint8 effective(quint8 user, quint8 factory) {
    return user == 0xFF ? factory : user;
}

QString mode_line(quint8 mode, quint8 bit) {
    // The unset mode must be tested before the bit, because 0xFF has every bit set and would
    // otherwise read as ON. For the light bit 0x08, mode 0x13 gives OFF, 0x1B gives ON and 0xFF
    // gives "undefined".
    const QString state = mode == 0xFF   ? QStringLiteral("undefined")
                          : (mode & bit) ? QStringLiteral("[1] ON")
                                         : QStringLiteral("[0] OFF");
    return state + QStringLiteral("    (0:OFF, 1:ON)");
}

QString version_text(const SimVersion &v) {
    return QStringLiteral("%1.%2.%3").arg(v.major).arg(v.minor).arg(v.patch);
}

// The year is counted from 2000 and must lie in 0 to 99: day 5, month 3, year 24 gives
// "05.03.2024".
QString date_text(int day, int month, int year) {
    return two(day) + QLatin1Char('.') + two(month) + QStringLiteral(".20") + two(year);
}

// Exactly eight characters, cut or padded with blanks. Latin-1 maps each byte to the character of
// the same number, so a byte such as 0x85 survives here and is replaced later, when the lines are
// encoded.
QString description_text(const QByteArray &bytes) {
    return QString::fromLatin1(bytes.left(8).leftJustified(8, ' '));
}

// Builds the whole expected file from the simulator's state. The two times cannot be known in
// advance, so the caller passes them in: readout as it stands in the file and clock as the window
// shows it. Comparing with this result therefore proves nothing about those two values, and the
// caller has to check them on its own.
QByteArray expected_info_file(const SimState &s, const QString &readout, const QString &clock) {
    const QString id = QString::number(s.logger_id);
    const quint8 mode = effective(s.user.device_mode, s.factory.device_mode);
    // The upper two bytes identify the board and the lower two are its version, highest byte last:
    // {3, 2, 1, 6} gives "V2.3", while {3, 2, 1, 5} gives "undefined".
    const QString pcb =
        s.pcb_type[3] == 6 && s.pcb_type[2] == 1
            ? QStringLiteral("Talmur Motion V%1.%2").arg(s.pcb_type[1]).arg(s.pcb_type[0])
            : QStringLiteral("undefined");
    // Linear conversion of a 16-bit raw value. A raw 26624 is 0.40625 of full scale, so 175.72 *
    // 0.40625 - 46.8 = 24.586, shown as "24.59°C".
    const QString temperature =
        QString::number(175.72 * s.temperature / 65536.0 - 46.8, 'f', 2) + QStringLiteral("°C");
    // Takes quint64 so that block counts and the memory size can be passed without narrowing.
    const auto n = [](quint64 v) { return QString::number(v); };
    // Tabs, blanks and colons are part of the layout and are compared byte for byte. Memory size
    // is multiplied in 64 bits and divided as integers, so a started megabyte is dropped.
    // Accelerometer and magnetometer counts are shown times 32, light and temperature counts times
    // 2: 5 becomes 160, 7 becomes 14.
    const QStringList lines{
        "Information File of TALMUR Motion No." + id,
        "Date of Readout:" + readout + " UTC",
        "Tool Version: XXXXXXXX",
        QString(40, QLatin1Char('-')),
        QString(),
        "SYSTEM:",
        "  Device State:\t\t\t\t" + (s.logger_state == 1   ? QStringLiteral("[1] Active")
                                     : s.logger_state == 0 ? QStringLiteral("[0] Standby")
                                                           : QStringLiteral("undefined")),
        "  Device:",
        "    Serial Number:\t\t\t" + id,
        "    Production Number:\t\t\t" + n(s.production_number),
        "    Production Date:\t\t\t" +
            date_text(s.production_day, s.production_month, s.production_year),
        "    PCB Type:\t\t\t\t" + pcb,
        "  Time:",
        "    Device Time (UTC):\t\t\t" + clock,
        "  Firmware:",
        "    Bootloader Version:\t\t\t" + version_text(s.bootloader),
        "    Bootloader Description:\t\t" + description_text(s.bootloader_description),
        "    Bootloader Date:\t\t\t" +
            date_text(s.bootloader.day, s.bootloader.month, s.bootloader.year),
        "    Firmware Version:\t\t\t" + version_text(s.firmware),
        "    Firmware Description:\t\t" + description_text(s.firmware_description),
        "    Firmware Date:\t\t\t" + date_text(s.firmware.day, s.firmware.month, s.firmware.year),
        "  Internal Sensors:",
        "    Main Voltage:\t\t\t" + QString::number(s.voltage * 0.02, 'f', 2) + " V",
        "    Temperature::\t\t\t" + temperature,
        "  Memory:",
        "    Data Memory Size:\t\t\t" +
            n(quint64(s.mem_sector_nr) * quint64(s.mem_sector_size) / 1048576u) + " MB",
        "  Reset Counter:",
        "    Independent Watchdog Reset Count:\t" + n(s.iwrc),
        "    Power On Reset Count:\t\t" + n(s.porc),
        "    Window Watchdog Reset Count:\t" + n(s.wwrc),
        "    Brownout Regulated Reset Count:\t" + n(s.brrc),
        "    System Request Reset Count:\t\t" + n(s.srrc),
        "    EM4 Wakeup Reset Count:\t\t" + n(s.ewrc),
        "    EM4 Pin Reset Count:\t\t" + n(s.eprc),
        "  IRQ Counter:",
        "    NMI Count:\t\t\t\t" + n(s.nmic),
        "    Hard Fault IRQ Count:\t\t" + n(s.hfic),
        "    Memory Fault IRQ Count:\t\t" + n(s.mfic),
        "    Bus Fault IRQ Count:\t\t" + n(s.bfic),
        "    Usage Fault IRQ Count:\t\t" + n(s.ufic),
        "    SVC Count:\t\t\t\t" + n(s.svcc),
        "    PendSV IRQ counter:\t\t\t" + n(s.psvic),
        QString(),
        "SENSORS:",
        "  Motion Mode:\t\t\t\t" + QString::asprintf("0x%02X", mode),
        "  Accelerometer:",
        "    Accelerometer Mode:\t\t\t" + mode_line(mode, 0x01),
        "    Acc. Sensor Range:\t\t\t" +
            acc_range_text(effective(s.user.acc_range, s.factory.acc_range)) +
            QStringLiteral("  (0:±2 g, 1:±4 g, 2:±8 g, 3:±16 g)"),
        "    Acc. Recording Sample Rate:\t\t" +
            acc_rate_text(effective(s.user.acc_sample_rate, s.factory.acc_sample_rate)) +
            " (1:10 Hz, 2:25 Hz, 3:50 Hz)",
        "    Written Acc. Data Block Nr.\t\t" + n(quint64(s.written_acc) * 32),
        "  Magnetometer:",
        "    Magnetometer Mode:\t\t\t" + mode_line(mode, 0x02),
        "    Mag. Resolution::\t\t\t" +
            mag_resolution_text(effective(s.user.mag_resolution, s.factory.mag_resolution)) +
            "    (0xAA:Half Resolution (8 bit), 0x55:Full Resolution (16 bit))",
        "    Mag. Recording Sample Rate:\t\t" +
            mag_rate_text(effective(s.user.mag_sample_rate, s.factory.mag_sample_rate)) +
            " (1:10 Hz, 2:20 Hz, 3:50 Hz)",
        "    Written Mag. Data Block Nr.\t\t" + n(quint64(s.written_mag) * 32),
        "  Light Sensor:",
        "    Light Sensor Mode:\t\t\t" + mode_line(mode, 0x08),
        "    Written Light Data Block Nr.\t" + n(quint64(s.written_light) * 2),
        "  Temperature Sensor:",
        "    Temperature Sensor  Mode:\t\t" + mode_line(mode, 0x10),
        "    Written Temp. Data Block Nr.\t" + n(quint64(s.written_temp) * 2),
    };
    // The line is copied in the loop below, since the replacement changes it and the list is
    // const.
    QByteArray bytes;
    for (QString line : lines) {
        // Windows-1252 has printable characters where Latin-1 has its C1 controls, so a control
        // character cannot be written as itself.
        for (QChar &c : line) {
            // A 0x85 from a firmware description becomes '?' here. The signs ° (0xB0) and ± (0xB1)
            // lie above the range and are written as one byte each.
            if (c.unicode() >= 0x80 && c.unicode() <= 0x9F) {
                c = QLatin1Char('?');
            }
        }
        // The last line gets its line end too, so the file closes with CR LF.
        bytes += line.toLatin1() + "\r\n";
    }
    return bytes;
}

using StateChange = std::function<void(SimState &)>;

} // namespace

// Makes the type usable as a test data column and with QFETCH. The macro specialises a template of
// Qt's own, so it must stand at global scope, after the unnamed namespace has been closed.
Q_DECLARE_METATYPE(PortCommand)
Q_DECLARE_METATYPE(StateChange)
Q_DECLARE_METATYPE(SimFaults)

class TestCommandsE2e : public QObject {
    Q_OBJECT

private slots:
    // Qt Test pairs a slot with the slot of the same name ending in _data and runs it once per
    // row, so renaming one without the other cuts the rows off. The slots of this first group talk
    // to the serial port directly, without a window.
    void wire_bytes_data();
    void wire_bytes();
    void clock_read_after_handshake();
    void clock_set_on_a_second_further_ahead();
    void short_replies_fail_data();
    void short_replies_fail();

    // From here on the tests click buttons in the real window and look at the wire, the message
    // boxes and the fields together.
    void activate_deactivate_data();
    void activate_deactivate();
    void set_time_label_follows_check_box();
    void set_time_outcomes_data();
    void set_time_outcomes();
    void info_file_matches_logger_data();
    void info_file_matches_logger();
    void info_file_needs_a_connection_that_survived_data();
    void info_file_needs_a_connection_that_survived();
    void info_file_without_documents_folder();
    void erase_confirmed_data();
    void erase_confirmed();
    void erase_refused_data();
    void erase_refused();
    void erase_answered_no_sends_nothing();
    void commands_refused_without_a_logger();
};

// Each row gives a command, the exact frames it must send and the logger state it must leave. Both
// block counts are in every row so that an erase that hits the wrong sensor is noticed.
void TestCommandsE2e::wire_bytes_data() {
    QTest::addColumn<PortCommand>("command");
    QTest::addColumn<QList<QByteArray>>("transcript");
    QTest::addColumn<quint8>("logger_state");
    QTest::addColumn<quint32>("written_acc");
    QTest::addColumn<quint32>("written_temp");

    // The simulated logger starts in standby with 2 accelerometer and 3 temperature blocks.
    const QByteArray state_handshake = hex("66 00 00 00 00 04 00");
    // Differs from the handshake of a state change in its sixth byte, 07 instead of 04.
    const QByteArray time_handshake = hex("66 00 00 00 00 07 00");
    // The explicit PortCommand matters: Qt Test matches a row's values to its columns by exact
    // type, and a bare lambda has a type of its own. The casts to quint8 and the u suffixes are
    // there for the same reason.
    QTest::newRow("activate") << PortCommand([](QSerialPort &port) {
        return write_logger_state(port, true);
    }) << QList<QByteArray>{state_handshake, hex("01 13 01 01 97 4F")}
                              << quint8(1) << 2u << 3u;
    QTest::newRow("deactivate") << PortCommand([](QSerialPort &port) {
        return write_logger_state(port, false);
    }) << QList<QByteArray>{state_handshake, hex("01 13 01 00 B6 5F")}
                                << quint8(0) << 2u << 3u;
    QTest::newRow("set time at logger time 0")
        << set_time_at(946684800)
        << QList<QByteArray>{time_handshake, hex("01 05 04 00 00 00 00 66 72")} << quint8(0) << 2u
        << 3u;
    // 300 is 0x0000012C, sent low byte first as 2C 01 00 00.
    QTest::newRow("set time at logger time 300")
        << set_time_at(946684800 + 300)
        << QList<QByteArray>{time_handshake, hex("01 05 04 2C 01 00 00 2A 3D")} << quint8(0) << 2u
        << 3u;
    // A time before 2000 gives -1, which wraps to FF FF FF FF in the unsigned 32-bit field. The
    // row pins that the command sends it rather than refusing.
    QTest::newRow("set time one second before 2000")
        << set_time_at(946684800 - 1)
        << QList<QByteArray>{time_handshake, hex("01 05 04 FF FF FF FF A9 EB")} << quint8(0) << 2u
        << 3u;
    // An erase is a single frame without a handshake, with the mask in its fourth byte. 0xFF
    // clears both counts at once.
    QTest::newRow("erase all") << erase_with(0xFF) << QList<QByteArray>{hex("6C 01 00 FF 00 00 00")}
                               << quint8(0) << 0u << 0u;
    QTest::newRow("erase accelerometer only")
        << erase_with(0x01) << QList<QByteArray>{hex("6C 01 00 01 00 00 00")} << quint8(0) << 0u
        << 3u;
    // Mask 0x10 must clear the 3 temperature blocks and leave the 2 accelerometer blocks alone.
    QTest::newRow("erase temperature only")
        << erase_with(0x10) << QList<QByteArray>{hex("6C 01 00 10 00 00 00")} << quint8(0) << 2u
        << 0u;
}

void TestCommandsE2e::wire_bytes() {
    QFETCH(PortCommand, command);
    QFETCH(QList<QByteArray>, transcript);
    QFETCH(quint8, logger_state);
    QFETCH(quint32, written_acc);
    QFETCH(quint32, written_temp);

    // Sets the starting values that the rows rely on, so the expectations do not shift if the
    // simulator's defaults change.
    SimState initial;
    initial.logger_state = 0;
    initial.written_acc = 2;
    initial.written_temp = 3;
    LoggerSimulator sim(initial);
    QVERIFY2(sim.start(), qPrintable(sim.error()));
    QSerialPort port;
    // open_port reports its failure as text, so an empty string means that the port is open.
    QCOMPARE(open_port(port, sim.device_path()), QString());

    const CommandAcks acks = command(port);
    QVERIFY(acks.succeeded());
    // The whole transcript is compared, so a missing, repeated or additional frame fails as well
    // as a wrong byte. The state checks after it show that the logger also acted on the frames.
    QCOMPARE(sim.transcript(), transcript);
    const SimState after = sim.state();
    QCOMPARE(after.logger_state, logger_state);
    QCOMPARE(after.written_acc, written_acc);
    QCOMPARE(after.written_temp, written_temp);
}

// Pins the moment at which the time is taken: after the handshake, so the time spent waiting for
// its acknowledge does not make the sent second stale.
void TestCommandsE2e::clock_read_after_handshake() {
    LoggerSimulator sim;
    QVERIFY2(sim.start(), qPrintable(sim.error()));
    QSerialPort port;
    QCOMPARE(open_port(port, sim.device_path()), QString());

    QList<QByteArray> seen_by_clock;
    int clock_calls = 0;
    // The clock callback doubles as a probe. It notes what had reached the simulator when it was
    // called, and the handshake alone must be there. A second call would overwrite that note,
    // hence the counter.
    const CommandAcks acks = set_logger_time(port, [&] {
        ++clock_calls;
        seen_by_clock = sim.transcript();
        return qint64(946684800 + 300);
    });
    QVERIFY(acks.succeeded());
    QCOMPARE(clock_calls, 1);
    QCOMPARE(seen_by_clock, QList<QByteArray>{hex("66 00 00 00 00 07 00")});
    QCOMPARE(acks.first.size(), kAckLength);
}

// Loggers that share a second aim a little beyond the next one; the wait must last until that
// second, not stop after one and send the second before it.
void TestCommandsE2e::clock_set_on_a_second_further_ahead() {
    LoggerSimulator sim;
    QVERIFY2(sim.start(), qPrintable(sim.error()));
    QSerialPort port;
    QCOMPARE(open_port(port, sim.device_path()), QString());

    // This clock counts milliseconds, starts 1300 ms before the aimed second and then runs in real
    // time. After 1000 ms it stands at the aimed second minus 0.3 s, whose whole second is still
    // one too early. The aim is reached only at 1300 ms.
    const qint64 aimed = kEpoch2000 + 600;
    QElapsedTimer since;
    since.start();
    const auto clock = [&] { return aimed * 1000 - 1300 + since.elapsed(); };
    const ClockSetAcks acks = set_logger_time_at(port, aimed, clock);
    QVERIFY(acks.succeeded());
    QCOMPARE(acks.sent_unix, aimed);
    // Checks just the lower bound, because a busy machine may take longer without the result being
    // wrong.
    QVERIFY2(since.elapsed() >= 1300, qPrintable(QString::number(since.elapsed())));
}

// The byte limit counts what gets through of the reply. 0 lets nothing through. An erase is
// answered twice, by an acknowledge and by a completion: 8 bytes end before the completion, 15 end
// inside it.
void TestCommandsE2e::short_replies_fail_data() {
    QTest::addColumn<PortCommand>("command");
    QTest::addColumn<int>("cut_after_bytes");
    QTest::addColumn<int>("frames_sent");

    // Cut replies carry no status byte; they must never pass for success.
    QTest::newRow("set time, silent logger") << set_time_at(946684800) << 0 << 2;
    // Two frames are expected although the handshake was not properly acknowledged: the command
    // sends its time frame regardless and reports the failure at the end.
    QTest::newRow("set time, acknowledge cut short") << set_time_at(946684800) << 5 << 2;
    QTest::newRow("erase, silent logger") << erase_with(0x02) << 0 << 1;
    QTest::newRow("erase, completion missing") << erase_with(0x02) << 8 << 1;
    QTest::newRow("erase, completion cut short") << erase_with(0x02) << 15 << 1;
}

void TestCommandsE2e::short_replies_fail() {
    QFETCH(PortCommand, command);
    QFETCH(int, cut_after_bytes);
    QFETCH(int, frames_sent);

    LoggerSimulator sim;
    QVERIFY2(sim.start(), qPrintable(sim.error()));
    // The fault limits what comes back, not what the simulator receives, so the transcript still
    // shows the frames that were sent.
    SimFaults faults;
    faults.cut_after_bytes = cut_after_bytes;
    sim.set_faults(faults);
    QSerialPort port;
    QCOMPARE(open_port(port, sim.device_path()), QString());

    const CommandAcks acks = command(port);
    QVERIFY(!acks.succeeded());
    QCOMPARE(sim.transcript().size(), frames_sent);
}

// The label before the click decides the frame: "Activate Motion" sends 01 in the fourth byte, the
// other labels send 00. The label afterwards must match the state that the logger then reports.
void TestCommandsE2e::activate_deactivate_data() {
    QTest::addColumn<quint8>("logger_state");
    QTest::addColumn<bool>("refuse");
    QTest::addColumn<QString>("label_before");
    QTest::addColumn<QByteArray>("frame");
    QTest::addColumn<QString>("label_after");

    QTest::newRow("standby logger is activated") << quint8(0) << false << "Activate Motion"
                                                 << hex("01 13 01 01 97 4F") << "Deactivate Motion";
    QTest::newRow("active logger is deactivated") << quint8(1) << false << "Deactivate Motion"
                                                  << hex("01 13 01 00 B6 5F") << "Activate Motion";
    // An unknown state keeps the start-up label, which switches the logger off.
    QTest::newRow("start-up label deactivates")
        << quint8(7) << false << "Activate/Deactivate Logger" << hex("01 13 01 00 B6 5F")
        << "Activate Motion";
    // The refused logger stays in standby, so the read that follows brings the same label back.
    // That is how the user learns of the refusal.
    QTest::newRow("refused write still reads, shows no box")
        << quint8(0) << true << "Activate Motion" << hex("01 13 01 01 97 4F") << "Activate Motion";
}

// Connects, clicks once and compares the complete exchange: handshake, state frame, then the two
// read frames. A refused write gives the same four frames.
void TestCommandsE2e::activate_deactivate() {
    QFETCH(quint8, logger_state);
    QFETCH(bool, refuse);
    QFETCH(QString, label_before);
    QFETCH(QByteArray, frame);
    QFETCH(QString, label_after);

    SimState state;
    state.logger_state = logger_state;
    GuiFixture f(state);
    QVERIFY2(f.ok(), qPrintable(f.error()));
    QVERIFY(f.connect_sim());
    QCOMPARE(f.text("ss_logger"), label_before);
    // Faults are set only after connecting, since the window must first have read the state that
    // picks the label.
    if (refuse) {
        SimFaults faults;
        faults.ack_statuses = {SimAckStatus{OpWriteParameters, -1, 1}};
        f.sim().set_faults(faults);
    }
    // Drops the frames and boxes of the connect, so what is compared below comes from the click
    // alone.
    f.sim().clear_transcript();
    f.dialogs().clear();

    QVERIFY(f.click("ss_logger"));
    // Taken straight after the click, without waiting for commands_free() as the set-time tests
    // do. This test relies on the state change and its read being finished when click() returns.
    const QList<QByteArray> wire = f.sim().transcript();
    QCOMPARE(wire,
             (QList<QByteArray>{hex("66 00 00 00 00 04 00"), frame, kReadHandshake, kReadCommand}));
    QCOMPARE(f.text("ss_logger"), label_after);
    QCOMPARE(f.dialogs().boxes(), QList<DialogRecord>());
    QVERIFY(f.connected());
}

// The gen_files box starts out ticked, as the first label shows. Tests that want no file therefore
// click it once.
void TestCommandsE2e::set_time_label_follows_check_box() {
    GuiFixture f;
    QVERIFY2(f.ok(), qPrintable(f.error()));
    QCOMPARE(f.text("button_set_time_gen_info"), QStringLiteral("Set Time and Generate Info file"));
    QVERIFY(f.click("gen_files"));
    QCOMPARE(f.text("button_set_time_gen_info"), QStringLiteral("Set Time"));
    QVERIFY(f.click("gen_files"));
    QCOMPARE(f.text("button_set_time_gen_info"), QStringLiteral("Set Time and Generate Info file"));
}

// Just the first row succeeds. The others fail at different points and must look alike to the
// user: one box, no read and no file.
void TestCommandsE2e::set_time_outcomes_data() {
    QTest::addColumn<SimFaults>("faults");
    QTest::addColumn<bool>("generate");
    QTest::addColumn<bool>("succeeds");

    QTest::newRow("accepted, no info file wanted") << SimFaults() << false << true;
    SimFaults handshake;
    // The middle number picks the acknowledge, 0 for the handshake and 1 for the command. The last
    // one is the status it carries.
    handshake.ack_statuses = {SimAckStatus{OpWriteParameters, 0, 1}};
    QTest::newRow("handshake refused, frame still sent") << handshake << true << false;
    SimFaults command;
    // Uses another status than the handshake row, so that a check for the value 1 alone would not
    // pass as a check for failure.
    command.ack_statuses = {SimAckStatus{OpWriteParameters, 1, 0x20}};
    QTest::newRow("command refused") << command << true << false;
    SimFaults silent;
    silent.silent_from_exchange = 2; // the connect read was the first
    QTest::newRow("silent logger") << silent << true << false;
    SimFaults cut;
    cut.cut_after_bytes = 4;
    // Limits the cut to replies to parameter writes.
    cut.cut_opcode = OpWriteParameters;
    QTest::newRow("acknowledges cut short") << cut << true << false;
}

// No row here may leave a file behind: the successful one did not ask for it, and the failing ones
// must not produce it.
void TestCommandsE2e::set_time_outcomes() {
    QFETCH(SimFaults, faults);
    QFETCH(bool, generate);
    QFETCH(bool, succeeds);

    GuiFixture f;
    QVERIFY2(f.ok(), qPrintable(f.error()));
    QVERIFY(f.connect_sim());
    if (!generate) {
        QVERIFY(f.click("gen_files"));
    }
    // Kept for the failing rows, where the time on display must not change to one that the logger
    // did not confirm.
    const QString shown_before = f.text("time_vl_time");
    f.sim().set_faults(faults);
    f.sim().clear_transcript();
    f.dialogs().clear();

    // Both bounds are whole seconds, like the time that is sent, so a click within a single second
    // gives before = sent = after and passes.
    const qint64 before = QDateTime::currentSecsSinceEpoch();
    QVERIFY(f.click("button_set_time_gen_info"));
    // The set time goes on after click() has returned. This runs the event loop until the window
    // accepts commands again; checking earlier would see a half-finished exchange.
    QTRY_VERIFY(f.commands_free());
    const qint64 after = QDateTime::currentSecsSinceEpoch();

    const QList<QByteArray> wire = f.sim().transcript();
    // Guards the indexed access below. The exact number of frames depends on the outcome and is
    // checked further down.
    QVERIFY(wire.size() >= 2);
    QCOMPARE(wire.at(0), kSetTimeHandshake);
    // Three leading bytes, four bytes of time and two closing bytes. The size and start are
    // confirmed before sent_unix_time picks bytes out of the frame.
    QCOMPARE(wire.at(1).size(), 9);
    QCOMPARE(wire.at(1).left(3), hex("01 05 04"));
    const qint64 sent = sent_unix_time(wire.at(1));
    QVERIFY2(sent >= before && sent <= after, qPrintable(QString::number(sent)));
    QCOMPARE(f.documents_files(), QStringList());
    QCOMPARE(f.dialogs().opened_files(), QStringList());
    QVERIFY(f.connected());
    if (succeeds) {
        // A successful set time is followed by a read, which makes four frames in total.
        QCOMPARE(wire.size(), 4);
        QCOMPARE(wire.at(2), kReadHandshake);
        QCOMPARE(wire.at(3), kReadCommand);
        QCOMPARE(f.dialogs().boxes(), QList<DialogRecord>());
    } else {
        // After a failure nothing is read back, so two frames remain.
        QCOMPARE(wire.size(), 2);
        QCOMPARE(f.dialogs().boxes(), QList<DialogRecord>{box("critical", kSetTimeTitle, kFailed)});
        QCOMPARE(f.text("time_vl_time"), shown_before);
    }
}

// Each row changes a default simulator state, and the test applies the change before the window
// connects. Fields a row does not touch keep their defaults, which the expected file picks up too.
void TestCommandsE2e::info_file_matches_logger_data() {
    QTest::addColumn<StateChange>("change");

    // The two modes differ in the light bit 0x08: 0x13 has it off and 0x1B has it on. The light
    // line thus tells which mode was used.
    QTest::newRow("user mode 0x13 over factory 0x1B") << StateChange([](SimState &s) {
        s.user.device_mode = 0x13;
        s.factory.device_mode = 0x1B;
    });
    QTest::newRow("user mode unset, factory 0x1B") << StateChange([](SimState &s) {
        s.user.device_mode = 0xFF;
        s.factory.device_mode = 0x1B;
    });
    // The mode then prints as 0xFF, and the four sensor mode lines read "undefined" instead of ON.
    QTest::newRow("both modes unset") << StateChange([](SimState &s) {
        s.user.device_mode = 0xFF;
        s.factory.device_mode = 0xFF;
    });
    QTest::newRow("acc rate unset takes factory 50 Hz") << StateChange([](SimState &s) {
        s.user.acc_sample_rate = 0xFF;
        s.factory.acc_sample_rate = 3;
    });
    QTest::newRow("acc rate unset in both") << StateChange([](SimState &s) {
        s.user.acc_sample_rate = 0xFF;
        s.factory.acc_sample_rate = 0xFF;
    });
    // Each setting falls back on its own. The unset mode takes the factory value while the
    // resolution keeps the user's 0xAA.
    QTest::newRow("half resolution under unset user mode") << StateChange([](SimState &s) {
        s.user.device_mode = 0xFF;
        s.user.mag_resolution = 0xAA;
        s.factory.mag_resolution = 0x55;
        s.user.mag_sample_rate = 2;
    });
    // Range 9 and rate 0 are in neither table, so both lines must read "undefined". The fallback
    // itself does not judge what the factory settings hold.
    QTest::newRow("unknown factory values pass through") << StateChange([](SimState &s) {
        s.user.acc_range = 0xFF;
        s.factory.acc_range = 9;
        s.user.mag_sample_rate = 0xFF;
        s.factory.mag_sample_rate = 0;
    });
    // 2048 * 512 = 1048576 bytes, which is exactly 1 MB.
    QTest::newRow("memory of exactly 1 MB") << StateChange([](SimState &s) {
        s.mem_sector_nr = 2048;
        s.mem_sector_size = 512;
    });
    // 1048575 / 1048576 is 0 in integer division, so the file says 0 MB. Rounding would give 1.
    QTest::newRow("memory one byte short of 1 MB") << StateChange([](SimState &s) {
        s.mem_sector_nr = 1048575;
        s.mem_sector_size = 1;
    });
    // The product needs 48 bits. In 64-bit arithmetic it comes to 281470681677825 bytes, or
    // 268431359 MB; a 32-bit product would wrap.
    QTest::newRow("largest memory product") << StateChange([](SimState &s) {
        s.mem_sector_nr = 4294967295u;
        s.mem_sector_size = 65535;
    });
    QTest::newRow("active logger, odd board, control byte in description")
        << StateChange([](SimState &s) {
               s.logger_state = 1;
               s.pcb_type = {{3, 2, 1, 5}};
               // The 0x85 becomes U+0085, one of the controls that must appear as '?' in the file.
               s.firmware_description = QByteArrayLiteral("FW\x85Q4-23");
               s.written_acc = 5;
               s.written_light = 7;
               // Above 2147483647, so the number would turn negative if it passed through a signed
               // 32-bit type. It appears in the file name as well as in the text.
               s.logger_id = 4000000001u;
           });
}

void TestCommandsE2e::info_file_matches_logger() {
    QFETCH(StateChange, change);
    SimState state;
    change(state);
    GuiFixture f(state);
    QVERIFY2(f.ok(), qPrintable(f.error()));
    QVERIFY(f.connect_sim());
    f.dialogs().clear();

    // Cut to whole seconds because the times in the file have no milliseconds. A start at
    // 12:00:00.700 would otherwise lie after a file stamped 12:00:00. The later bound can keep its
    // milliseconds.
    const QDateTime before =
        QDateTime::fromSecsSinceEpoch(QDateTime::currentSecsSinceEpoch(), Qt::UTC);
    QVERIFY(f.click("button_set_time_gen_info"));
    QTRY_VERIFY(f.commands_free());
    const QDateTime after = QDateTime::currentDateTimeUtc();

    QCOMPARE(f.dialogs().boxes(), QList<DialogRecord>());
    const QStringList files = f.documents_files();
    QCOMPARE(files.size(), 1);
    const QString id = QString::number(state.logger_id);
    // The anchors make the whole name match, and the fourteen digits are the UTC time that is
    // parsed below.
    const QRegularExpressionMatch name =
        QRegularExpression(QStringLiteral("^Info_Motion%1_(\\d{14})\\.txt$").arg(id))
            .match(files.first());
    QVERIFY2(name.hasMatch(), qPrintable(files.first()));
    const QString path = QDir(f.documents_dir()).filePath(files.first());
    QCOMPARE(f.dialogs().opened_files(), QStringList{path});

    QFile file(path);
    QVERIFY(file.open(QIODevice::ReadOnly));
    const QByteArray actual = file.readAll();

    // The two PC readings: the name's and line 2's. Both fall inside the click, in order.
    QDateTime named = QDateTime::fromString(name.captured(1), QStringLiteral("yyyyMMddHHmmss"));
    // fromString gives local time. This relabels the same digits as UTC without shifting them;
    // otherwise the comparisons would be off by the machine's time zone.
    named.setTimeSpec(Qt::UTC);
    const QRegularExpressionMatch line2 =
        QRegularExpression(QStringLiteral("\r\nDate of Readout:(\\d\\d\\.\\d\\d\\.\\d{4} "
                                          "\\d\\d:\\d\\d:\\d\\d) UTC\r\n"))
            .match(QString::fromLatin1(actual));
    // The match includes the line ends on both sides, so the readout time must fill its line
    // exactly.
    QVERIFY(line2.hasMatch());
    QDateTime readout =
        QDateTime::fromString(line2.captured(1), QStringLiteral("dd.MM.yyyy HH:mm:ss"));
    readout.setTimeSpec(Qt::UTC);
    QVERIFY(named.isValid() && readout.isValid());
    QVERIFY(before <= named && named <= readout && readout <= after);

    // The device time is the clock just set, as the read after the command reported it.
    const QString clock = f.text("time_vl_time");
    QDateTime device = QDateTime::fromString(clock, QStringLiteral("dd.MM.yyyy HH:mm:ss"));
    device.setTimeSpec(Qt::UTC);
    QVERIFY2(before <= device && device <= after, qPrintable(clock));

    const QByteArray expected = expected_info_file(state, line2.captured(1), clock);
    const QList<QByteArray> want = expected.split('\n');
    const QList<QByteArray> got = actual.split('\n');
    // Goes line by line first, so that a failure shows the one line that differs. The loop stops
    // at the shorter text; a difference in length is caught by the full comparison after it.
    for (int i = 0; i < qMin(want.size(), got.size()); ++i) {
        QCOMPARE(got.at(i), want.at(i));
    }
    QCOMPARE(actual, expected);
}

void TestCommandsE2e::info_file_needs_a_connection_that_survived_data() {
    QTest::addColumn<bool>("generate");
    QTest::newRow("file wanted: the user is told") << true;
    QTest::newRow("no file wanted: only the read's own message") << false;
}

// The set time itself succeeds here, but the read that follows fails and costs the connection.
// Without fresh values no file may be written, and a user who asked for one must be told so.
void TestCommandsE2e::info_file_needs_a_connection_that_survived() {
    QFETCH(bool, generate);
    GuiFixture f;
    QVERIFY2(f.ok(), qPrintable(f.error()));
    QVERIFY(f.connect_sim());
    if (!generate) {
        QVERIFY(f.click("gen_files"));
    }
    SimFaults faults;
    faults.silent_from_exchange = 3; // connect read, set time, then the read after it
    f.sim().set_faults(faults);
    f.dialogs().clear();

    QVERIFY(f.click("button_set_time_gen_info"));
    QTRY_VERIFY(f.commands_free());
    QVERIFY(!f.connected());
    const QList<DialogRecord> boxes = f.dialogs().boxes();
    QVERIFY(!boxes.isEmpty());
    // The box of the failed read comes first. The message about the file is a second one and
    // appears only if the file was wanted.
    QCOMPARE(boxes.first().title, QStringLiteral("Something went Wrong :("));
    if (generate) {
        QCOMPARE(boxes.size(), 2);
        QCOMPARE(boxes.at(1).kind, QStringLiteral("critical"));
        QCOMPARE(boxes.at(1).title, kSetTimeTitle);
        QVERIFY2(boxes.at(1).text.contains(QStringLiteral("information file was not written")),
                 qPrintable(boxes.at(1).text));
    } else {
        QCOMPARE(boxes.size(), 1);
    }
    QCOMPARE(f.documents_files(), QStringList());
    QCOMPARE(f.dialogs().opened_files(), QStringList());
}

// Runs with a connected logger but no Documents folder. The message must name the missing folder.
void TestCommandsE2e::info_file_without_documents_folder() {
    GuiFixture::Options options;
    options.with_documents = false;
    GuiFixture f(options);
    QVERIFY2(f.ok(), qPrintable(f.error()));
    QVERIFY(f.connect_sim());
    f.dialogs().clear();

    QVERIFY(f.click("button_set_time_gen_info"));
    QTRY_VERIFY(f.commands_free());
    const QList<DialogRecord> boxes = f.dialogs().boxes();
    QCOMPARE(boxes.size(), 1);
    QCOMPARE(boxes.first().kind, QStringLiteral("critical"));
    QCOMPARE(boxes.first().title, kSetTimeTitle);
    // The path is shown in the platform's own form, so the expected one is converted before the
    // search.
    QVERIFY2(boxes.first().text.contains(QDir::toNativeSeparators(f.documents_dir())),
             qPrintable(boxes.first().text));
    QVERIFY2(boxes.first().text.contains(QStringLiteral("does not exist")),
             qPrintable(boxes.first().text));
    // Hidden entries are included, so this also shows that the folder was not created on the way
    // and that no file went into the home folder instead.
    QCOMPARE(QDir(f.home_dir()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
             QStringList());
    QCOMPARE(f.dialogs().opened_files(), QStringList());
    QVERIFY(f.connected());
}

namespace {

// One erase button as the user meets it. The title names the box shown after the erase and also
// serves as the row name.
struct EraseCase {
    const char *button;
    const char *title;
    quint8 mask;
    const char *question;
    const char *done;
};

// The final texts are compared exactly, and some begin with a blank. 0xFF stands for all sensors;
// the single masks are the bits that the device mode uses for the same sensors.
const EraseCase kEraseCases[] = {
    {"erase_acc_data_button", "erase_acc_data", 0x01, "Do you want to erase Acc. data ?", "Done "},
    {"erase_mag_data_button", "erase_mag_data", 0x02, "Do you want to erase Mag. data ?", "Done "},
    {"erase_light_data_button", "erase_light_data", 0x08, "Do you want to erase light data ?",
     "Done "},
    {"erase_temperature_data_button", "erase_temperature_data", 0x10,
     "Do you want to erase temperature data ?", " Done "},
    {"erase_all_data_button", "erase_all_data", 0xFF, "Do you want to erase ALL data ?", " Done "},
};

// The erase question as the window asks it when nothing of the logger's is saved in Documents:
// each sensor of the mask with written blocks is named first, and No is the default button.
DialogRecord guarded_erase_question(const SimState &state, quint8 mask, const QString &question) {
    // Must follow the order of kSensors, since one index is used for both, and must have an entry
    // for each sensor in it.
    const quint32 blocks[] = {state.written_acc, state.written_mag, state.written_light,
                              state.written_temp};
    QString warnings;
    for (size_t i = 0; i < kSensors.size(); ++i) {
        // A sensor is named only if the erase covers it and it holds blocks. With mask 0x10 and 8
        // temperature blocks there is one warning, "0 of 8 blocks", whatever the other sensors
        // hold.
        if ((mask & kSensors[i]->sensor_bit) != 0 && blocks[i] > 0) {
            warnings += QStringLiteral("The %1 data of logger 298 has not been saved completely (0 "
                                       "of %2 blocks saved on this computer).\n")
                            .arg(QLatin1String(kSensors[i]->name))
                            .arg(blocks[i]);
        }
    }
    // With nothing to lose, the question stands alone and no default button is expected.
    if (warnings.isEmpty()) {
        return box("question", QStringLiteral("TalmurMotion"), question);
    }
    // Each warning ends in a line break, so the one added here leaves an empty line before the
    // question.
    DialogRecord asked =
        box("question", QStringLiteral("TalmurMotion"), warnings + "\n" + question);
    asked.default_button = QStringLiteral("No");
    return asked;
}

void add_erase_rows() {
    QTest::addColumn<QString>("button");
    QTest::addColumn<QString>("title");
    QTest::addColumn<quint8>("mask");
    QTest::addColumn<QString>("question");
    QTest::addColumn<QString>("done");
    for (const EraseCase &c : kEraseCases) {
        QTest::newRow(c.title) << QString::fromLatin1(c.button) << QString::fromLatin1(c.title)
                               << c.mask << QString::fromLatin1(c.question)
                               << QString::fromLatin1(c.done);
    }
}

} // namespace

void TestCommandsE2e::erase_confirmed_data() {
    add_erase_rows();
}

// Follows a confirmed erase through its stages: the question, the erase frame, the done box, and
// then the read that brings the new counts to the window.
void TestCommandsE2e::erase_confirmed() {
    QFETCH(QString, button);
    QFETCH(QString, title);
    QFETCH(quint8, mask);
    QFETCH(QString, question);
    QFETCH(QString, done);

    SimState state;
    state.written_acc = 5;
    state.written_mag = 6;
    state.written_light = 7;
    state.written_temp = 8;
    GuiFixture f(state);
    QVERIFY2(f.ok(), qPrintable(f.error()));
    QVERIFY(f.connect_sim());
    const QStringList sectors_before{f.text("w_s_a"), f.text("w_s_m"), f.text("w_s_l"),
                                     f.text("w_s_t")};
    // 5 * 32, 6 * 32, 7 * 2 and 8 * 2. The four values differ, so a mix-up between the fields
    // would show.
    QCOMPARE(sectors_before, (QStringList{"160", "192", "14", "16"}));
    f.sim().clear_transcript();
    f.dialogs().clear();
    f.dialogs().answer_next(true);

    // While the done box is open, the erase has gone out and the read has not started.
    QList<QByteArray> wire_at_done_box;
    QString sectors_at_done_box;
    // Runs while a box is open and takes a snapshot at the done box, which separates what was sent
    // before it from what was sent after it.
    f.dialogs().on_box = [&](const DialogRecord &record) {
        if (record.kind == QLatin1String("information")) {
            wire_at_done_box = f.sim().transcript();
            sectors_at_done_box = f.text("w_s_a");
        }
    };
    QVERIFY(f.click(button));
    QTRY_VERIFY(f.commands_free());
    // The callback refers to local variables that are destroyed before the fixture, so it must not
    // outlive this point.
    f.dialogs().on_box = nullptr;

    // Puts the mask into the fourth byte: 0x10 gives 6C 01 00 10 00 00 00.
    const QByteArray erase = hex("6C 01 00 00 00 00 00").replace(3, 1, QByteArray(1, char(mask)));
    QCOMPARE(f.dialogs().boxes(),
             (QList<DialogRecord>{guarded_erase_question(state, mask, question),
                                  box("information", title, done)}));
    // The check's queries, the erase last of all.
    QCOMPARE(erase_wire::without_check(wire_at_done_box), QList<QByteArray>{erase});
    // without_check drops the queries and so says nothing about their place. This adds that no
    // query followed the erase.
    QCOMPARE(wire_at_done_box.last(), erase);
    // The field still shows the old count, so it is the read after the box that changes it and not
    // the erase reply.
    QCOMPARE(sectors_at_done_box, sectors_before.at(0));
    const QList<QByteArray> wire = f.sim().transcript();
    QCOMPARE(wire, (wire_at_done_box + QList<QByteArray>{kReadHandshake, kReadCommand}));

    const quint8 bits[] = {0x01, 0x02, 0x08, 0x10};
    const char *const fields[] = {"w_s_a", "w_s_m", "w_s_l", "w_s_t"};
    for (int i = 0; i < 4; ++i) {
        // Sensors outside the mask must keep their old count. With 0xFF all four drop to 0.
        const QString expected = (mask & bits[i]) ? QStringLiteral("0") : sectors_before.at(i);
        QCOMPARE(f.text(QString::fromLatin1(fields[i])), expected);
    }
}

void TestCommandsE2e::erase_refused_data() {
    QTest::addColumn<SimFaults>("faults");
    SimFaults first;
    first.ack_statuses = {SimAckStatus{OpErase, 0, 1}};
    QTest::newRow("acknowledge refused") << first;
    SimFaults completion;
    completion.ack_statuses = {SimAckStatus{OpErase, 1, 3}};
    QTest::newRow("completion refused") << completion;
    SimFaults late;
    // Derived from the read's own timeout, so the reply stays late if that timeout is changed.
    late.completion_delay_ms = 2 * read_timeout_ms();
    QTest::newRow("completion later than the read waits") << late;
    SimFaults silent;
    // Connecting was the first exchange, so the queries made before the erase already go
    // unanswered.
    silent.silent_from_exchange = 2;
    QTest::newRow("silent logger") << silent;
}

// The user agrees in each row, yet the erase fails. The window must say so, keep the old count and
// stay connected.
void TestCommandsE2e::erase_refused() {
    QFETCH(SimFaults, faults);
    GuiFixture f;
    QVERIFY2(f.ok(), qPrintable(f.error()));
    QVERIFY(f.connect_sim());
    const QString sectors = f.text("w_s_t");
    f.sim().set_faults(faults);
    f.sim().clear_transcript();
    f.dialogs().clear();
    f.dialogs().answer_next(true);

    QVERIFY(f.click("erase_temperature_data_button"));
    QTRY_VERIFY(f.commands_free());
    const QString title = QStringLiteral("erase_temperature_data");
    // A logger silent from the start tells no count either: the question names that instead.
    const QList<DialogRecord> boxes = f.dialogs().boxes();
    QCOMPARE(boxes.size(), 2);
    const QString question = QStringLiteral("Do you want to erase temperature data ?");
    if (faults.silent_from_exchange > 0) {
        QCOMPARE(boxes.at(0).default_button, QStringLiteral("No"));
        QVERIFY2(boxes.at(0).text.startsWith(QStringLiteral("Logger 298 did not tell how many "
                                                            "temperature blocks it holds")),
                 qPrintable(boxes.at(0).text));
        QVERIFY(boxes.at(0).text.endsWith(question));
    } else {
        // The late row belongs here too: its delay does not keep the counts from arriving, so the
        // usual question is asked even though no erase follows.
        QCOMPARE(boxes.at(0), guarded_erase_question(SimState(), 0x10, question));
    }
    QCOMPARE(boxes.at(1), box("critical", title, kFailed));
    // A logger that stops answering before the erase cannot be told to be the one checked: the
    // erase is not sent to it.
    if (faults.silent_from_exchange > 0 || faults.completion_delay_ms > 0) {
        QVERIFY(erase_wire::erases_sent(f.sim().transcript()).isEmpty());
    } else {
        QCOMPARE(erase_wire::without_check(f.sim().transcript()),
                 QList<QByteArray>{hex("6C 01 00 10 00 00 00")});
    }
    QCOMPARE(f.text("w_s_t"), sectors);
    // Unlike a failed read after a set time, a failed erase does not end the connection.
    QVERIFY(f.connected());
}

void TestCommandsE2e::erase_answered_no_sends_nothing() {
    GuiFixture f;
    QVERIFY2(f.ok(), qPrintable(f.error()));
    QVERIFY(f.connect_sim());
    // One window serves all five buttons, so transcript, boxes and prepared answer are reset on
    // each pass. The counts do not change, because nothing is erased.
    for (const EraseCase &c : kEraseCases) {
        f.sim().clear_transcript();
        f.dialogs().clear();
        f.dialogs().answer_next(false);
        QVERIFY(f.click(QString::fromLatin1(c.button)));
        QTRY_VERIFY(f.commands_free());
        QCOMPARE(f.dialogs().boxes(), QList<DialogRecord>{guarded_erase_question(
                                          SimState(), c.mask, QString::fromLatin1(c.question))});
        // The queries behind the question may go out, since it is worded from their answers. Apart
        // from them the wire must stay silent.
        QCOMPARE(erase_wire::without_check(f.sim().transcript()), QList<QByteArray>());
    }
    QCOMPARE(f.sim().state().written_acc, SimState().written_acc);
}

// The simulator is there, but the window is not connected to it. Each command must end in a single
// error box.
void TestCommandsE2e::commands_refused_without_a_logger() {
    GuiFixture f;
    QVERIFY2(f.ok(), qPrintable(f.error()));
    // Buttons and titles are paired by position, so both lists must be extended together.
    const QStringList buttons{"ss_logger", "button_set_time_gen_info", "erase_acc_data_button",
                              "erase_all_data_button"};
    const QStringList titles{"Activate/Deactivate Logger", kSetTimeTitle, "erase_acc_data",
                             "erase_all_data"};
    for (int i = 0; i < buttons.size(); ++i) {
        f.dialogs().clear();
        // Answers yes in advance, so a question that did appear would lead on to an erase rather
        // than stop there.
        f.dialogs().answer_next(true);
        QVERIFY(f.click(buttons.at(i)));
        // No question either: there is nothing the user could erase.
        const QList<DialogRecord> boxes = f.dialogs().boxes();
        QCOMPARE(boxes.size(), 1);
        QCOMPARE(boxes.first().kind, QStringLiteral("critical"));
        QCOMPARE(boxes.first().title, titles.at(i));
    }
    // Checked once after the loop. The transcript is not cleared in between, so a frame from one
    // of the four clicks would still be in it.
    QCOMPARE(f.sim().transcript(), QList<QByteArray>());
    QCOMPARE(f.documents_files(), QStringList());
}

// Creates the application object and runs the slots. The class is defined in a source file, so its
// moc output has to be included at the end, after the definition.
QTEST_MAIN(TestCommandsE2e)
#include "tst_commands_e2e.moc"
