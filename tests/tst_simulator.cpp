/*
 * Tests the simulated logger from the tool's end of the link: frames go out through a QSerialPort
 * on the simulator's pty, and the replies are compared with replies built here. The helpers build
 * the expected acknowledges and block replies; Bench holds a simulator with the port opened on it
 * and runs the two-step parameter exchanges. A typical test takes a fresh Bench, sets its SimState
 * or SimFaults, sends frames, then checks the answer and the simulator's own state or transcript.
 * A reply has to be read to its end before the next frame is written, or its leftovers are taken
 * for the start of the next reply. The last two tests do without Bench and run the simulator as a
 * separate program and behind the tool's window.
 */
#include "config/commands.h"
#include "link/crc16.h"
#include "link/frames.h"
#include "link/serial_io.h"
#include "link/timeouts.h"
#include "logger/sensors.h"
#include "support/erase_wire.h"
#include "support/gui_fixture.h"
#include "support/hex.h"
#include "tools/sim/logger_simulator.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QSerialPort>
#include <QTest>

#include <csignal>

namespace {

// The simulator's acknowledge: marker, opcode, length at bytes 3-4, status at byte 7.
QByteArray ack(quint8 opcode, quint16 length, quint8 status) {
    // The bytes not set below stay zero, and since whole frames are compared the simulator must
    // send zeros there too. The length goes low byte first: an accelerometer block of 16384
    // (0x4000) gives 00 at byte 3 and 40 at byte 4.
    QByteArray frame(kAckLength, '\0');
    frame[0] = 0x06;
    frame[1] = static_cast<char>(opcode);
    frame[3] = static_cast<char>(length & 0xFF);
    frame[4] = static_cast<char>(length >> 8);
    frame[7] = static_cast<char>(status);
    return frame;
}

// Borrows the tool's own framing, which appends two CRC bytes to what it is given. Expected
// replies therefore rest on the same CRC code as the tool; the fixed bytes in
// worked_example_frames hold that code to known results.
QByteArray with_crc(const QByteArray &bytes) {
    return command_frame(bytes);
}

// Everything a well-behaved logger sends after a read-block handshake for a written block.
QByteArray block_reply(const SensorMemory &sensor, quint32 block, quint32 seed, bool completion) {
    // Blocks count from 1, so block 1 sits on the start address itself. Light blocks take two
    // sectors, which puts block 3 at start + 4; accelerometer blocks take 32, which puts block 2
    // at start + 32.
    const quint32 sector = sensor.start_address + (block - 1) * sectors_per_block(sensor);
    const QByteArray first = ack(OpReadBlock, static_cast<quint16>(sensor.block_length), 0);
    // After the 8-byte acknowledge comes a 10-byte header: opcode, four bytes of sector, two of
    // data type, two of length and a zero. A whole light reply is 8 + 10 + 1024 + 2 + 8 = 1052
    // bytes.
    QByteArray reply = first;
    reply.append(static_cast<char>(OpReadBlock));
    append_u32_le(reply, sector);
    append_u16_le(reply, sensor.data_type);
    append_u16_le(reply, static_cast<quint16>(sensor.block_length));
    reply.append('\0');
    // The CRC covers the block's data alone, not the header in front of it.
    reply.append(with_crc(LoggerSimulator::block_data(sensor.sensor_bit, block, seed,
                                                      static_cast<int>(sensor.block_length))));
    if (completion) {
        // The completion repeats the first acknowledge exactly, length bytes included, so a reader
        // can compare the two.
        reply.append(first);
    }
    return reply;
}

// The two payload bytes are the 0x0f group and the sensor's count id; id 0x05 gives 0f 05 9b 40
// with its CRC. It follows kCountHandshake, which announces just those two bytes.
QByteArray count_query(quint8 id) {
    return with_crc(QByteArray("\x0f", 1) + char(id));
}

// The payload length stands in the last two bytes of a handshake, low byte first, and leaves out
// the CRC: 04 00 here for the payload 00 00 80 00, although six bytes follow on the wire.
const QByteArray kConfigHandshake = hex("65000000000400");
const QByteArray kConfigCommand = hex("00008000981b");
const QByteArray kCountHandshake = hex("65000000000200");

// True when nothing more arrives for a moment: the reply really ended where the test expects.
bool quiet(QSerialPort &port) {
    // Waits out the default read timeout when nothing comes, so each use costs that long. A byte
    // that does arrive is consumed.
    return serial_read(1, port).isEmpty();
}

// Reads whatever comes until nothing has come for pause_ms; false if that never happens.
bool falls_quiet(QSerialPort &port, int pause_ms) {
    // The limit is looked at after a read that brought something, so a sender that never pauses
    // ends the loop soon after 15 seconds instead of hanging the test run.
    QDeadlineTimer give_up(15000);
    while (!serial_read(100000, port, pause_ms).isEmpty()) {
        if (give_up.hasExpired()) {
            return false;
        }
    }
    return true;
}

// The tool's side: a port on the simulator's pty, opened by the tool's own code.
struct Bench {
    // The state is handed over before the simulator starts, so a test that needs other counts or
    // firmware prepares a SimState first. Faults are set later, through sim.
    explicit Bench(const SimState &state = SimState()) : sim(state) {}

    // The simulator has to be started first, because the port is opened on the path it reports.
    // Each failure is logged here, as the caller's QVERIFY would show no more than false.
    bool open() {
        if (!sim.start()) {
            qWarning() << "simulator:" << sim.error();
            return false;
        }
        const QString error = open_port(port, sim.device_path());
        if (!error.isEmpty()) {
            qWarning() << "open_port:" << error;
            return false;
        }
        return true;
    }

    // A read- or write-parameters exchange as the tool runs it; returns both replies.
    QPair<QByteArray, QByteArray> parameters(const QByteArray &handshake, const QByteArray &command,
                                             int rest_length, int timeout_ms = read_timeout_ms()) {
        // Bytes left from an earlier exchange are dropped before the handshake, or they would be
        // read as the start of its acknowledge.
        flush(port);
        serial_write(handshake, port);
        const QByteArray first = serial_read(kAckLength, port, timeout_ms);
        // The command is sent whatever the first reply was, even a short or refusing one, so fault
        // tests can see what the simulator does next. Either returned reply can be shorter than
        // asked for, and callers must check before they index into it.
        serial_write(command, port);
        return {first, serial_read(rest_length, port, timeout_ms)};
    }

    // The record stream of a configuration read, after checking the acknowledges and the CRC.
    QByteArray config_stream() {
        const auto replies = parameters(kConfigHandshake, kConfigCommand, kAckLength);
        // The second acknowledge announces how many stream bytes follow; the two CRC bytes come
        // after them and are not counted. A negative length means there is no stream to read, and
        // the caller gets an empty array.
        const int length = ack_data_length(replies.second);
        if (replies.first.size() != kAckLength || length < 0) {
            return QByteArray();
        }
        const QByteArray stream = serial_read(length, port);
        const QByteArray crc = serial_read(2, port);
        // A wrong CRC is returned as a text no record stream matches, so a comparison in the
        // calling test fails with a readable reason.
        if (with_crc(stream).right(2) != crc) {
            return QByteArray("bad crc");
        }
        return stream;
    }

    // The order matters: members are destroyed last to first, so the port is closed while the
    // simulator behind it still exists.
    LoggerSimulator sim;
    QSerialPort port;
};

} // namespace

// Qt Test runs a slot once for each row of the slot with the same name and _data at its end. Tests
// that talk over Bench build it inside the slot, so faults, counts and transcripts do not carry
// over from one row or test to the next.
class tst_Simulator : public QObject {
    Q_OBJECT

private slots:
    void worked_example_frames();
    void exchanges_data();
    void exchanges();
    void configuration_read_streams_every_record();
    void writes_show_in_next_read_data();
    void writes_show_in_next_read();
    void clock_runs_from_the_time_set();
    void clock_set_on_the_second_starts_with_the_pc();
    void erase_clears_masked_sensors_data();
    void erase_clears_masked_sensors();
    void block_data_is_reproducible_data();
    void block_data_is_reproducible();
    void recording_again_changes_block_contents_data();
    void recording_again_changes_block_contents();
    void old_firmware_sends_no_completion_ack();
    void silence_data();
    void silence();
    void replies_cut_short();
    void failure_status_in_chosen_ack_data();
    void failure_status_in_chosen_ack();
    void completion_ack_differs_for_first_attempts();
    void block_crc_faults_data();
    void block_crc_faults();
    void stray_bytes_wait_before_an_exchange();
    void delayed_reply_arrives_after_the_read_timeout();
    void throttled_link_delivers_everything();
    void unplug_mid_transfer_fails_the_port();
    void malformed_streams_data();
    void malformed_streams();
    void logger_without_counts();
    void still_recording_logger_counts_up();
    void dark_blocks_are_all_zero();
    void other_logger_answers_from_its_count_query();
    void slow_erase_completes_late_but_erases_at_once();
    void transcript_holds_frames_in_order();
    void interleaved_exchanges_are_detected();
    void hostile_input_never_stops_the_simulator_data();
    void hostile_input_never_stops_the_simulator();
    void abandoned_fragment_is_dropped();
    void bytes_pass_unchanged_both_ways();
    void executable_prints_path_and_stops_cleanly();
    void gui_fixture_drives_the_window_against_the_simulator();
};

// Holds the tool's frame builders to fixed bytes, since other tests use them to build what they
// send and expect. The block frame carries the sector low byte first, so sector 0x0A00 is sent as
// 00 0a 00 00, and data type 0x0101 follows as 01 01.
void tst_Simulator::worked_example_frames() {
    QCOMPARE(command_frame(hex("00008000")), kConfigCommand);
    QCOMPARE(count_query(0x05), hex("0f059b40"));
    QCOMPARE(read_block_frame(kAccelerometer.start_address, kAccelerometer.data_type),
             hex("6a000a00000101"));
}

void tst_Simulator::exchanges_data() {
    QTest::addColumn<QByteArray>("handshake");
    QTest::addColumn<QByteArray>("command");
    QTest::addColumn<QByteArray>("first_reply");
    QTest::addColumn<QByteArray>("second_reply");

    const SimState s;
    // An empty command marks an exchange of a single frame, as erases and block reads are;
    // exchanges() then skips the second write and read.
    const QByteArray none;
    // A count reply is 18 bytes: an acknowledge announcing 8, then a record of group, id, flag and
    // length with a four-byte value, then the CRC. Two accelerometer blocks give 0f 05 01 04 02 00
    // 00 00.
    auto count_reply = [](quint8 id, quint32 count) {
        QByteArray value;
        append_u32_le(value, count);
        const QByteArray r = LoggerSimulator::record(0x0F, id, value);
        return ack(OpReadParameters, 8, 0) + with_crc(r);
    };
    const QByteArray read_ack = ack(OpReadParameters, 0, 0);
    const QByteArray write_ack = ack(OpWriteParameters, 0, 0);

    QTest::newRow("accelerometer block count")
        << kCountHandshake << count_query(0x05) << read_ack << count_reply(0x05, s.written_acc);
    QTest::newRow("magnetometer block count")
        << kCountHandshake << hex("0f06f870") << read_ack << count_reply(0x06, s.written_mag);
    QTest::newRow("light block count")
        << kCountHandshake << hex("0f083691") << read_ack << count_reply(0x08, s.written_light);
    QTest::newRow("temperature block count")
        << kCountHandshake << hex("0f091781") << read_ack << count_reply(0x09, s.written_temp);
    QTest::newRow("unknown key refused")
        << kCountHandshake << count_query(0x77) << read_ack << ack(OpReadParameters, 0, 1);
    // The handshake is accepted and the refusal comes with the second acknowledge, because the CRC
    // belongs to the command frame and cannot be judged earlier.
    QTest::newRow("read with bad command crc refused")
        << kCountHandshake << hex("0f050000") << read_ack << ack(OpReadParameters, 0, 1);
    QTest::newRow("unknown read payload refused")
        << kConfigHandshake << with_crc(hex("01020304")) << read_ack << ack(OpReadParameters, 0, 1);
    QTest::newRow("user configuration write")
        << hex("66000000001400") << with_crc(hex("8f0101118f0201038f0301028f0401018f0b0155"))
        << write_ack << write_ack;
    QTest::newRow("activate") << hex("66000000000400") << hex("01130101974f") << write_ack
                              << write_ack;
    QTest::newRow("factory group write refused")
        << hex("66000000000400") << with_crc(hex("0f010101")) << write_ack
        << ack(OpWriteParameters, 0, 1);
    // The record says its value has two bytes, but the payload ends after one. The CRC is right,
    // so the refusal has to come from the check of the record itself.
    QTest::newRow("record running past the payload refused")
        << hex("66000000000400") << with_crc(hex("8f010201")) << write_ack
        << ack(OpWriteParameters, 0, 1);
    QTest::newRow("write with bad command crc refused")
        << hex("66000000000400") << hex("011301010000") << write_ack
        << ack(OpWriteParameters, 0, 1);
    // A length of 0xffff is refused in the first acknowledge, and no command is sent after it.
    QTest::newRow("oversized payload announcement refused")
        << hex("6500000000ffff") << none << ack(OpReadParameters, 0, 1) << none;

    QTest::newRow("accelerometer block 1")
        << hex("6a000a00000101") << none << block_reply(kAccelerometer, 1, s.seed, true) << none;
    QTest::newRow("magnetometer block 2")
        << read_block_frame(kMagnetometer.start_address + 32, kMagnetometer.data_type) << none
        << block_reply(kMagnetometer, 2, s.seed, true) << none;
    // The sector 04 52 e1 00 is 0xE15204, the light region's start 0xE15200 plus (3 - 1) * 2.
    QTest::newRow("light block 3")
        << hex("6a0452e1000108") << none << block_reply(kLight, 3, s.seed, true) << none;
    QTest::newRow("temperature block 1")
        << read_block_frame(kTemperature.start_address, kTemperature.data_type) << none
        << block_reply(kTemperature, 1, s.seed, true) << none;
    // The default state has two accelerometer blocks written; start + 2 * 32 is where a third
    // would begin.
    QTest::newRow("block past the written ones refused")
        << read_block_frame(kAccelerometer.start_address + 2 * 32, kAccelerometer.data_type) << none
        << ack(OpReadBlock, 0, 1) << none;
    QTest::newRow("block before the region refused")
        << read_block_frame(kLight.start_address - 2, kLight.data_type) << none
        << ack(OpReadBlock, 0, 1) << none;
    // Accelerometer blocks begin at multiples of 32 sectors from the region's start, so an offset
    // of 5 names no block even though it lies inside written memory.
    QTest::newRow("sector inside a block refused")
        << read_block_frame(kAccelerometer.start_address + 5, kAccelerometer.data_type) << none
        << ack(OpReadBlock, 0, 1) << none;
    QTest::newRow("unknown data type refused")
        << read_block_frame(kAccelerometer.start_address, 0x0401) << none << ack(OpReadBlock, 0, 1)
        << none;
    QTest::newRow("data type with wrong low byte refused")
        << read_block_frame(kAccelerometer.start_address, 0x0102) << none << ack(OpReadBlock, 0, 1)
        << none;

    // The mask is the fourth byte of an erase frame. An accepted erase answers twice, once for
    // taking the command and once for completing it; a refused one answers once, which the quiet
    // check in exchanges() confirms.
    QTest::newRow("erase accelerometer")
        << hex("6c010001000000") << none << ack(OpErase, 0, 0) + ack(OpErase, 0, 0) << none;
    QTest::newRow("erase all") << hex("6c0100ff000000") << none
                               << ack(OpErase, 0, 0) + ack(OpErase, 0, 0) << none;
    QTest::newRow("erase with empty mask refused")
        << hex("6c010000000000") << none << ack(OpErase, 0, 1) << none;
    QTest::newRow("erase with wrong argument refused")
        << hex("6c020001000000") << none << ack(OpErase, 0, 1) << none;
}

void tst_Simulator::exchanges() {
    QFETCH(QByteArray, handshake);
    QFETCH(QByteArray, command);
    QFETCH(QByteArray, first_reply);
    QFETCH(QByteArray, second_reply);

    Bench bench;
    QVERIFY(bench.open());
    serial_write(handshake, bench.port);
    QCOMPARE(serial_read(first_reply.size(), bench.port), first_reply);
    if (!command.isEmpty()) {
        serial_write(command, bench.port);
        QCOMPARE(serial_read(second_reply.size(), bench.port), second_reply);
    }
    // Reading exactly the expected number of bytes cannot show a reply that is too long, so the
    // line must also stay silent afterwards.
    QVERIFY(quiet(bench.port));
    QVERIFY(!bench.sim.interleaving_detected());
}

void tst_Simulator::configuration_read_streams_every_record() {
    Bench bench;
    QVERIFY(bench.open());
    // The clock runs during the exchange, so its value in the stream cannot be known beforehand.
    // It is bracketed by readings from before and after, then put into the expected state so that
    // the rest can be compared exactly.
    const quint32 before = bench.sim.state().clock;
    const QByteArray stream = bench.config_stream();
    const quint32 after = bench.sim.state().clock;

    // Find the clock record and check it against the running clock, then compare the rest.
    const int at = stream.indexOf(hex("01050104"));
    QVERIFY(at >= 0);
    // The four bytes found are the record's group, id, flag and length; the value starts right
    // after them.
    const quint32 clock = read_u32_le(stream, at + 4);
    QVERIFY(clock >= before && clock <= after);
    SimState expected = bench.sim.state();
    expected.clock = clock;
    QCOMPARE(stream, LoggerSimulator::record_stream(expected));

    // The two string pieces join before hex() sees them, so the break in the middle of a byte does
    // no harm: they read 01 04 01 04 2a 01 00 00, and 0x012a is 298.
    QVERIFY(stream.contains(hex("0104010"
                                "42a010000"))); // logger id 298
    QVERIFY(stream.contains(hex("01030104"
                                "03020106"))); // PCB V2.3
    QVERIFY(stream.contains(hex("01080106"
                                "15060f010203"))); // firmware 1.2.3
    QVERIFY(stream.contains(hex("0f050104"
                                "02000000"))); // accelerometer blocks
    QVERIFY(stream.contains(hex("0f0a0104"
                                "ffffffff"))); // factory start time
    QVERIFY(stream.contains(hex("8f0b0101"
                                "aa"))); // user resolution
}

// A written record is group, id, length and value; the stream reports it with a flag byte 01 in
// front of the length. So 8f 01 01 11 is written and 8f 01 01 01 11 is read back.
void tst_Simulator::writes_show_in_next_read_data() {
    QTest::addColumn<QByteArray>("payload");
    QTest::addColumn<QByteArray>("record");

    QTest::newRow("user device mode") << hex("8f010111") << hex("8f01010111");
    QTest::newRow("user accelerometer rate") << hex("8f020103") << hex("8f02010103");
    QTest::newRow("user accelerometer range") << hex("8f030102") << hex("8f03010102");
    QTest::newRow("user magnetometer rate") << hex("8f040101") << hex("8f04010101");
    QTest::newRow("user magnetometer resolution") << hex("8f0b0155") << hex("8f0b010155");
    QTest::newRow("user value unset") << hex("8f0201ff") << hex("8f020101ff");
    QTest::newRow("activate") << hex("01130101") << hex("0113010101");
    QTest::newRow("deactivate") << hex("01130100") << hex("0113010100");
    // The expected bytes are one run, so these four records must stand next to each other and in
    // this order in the stream. The fifth parameter, the magnetometer resolution, is checked by
    // its own row.
    QTest::newRow("all five user parameters") << hex("8f0101118f0201038f0301028f0401018f0b0155")
                                              << hex("8f01010111"
                                                     "8f02010103"
                                                     "8f03010102"
                                                     "8f04010101");
}

void tst_Simulator::writes_show_in_next_read() {
    QFETCH(QByteArray, payload);
    QFETCH(QByteArray, record);

    SimState start;
    // The test first requires the record to be absent, so the logger must start in the opposite
    // state: 0 for the activate row, and 1 for the others, which deactivate needs.
    start.logger_state = 1 - (payload == hex("01130101") ? 1 : 0);
    Bench bench(start);
    QVERIFY(bench.open());
    QVERIFY(!bench.config_stream().contains(record));

    // The announced length is that of the bare payload. For 8f 01 01 11 the handshake says 4,
    // while the command frame is 6 bytes long with its CRC.
    const QByteArray handshake = handshake_frame(OpWriteParameters, 0, payload.size());
    const auto replies = bench.parameters(handshake, command_frame(payload), kAckLength);
    QVERIFY(ack_succeeded(replies.first));
    QVERIFY(ack_succeeded(replies.second));
    QVERIFY(bench.config_stream().contains(record));
}

void tst_Simulator::clock_runs_from_the_time_set() {
    Bench bench;
    QVERIFY(bench.open());
    // Logger time 300: five minutes after 2000-01-01 00:00:00 UTC.
    const auto replies = bench.parameters(hex("66000000000700"), hex("0105042c0100002a3d"), 8);
    QVERIFY(ack_succeeded(replies.second));
    const quint32 set_at = bench.sim.state().clock;
    // The clock may have ticked on since the command was taken; the 15 seconds leave room for a
    // slow machine. A clock that ignored the set time would lie far outside the range.
    QVERIFY(set_at >= 300 && set_at < 300 + 15);

    QTRY_VERIFY_WITH_TIMEOUT(bench.sim.state().clock > set_at, 15000);
    // A single key can be asked for like a count: the handshake announces two payload bytes, and
    // the answer is an 8-byte acknowledge, an 8-byte record and the CRC. The value starts 4 bytes
    // into the record.
    const auto read = bench.parameters(kCountHandshake, command_frame(hex("0105")), 8 + 10);
    const quint32 reported = read_u32_le(read.second, kAckLength + 4);
    QVERIFY(reported > set_at);
    QVERIFY(reported <= bench.sim.state().clock);
}

void tst_Simulator::clock_set_on_the_second_starts_with_the_pc() {
    Bench bench;
    QVERIFY(bench.open());
    // The second run sets a clock that has already been set, so the result must not depend on the
    // logger's earlier time. The transcript is cleared each time because it is compared as a
    // whole.
    for (int run = 0; run < 2; ++run) {
        bench.sim.clear_transcript();
        const qint64 second = next_whole_second(current_unix_ms());
        QVERIFY(set_logger_time_at(bench.port, second).succeeded());

        // The bytes are those of any set time, carrying the second aimed at.
        const QByteArray payload = set_time_payload(logger_time_from_unix(second));
        // Exactly two frames are allowed, so the wait for the whole second must not put any
        // traffic of its own on the line. The handshake announces 7 payload bytes: group, id,
        // length and the four-byte time.
        QCOMPARE(bench.sim.transcript(),
                 (QList<QByteArray>{hex("66000000000700"), command_frame(payload)}));
        const std::optional<SimClockSet> set = bench.sim.last_clock_set();
        QVERIFY(set);
        QCOMPARE(set->logger_time, logger_time_from_unix(second));
        // The command arrived after that second began, and well before the next one: the logger
        // runs behind the PC by the time the frames took, not by a random fraction of a second.
        const qint64 late_us = set->arrival_utc_us - second * 1000000;
        QVERIFY2(late_us >= 0 && late_us < 250000, qPrintable(QString::number(late_us)));
    }
}

// The default counts are 2, 2, 3 and 3, so a zero can only come from the erase. Mask 0x18 joins
// the light bit 0x08 and the temperature bit 0x10.
void tst_Simulator::erase_clears_masked_sensors_data() {
    QTest::addColumn<quint8>("mask");
    QTest::addColumn<QList<quint32>>("expected"); // acc, mag, light, temp

    QTest::newRow("accelerometer") << quint8(0x01) << QList<quint32>{0, 2, 3, 3};
    QTest::newRow("magnetometer") << quint8(0x02) << QList<quint32>{2, 0, 3, 3};
    QTest::newRow("light") << quint8(0x08) << QList<quint32>{2, 2, 0, 3};
    QTest::newRow("temperature") << quint8(0x10) << QList<quint32>{2, 2, 3, 0};
    QTest::newRow("light and temperature") << quint8(0x18) << QList<quint32>{2, 2, 0, 0};
    // Bit 0x04 belongs to none of the four sensors. Such a mask is still accepted and erases
    // nothing, unlike the mask 0x00, which is refused.
    QTest::newRow("unused bit only") << quint8(0x04) << QList<quint32>{2, 2, 3, 3};
    QTest::newRow("all") << quint8(0xFF) << QList<quint32>{0, 0, 0, 0};
}

void tst_Simulator::erase_clears_masked_sensors() {
    QFETCH(quint8, mask);
    QFETCH(QList<quint32>, expected);

    Bench bench;
    QVERIFY(bench.open());
    serial_write(erase_frame(mask), bench.port);
    const QByteArray replies = serial_read(2 * kAckLength, bench.port);
    QCOMPARE(replies, ack(OpErase, 0, 0) + ack(OpErase, 0, 0));

    // The expected list is walked in step with kSensors, so its columns must keep that array's
    // order.
    int i = 0;
    for (const SensorMemory *sensor : kSensors) {
        const auto read = bench.parameters(kCountHandshake, count_query(sensor->count_id), 18);
        QCOMPARE(read_u32_le(read.second, kAckLength + 4), expected.at(i++));
    }
}

void tst_Simulator::block_data_is_reproducible_data() {
    QTest::addColumn<quint8>("bit");
    QTest::addColumn<int>("length");
    QTest::newRow("accelerometer") << quint8(0x01) << 16384;
    QTest::newRow("magnetometer") << quint8(0x02) << 16384;
    QTest::newRow("light") << quint8(0x08) << 1024;
    QTest::newRow("temperature") << quint8(0x10) << 1024;
    QTest::newRow("one byte") << quint8(0x01) << 1;
}

void tst_Simulator::block_data_is_reproducible() {
    QFETCH(quint8, bit);
    QFETCH(int, length);

    // Collects the data of all 64 blocks; if two were alike, the set would end up smaller than 64,
    // and a block stored under the wrong number could pass for the right one.
    QSet<QByteArray> seen;
    for (quint32 block = 1; block <= 64; ++block) {
        const QByteArray data = LoggerSimulator::block_data(bit, block, 7, length);
        QCOMPARE(data.size(), length);
        QCOMPARE(LoggerSimulator::block_data(bit, block, 7, length), data);
        const quint16 crc = crc16(data);
        // If both CRC bytes were equal, swapping them would change nothing, and tests of the byte
        // order would pass without having tested it.
        QVERIFY2((crc & 0xFF) != (crc >> 8), "a swapped CRC would go unnoticed");
        seen.insert(data);
    }
    // A single byte has just 256 values, so 64 blocks of one byte can well repeat. Differences
    // between blocks, seeds and sensors are therefore required for the longer lengths alone.
    if (length > 4) {
        QCOMPARE(seen.size(), 64);
        QVERIFY(LoggerSimulator::block_data(bit, 1, 7, length) !=
                LoggerSimulator::block_data(bit, 1, 8, length));
        QVERIFY(LoggerSimulator::block_data(bit, 1, 7, length) !=
                LoggerSimulator::block_data(bit == 1 ? 2 : 1, 1, 7, length));
    }
}

namespace {

// What the logger answers to a read of this light block, as the tool receives it.
QByteArray read_light_block(Bench &bench, quint32 block) {
    const quint32 sector = kLight.start_address + (block - 1) * sectors_per_block(kLight);
    serial_write(read_block_frame(sector, kLight.data_type), bench.port);
    // The seed 0 is used for the length of the reply alone, which is the same for any seed.
    // Callers compare the contents with a block_reply built from the right seed.
    return serial_read(block_reply(kLight, block, 0, true).size(), bench.port);
}

} // namespace

void tst_Simulator::recording_again_changes_block_contents_data() {
    QTest::addColumn<bool>("erased_by_tool");
    QTest::addColumn<quint8>("refilled"); // the sensors recorded again
    QTest::addColumn<quint32>("blocks");
    QTest::newRow("light refilled to the same count") << false << quint8(0x08) << 3u;
    QTest::newRow("light refilled with more blocks") << false << quint8(0x08) << 5u;
    QTest::newRow("light erased by the tool, then recording") << true << quint8(0x08) << 2u;
    QTest::newRow("another sensor refilled") << false << quint8(0x01) << 3u;
}

void tst_Simulator::recording_again_changes_block_contents() {
    QFETCH(bool, erased_by_tool);
    QFETCH(quint8, refilled);
    QFETCH(quint32, blocks);

    Bench bench;
    QVERIFY(bench.open());
    const SimState before = bench.sim.state();
    const QByteArray old_block = read_light_block(bench, 1);
    QCOMPARE(old_block, block_reply(kLight, 1, before.seed, true));

    if (erased_by_tool) {
        serial_write(erase_frame(refilled), bench.port);
        QCOMPARE(serial_read(2 * kAckLength, bench.port), ack(OpErase, 0, 0) + ack(OpErase, 0, 0));
        // The count is set directly here and not through record_again, so the changed block
        // contents that the test requires must come from the erase itself.
        bench.sim.update_state([&](SimState &s) { *s.written_blocks(refilled) = blocks; });
    } else {
        bench.sim.update_state([&](SimState &s) { s.record_again(refilled, blocks); });
    }
    const SimState after = bench.sim.state();
    QCOMPARE(after.written_blocks_of(refilled), blocks);

    // Block 1 is read again at the same sector and with the same length as before, so the contents
    // are the one thing that can tell the two recordings apart.
    const QByteArray new_block = read_light_block(bench, 1);
    QCOMPARE(new_block, block_reply(kLight, 1, after.block_seed(kLight.sensor_bit), true));
    if (refilled & kLight.sensor_bit) {
        QVERIFY2(new_block != old_block, "a new recording repeats the old one's block");
        QCOMPARE(read_light_block(bench, blocks),
                 block_reply(kLight, blocks, after.block_seed(kLight.sensor_bit), true));
    } else {
        // Recording with another sensor must leave the light blocks as they were, because each
        // sensor's contents follow its own block seed.
        QCOMPARE(new_block, old_block);
    }
}

void tst_Simulator::old_firmware_sends_no_completion_ack() {
    SimState s;
    s.firmware.major = 1;
    s.firmware.minor = 0;
    s.firmware.patch = 1;
    QVERIFY(s.old_firmware());
    Bench bench(s);
    QVERIFY(bench.open());
    // The expected reply ends with the data's CRC, 1044 bytes for a light block. The quiet check
    // below then shows that the 8 bytes of a completion do not follow.
    const QByteArray expected = block_reply(kLight, 1, s.seed, false);
    serial_write(read_block_frame(kLight.start_address, kLight.data_type), bench.port);
    QCOMPARE(serial_read(expected.size(), bench.port), expected);
    QVERIFY(quiet(bench.port));

    // The border is checked on the state alone, with no exchange: 1.0.1 counts as old, 1.0.2 does
    // not.
    s.firmware.patch = 2;
    QVERIFY(!s.old_firmware());
}

void tst_Simulator::silence_data() {
    QTest::addColumn<int>("silent_from");
    QTest::addColumn<int>("answered");
    QTest::newRow("from connect") << 1 << 0;
    // Exchanges are numbered from 1, so silence from the third one leaves the first two answered,
    // which are i = 0 and 1 in the loop.
    QTest::newRow("from the third exchange on") << 3 << 2;
}

void tst_Simulator::silence() {
    QFETCH(int, silent_from);
    QFETCH(int, answered);

    Bench bench;
    QVERIFY(bench.open());
    SimFaults f;
    f.silent_from_exchange = silent_from;
    bench.sim.set_faults(f);
    for (int i = 0; i < 4; ++i) {
        serial_write(erase_frame(0x02), bench.port);
        const QByteArray reply = serial_read(2 * kAckLength, bench.port);
        QCOMPARE(reply.size(), i < answered ? 2 * kAckLength : 0);
    }
    // Exchanges that got no answer are counted as well.
    QCOMPARE(bench.sim.exchange_count(), 4);
    // A silent logger does not act either.
    QCOMPARE(bench.sim.state().written_mag, answered > 0 ? 0u : 2u);
}

void tst_Simulator::replies_cut_short() {
    Bench bench;
    QVERIFY(bench.open());
    SimFaults f;
    // The limit runs over the whole exchange, not over one reply: 8 of the 12 bytes go to the
    // first acknowledge, which leaves 4 for the second. Asking for 100 shows that nothing comes
    // after those 4.
    f.cut_after_bytes = 12;
    f.cut_opcode = OpReadParameters;
    bench.sim.set_faults(f);

    const auto replies = bench.parameters(kConfigHandshake, kConfigCommand, 100);
    QCOMPARE(replies.first.size(), kAckLength);
    QCOMPARE(replies.second.size(), 4);
    // Other exchanges stay whole.
    serial_write(erase_frame(0x01), bench.port);
    QCOMPARE(serial_read(2 * kAckLength, bench.port).size(), 2 * kAckLength);
}

void tst_Simulator::failure_status_in_chosen_ack_data() {
    QTest::addColumn<QByteArray>("handshake");
    QTest::addColumn<QByteArray>("command");
    QTest::addColumn<int>("ack_index");
    QTest::addColumn<int>("first_status");
    QTest::addColumn<int>("second_status");
    QTest::addColumn<quint32>("written_acc_after");
    QTest::addColumn<quint8>("state_after");

    const QByteArray activate = hex("01130101974f");
    // Index 0 is an exchange's first acknowledge, 1 its second, and -1 stands for both. The 9 is
    // simply a status other than 0 that is easy to recognise.
    QTest::newRow("erase acknowledge")
        << erase_frame(0x01) << QByteArray() << 0 << 9 << 0 << 2u << quint8(0);
    QTest::newRow("erase completion")
        << erase_frame(0x01) << QByteArray() << 1 << 0 << 9 << 2u << quint8(0);
    QTest::newRow("write handshake")
        << hex("66000000000400") << activate << 0 << 9 << 0 << 2u << quint8(0);
    QTest::newRow("write command")
        << hex("66000000000400") << activate << 1 << 0 << 9 << 2u << quint8(0);
    QTest::newRow("every acknowledge")
        << hex("66000000000400") << activate << -1 << 9 << 9 << 2u << quint8(0);
}

void tst_Simulator::failure_status_in_chosen_ack() {
    QFETCH(QByteArray, handshake);
    QFETCH(QByteArray, command);
    QFETCH(int, ack_index);
    QFETCH(int, first_status);
    QFETCH(int, second_status);
    QFETCH(quint32, written_acc_after);
    QFETCH(quint8, state_after);

    Bench bench;
    QVERIFY(bench.open());
    SimFaults f;
    // The fault is tied to the opcode in the handshake's first byte, so it hits the exchange of
    // this row.
    f.ack_statuses.push_back(SimAckStatus{quint8(handshake.at(0)), ack_index, 9});
    bench.sim.set_faults(f);

    QByteArray first;
    QByteArray second;
    serial_write(handshake, bench.port);
    first = serial_read(kAckLength, bench.port);
    if (!command.isEmpty()) {
        serial_write(command, bench.port);
    }
    // An erase sends its second acknowledge unasked; a write sends it in answer to the command.
    // Both are read here, even after a refused handshake.
    second = serial_read(kAckLength, bench.port);
    QCOMPARE(int(quint8(first.at(kAckStatusOffset))), first_status);
    QCOMPARE(int(quint8(second.at(kAckStatusOffset))), second_status);
    // A refused command leaves the logger as it was.
    QCOMPARE(bench.sim.state().written_acc, written_acc_after);
    // The activate command would have turned the state from 0 to 1, so a 0 shows that it was not
    // carried out, even in the row where the second acknowledge reports success.
    QCOMPARE(bench.sim.state().logger_state, state_after);
}

void tst_Simulator::completion_ack_differs_for_first_attempts() {
    Bench bench;
    QVERIFY(bench.open());
    SimFaults f;
    f.ack_differs_block = 2;
    f.ack_differs_times = 2;
    f.block_fault_sensor = 0x01;
    bench.sim.set_faults(f);

    // Returns the first and the last 8 bytes of a block reply, which are the acknowledge and the
    // completion. The seed 0 again serves for the length alone.
    const auto attempt = [&bench](const SensorMemory &sensor, quint32 block) {
        const quint32 sector = sensor.start_address + (block - 1) * sectors_per_block(sensor);
        serial_write(read_block_frame(sector, sensor.data_type), bench.port);
        const QByteArray reply =
            serial_read(block_reply(sensor, block, 0, true).size(), bench.port);
        return qMakePair(reply.left(kAckLength), reply.right(kAckLength));
    };
    // Another block and another sensor are not affected.
    auto acks = attempt(kAccelerometer, 1);
    QCOMPARE(acks.second, acks.first);
    acks = attempt(kMagnetometer, 2);
    QCOMPARE(acks.second, acks.first);
    // The two reads above must not use up the fault's count of 2. Both of these attempts still get
    // a differing completion, and the third gets a matching one, as a tool that retries would see
    // it.
    for (int i = 0; i < 2; ++i) {
        acks = attempt(kAccelerometer, 2);
        QVERIFY(acks.second != acks.first);
    }
    acks = attempt(kAccelerometer, 2);
    QCOMPARE(acks.second, acks.first);
}

void tst_Simulator::block_crc_faults_data() {
    QTest::addColumn<bool>("swap");
    QTest::newRow("wrong CRC") << false;
    QTest::newRow("CRC bytes swapped") << true;
}

void tst_Simulator::block_crc_faults() {
    QFETCH(bool, swap);

    Bench bench;
    QVERIFY(bench.open());
    SimFaults f;
    (swap ? f.swapped_crc_block : f.bad_crc_block) = 2;
    bench.sim.set_faults(f);
    const quint32 seed = bench.sim.state().seed;

    for (quint32 block = 1; block <= 3; ++block) {
        // The 2 is the number of sectors in a light block. One of the fault fields names block 2,
        // so blocks 1 and 3 around it must arrive whole.
        const quint32 sector = kLight.start_address + (block - 1) * 2;
        serial_write(read_block_frame(sector, kLight.data_type), bench.port);
        const QByteArray good = block_reply(kLight, block, seed, true);
        const QByteArray reply = serial_read(good.size(), bench.port);
        QCOMPARE(reply.size(), good.size());
        // Counted from the end: the completion takes 8 bytes and the CRC the 2 before it. In a
        // light reply of 1052 bytes the CRC therefore starts at 1042.
        const int crc_at = good.size() - kAckLength - 2;
        QCOMPARE(reply.left(crc_at), good.left(crc_at));
        const QByteArray crc = reply.mid(crc_at, 2);
        const QByteArray right = good.mid(crc_at, 2);
        if (block != 2) {
            QCOMPARE(crc, right);
        } else if (swap) {
            QCOMPARE(crc, QByteArray() + right.at(1) + right.at(0));
        } else {
            QVERIFY(crc.at(0) != right.at(0) || crc.at(1) != right.at(1));
        }
        // A bad CRC must not disturb the completion, so the tool can find the fault in the CRC
        // alone.
        QCOMPARE(reply.right(kAckLength), good.right(kAckLength));
    }
}

void tst_Simulator::stray_bytes_wait_before_an_exchange() {
    Bench bench;
    QVERIFY(bench.open());
    SimFaults f;
    f.stray_bytes = hex("deadbeef");
    f.stray_before_exchange = 2;
    bench.sim.set_faults(f);

    serial_write(erase_frame(0x10), bench.port);
    QCOMPARE(serial_read(2 * kAckLength, bench.port), ack(OpErase, 0, 0) + ack(OpErase, 0, 0));
    // Nothing has been written for the second exchange yet: the stray bytes come on their own,
    // right after the first exchange's reply.
    QCOMPARE(serial_read(4, bench.port), hex("deadbeef"));
    // Once only.
    serial_write(erase_frame(0x08), bench.port);
    QCOMPARE(serial_read(2 * kAckLength, bench.port).size(), 2 * kAckLength);
    QVERIFY(quiet(bench.port));

    // Set for an exchange that is already due: sent at once, and flush() disposes of them.
    f.stray_before_exchange = 1;
    bench.sim.set_faults(f);
    // The tool reads only inside exchanges, so the bytes are pulled in by asking for them.
    QTRY_VERIFY_WITH_TIMEOUT(
        [&bench] {
            bench.port.waitForReadyRead(10);
            return bench.port.bytesAvailable() >= 4;
        }(),
        15000);
    flush(bench.port);
    const auto replies = bench.parameters(kCountHandshake, count_query(0x05), 18);
    // Stray bytes that were still waiting would come first and shift this acknowledge, so the
    // comparison fails if they were not disposed of.
    QCOMPARE(replies.first, ack(OpReadParameters, 0, 0));
}

void tst_Simulator::delayed_reply_arrives_after_the_read_timeout() {
    Bench bench;
    QVERIFY(bench.open());
    SimFaults f;
    // Twice the read timeout makes sure that one default read ends empty. The long read after it
    // shows that the completion is late and not lost.
    f.completion_delay_ms = 2 * read_timeout_ms();
    bench.sim.set_faults(f);

    serial_write(erase_frame(0x01), bench.port);
    QCOMPARE(serial_read(kAckLength, bench.port), ack(OpErase, 0, 0));
    QCOMPARE(serial_read(kAckLength, bench.port), QByteArray());
    QCOMPARE(serial_read(kAckLength, bench.port, 15000), ack(OpErase, 0, 0));
}

void tst_Simulator::throttled_link_delivers_everything() {
    Bench bench;
    QVERIFY(bench.open());
    SimFaults f;
    // A light reply has 1052 bytes and needs about half a second at this rate, so a read of 100 ms
    // gets roughly 200 of them and the second read fetches the rest.
    f.bytes_per_second = 2000;
    bench.sim.set_faults(f);

    const QByteArray expected = block_reply(kLight, 1, bench.sim.state().seed, true);
    serial_write(read_block_frame(kLight.start_address, kLight.data_type), bench.port);
    // At 2000 bytes a second the whole reply cannot be there after a tenth of a second.
    QByteArray received = serial_read(expected.size(), bench.port, 100);
    QVERIFY(received.size() < expected.size());
    received += serial_read(expected.size() - received.size(), bench.port, 15000);
    QCOMPARE(received, expected);
}

void tst_Simulator::unplug_mid_transfer_fails_the_port() {
    Bench bench;
    QVERIFY(bench.open());
    SimFaults f;
    f.unplug_block = 2;
    // The 100 bytes count from the start of the reply: 8 of acknowledge, 10 of header and 82 of
    // data.
    f.unplug_after_bytes = 100;
    f.block_fault_sensor = 0x01;
    bench.sim.set_faults(f);
    const quint32 seed = bench.sim.state().seed;

    const QByteArray first = block_reply(kAccelerometer, 1, seed, true);
    serial_write(read_block_frame(kAccelerometer.start_address, kAccelerometer.data_type),
                 bench.port);
    QCOMPARE(serial_read(first.size(), bench.port), first);
    QVERIFY(!bench.sim.unplugged());

    serial_write(read_block_frame(kAccelerometer.start_address + 32, kAccelerometer.data_type),
                 bench.port);
    const QByteArray part = serial_read(16384, bench.port, 3000);
    QCOMPARE(part, block_reply(kAccelerometer, 2, seed, true).left(100));
    QTRY_VERIFY_WITH_TIMEOUT(bench.sim.unplugged(), 15000);
    // The port may notice the lost device only when it is used, so reads are repeated until one
    // comes back empty with the port marked as failed.
    QTRY_VERIFY_WITH_TIMEOUT(serial_read(1, bench.port, 100).isEmpty() && port_failed(bench.port),
                             15000);
    // The write may be refused at once or be taken first and fail afterwards; either outcome
    // counts as a failed port.
    QVERIFY(!serial_write(erase_frame(1), bench.port) || port_failed(bench.port));
}

void tst_Simulator::malformed_streams_data() {
    QTest::addColumn<QString>("fault");
    QTest::addColumn<QByteArray>("must_contain");
    QTest::addColumn<QByteArray>("must_end_with");

    // The bogus records carry the value e7 03 00 00, which is 999, where the good logger id is
    // 298. A parser that took them up would show a wrong number instead of passing unnoticed.
    QTest::newRow("unknown keys") << "unknown" << hex("017e0102abcd")
                                  << hex("420401"
                                         "04e7030000");
    QTest::newRow("flag bytes other than 0x01")
        << "flags" << hex("01040004e7030000") << hex("0f05ff0463000000");
    // The first record is complete but has two value bytes where the firmware record normally has
    // six. The last one announces four bytes and the stream ends after two.
    QTest::newRow("truncated values") << "truncated" << hex("010801021506") << hex("010401049901");
    // The aa is the value of the last good record, the user resolution; ee and ed are the two
    // stray bytes behind it.
    QTest::newRow("two stray trailing bytes")
        << "trailing" << hex("010401042a010000") << hex("aaeeed");
    // The whole stream is the head of a logger id record that announces four bytes and holds none.
    QTest::newRow("stream replaced") << "override" << hex("0104") << hex("01040104");
}

void tst_Simulator::malformed_streams() {
    QFETCH(QString, fault);
    QFETCH(QByteArray, must_contain);
    QFETCH(QByteArray, must_end_with);

    Bench bench;
    QVERIFY(bench.open());
    SimFaults f;
    f.stream_unknown_keys = fault == "unknown";
    f.stream_bad_flags = fault == "flags";
    f.stream_truncated = fault == "truncated";
    f.stream_trailing_bytes = fault == "trailing" ? 2 : 0;
    if (fault == "override") {
        f.stream_override = hex("01040104");
    }
    bench.sim.set_faults(f);
    // The stream is malformed inside, but its length and CRC are right, so config_stream() returns
    // it like any other.
    const QByteArray stream = bench.config_stream();
    QVERIFY(stream.contains(must_contain));
    QVERIFY2(stream.endsWith(must_end_with), stream.right(12).toHex().constData());
    // The good records are still there, in front of the bogus ones.
    if (fault != "override") {
        QVERIFY(stream.indexOf(hex("010401042a010000")) <
                stream.indexOf(must_end_with.right(qMin(5, must_end_with.size()))));
    }
}

void tst_Simulator::logger_without_counts() {
    Bench bench;
    QVERIFY(bench.open());
    const QByteArray with_counts = bench.config_stream();
    SimFaults f;
    f.no_written_counts = true;
    bench.sim.set_faults(f);
    const QByteArray without = bench.config_stream();
    // Every record but the four counts is still there.
    for (const SensorMemory *sensor : kSensors) {
        // A record head of group, id, flag and length, with the id filled in for each sensor; the
        // value is left out, so any count matches.
        QByteArray record = hex("0f000104");
        record[1] = static_cast<char>(sensor->count_id);
        QVERIFY(with_counts.contains(record));
        QVERIFY(!without.contains(record));
    }
    // Each count record takes 8 bytes, 4 of head and 4 of value, so the stream must be exactly 32
    // bytes shorter.
    QCOMPARE(without.size(), with_counts.size() - 4 * 8);
    QVERIFY(without.contains(hex("010401042a010000")));
    // A query of one count is refused, with nothing after the acknowledge.
    const auto replies = bench.parameters(kCountHandshake, count_query(0x05), 18);
    QCOMPARE(replies.second, ack(OpReadParameters, 0, 1));
}

void tst_Simulator::still_recording_logger_counts_up() {
    Bench bench;
    QVERIFY(bench.open());
    SimFaults f;
    f.still_recording = true;
    bench.sim.set_faults(f);
    const quint32 before = bench.sim.state().written_light;
    for (quint32 more = 0; more < 2; ++more) {
        // The count goes up after the answer has been made: with 3 light blocks the two queries
        // return 3 and 4, and the state then holds 5.
        const auto replies = bench.parameters(kCountHandshake, count_query(0x08), 18);
        QCOMPARE(read_u32_le(replies.second, kAckLength + 4), before + more);
    }
    QCOMPARE(bench.sim.state().written_light, before + 2);
    QCOMPARE(bench.sim.state().written_temp, SimState().written_temp);
}

void tst_Simulator::dark_blocks_are_all_zero() {
    SimState state;
    // The default of three light blocks would not reach block 6, which is to be dark and therefore
    // has to be written.
    state.written_light = 6;
    state.dark_blocks[kLight.sensor_bit] = {1, 6};
    Bench bench(state);
    QVERIFY(bench.open());
    const auto read = [&bench](const SensorMemory &sensor, quint32 block) {
        serial_write(
            read_block_frame(sensor.start_address + (block - 1) * sectors_per_block(sensor),
                             sensor.data_type),
            bench.port);
        return serial_read(block_reply(sensor, block, 0, true).size(), bench.port);
    };
    // The acknowledge and the 10-byte header are the same as for a block with data. What changes
    // is the data and its CRC, which is computed over the zeros, so the block is valid and must
    // not look like a transfer error.
    const int header = kAckLength + 10;
    const QByteArray zeros(static_cast<int>(kLight.block_length), '\0');
    for (const quint32 block : {1u, 6u}) {
        const QByteArray light = block_reply(kLight, block, state.seed, true);
        QCOMPARE(read(kLight, block),
                 light.left(header) + with_crc(zeros) + light.right(kAckLength));
        QCOMPARE(state.block_bytes(kLight.sensor_bit, block, zeros.size()), zeros);
    }
    QCOMPARE(read(kLight, 2), block_reply(kLight, 2, state.seed, true));
    // Another sensor's block of the same number keeps its data.
    QCOMPARE(read(kAccelerometer, 1), block_reply(kAccelerometer, 1, state.seed, true));

    // The next recording is light again.
    bench.sim.update_state([](SimState &s) { s.record_again(kLight.sensor_bit, 6); });
    // Taken after the new recording, because the expected contents depend on the block seed that
    // the recording changed.
    const SimState again = bench.sim.state();
    QCOMPARE(read(kLight, 1), block_reply(kLight, 1, again.block_seed(kLight.sensor_bit), true));
}

void tst_Simulator::other_logger_answers_from_its_count_query() {
    Bench bench;
    QVERIFY(bench.open());
    SimState other;
    // Another seed gives the second logger other block contents, so the block read at the end
    // shows which logger answered.
    other.seed = 0xBEEF;
    other.written_light = 9;
    SimFaults f;
    f.other_logger_at_count_query = 2;
    f.other_logger = other;
    bench.sim.set_faults(f);

    // The configuration read is no count query: the first logger still answers after it.
    QVERIFY(!bench.config_stream().isEmpty());
    auto replies = bench.parameters(kCountHandshake, count_query(0x08), 18);
    QCOMPARE(read_u32_le(replies.second, kAckLength + 4), SimState().written_light);
    QVERIFY(!bench.sim.other_logger_took_port());
    replies = bench.parameters(kCountHandshake, count_query(0x08), 18);
    // The switch happens in time for the second query itself, which already returns the other
    // logger's 9 and not the first one's 3.
    QCOMPARE(read_u32_le(replies.second, kAckLength + 4), 9u);
    QVERIFY(bench.sim.other_logger_took_port());
    serial_write(read_block_frame(kLight.start_address, kLight.data_type), bench.port);
    const QByteArray expected = block_reply(kLight, 1, other.seed, true);
    QCOMPARE(serial_read(expected.size(), bench.port), expected);
    QCOMPARE(bench.sim.state().seed, other.seed);
}

void tst_Simulator::slow_erase_completes_late_but_erases_at_once() {
    Bench bench;
    QVERIFY(bench.open());
    SimFaults f;
    // The delay lies between the two acknowledges, twice as long as a default read waits, so the
    // completion is missed once and then found by the long read.
    f.erase_ms = 2 * read_timeout_ms();
    bench.sim.set_faults(f);

    serial_write(erase_frame(kLight.sensor_bit), bench.port);
    QCOMPARE(serial_read(kAckLength, bench.port), ack(OpErase, 0, 0));
    // The memory is gone as soon as the logger took the command, whatever stops the tool meanwhile.
    QCOMPARE(bench.sim.state().written_light, 0u);
    QCOMPARE(serial_read(kAckLength, bench.port), QByteArray());
    QCOMPARE(serial_read(kAckLength, bench.port, 15000), ack(OpErase, 0, 0));
    // Block reads are not slowed down.
    serial_write(read_block_frame(kAccelerometer.start_address, kAccelerometer.data_type),
                 bench.port);
    const QByteArray block = block_reply(kAccelerometer, 1, bench.sim.state().seed, true);
    QCOMPARE(serial_read(block.size(), bench.port), block);
}

void tst_Simulator::transcript_holds_frames_in_order() {
    Bench bench;
    QVERIFY(bench.open());
    bench.config_stream();
    bench.parameters(kCountHandshake, count_query(0x08), 18);
    serial_write(hex("6a0452e1000108"), bench.port);
    // The reply is taken off the line in full before the erase is written; starting a new frame
    // during a transfer counts as interleaving.
    serial_read(block_reply(kLight, 3, 0, true).size(), bench.port);
    serial_write(erase_frame(0xFF), bench.port);
    serial_read(16, bench.port);

    const QList<QByteArray> expected{kConfigHandshake,      kConfigCommand,
                                     kCountHandshake,       hex("0f083691"),
                                     hex("6a0452e1000108"), hex("6c0100ff000000")};
    // A parameter exchange puts two frames into the transcript, a block read or an erase one, so
    // these four exchanges make six entries.
    QCOMPARE(bench.sim.transcript(), expected);
    QCOMPARE(bench.sim.exchange_count(), 4);
    bench.sim.clear_transcript();
    QVERIFY(bench.sim.transcript().isEmpty());
}

void tst_Simulator::interleaved_exchanges_are_detected() {
    Bench bench;
    QVERIFY(bench.open());
    SimFaults f;
    // At this rate the 1052 bytes of a light reply take about a second, so most of it is still on
    // its way once the acknowledge has been read.
    f.bytes_per_second = 1000;
    bench.sim.set_faults(f);

    // A configuration read starting while a block is still on its way.
    serial_write(read_block_frame(kLight.start_address, kLight.data_type), bench.port);
    QCOMPARE(serial_read(kAckLength, bench.port), ack(OpReadBlock, 1024, 0));
    QVERIFY(!bench.sim.interleaving_detected());
    serial_write(kConfigHandshake, bench.port);
    QTRY_VERIFY_WITH_TIMEOUT(bench.sim.interleaving_detected(), 15000);

    // Let both exchanges run out before the next case.
    bench.sim.set_faults(SimFaults());
    // The handshake sent above still waits for its command. Sending it lets that exchange end, so
    // the next handshake is not taken for the missing command.
    serial_write(kConfigCommand, bench.port);
    QVERIFY(falls_quiet(bench.port, read_timeout_ms()));

    // A handshake where the command frame should be.
    bench.sim.clear_interleaving();
    // The flag was cleared just before, so the check below can be met by this second case alone.
    serial_write(kCountHandshake, bench.port);
    QCOMPARE(serial_read(kAckLength, bench.port), ack(OpReadParameters, 0, 0));
    serial_write(erase_frame(0x01), bench.port);
    QTRY_VERIFY_WITH_TIMEOUT(bench.sim.interleaving_detected(), 15000);
    // The erase is still carried out as its own exchange.
    QCOMPARE(serial_read(2 * kAckLength, bench.port), ack(OpErase, 0, 0) + ack(OpErase, 0, 0));
}

void tst_Simulator::hostile_input_never_stops_the_simulator_data() {
    QTest::addColumn<QByteArray>("garbage");
    QByteArray noise;
    // 131 is odd, so 256 steps in a row run through all byte values, beginning 07, 8a, 0d. The
    // 4096 bytes make 16 such rounds, and the opcodes turn up among them.
    for (int i = 0; i < 4096; ++i) {
        noise.append(static_cast<char>((i * 131 + 7) & 0xFF));
    }
    QTest::newRow("noise") << noise;
    QTest::newRow("bytes before a handshake") << hex("ff00ee");
    // The length 00 04 announces 1024 payload bytes, and the 1026 that follow fill the payload and
    // the place of its CRC.
    QTest::newRow("read with huge command announced")
        << hex("66000000000004") + QByteArray(1026, 'x');
    QTest::newRow("erase frame with garbage arguments") << hex("6cffffffffffff");
    QTest::newRow("block frame at the end of memory") << hex("6affffffffffff");
}

void tst_Simulator::hostile_input_never_stops_the_simulator() {
    QFETCH(QByteArray, garbage);

    Bench bench;
    QVERIFY(bench.open());
    serial_write(garbage, bench.port);
    // Whatever it made of that, a pause of more than its frame gap lets it start afresh.
    QVERIFY(falls_quiet(bench.port, bench.sim.state().frame_gap_ms + read_timeout_ms() / 4));
    // A normal erase has to be answered in full and with nothing in front of it, which shows that
    // no part of the garbage is still held as the start of a frame.
    serial_write(erase_frame(0x10), bench.port);
    QCOMPARE(serial_read(2 * kAckLength, bench.port), ack(OpErase, 0, 0) + ack(OpErase, 0, 0));
    QVERIFY(bench.sim.running());
}

void tst_Simulator::abandoned_fragment_is_dropped() {
    Bench bench;
    QVERIFY(bench.open());
    serial_write(hex("6a000a"), bench.port);
    // The three bytes are the start of a 7-byte frame. The erase must wait until the fragment
    // shows in the transcript, or its first four bytes would complete that frame instead of
    // starting a new one.
    QTRY_COMPARE_WITH_TIMEOUT(bench.sim.transcript(), QList<QByteArray>{hex("6a000a")}, 15000);
    serial_write(hex("6c010008000000"), bench.port);
    QCOMPARE(serial_read(2 * kAckLength, bench.port), ack(OpErase, 0, 0) + ack(OpErase, 0, 0));
    QCOMPARE(bench.sim.state().written_light, 0u);
}

void tst_Simulator::bytes_pass_unchanged_both_ways() {
    Bench bench;
    QVERIFY(bench.open());
    QByteArray all;
    for (int i = 0; i < 256; ++i) {
        all.append(static_cast<char>(i));
    }
    // A terminal that is not in raw mode changes or swallows some values, such as carriage return,
    // line feed and the flow control bytes, so all 256 are sent.
    bench.sim.send_raw(all);
    QCOMPARE(serial_read(all.size(), bench.port), all);

    // Every byte value but the opcodes, so the simulator sees no handshake in them.
    QByteArray sent;
    for (int i = 0; i < 256; ++i) {
        if (i != OpReadParameters && i != OpWriteParameters && i != OpReadBlock && i != OpErase) {
            sent.append(static_cast<char>(i));
        }
    }
    serial_write(sent, bench.port);
    // Bytes that form no known frame may be entered in several pieces, so the transcript is joined
    // before it is compared.
    QTRY_COMPARE_WITH_TIMEOUT(bench.sim.transcript().join(), sent, 15000);
}

void tst_Simulator::executable_prints_path_and_stops_cleanly() {
    // The program is looked for one directory above the test's own, so it has to be built before
    // this test can pass.
    const QString program =
        QFileInfo(QCoreApplication::applicationDirPath() + QStringLiteral("/../talmur-motion-sim"))
            .absoluteFilePath();
    QVERIFY2(QFileInfo::exists(program), qPrintable(program));

    QProcess help;
    help.start(program, {QStringLiteral("--help")});
    QVERIFY(help.waitForFinished(15000));
    QCOMPARE(help.exitCode(), 0);
    const QString usage = QString::fromLocal8Bit(help.readAllStandardOutput());
    for (const char *option : {"--logger-id", "--firmware", "--written-acc", "--silent-from",
                               "--unplug-block", "--bytes-per-second"}) {
        QVERIFY2(usage.contains(QLatin1String(option)), option);
    }

    QProcess sim;
    sim.start(program, {QStringLiteral("--logger-id"), QStringLiteral("4242"),
                        QStringLiteral("--written-light"), QStringLiteral("7"),
                        QStringLiteral("--recording"), QStringLiteral("2")});
    QVERIFY(sim.waitForStarted(15000));
    // The pty's path is the first line the program prints. The wait runs the event loop, which
    // lets QProcess take in the output.
    QTRY_VERIFY_WITH_TIMEOUT(sim.canReadLine(), 15000);
    const QString path = QString::fromLocal8Bit(sim.readLine()).trimmed();
    QVERIFY2(path.startsWith(QLatin1String("/dev/")), qPrintable(path));

    QSerialPort port;
    QCOMPARE(open_port(port, path), QString());
    flush(port);
    serial_write(kCountHandshake, port);
    serial_read(kAckLength, port);
    serial_write(count_query(0x08), port);
    const QByteArray reply = serial_read(18, port);
    QCOMPARE(read_u32_le(reply, kAckLength + 4), 7u);
    flush(port);
    serial_write(kConfigHandshake, port);
    serial_read(kAckLength, port);
    serial_write(kConfigCommand, port);
    const QByteArray second = serial_read(kAckLength, port);
    // 4242 is 0x1092, sent low byte first as 92 10 00 00. The stream's two CRC bytes are not read
    // here; the flush below is there for them.
    QVERIFY(serial_read(ack_data_length(second), port).contains(hex("0104010492100000")));
    flush(port);
    // Stands for the state that the option --recording 2 must give: two new recordings on the
    // default state. The block can match only if the program reached the same block seed.
    SimState second_recording;
    second_recording.record_again(kLight.sensor_bit, 7);
    second_recording.record_again(kLight.sensor_bit, 7);
    const QByteArray expected_block =
        block_reply(kLight, 7, second_recording.block_seed(kLight.sensor_bit), true);
    // Block 7 is the last one written, 6 * 2 = 12 sectors after the start.
    serial_write(
        read_block_frame(kLight.start_address + 6 * sectors_per_block(kLight), kLight.data_type),
        port);
    QCOMPARE(serial_read(expected_block.size(), port), expected_block);
    port.close();

    ::kill(static_cast<pid_t>(sim.processId()), SIGTERM);
    // SIGTERM would normally kill the process, and QProcess would report a crash. A normal exit
    // with code 0 shows that the program handled the signal and ended by itself.
    QVERIFY(sim.waitForFinished(15000));
    QCOMPARE(sim.exitStatus(), QProcess::NormalExit);
    QCOMPARE(sim.exitCode(), 0);
}

void tst_Simulator::gui_fixture_drives_the_window_against_the_simulator() {
    SimState state;
    state.logger_id = 4711;
    GuiFixture fixture(state);
    QVERIFY2(fixture.ok(), qPrintable(fixture.error()));
    // The tool must find the fixture's home directory and not the user's, or the test would touch
    // real files.
    QCOMPARE(QDir::homePath(), fixture.home_dir());
    QVERIFY(QFileInfo(fixture.documents_dir()).isDir());

    QVERIFY(fixture.connect_sim());
    QCOMPARE(fixture.text(QStringLiteral("device_vl_id")), QStringLiteral("4711"));
    const QList<QByteArray> connect_frames{kConfigHandshake, kConfigCommand};
    // Connecting sends one configuration read and nothing else; the later checks build on these
    // two frames.
    QCOMPARE(fixture.sim().transcript(), connect_frames);

    // A question answered No sends nothing; the next one is answered Yes from the queue and the
    // box is open while nothing has been sent yet.
    QVERIFY(fixture.click(QStringLiteral("erase_light_data_button")));
    QTRY_VERIFY(fixture.commands_free());
    QCOMPARE(fixture.dialogs().boxes().size(), 1);
    QCOMPARE(fixture.dialogs().boxes().first().kind, QStringLiteral("question"));
    QCOMPARE(erase_wire::without_check(fixture.sim().transcript()), connect_frames);
    // The answer has to be queued before the click. With an empty queue the question above was
    // answered No.
    fixture.dialogs().answer_next(true);
    QList<QByteArray> wire_at_done;
    // Keeps the transcript as it stands at the moment the information box opens, which separates
    // the frames sent before the message from those sent after it.
    fixture.dialogs().on_box = [&fixture, &wire_at_done](const DialogRecord &box) {
        if (box.kind == QLatin1String("information")) {
            wire_at_done = fixture.sim().transcript();
        }
    };
    QVERIFY(fixture.click(QStringLiteral("erase_light_data_button")));
    QTRY_VERIFY(fixture.commands_free());
    QCOMPARE(wire_at_done.last(), hex("6c010008000000"));
    QCOMPARE(fixture.sim().state().written_light, 0u);
    // What follows the box is exactly one more configuration read, with which the window gets the
    // new state.
    QCOMPARE(fixture.sim().transcript().mid(wire_at_done.size()), connect_frames);

    // Disconnect rebuilds the window: a fresh lookup finds the new, empty field.
    QVERIFY(fixture.click(QStringLiteral("Connect_Disconnect")));
    QVERIFY(!fixture.connected());
    QCOMPARE(fixture.text(QStringLiteral("device_vl_id")), QString());
    QVERIFY(fixture.modal_boxes().isEmpty());
}

// The last test opens a window, so the full application object is needed here and not the one
// QTEST_GUILESS_MAIN creates.
QTEST_MAIN(tst_Simulator)
#include "tst_simulator.moc"
