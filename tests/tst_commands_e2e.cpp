// The logger commands against the simulated logger: the bytes they put on the wire, how the window
// reacts to the logger's answers, and the information file that a set time leaves behind.
#include "config/commands.h"
#include "link/frames.h"
#include "link/serial_io.h"
#include "tools/sim/logger_simulator.h"

#include <QSerialPort>
#include <QtTest>

#include <functional>

namespace {

QByteArray hex(const char *text) {
    return QByteArray::fromHex(QByteArray(text).replace(' ', ""));
}

using PortCommand = std::function<CommandAcks(QSerialPort &)>;

PortCommand set_time_at(qint64 unix_seconds) {
    return [unix_seconds](QSerialPort &port) {
        return set_logger_time(port, [unix_seconds] { return unix_seconds; });
    };
}

PortCommand erase_with(quint8 mask) {
    return [mask](QSerialPort &port) { return erase_sensor_data(port, mask); };
}

} // namespace

Q_DECLARE_METATYPE(PortCommand)

class TestCommandsE2e : public QObject {
    Q_OBJECT

private slots:
    void wire_bytes_data();
    void wire_bytes();
    void clock_read_after_handshake();
    void short_replies_fail_data();
    void short_replies_fail();
};

void TestCommandsE2e::wire_bytes_data() {
    QTest::addColumn<PortCommand>("command");
    QTest::addColumn<QList<QByteArray>>("transcript");
    QTest::addColumn<quint8>("logger_state");
    QTest::addColumn<quint32>("written_acc");
    QTest::addColumn<quint32>("written_temp");

    // The simulated logger starts in standby with 2 accelerometer and 3 temperature blocks.
    const QByteArray state_handshake = hex("66 00 00 00 00 04 00");
    const QByteArray time_handshake = hex("66 00 00 00 00 07 00");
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
    QTest::newRow("set time at logger time 300")
        << set_time_at(946684800 + 300)
        << QList<QByteArray>{time_handshake, hex("01 05 04 2C 01 00 00 2A 3D")} << quint8(0) << 2u
        << 3u;
    QTest::newRow("set time one second before 2000")
        << set_time_at(946684800 - 1)
        << QList<QByteArray>{time_handshake, hex("01 05 04 FF FF FF FF A9 EB")} << quint8(0) << 2u
        << 3u;
    QTest::newRow("erase all") << erase_with(0xFF) << QList<QByteArray>{hex("6C 01 00 FF 00 00 00")}
                               << quint8(0) << 0u << 0u;
    QTest::newRow("erase accelerometer only")
        << erase_with(0x01) << QList<QByteArray>{hex("6C 01 00 01 00 00 00")} << quint8(0) << 0u
        << 3u;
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

    SimState initial;
    initial.logger_state = 0;
    initial.written_acc = 2;
    initial.written_temp = 3;
    LoggerSimulator sim(initial);
    QVERIFY2(sim.start(), qPrintable(sim.error()));
    QSerialPort port;
    QCOMPARE(open_port(port, sim.device_path()), QString());

    const CommandAcks acks = command(port);
    QVERIFY(acks.succeeded());
    QCOMPARE(sim.transcript(), transcript);
    const SimState after = sim.state();
    QCOMPARE(after.logger_state, logger_state);
    QCOMPARE(after.written_acc, written_acc);
    QCOMPARE(after.written_temp, written_temp);
}

void TestCommandsE2e::clock_read_after_handshake() {
    LoggerSimulator sim;
    QVERIFY2(sim.start(), qPrintable(sim.error()));
    QSerialPort port;
    QCOMPARE(open_port(port, sim.device_path()), QString());

    QList<QByteArray> seen_by_clock;
    int clock_calls = 0;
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

void TestCommandsE2e::short_replies_fail_data() {
    QTest::addColumn<PortCommand>("command");
    QTest::addColumn<int>("cut_after_bytes");
    QTest::addColumn<int>("frames_sent");

    // Cut replies carry no status byte; they must never pass for success.
    QTest::newRow("set time, silent logger") << set_time_at(946684800) << 0 << 2;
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
    SimFaults faults;
    faults.cut_after_bytes = cut_after_bytes;
    sim.set_faults(faults);
    QSerialPort port;
    QCOMPARE(open_port(port, sim.device_path()), QString());

    const CommandAcks acks = command(port);
    QVERIFY(!acks.succeeded());
    QCOMPARE(sim.transcript().size(), frames_sent);
}

QTEST_GUILESS_MAIN(TestCommandsE2e)
#include "tst_commands_e2e.moc"
