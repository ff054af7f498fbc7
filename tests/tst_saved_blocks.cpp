#include "download/erase_guard.h"
#include "download/saved_blocks.h"
#include "support/download_files.h"

#include <QDir>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

using namespace download_files;

namespace {

const QDateTime kMonday(QDate(2024, 3, 4), QTime(8, 0, 0), Qt::UTC);

// "acc 1+40/100": the accelerometer, blocks from 1, 40 of them, N = 100 at the time. Suffixes:
// "!" the file was changed afterwards, "x" the data file was removed, "e" marked as erased, "k"
// killed: the receipt still says running and the file goes on for a block and a half after its
// blocks, "t" the same tail after a receipt of a finished download; "@299" another logger's id
// before them. Files are started an hour apart in the order given.
struct Fixture {
    QTemporaryDir dir;
    QStringList paths;

    bool write(const QStringList &downloads) {
        QDateTime start = kMonday;
        for (QString entry : downloads) {
            Download download;
            download.started_utc = start;
            start = start.addSecs(3600);
            if (entry.contains('@')) {
                download.logger_id = entry.section('@', 1).toUInt();
                entry = entry.section('@', 0, 0);
            }
            QString flags;
            while (QStringLiteral("!xekt").contains(entry.back())) {
                flags += entry.back();
                entry.chop(1);
            }
            const QStringList parts = entry.split(QRegularExpression(QStringLiteral("[ +/]")));
            download.sensor = sensor_by_key(parts.at(0));
            download.first_block = parts.at(1).toLongLong();
            download.blocks = parts.at(2).toLongLong();
            download.blocks_on_logger = parts.at(3).toUInt();
            download.outcome =
                download.first_block == 1 && download.blocks >= *download.blocks_on_logger
                    ? ReceiptOutcome::Complete
                    : ReceiptOutcome::Cancelled;
            if (flags.contains('k')) {
                download.outcome = ReceiptOutcome::Running;
            }
            const QString path = write_download(dir.path(), download);
            if (path.isEmpty()) {
                return false;
            }
            if (flags.contains('k') || flags.contains('t')) {
                const qint64 next = download.first_block + download.blocks;
                const QByteArray tail =
                    block_bytes(*download.sensor, next) + block_bytes(*download.sensor, next + 1);
                write_all(path, read_all(path) + tail.left(tail.size() * 3 / 4));
            }
            if (flags.contains('!')) {
                QByteArray bytes = read_all(path);
                bytes[bytes.size() - 1] = static_cast<char>(~bytes.at(bytes.size() - 1));
                write_all(path, bytes);
            }
            if (flags.contains('x')) {
                QFile::remove(path);
            }
            if (flags.contains('e')) {
                Receipt receipt = load_receipt(path).receipt;
                receipt.logger_erased_utc = start;
                save_receipt(path, receipt);
            }
            paths.append(path);
        }
        return true;
    }
};

} // namespace

class TestSavedBlocks : public QObject {
    Q_OBJECT

private slots:
    void coverage_counts_intact_blocks_data();
    void coverage_counts_intact_blocks();
    void warning_names_sensor_logger_and_counts_data();
    void warning_names_sensor_logger_and_counts();
    void erase_check_given_up_answers_nothing_data();
    void erase_check_given_up_answers_nothing();
    void continue_takes_the_newest_file_data();
    void continue_takes_the_newest_file();
    void erase_marks_every_receipt_of_the_sensor();
    void malformed_sidecars_are_passed_over();
};

void TestSavedBlocks::coverage_counts_intact_blocks_data() {
    QTest::addColumn<QStringList>("downloads");
    QTest::addColumn<QString>("sensor");
    QTest::addColumn<qint64>("blocks_on_logger");
    QTest::addColumn<qint64>("saved");

    QTest::newRow("no receipt") << QStringList{} << "acc" << qint64(3) << qint64(0);
    QTest::newRow("nothing written on the logger")
        << QStringList{} << "acc" << qint64(0) << qint64(0);
    QTest::newRow("complete") << QStringList{"acc 1+3/3"} << "acc" << qint64(3) << qint64(3);
    QTest::newRow("partial") << QStringList{"acc 1+1/3"} << "acc" << qint64(3) << qint64(1);
    QTest::newRow("complete but tampered")
        << QStringList{"acc 1+3/3!"} << "acc" << qint64(3) << qint64(0);
    QTest::newRow("complete but removed")
        << QStringList{"acc 1+3/3x"} << "acc" << qint64(3) << qint64(0);
    QTest::newRow("split over two files") << QStringList{"light 1+40/100", "light 41+60/100"}
                                          << "light" << qint64(100) << qint64(100);
    QTest::newRow("overlapping files count each block once")
        << QStringList{"light 1+50/100", "light 30+40/100"} << "light" << qint64(100) << qint64(69);
    QTest::newRow("a gap between two files")
        << QStringList{"light 1+40/100", "light 42+59/100"} << "light" << qint64(100) << qint64(99);
    QTest::newRow("tampered half of a split") << QStringList{"light 1+40/100", "light 41+60/100!"}
                                              << "light" << qint64(100) << qint64(40);
    QTest::newRow("a tampered copy does not hide an intact one")
        << QStringList{"temp 1+5/5!", "temp 1+5/5"} << "temp" << qint64(5) << qint64(5);
    QTest::newRow("more written since the download")
        << QStringList{"acc 1+3/3"} << "acc" << qint64(5) << qint64(3);
    QTest::newRow("blocks past N do not count")
        << QStringList{"temp 1+8/8"} << "temp" << qint64(5) << qint64(5);
    QTest::newRow("another sensor's file")
        << QStringList{"mag 1+3/3"} << "acc" << qint64(3) << qint64(0);
    QTest::newRow("another logger's file")
        << QStringList{"acc 1+3/3@299"} << "acc" << qint64(3) << qint64(0);
    QTest::newRow("erased from the logger since")
        << QStringList{"acc 1+3/3e"} << "acc" << qint64(3) << qint64(0);
}

void TestSavedBlocks::coverage_counts_intact_blocks() {
    QFETCH(QStringList, downloads);
    QFETCH(QString, sensor);
    QFETCH(qint64, blocks_on_logger);
    QFETCH(qint64, saved);

    Fixture fixture;
    QVERIFY(fixture.dir.isValid());
    QVERIFY(fixture.write(downloads));
    const Coverage coverage =
        saved_coverage(fixture.dir.path(), 298, *sensor_by_key(sensor), blocks_on_logger);
    QCOMPARE(coverage.blocks_on_logger, blocks_on_logger);
    QCOMPARE(coverage.blocks_saved, saved);
    QCOMPARE(coverage.complete(), saved == blocks_on_logger);
}

void TestSavedBlocks::warning_names_sensor_logger_and_counts_data() {
    QTest::addColumn<QString>("sensor");
    QTest::addColumn<qint64>("saved");
    QTest::addColumn<qint64>("on_logger");
    QTest::addColumn<QString>("warning");

    QTest::newRow("accelerometer, nothing saved")
        << "acc" << qint64(0) << qint64(3)
        << "The accelerometer data of logger 298 has not been saved completely (0 of 3 blocks "
           "saved on this computer).";
    QTest::newRow("temperature, part saved")
        << "temp" << qint64(40) << qint64(100)
        << "The temperature data of logger 298 has not been saved completely (40 of 100 blocks "
           "saved on this computer).";
    QTest::newRow("all saved") << "mag" << qint64(3) << qint64(3) << "";
    QTest::newRow("nothing written") << "light" << qint64(0) << qint64(0) << "";
}

void TestSavedBlocks::warning_names_sensor_logger_and_counts() {
    QFETCH(QString, sensor);
    QFETCH(qint64, saved);
    QFETCH(qint64, on_logger);
    QFETCH(QString, warning);

    Coverage coverage;
    coverage.blocks_saved = saved;
    coverage.blocks_on_logger = on_logger;
    QCOMPARE(unsaved_data_warning(*sensor_by_key(sensor), 298, coverage), warning);
}

void TestSavedBlocks::erase_check_given_up_answers_nothing_data() {
    QTest::addColumn<QStringList>("downloads");
    QTest::addColumn<bool>("given_up");
    QTest::addColumn<QStringList>("warnings");

    const QStringList saved{"acc 1+3/3", "temp 1+5/5"};
    const QStringList none;
    const QStringList unsaved{
        "The accelerometer data of logger 298 has not been saved completely (1 of 3 blocks saved "
        "on this computer).",
        "The temperature data of logger 298 has not been saved completely (0 of 5 blocks saved on "
        "this computer)."};
    QTest::newRow("all saved") << saved << false << none;
    QTest::newRow("part saved") << QStringList{"acc 1+1/3"} << false << unsaved;
    // A check cut short has hashed nothing: it can say neither that all is saved nor what is not.
    QTest::newRow("all saved, given up") << saved << true << none;
    QTest::newRow("part saved, given up") << QStringList{"acc 1+1/3"} << true << none;
}

void TestSavedBlocks::erase_check_given_up_answers_nothing() {
    QFETCH(QStringList, downloads);
    QFETCH(bool, given_up);
    QFETCH(QStringList, warnings);

    Fixture fixture;
    QVERIFY(fixture.dir.isValid());
    QVERIFY(fixture.write(downloads));
    LoggerModel model;
    model.logger_id = 298;
    model.written_blocks_acc = 3;
    model.written_blocks_temp = 5;
    const std::atomic_bool stop{given_up};
    const std::optional<QStringList> answer =
        unsaved_data_warnings(fixture.dir.path(), model, 0xFF, stop);
    QCOMPARE(answer.has_value(), !given_up);
    if (answer) {
        QCOMPARE(*answer, warnings);
        QCOMPARE(unsaved_data_warnings(fixture.dir.path(), model, 0xFF), warnings);
    }
}

void TestSavedBlocks::continue_takes_the_newest_file_data() {
    QTest::addColumn<QStringList>("downloads");
    QTest::addColumn<int>("state");
    QTest::addColumn<int>("chosen"); // index into downloads, -1 for none
    QTest::addColumn<qint64>("next_block");

    const int none = static_cast<int>(ContinueChoice::State::None);
    const int intact = static_cast<int>(ContinueChoice::State::Intact);
    const int changed = static_cast<int>(ContinueChoice::State::Changed);

    QTest::newRow("nothing downloaded") << QStringList{} << none << -1 << qint64(0);
    QTest::newRow("a complete file, to be brought up to date")
        << QStringList{"acc 1+3/3"} << intact << 0 << qint64(4);
    QTest::newRow("cancelled at block 41")
        << QStringList{"acc 1+40/100"} << intact << 0 << qint64(41);
    QTest::newRow("newest of two unfinished")
        << QStringList{"acc 1+40/100", "acc 1+20/100"} << intact << 1 << qint64(21);
    QTest::newRow("a complete file later holds all the earlier one did")
        << QStringList{"light 1+40/100", "light 1+100/100"} << intact << 1 << qint64(101);
    QTest::newRow("killed after its last receipt")
        << QStringList{"acc 1+40/100k"} << intact << 0 << qint64(41);
    QTest::newRow("a finished download's file longer than its receipt")
        << QStringList{"acc 1+40/100t"} << changed << 0 << qint64(41);
    QTest::newRow("a file from a later start block")
        << QStringList{"acc 41+10/100"} << intact << 0 << qint64(51);
    QTest::newRow("tampered") << QStringList{"acc 1+40/100!"} << changed << 0 << qint64(41);
    QTest::newRow("a changed newest file is not skipped for an older one")
        << QStringList{"acc 1+40/100", "acc 1+50/100!"} << changed << 1 << qint64(51);
    QTest::newRow("removed") << QStringList{"acc 1+40/100x"} << changed << 0 << qint64(41);
    QTest::newRow("erased from the logger since")
        << QStringList{"acc 1+40/100e"} << none << -1 << qint64(0);
    QTest::newRow("another logger's file")
        << QStringList{"acc 1+40/100@7"} << none << -1 << qint64(0);
}

void TestSavedBlocks::continue_takes_the_newest_file() {
    QFETCH(QStringList, downloads);
    QFETCH(int, state);
    QFETCH(int, chosen);
    QFETCH(qint64, next_block);

    Fixture fixture;
    QVERIFY(fixture.dir.isValid());
    QVERIFY(fixture.write(downloads));
    const SensorMemory &sensor =
        downloads.isEmpty() ? kAccelerometer : *sensor_by_key(downloads.first().section(' ', 0, 0));
    const ContinueChoice choice = continue_choice(fixture.dir.path(), 298, sensor);
    QCOMPARE(static_cast<int>(choice.state), state);
    if (chosen >= 0) {
        QCOMPARE(choice.data_path, fixture.paths.at(chosen));
        QCOMPARE(choice.next_block(), next_block);
        QCOMPARE(choice.mismatches.isEmpty(), choice.state == ContinueChoice::State::Intact);
    }
}

void TestSavedBlocks::erase_marks_every_receipt_of_the_sensor() {
    Fixture fixture;
    QVERIFY(fixture.dir.isValid());
    QVERIFY(fixture.write({"acc 1+3/3", "acc 1+1/3", "mag 1+3/3", "acc 1+3/3@299"}));
    const QDateTime erased = kMonday.addDays(1);

    QCOMPARE(mark_erased(fixture.dir.path(), 298, kAccelerometer, erased), QStringList());
    QCOMPARE(load_receipt(fixture.paths[0]).receipt.logger_erased_utc, erased);
    QCOMPARE(load_receipt(fixture.paths[1]).receipt.logger_erased_utc, erased);
    QVERIFY(!load_receipt(fixture.paths[2]).receipt.logger_erased_utc.isValid());
    QVERIFY(!load_receipt(fixture.paths[3]).receipt.logger_erased_utc.isValid());
    // The data files themselves still verify: only their standing as the logger's copy changed.
    QVERIFY(verify_data_file(fixture.paths[0]).intact());
    QCOMPARE(saved_coverage(fixture.dir.path(), 298, kAccelerometer, 3).blocks_saved, 0);

    // What is downloaded after the erase counts again.
    QVERIFY(fixture.write({"acc 1+2/2"}));
    QCOMPARE(saved_coverage(fixture.dir.path(), 298, kAccelerometer, 2).blocks_saved, 2);
}

void TestSavedBlocks::malformed_sidecars_are_passed_over() {
    Fixture fixture;
    QVERIFY(fixture.dir.isValid());
    QVERIFY(fixture.write({"acc 1+3/3"}));
    const QDir dir(fixture.dir.path());
    QVERIFY(write_all(dir.filePath("TalmurMotion298_Acc_Data_20240101000000.bin.json"), "{ cut"));
    QVERIFY(write_all(dir.filePath("notes.json"), "[]"));
    QVERIFY(dir.mkdir("folder.bin.json"));

    const QVector<ReceiptedFile> found = find_receipts(dir.path(), 298, kAccelerometer);
    QCOMPARE(found.size(), 1);
    QCOMPARE(found.first().data_path, fixture.paths.first());
    QCOMPARE(saved_coverage(dir.path(), 298, kAccelerometer, 3).blocks_saved, 3);
}

QTEST_GUILESS_MAIN(TestSavedBlocks)
#include "tst_saved_blocks.moc"
