// The hex dump's writer: the lines it writes, what it does when nobody reads them, and that
// neither a reader that has gone nor one that has stopped reading holds anybody up.
#include "download/hex_dump.h"
#include "support/hex.h"
#include "support/pipe.h"

#include <QTest>

#include <memory>
#include <thread>
#include <unistd.h>

namespace {

QByteArray ramp(int length, int start) {
    QByteArray bytes(length, '\0');
    for (int i = 0; i < length; ++i) {
        bytes[i] = static_cast<char>((start + i) & 0xFF);
    }
    return bytes;
}

// One accelerometer attempt as the download reads it: acknowledge, header, 16 KiB, CRC,
// attempt number, completion acknowledge.
HexDump::Block big_block(int seed) {
    HexDump::Block block;
    block.hex(hex("06 6A 00 00 00 40 00 00"));
    block.hex(ramp(12, seed));
    block.hex(ramp(16384, seed));
    block.hex(ramp(2, seed + 1));
    block.number(0);
    block.hex(hex("06 6A 00 00 00 40 00 00"));
    return block;
}

QByteArray big_block_text(int seed) {
    return "066a000000400000\n" + ramp(12, seed).toHex() + '\n' + ramp(16384, seed).toHex() + '\n' +
           ramp(2, seed + 1).toHex() + "\n0\n066a000000400000\n";
}

} // namespace

Q_DECLARE_METATYPE(HexDump::Block)

class tst_hex_dump : public QObject {
    Q_OBJECT

private slots:
    void lines_data();
    void lines();
    void reader_that_falls_behind_loses_whole_blocks();
    void leaving_gives_up_on_a_reader_that_stopped();
    void reader_gone_does_not_stop_the_program();
    void requested_data();
    void requested();
};

void tst_hex_dump::lines_data() {
    QTest::addColumn<QList<HexDump::Block>>("blocks");
    QTest::addColumn<QByteArray>("expected");

    HexDump::Block good;
    good.hex(hex("06 6A 00 00 00 04 00 00"));
    good.hex(hex("6A 00 0A 00 00 01 01 00 04 00"));
    good.hex(hex("00 01 FE FF"));
    good.hex(hex("3A 9C"));
    good.number(0);
    good.hex(hex("06 6A 00 00 00 04 00 00"));
    const QByteArray good_text = "066a000000040000\n"
                                 "6a000a00000101000400\n"
                                 "0001feff\n"
                                 "3a9c\n"
                                 "0\n"
                                 "066a000000040000\n";
    QTest::newRow("one attempt") << QList<HexDump::Block>{good} << good_text;

    HexDump::Block retried;
    retried.hex(hex("06 6A 00 00 00 04 00 00"));
    retried.hex(hex("6A"));
    retried.hex(hex("00"));
    retried.hex(hex("3A 9C"));
    retried.number(0);
    retried.hex(hex("06 6A 00 00 00 04 00 01"));
    retried.hex(hex("06 6A 00 00 00 04 00 00"));
    retried.hex(hex("6A"));
    retried.hex(hex("00"));
    retried.hex(hex("3A 9C"));
    retried.number(1);
    retried.hex(hex("06 6A 00 00 00 04 00 00"));
    QTest::newRow("a block read twice, in order with the next")
        << QList<HexDump::Block>{retried, good}
        << QByteArray("066a000000040000\n6a\n00\n3a9c\n0\n066a000000040001\n"
                      "066a000000040000\n6a\n00\n3a9c\n1\n066a000000040000\n") +
               good_text;

    // Old firmware sends no completion acknowledge, so there is no attempt line either; a read
    // that timed out leaves an empty line.
    HexDump::Block old_firmware;
    old_firmware.hex(hex("06 6A 00 00 00 04 00 00"));
    old_firmware.hex(hex("6A 00"));
    old_firmware.hex(QByteArray());
    old_firmware.hex(QByteArray());
    QTest::newRow("old firmware, data missing")
        << QList<HexDump::Block>{old_firmware} << QByteArray("066a000000040000\n6a00\n\n\n");
}

void tst_hex_dump::lines() {
    QFETCH(QList<HexDump::Block>, blocks);
    QFETCH(QByteArray, expected);

    Pipe pipe;
    QVERIFY(pipe.ok());
    QByteArray written;
    std::thread reader([&] { written = pipe.read_all(); });
    {
        HexDump dump(pipe.write_end());
        for (const HexDump::Block &block : blocks) {
            QVERIFY(dump.post(block));
        }
    }
    pipe.close_write();
    reader.join();
    QCOMPARE(written, expected);
}

void tst_hex_dump::reader_that_falls_behind_loses_whole_blocks() {
    // A pipe nobody reads takes 64 KiB; the queue takes about two blocks more.
    Pipe pipe;
    QVERIFY(pipe.ok());
    auto dump = std::make_unique<HexDump>(pipe.write_end(), 2 * 16384);
    constexpr int kBlocks = 40;
    QByteArray expected;
    qint64 run = 0;
    qint64 dropped = 0;
    for (int b = 0; b < kBlocks; ++b) {
        if (dump->post(big_block(b))) {
            if (run > 0) {
                expected += HexDump::dropped_line(run);
                run = 0;
            }
            expected += big_block_text(b);
        } else {
            ++run;
            ++dropped;
        }
    }
    // Once the pipe and the queue are full, everything after is dropped.
    QVERIFY(run > 0);
    QVERIFY2(dropped >= kBlocks - 8, qPrintable(QString::number(dropped)));
    QCOMPARE(dump->dropped_blocks(), dropped);
    expected += HexDump::dropped_line(run);

    // The reader catches up: what was kept arrives whole and in order, and one line stands for
    // each run of dropped blocks.
    QByteArray written;
    std::thread reader([&] { written = pipe.read_all(); });
    dump.reset();
    pipe.close_write();
    reader.join();
    QCOMPARE(written.size(), expected.size());
    QVERIFY(written == expected);
}

void tst_hex_dump::leaving_gives_up_on_a_reader_that_stopped() {
    Pipe pipe;
    QVERIFY(pipe.ok());
    QByteArray expected;
    {
        HexDump dump(pipe.write_end());
        for (int b = 0; b < 20; ++b) {
            QVERIFY(dump.post(big_block(b)));
            expected += big_block_text(b);
        }
    }
    // Reaching here is the point; what did get out is the start of the lines, unbroken.
    pipe.close_write();
    const QByteArray written = pipe.read_all();
    QVERIFY(!written.isEmpty());
    QVERIFY(written.size() < expected.size());
    QVERIFY(expected.startsWith(written));
}

void tst_hex_dump::reader_gone_does_not_stop_the_program() {
    Pipe pipe;
    QVERIFY(pipe.ok());
    pipe.close_read();
    HexDump dump(pipe.write_end());
    // Writing into a pipe without a reader would end the process by a signal; instead the dump
    // gives up, and later blocks are counted as dropped.
    QTRY_VERIFY(!dump.post(big_block(1)));
    const qint64 dropped = dump.dropped_blocks();
    QVERIFY(!dump.post(big_block(2)));
    QCOMPARE(dump.dropped_blocks(), dropped + 1);
}

void tst_hex_dump::requested_data() {
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QByteArray>("environment"); // TALMUR_MOTION_DUMP, null when unset
    QTest::addColumn<bool>("expected");

    const QString program = QStringLiteral("talmur-motion");
    QTest::newRow("nothing asked") << QStringList{program} << QByteArray() << false;
    QTest::newRow("program option")
        << QStringList{program, QStringLiteral("--dump")} << QByteArray() << true;
    QTest::newRow("environment") << QStringList{program} << QByteArray("1") << true;
    QTest::newRow("environment switched off") << QStringList{program} << QByteArray("0") << false;
    QTest::newRow("option as a program name is not the option")
        << QStringList{QStringLiteral("--dump")} << QByteArray() << false;
}

void tst_hex_dump::requested() {
    QFETCH(QStringList, arguments);
    QFETCH(QByteArray, environment);
    QFETCH(bool, expected);

    if (environment.isNull()) {
        qunsetenv("TALMUR_MOTION_DUMP");
    } else {
        qputenv("TALMUR_MOTION_DUMP", environment);
    }
    QCOMPARE(HexDump::requested(arguments), expected);
    qunsetenv("TALMUR_MOTION_DUMP");
}

QTEST_GUILESS_MAIN(tst_hex_dump)
#include "tst_hex_dump.moc"
