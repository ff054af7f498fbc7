// The download against a faulty logger on a pseudo-terminal: the block-count query and the block
// transfers, under each way a field logger or cable fails. Every row checks the terminal's last
// words, the box after a lost port, the frames that reached the logger, and that the data file
// holds its header and exactly the blocks that passed their CRC; then that the window still works.
#include "download/data_file.h"
#include "download/receipt.h"
#include "link/frames.h"
#include "support/fault_injection.h"
#include "support/gui_fixture.h"
#include "support/hex.h"

#include <QFile>
#include <QRegularExpression>
#include <QTest>

namespace {

const QList<QByteArray> kCount{hex("65 00 00 00 00 02 00"), hex("0F 08 36 91")};
const QByteArray kBlock1 = hex("6A 00 52 E1 00 01 08");
const QByteArray kBlock2 = hex("6A 02 52 E1 00 01 08");

const QString kHead =
    QStringLiteral("Read Light data starting from block 01! \nFetching number of Light data block "
                   "saved \n");
const QString kEndOk = QStringLiteral("End Read Light Data without errors\nBinary Path:\n%PATH%\n");
const QString kEndErrors = QStringLiteral(
    "End Read Ligth Data with ERRORS. NOT ALL LOG DATA HAS BEEN SAVED\nBinary Path:\n%PATH%\n");

QString loading(int block) {
    return QStringLiteral("Loading Light block %1/2 \n").arg(block);
}

QByteArray read_file(const QString &path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// %PATH% stands for the data file's path, %REASON% for the system's words for a port failure.
bool text_matches(const QString &actual, const QString &expected, const QString &path) {
    QString pattern = QRegularExpression::escape(expected);
    pattern.replace(QRegularExpression::escape(QStringLiteral("%PATH%")),
                    QRegularExpression::escape(path));
    pattern.replace(QRegularExpression::escape(QStringLiteral("%REASON%")),
                    QStringLiteral("[^\\n]+"));
    return QRegularExpression(QStringLiteral("\\A") + pattern + QStringLiteral("\\z"))
        .match(actual)
        .hasMatch();
}

} // namespace

class tst_fault_matrix_download : public QObject {
    Q_OBJECT

private slots:
    void download_under_fault_data();
    void download_under_fault();
};

void tst_fault_matrix_download::download_under_fault_data() {
    QTest::addColumn<bool>("old_firmware");
    QTest::addColumn<FaultPlan>("plan");
    QTest::addColumn<QString>("terminal");
    QTest::addColumn<QList<QByteArray>>("sent");
    QTest::addColumn<QList<int>>("stored");
    QTest::addColumn<bool>("port_lost");

    // The light sensor with two written blocks. Exchange 1 is the count query (frames 1 and 2),
    // exchange 2 the first attempt at block 1 (frame 3). A short count reply and an unplug in the
    // middle of a block have tests of their own.
    const QString no_count =
        kHead +
        QStringLiteral("No answer to the block count query: the logger sent 0 of 10 "
                       "bytes.\n") +
        kEndErrors;
    const QString complete = loading(2) + kEndOk;
    QTest::newRow("count: silent logger")
        << false << plans::silence(1) << no_count << kCount << QList<int>{} << false;
    QTest::newRow("count: first acknowledge cut short")
        << false << plans::cut(OpReadParameters, 4, 1, true) << no_count << kCount << QList<int>{}
        << false;
    QTest::newRow("count: reply without its CRC")
        << false << plans::cut(OpReadParameters, 24, 1, true) << complete
        << kCount + QList<QByteArray>{kBlock1, kBlock2} << QList<int>{1, 2} << false;
    QTest::newRow("count: line noise instead of the answer")
        << false << plans::garbage(1, 1)
        << kHead + QStringLiteral("The logger's answer to the block count query was garbled.\n") +
               kEndErrors
        << kCount << QList<int>{} << false;
    QTest::newRow("count: stale acknowledge waiting")
        << false << plans::stray(1, OpReadParameters) << complete
        << kCount + QList<QByteArray>{kBlock1, kBlock2} << QList<int>{1, 2} << false;
    QTest::newRow("count: every acknowledge reports failure")
        << false << plans::status(OpReadParameters, -1) << complete
        << kCount + QList<QByteArray>{kBlock1, kBlock2} << QList<int>{1, 2} << false;
    QTest::newRow("count: unplugged while waiting")
        << false << plans::unplug(1, 1)
        << kHead +
               QStringLiteral("The serial port failed during the block count query: "
                              "%REASON%\n") +
               kEndErrors
        << kCount.mid(0, 1) << QList<int>{} << true;

    // Block transfers. A cut or noisy attempt is retried and the retry answered.
    QTest::newRow("block 2: silent logger")
        << false << plans::silence(3) << loading(2) + "CRC ERROR of block 2/2!!\n" + kEndErrors
        << kCount + QList<QByteArray>{kBlock1, kBlock2} << QList<int>{1} << false;
    QTest::newRow("block 1: first acknowledge cut short, retry answered")
        << false << plans::cut(OpReadBlock, 4, 3, true) << complete
        << kCount + QList<QByteArray>{kBlock1, kBlock1, kBlock2} << QList<int>{1, 2} << false;
    QTest::newRow("block 1: data cut short, retry answered")
        << false << plans::cut(OpReadBlock, 18 + 512, 3, true) << complete
        << kCount + QList<QByteArray>{kBlock1, kBlock1, kBlock2} << QList<int>{1, 2} << false;
    QTest::newRow("block 1: line noise, retry answered")
        << false << plans::garbage(2, 3) << complete
        << kCount + QList<QByteArray>{kBlock1, kBlock1, kBlock2} << QList<int>{1, 2} << false;
    QTest::newRow("every completion acknowledge cut short")
        << false << plans::cut(OpReadBlock, 18 + 1024 + 2 + 4, 0, false)
        << loading(1) + ".. \n" + "UART ERROR of block 1/2!!\n" + kEndErrors
        << kCount + QList<QByteArray>{kBlock1, kBlock1, kBlock1} << QList<int>{} << false;
    QTest::newRow("old firmware, block 1: data cut short")
        << true << plans::cut(OpReadBlock, 18 + 512, 3, true)
        << loading(1) + "CRC ERROR of block 1/2!!\n" + kEndErrors
        << kCount + QList<QByteArray>{kBlock1} << QList<int>{} << false;
    QTest::newRow("block 2: stale acknowledge waiting")
        << false << plans::stray(3, OpReadBlock)
        << loading(2) + ".. \n" + "UART ERROR of block 2/2!!\n" + kEndErrors
        << kCount + QList<QByteArray>{kBlock1, kBlock2, kBlock2, kBlock2} << QList<int>{1} << false;
    QTest::newRow("every completion acknowledge reports failure")
        << false << plans::status(OpReadBlock, 1)
        << loading(1) + ".. \n" + "UART ERROR of block 1/2!!\n" + kEndErrors
        << kCount + QList<QByteArray>{kBlock1, kBlock1, kBlock1} << QList<int>{} << false;
    QTest::newRow("every block acknowledge reports failure")
        << false << plans::status(OpReadBlock, -1) << complete
        << kCount + QList<QByteArray>{kBlock1, kBlock2} << QList<int>{1, 2} << false;
    QTest::newRow("block 2: unplugged while waiting")
        << false << plans::unplug(3, 4)
        << loading(2) + "The serial port failed during block 2/2: %REASON%\n" + kEndErrors
        << kCount + QList<QByteArray>{kBlock1, kBlock2} << QList<int>{1} << true;
}

void tst_fault_matrix_download::download_under_fault() {
    QFETCH(bool, old_firmware);
    QFETCH(FaultPlan, plan);
    QFETCH(QString, terminal);
    QFETCH(QList<QByteArray>, sent);
    QFETCH(QList<int>, stored);
    QFETCH(bool, port_lost);
    // A download that ended short moves Start Block to the first block it did not save.
    if (terminal.endsWith(kEndErrors) && !port_lost) {
        terminal += QStringLiteral("Start Block set to %1, the first block not saved: Read Light "
                                   "Data continues this file from there.\n")
                        .arg(stored.size() + 1);
    }

    SimState state;
    state.written_light = 2;
    if (old_firmware) {
        state.firmware = SimVersion{1, 0, 1, 1, 1, 20};
    }
    GuiFixture fx(state);
    QVERIFY2(fx.ok(), qPrintable(fx.error()));
    QVERIFY(fx.connect_sim());
    fx.dialogs().clear();
    plan.apply(fx.sim(), fx.sim().exchange_count());
    if (plan.stray_waits) {
        // What a logger sent after the last exchange has reached the tool's input by the time
        // the user clicks again.
        QTRY_VERIFY(fx.tool_input_bytes() >= plan.faults.stray_bytes.size());
    }
    fx.sim().clear_transcript();

    // A lost port disconnects and rebuilds the window, so the terminal is read while the box
    // that reports it is up.
    QString terminal_at_box;
    fx.dialogs().on_box = [&](const DialogRecord &) {
        terminal_at_box = fx.text(QStringLiteral("log_terminal"));
    };
    {
        FaultDriver driver(fx.sim(), plan);
        QVERIFY(fx.click(QStringLiteral("read_Light_data_button")));
        QTRY_VERIFY_WITH_TIMEOUT(!(fx.window().Serial && fx.window().Serial->busy()), 60000);
        QVERIFY(driver.finish());
    }
    fx.dialogs().on_box = nullptr;

    const QStringList files = fx.documents_files(QStringLiteral("*.bin"));
    QCOMPARE(files.size(), 1);
    const QString path = fx.documents_dir() + QLatin1Char('/') + files.first();
    // Beside it only its receipt, which vouches for exactly the blocks that were stored.
    QCOMPARE(fx.documents_files(), (QStringList{files.first(), files.first() + ".json"}));
    QVERIFY(verify_data_file(path).intact());
    QCOMPARE(load_receipt(path).receipt.blocks_saved, qint64(stored.size()));
    QByteArray expected = data_file_header(kLight, state.logger_id);
    for (int b : stored) {
        expected += LoggerSimulator::block_data(kLight.sensor_bit, static_cast<quint32>(b),
                                                state.seed, static_cast<int>(kLight.block_length));
    }
    QCOMPARE(read_file(path), expected);
    // Line noise answers a frame before the logger has taken it in, so the last frame may still be
    // on its way.
    QTRY_COMPARE_WITH_TIMEOUT(fx.sim().transcript(), sent, 15000);
    QVERIFY(!fx.sim().interleaving_detected());

    const QList<DialogRecord> boxes = fx.dialogs().boxes();
    if (port_lost) {
        QCOMPARE(boxes.size(), 1);
        QCOMPARE(boxes.first().kind, QStringLiteral("critical"));
        QVERIFY2(boxes.first().text.startsWith(QStringLiteral("The connection to the logger on ")),
                 qPrintable(boxes.first().text));
        QVERIFY(!fx.connected());
        QVERIFY2(text_matches(terminal_at_box, terminal, path), qPrintable(terminal_at_box));
    } else {
        QCOMPARE(boxes, QList<DialogRecord>{});
        QVERIFY(fx.connected());
        const QString shown = fx.text(QStringLiteral("log_terminal"));
        QVERIFY2(text_matches(shown, terminal, path), qPrintable(shown));
    }

    // The window is still of use, and the next download is clean.
    fx.dialogs().clear();
    if (fx.sim().unplugged()) {
        QVERIFY(replug(fx.sim()));
        QVERIFY(fx.connect_sim());
    } else {
        fx.sim().set_faults(SimFaults());
        QVERIFY(fx.click(QStringLiteral("sc_rc")));
    }
    QCOMPARE(fx.dialogs().boxes(), QList<DialogRecord>{});
    QCOMPARE(fx.text(QStringLiteral("device_vl_id")), QStringLiteral("298"));
}

QTEST_MAIN(tst_fault_matrix_download)
#include "tst_fault_matrix_download.moc"
