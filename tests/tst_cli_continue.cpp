// Downloads through the real command line that are cut short, or whose logger changes before they
// are continued: each ends in a file byte for byte the one a whole download writes, or in a new
// file with a line that says why; and local problems are told apart from the logger's.
#include "download/data_file.h"
#include "download/receipt.h"
#include "link/serial_io.h"
#include "link/timeouts.h"
#include "support/cli_fixture.h"
#include "support/download_files.h"
#include "support/sim_files.h"

#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QSerialPort>
#include <QTest>

#include <csignal>

using download_files::read_all;

namespace {

// A logger with only light blocks written.
SimState light_logger(quint32 blocks) {
    SimState state;
    state.written_acc = 0;
    state.written_mag = 0;
    state.written_light = blocks;
    state.written_temp = 0;
    return state;
}

// The one light data file in the folder, or an empty text while there is none.
QString data_file_in(const QString &folder) {
    const QStringList files =
        QDir(folder).entryList({QStringLiteral("*.bin")}, QDir::Files, QDir::Name);
    return files.size() == 1 ? QDir(folder).filePath(files.first()) : QString();
}

qint64 whole_blocks(const QString &path) {
    return (QFileInfo(path).size() - kDataFileHeaderLength) / kLight.block_length;
}

} // namespace

class TestCliContinue : public QObject {
    Q_OBJECT

private slots:
    void interrupted_then_continued_data();
    void interrupted_then_continued();
    void local_problems_are_not_the_loggers_data();
    void local_problems_are_not_the_loggers();
    void verify_says_how_much_an_intact_file_holds_data();
    void verify_says_how_much_an_intact_file_holds();
};

void TestCliContinue::interrupted_then_continued_data() {
    // What happens to the first download (on a logger with `written` blocks), its exit status,
    // the blocks the logger holds when it is continued, and whether that takes a new file.
    QTest::addColumn<QString>("interruption");
    QTest::addColumn<int>("written");
    QTest::addColumn<int>("first_exit");
    QTest::addColumn<int>("blocks_after");
    QTest::addColumn<bool>("new_file");

    QTest::newRow("Ctrl+C twice") << "SIGINT" << 20 << 130 << 20 << false;
    QTest::newRow("SIGTERM") << "SIGTERM" << 20 << 143 << 20 << false;
    QTest::newRow("kill -9") << "SIGKILL" << 20 << -1 << 20 << false;
    QTest::newRow("the logger records on during the download")
        << "recording" << 20 << 0 << 24 << false;
    QTest::newRow("the receipt cannot be written") << "receipt" << 20 << 1 << 20 << true;
    QTest::newRow("CRC error at 4, then refilled with fewer blocks")
        << "refill" << 6 << 1 << 2 << true;
    QTest::newRow("CRC error at 4, then refilled with more blocks")
        << "refill" << 6 << 1 << 8 << true;
}

void TestCliContinue::interrupted_then_continued() {
    QFETCH(QString, interruption);
    QFETCH(int, written);
    QFETCH(int, first_exit);
    QFETCH(int, blocks_after);
    QFETCH(bool, new_file);

    CliFixture cli({light_logger(static_cast<quint32>(written))});
    QVERIFY2(cli.ok(), qPrintable(cli.error()));
    const QString folder = cli.documents_dir();
    SimFaults faults;
    if (interruption == "refill") {
        faults.bad_crc_block = 4;
    } else {
        // Slow enough to act while the download runs; the product's read timeout, so that a
        // loaded machine's late pieces of a throttled block are not taken for a failing logger.
        faults.bytes_per_second = 20000;
        cli.set_env(QStringLiteral("TALMUR_MOTION_READ_TIMEOUT_MS"),
                    QString::number(kProductReadTimeoutMs));
        if (interruption == "SIGINT") {
            // The stop waits for the block in progress: long enough for a second Ctrl+C.
            faults.completion_delay_ms = read_timeout_ms() / 2;
        }
    }
    cli.sim().set_faults(faults);

    const std::unique_ptr<QProcess> running = cli.start({"-p", cli.port(), "download", "light"});
    QByteArray err_seen;
    if (interruption != "refill") {
        QTRY_VERIFY_WITH_TIMEOUT(whole_blocks(data_file_in(folder)) >= 2, 20000);
        const QString path = data_file_in(folder);
        const auto pid = static_cast<pid_t>(running->processId());
        if (interruption == "SIGINT") {
            ::kill(pid, SIGINT);
            // Two signals sent at once may reach the tool as one.
            QTRY_VERIFY_WITH_TIMEOUT(
                (err_seen += running->readAllStandardError()).contains("stopping after"), 10000);
            ::kill(pid, SIGINT);
        } else if (interruption == "SIGTERM") {
            ::kill(pid, SIGTERM);
        } else if (interruption == "SIGKILL") {
            running->kill();
        } else if (interruption == "recording") {
            cli.sim().update_state(
                [&](SimState &s) { s.written_light = static_cast<quint32>(blocks_after); });
        } else if (interruption == "receipt") {
            // A folder where the receipt goes: every receipt from now on fails, the last one too.
            const QString receipt = receipt_path(path);
            const auto folder_in_place = [&receipt] {
                QFile::remove(receipt);
                return QDir().mkdir(receipt) || QFileInfo(receipt).isDir();
            };
            QTRY_VERIFY_WITH_TIMEOUT(folder_in_place(), 5000);
        }
    }
    CliResult first = cli.finish(*running);
    first.err.prepend(err_seen);
    QVERIFY2(first.finished && first.exit_code == first_exit, first.describe());
    const QString earlier = data_file_in(folder);
    QVERIFY2(!earlier.isEmpty(), first.describe());

    if (interruption == "SIGKILL") {
        // A logger finishes the reply the killed tool asked for long before anyone asks it again.
        QSerialPort port;
        QCOMPARE(open_port(port, cli.port()), QString());
        while (!serial_read(1 << 16, port, 300).isEmpty()) {
        }
    } else if (interruption == "SIGINT" || interruption == "SIGTERM") {
        QVERIFY2(first.err.contains("stopping after the block in progress"), first.describe());
        QCOMPARE(first.err.contains("already stopping"), interruption == "SIGINT");
        const Receipt receipt = load_receipt(earlier).receipt;
        QCOMPARE(receipt.outcome, ReceiptOutcome::Cancelled);
        QCOMPARE(QFileInfo(earlier).size(), receipt.expected_size());
        QVERIFY(receipt.blocks_saved < written);
        QVERIFY(verify_data_file(earlier).intact());
    } else if (interruption == "receipt") {
        QVERIFY2(first.err.contains(QStringLiteral("the receipt %1 could not be written")
                                        .arg(receipt_path(earlier))
                                        .toUtf8()),
                 first.describe());
        QVERIFY(QDir().rmdir(receipt_path(earlier)));
    } else if (interruption == "refill") {
        QVERIFY2(first.err.contains("--continue"), first.describe());
        cli.sim().update_state([&](SimState &s) {
            s.record_again(kLight.sensor_bit, static_cast<quint32>(blocks_after));
        });
    }
    const QByteArray earlier_bytes = read_all(earlier);

    cli.sim().set_faults(SimFaults());
    const CliResult continued = cli.run({"-p", cli.port(), "download", "light", "--continue"});
    QVERIFY2(continued.exit_code == 0, continued.describe());
    QCOMPARE(continued.out_lines().size(), 1);
    const QString path = continued.out_lines().at(0);
    QCOMPARE(read_all(path), expected_file(kLight, cli.sim().state(), 1, blocks_after));
    QCOMPARE(path != earlier, new_file);
    if (interruption == "refill") {
        QVERIFY2(continued.err.contains(
                     QStringLiteral("recorded again since %1: a new file.").arg(earlier).toUtf8()),
                 continued.describe());
        QCOMPARE(read_all(earlier), earlier_bytes);
    }
    const CliResult verified = cli.run({"verify", path});
    QVERIFY2(verified.exit_code == 0 && verified.out_lines() == QStringList{path + ": OK"},
             verified.describe());
}

void TestCliContinue::local_problems_are_not_the_loggers_data() {
    QTest::addColumn<QString>("problem");
    QTest::addColumn<QString>("said");
    QTest::newRow("a folder where the data file should be")
        << "folder"
        << "a folder of that name is where the data file should be";
    QTest::newRow("no output folder") << "missing"
                                      << "does not exist";
}

void TestCliContinue::local_problems_are_not_the_loggers() {
    QFETCH(QString, problem);
    QFETCH(QString, said);

    CliFixture cli({light_logger(3)});
    QVERIFY2(cli.ok(), qPrintable(cli.error()));
    QStringList arguments{"-p", cli.port(), "download", "light"};
    if (problem == "folder") {
        // Folders under every name the next seconds could give the file.
        const QDateTime now = QDateTime::currentDateTimeUtc();
        for (int second = 0; second < 120; ++second) {
            QVERIFY(QDir(cli.documents_dir())
                        .mkdir(data_file_name(kLight, QStringLiteral("298"), now.addSecs(second))));
        }
    } else {
        arguments << "--out" << cli.home_dir() + "/nowhere";
    }
    cli.sim().clear_transcript();
    const CliResult result = cli.run(arguments);
    QVERIFY2(result.exit_code == 2, result.describe());
    QVERIFY2(result.err.contains(said.toUtf8()), result.describe());
    // The logger was asked for nothing but its configuration.
    for (const QByteArray &frame : cli.sim().transcript()) {
        QVERIFY2(static_cast<quint8>(frame.at(0)) != 0x6A, frame.toHex().constData());
    }
}

void TestCliContinue::verify_says_how_much_an_intact_file_holds_data() {
    QTest::addColumn<qint64>("first_block");
    QTest::addColumn<qint64>("blocks");
    QTest::addColumn<QString>("said");
    QTest::newRow("ended early") << qint64(1) << qint64(2) << "intact, 2 of 6 blocks";
    QTest::newRow("complete") << qint64(1) << qint64(6) << "OK";
    QTest::newRow("from a later block") << qint64(3) << qint64(4) << "intact, blocks 3 to 6 of 6";
}

void TestCliContinue::verify_says_how_much_an_intact_file_holds() {
    QFETCH(qint64, first_block);
    QFETCH(qint64, blocks);
    QFETCH(QString, said);

    CliFixture cli({}, true);
    QVERIFY2(cli.ok(), qPrintable(cli.error()));
    download_files::Download download;
    download.sensor = &kLight;
    download.first_block = first_block;
    download.blocks = blocks;
    download.blocks_on_logger = 6;
    const QString path = download_files::write_download(cli.documents_dir(), download);
    QVERIFY(!path.isEmpty());
    const CliResult verified = cli.run({"verify", path});
    QVERIFY2(verified.exit_code == 0, verified.describe());
    QCOMPARE(verified.out_lines(), QStringList{path + ": " + said});
}

QTEST_GUILESS_MAIN(TestCliContinue)
#include "tst_cli_continue.moc"
