/*
 * Checks how receipts are built, saved, parsed and held against the data files they sit beside.
 * The first tests make receipts in memory, write them with save_receipt or receipt_json and read
 * them back with load_receipt or parse_receipt. The later ones let write_download put a data file
 * and its receipt into a temporary folder, change one of the two and look at what verify_data_file
 * or SensorDataFile::reopen reports. save_receipt, reopen and append return an error text that is
 * empty on success. The tests share constants but no files, so they do not depend on the order
 * they run in.
 */
#include "download/data_file.h"
#include "download/receipt.h"
#include "support/download_files.h"
#include "support/file_size_limit.h"

#include <QCryptographicHash>
#include <QDir>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
#include <QTest>

using namespace download_files;

// Qt Test keeps the values of a data table as QVariant, so a type used in addColumn and QFETCH
// must be registered. Registering Mismatch::Kind also covers the QVector of kinds used as a column
// below.
Q_DECLARE_METATYPE(Receipt)
Q_DECLARE_METATYPE(Mismatch::Kind)

namespace {

// A whole second in UTC: a receipt's times are written as text without fractions, so a start with
// milliseconds would not survive the round trip.
const QDateTime kStart(QDate(2024, 3, 7), QTime(9, 5, 1), Qt::UTC);
// Has the form a receipt needs, 64 lower-case hex digits. It need not match any file, because the
// tests that use it do not compare it with data.
const QByteArray kHash("9f86d081884c7d659a2feaa0c55ad015a3bf4f1b2b0b822cd15d6c15b0f00a08");

// The receipt keeps the address of the sensor, not a copy, so the sensor passed in must outlive
// it. The callers pass the global sensor constants.
Receipt finished(const SensorMemory &sensor, qint64 first, qint64 saved, quint32 on_logger,
                 ReceiptOutcome outcome) {
    Receipt receipt;
    receipt.logger_id = 298;
    receipt.sensor = &sensor;
    receipt.first_block = first;
    receipt.blocks_saved = saved;
    receipt.blocks_on_logger = on_logger;
    receipt.outcome = outcome;
    receipt.sha256 = kHash;
    receipt.started_utc = kStart;
    receipt.finished_utc = kStart.addSecs(3600);
    receipt.tool_version = QStringLiteral("1.0.0");
    return receipt;
}

// Goes through receipt_json so that the base is exactly what the program writes. It is complete
// and agrees with itself, 3 blocks saved of 3 from block 1, so a test that changes one field knows
// that this field caused the refusal.
QJsonObject valid_object() {
    return QJsonDocument::fromJson(
               receipt_json(finished(kLight, 1, 3, 3, ReceiptOutcome::Complete)))
        .object();
}

// Inserting under a key that exists replaces its value, so the result differs from the valid
// receipt in this one field.
QByteArray with(const char *key, const QJsonValue &value) {
    QJsonObject object = valid_object();
    object.insert(QLatin1String(key), value);
    return QJsonDocument(object).toJson();
}

QByteArray without(const char *key) {
    QJsonObject object = valid_object();
    object.remove(QLatin1String(key));
    return QJsonDocument(object).toJson();
}

// Flipping the lowest bit guarantees that the byte changes while the file keeps its length, so a
// size check cannot be what notices it. The offset must lie inside the file.
void flip_byte(const QString &path, qint64 offset) {
    QByteArray bytes = read_all(path);
    bytes[static_cast<int>(offset)] = static_cast<char>(bytes.at(static_cast<int>(offset)) ^ 0x01);
    write_all(path, bytes);
}

} // namespace

// Qt Test runs the private slots in the order declared here. A slot whose name is another's plus
// _data is not a test: it fills the table whose rows the other is run with.
class TestReceipt : public QObject {
    Q_OBJECT

private slots:
    void round_trip_data();
    void round_trip();
    void written_fields_are_the_documented_ones();
    void malformed_receipts_are_reported_data();
    void malformed_receipts_are_reported();
    void unreadable_sidecars_are_reported();
    void saving_replaces_the_receipt_in_one_step();
    void streamed_hash_matches_the_file();
    void verification_names_what_differs_data();
    void verification_names_what_differs();
    void reopened_file_continues_byte_for_byte();
    // The ending _data makes this the table for the next slot, whose name ends in "receipts".
    // Renaming one without the other would leave the test without its rows.
    void reopen_refuses_a_file_that_is_not_the_receipts_data();
    void reopen_refuses_a_file_that_is_not_the_receipts();
};

void TestReceipt::round_trip_data() {
    QTest::addColumn<Receipt>("receipt");

    // While a download runs there may be no block count yet and there is no end time, so both are
    // cleared here to check that absent values come back absent and not as zero.
    Receipt running = finished(kAccelerometer, 1, 0, 0, ReceiptOutcome::Running);
    running.blocks_on_logger.reset();
    running.finished_utc = QDateTime();
    QTest::newRow("download just started") << running;

    QTest::newRow("complete accelerometer")
        << finished(kAccelerometer, 1, 220000, 220000, ReceiptOutcome::Complete);

    // Blocks 1 to 40 are saved, so the failing one is 1 + 40 = 41.
    Receipt crc = finished(kMagnetometer, 1, 40, 100, ReceiptOutcome::CrcError);
    crc.failed_block = 41;
    QTest::newRow("magnetometer stopped by a CRC error") << crc;

    Receipt continued = finished(kTemperature, 1, 100, 100, ReceiptOutcome::Complete);
    continued.continued_at = {41, 77};
    QTest::newRow("temperature continued twice") << continued;

    // Nothing was saved because block 7 lies past the 5 on the logger. Zero blocks with a complete
    // outcome is a valid receipt and must load again.
    Receipt later = finished(kLight, 7, 0, 5, ReceiptOutcome::Complete);
    QTest::newRow("start block past the last block") << later;

    // 4294967295 is 2^32 - 1, the largest value of a quint32. JSON numbers pass through a double,
    // which holds it exactly, but a signed 32-bit step on the way would not.
    Receipt erased = finished(kLight, 1, 3, 3, ReceiptOutcome::Cancelled);
    erased.logger_erased_utc = kStart.addDays(2);
    erased.logger_id = 4294967295u;
    QTest::newRow("largest logger id, erased from the logger") << erased;
}

void TestReceipt::round_trip() {
    QFETCH(Receipt, receipt);
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString data_path = QDir(dir.path()).filePath(QStringLiteral("TalmurMotion298.bin"));

    QCOMPARE(save_receipt(data_path, receipt), QString());
    const ReceiptReading reading = load_receipt(data_path);
    QVERIFY2(reading.ok(), qPrintable(reading.reason));
    QVERIFY(reading.receipt == receipt);
}

void TestReceipt::written_fields_are_the_documented_ones() {
    Receipt receipt = finished(kAccelerometer, 1, 40, 100, ReceiptOutcome::Cancelled);
    // States the precondition of the null check below, whatever finished leaves in the field.
    receipt.failed_block.reset();
    const QJsonObject object = QJsonDocument::fromJson(receipt_json(receipt)).object();

    QCOMPARE(object.value("logger_id").toDouble(), 298.0);
    QCOMPARE(object.value("sensor").toString(), QStringLiteral("acc"));
    QCOMPARE(object.value("block_length").toDouble(), 16384.0);
    QCOMPARE(object.value("first_block").toDouble(), 1.0);
    QCOMPARE(object.value("blocks_saved").toDouble(), 40.0);
    QCOMPARE(object.value("blocks_on_logger").toDouble(), 100.0);
    // The default of true makes a missing or non-boolean field fail here instead of passing as
    // false.
    QCOMPARE(object.value("complete").toBool(true), false);
    QCOMPARE(object.value("outcome").toString(), QStringLiteral("cancelled"));
    // A missing key would give Undefined, which is not Null, so this also checks that the key is
    // written when there is no failed block.
    QVERIFY(object.value("failed_block").isNull());
    QCOMPARE(object.value("sha256").toString(), QString::fromLatin1(kHash));
    QCOMPARE(object.value("started_utc").toString(), QStringLiteral("2024-03-07T09:05:01Z"));
    QCOMPARE(object.value("finished_utc").toString(), QStringLiteral("2024-03-07T10:05:01Z"));
    QCOMPARE(object.value("tool_version").toString(), QStringLiteral("1.0.0"));
}

// The reason is a part of the message, not all of it. Most rows look for the quoted field name, so
// the wording around it may change while the message still has to point at the right field.
void TestReceipt::malformed_receipts_are_reported_data() {
    QTest::addColumn<QByteArray>("json");
    QTest::addColumn<QString>("reason");

    QTest::newRow("empty file") << QByteArray() << "not JSON";
    QTest::newRow("cut short")
        << receipt_json(finished(kLight, 1, 3, 3, ReceiptOutcome::Complete)).left(60) << "not JSON";
    QTest::newRow("a list") << QByteArray("[1, 2]") << "not a JSON object";
    QTest::newRow("no logger id") << without("logger_id") << "\"logger_id\" is missing";
    QTest::newRow("logger id as text") << with("logger_id", "298") << "\"logger_id\" is not";
    // 4294967296 is 2^32, one more than the largest id that the round trip accepts. Cut to 32 bits
    // it would turn into logger 0.
    QTest::newRow("logger id past 32 bits") << with("logger_id", 4294967296.0) << "\"logger_id\"";
    QTest::newRow("fractional block count") << with("blocks_saved", 2.5) << "\"blocks_saved\"";
    QTest::newRow("negative blocks") << with("blocks_saved", -1) << "\"blocks_saved\"";
    QTest::newRow("block 0 first") << with("first_block", 0) << "\"first_block\"";
    QTest::newRow("unknown sensor") << with("sensor", "gyro") << "\"sensor\"";
    // The number is a valid length for the accelerometer, but the base receipt is for the light
    // sensor. The field is judged together with the sensor, not alone.
    QTest::newRow("block length of another sensor")
        << with("block_length", 16384) << "\"block_length\" is 16384";
    QTest::newRow("unknown outcome") << with("outcome", "exploded") << "\"outcome\"";
    QTest::newRow("short hash") << with("sha256", "abc") << "\"sha256\"";
    QTest::newRow("upper-case hash")
        << with("sha256", QString::fromLatin1(kHash.toUpper())) << "\"sha256\"";
    QTest::newRow("start time not a time") << with("started_utc", "yesterday") << "\"started_utc\"";
    // Null is refused for the start, unlike the end time, which a running download does not have
    // yet.
    QTest::newRow("start time null") << with("started_utc", QJsonValue::Null) << "\"started_utc\"";
    // Found by fuzzing: a fraction of a minute after a comma read as a time the save then lost.
    QTest::newRow("end time with a fraction of a minute")
        << with("finished_utc", "2026-12-18T04:27,51Z") << "\"finished_utc\"";
    QTest::newRow("end time with a fraction of a second")
        << with("finished_utc", "2026-12-18T04:27:51.250Z") << "\"finished_utc\"";
    QTest::newRow("count as text") << with("blocks_on_logger", "3") << "\"blocks_on_logger\"";
    // Each value is allowed by itself, but 2 blocks saved of 3 contradicts the "complete": true
    // left in the base receipt. The next row is the same contradiction the other way round.
    QTest::newRow("complete without the blocks") << with("blocks_saved", 2) << "\"complete\"";
    QTest::newRow("incomplete with every block") << with("complete", false) << "\"complete\"";
    // Block numbers start at 1, so 0 cannot be a place where a download went on.
    QTest::newRow("continued at block 0")
        << with("continued_at", QJsonArray{0}) << "\"continued_at\"";
}

void TestReceipt::malformed_receipts_are_reported() {
    QFETCH(QByteArray, json);
    QFETCH(QString, reason);

    const ReceiptReading reading = parse_receipt(json);
    QCOMPARE(reading.problem, ReceiptProblem::Malformed);
    QVERIFY2(reading.reason.contains(reason), qPrintable(reading.reason));
}

void TestReceipt::unreadable_sidecars_are_reported() {
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    // The receipt's name is the data file's with .json added, as the folder made below shows.
    // Nothing exists yet, which must be told apart from a receipt that is there but cannot be
    // read.
    const QString data_path = QDir(dir.path()).filePath(QStringLiteral("a.bin"));
    QCOMPARE(load_receipt(data_path).problem, ReceiptProblem::Missing);

    // A folder where the sidecar should be cannot be read as one.
    QVERIFY(QDir(dir.path()).mkdir(QStringLiteral("a.bin.json")));
    QCOMPARE(load_receipt(data_path).problem, ReceiptProblem::Unreadable);

    // Neither is a file far too large to be one, and it is not read into memory to find out.
    const QString huge_path = QDir(dir.path()).filePath(QStringLiteral("b.bin"));
    QFile huge(receipt_path(huge_path));
    QVERIFY(huge.open(QIODevice::WriteOnly));
    // 8 shifted by 30 is 8589934592 bytes, 8 GiB. The qint64 is needed because the shift would
    // overflow an int, and resize sets the length without the test writing that much data.
    QVERIFY(huge.resize(qint64(8) << 30));
    huge.close();
    const ReceiptReading reading = load_receipt(huge_path);
    QCOMPARE(reading.problem, ReceiptProblem::Malformed);
    QVERIFY2(reading.reason.contains("too large"), qPrintable(reading.reason));
}

void TestReceipt::saving_replaces_the_receipt_in_one_step() {
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString data_path = QDir(dir.path()).filePath(QStringLiteral("a.bin"));
    Receipt receipt = finished(kLight, 1, 0, 3, ReceiptOutcome::Running);
    QCOMPARE(save_receipt(data_path, receipt), QString());
    receipt.blocks_saved = 3;
    receipt.outcome = ReceiptOutcome::Complete;
    QCOMPARE(save_receipt(data_path, receipt), QString());

    QVERIFY(load_receipt(data_path).receipt == receipt);
    // Nothing left behind by the replacement.
    QCOMPARE(QDir(dir.path()).entryList(QDir::Files), QStringList{QStringLiteral("a.bin.json")});

    // A disk that fills up while the new receipt is written keeps the old one whole.
    Receipt changed = receipt;
    changed.outcome = ReceiptOutcome::DiskError;
    QString error;
    {
        // The 64 hex digits of the hash alone would use up the 64 bytes, so the new receipt cannot
        // fit. The inner scope lifts the limit before the old receipt is read back and compared.
        FileSizeLimit limit(64);
        QVERIFY_FILE_SIZE_LIMIT(limit);
        error = save_receipt(data_path, changed);
    }
    QVERIFY(!error.isEmpty());
    QVERIFY(load_receipt(data_path).receipt == receipt);
    QCOMPARE(QDir(dir.path()).entryList(QDir::Files), QStringList{QStringLiteral("a.bin.json")});
}

void TestReceipt::streamed_hash_matches_the_file() {
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString path =
        write_download(dir.path(), {&kAccelerometer, 298, 1, 5, 5, ReceiptOutcome::Complete});
    QVERIFY(!path.isEmpty());
    // Hashes the bytes in one go, without the code under test, so it can stand as the reference
    // for both file_sha256 and the hash in the receipt.
    const QByteArray expected =
        QCryptographicHash::hash(read_all(path), QCryptographicHash::Sha256).toHex();
    QCOMPARE(file_sha256(path), std::optional<QByteArray>(expected));
    // The running hash the download keeps is the same as reading the file back.
    QCOMPARE(load_receipt(path).receipt.sha256, expected);
    // A file that is not there gives no hash at all, not the hash of zero bytes.
    QCOMPARE(file_sha256(path + QStringLiteral(".gone")), std::nullopt);
}

// The kinds are compared as a list, so their order counts: a header mismatch comes before Sha256.
// A wrong size is reported alone, although the hash of such a file would differ too.
void TestReceipt::verification_names_what_differs_data() {
    QTest::addColumn<QString>("change");
    QTest::addColumn<QVector<Mismatch::Kind>>("expected");
    using K = Mismatch::Kind;

    QTest::newRow("untouched") << "" << QVector<K>{};
    QTest::newRow("last block cut short") << "truncate" << QVector<K>{K::Size};
    QTest::newRow("a block appended") << "append" << QVector<K>{K::Size};
    QTest::newRow("one data bit flipped") << "flip data" << QVector<K>{K::Sha256};
    QTest::newRow("header names another logger") << "flip id" << QVector<K>{K::LoggerId, K::Sha256};
    QTest::newRow("header names another sensor")
        << "flip sensor" << QVector<K>{K::Sensor, K::Sha256};
    QTest::newRow("not a data file") << "flip magic" << QVector<K>{K::NotADataFile, K::Sha256};
    QTest::newRow("data file removed") << "remove data" << QVector<K>{K::NoDataFile};
    QTest::newRow("receipt removed") << "remove receipt" << QVector<K>{K::NoReceipt};
    QTest::newRow("receipt garbled") << "garble receipt" << QVector<K>{K::BadReceipt};
}

void TestReceipt::verification_names_what_differs() {
    QFETCH(QString, change);
    QFETCH(QVector<Mismatch::Kind>, expected);

    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString path =
        write_download(dir.path(), {&kLight, 298, 1, 3, 3, ReceiptOutcome::Complete});
    QVERIFY(!path.isEmpty());
    const QByteArray bytes = read_all(path);
    if (change == "truncate") {
        QVERIFY(write_all(path, bytes.left(bytes.size() - 100)));
    } else if (change == "append") {
        // A whole block is added, so the file still ends on a block boundary and only the
        // receipt's count of 3 shows that it is too long.
        QVERIFY(write_all(path, bytes + block_bytes(kLight, 4)));
    } else if (change == "flip data") {
        // Offset 2012 lies in the block data, so the header still agrees with the receipt and the
        // hash is the sole mismatch.
        flip_byte(path, 512 + 1500);
    } else if (change == "flip id") {
        // This offset and the two below lie in the header. The hash covers the header as well,
        // which is why these rows expect Sha256 beside the field's own kind.
        flip_byte(path, 14);
    } else if (change == "flip sensor") {
        flip_byte(path, 18);
    } else if (change == "flip magic") {
        flip_byte(path, 0);
    } else if (change == "remove data") {
        QVERIFY(QFile::remove(path));
    } else if (change == "remove receipt") {
        QVERIFY(QFile::remove(receipt_path(path)));
    } else if (change == "garble receipt") {
        QVERIFY(write_all(receipt_path(path), "{\"logger_id\": "));
    }

    const Verification verification = verify_data_file(path);
    QVector<Mismatch::Kind> kinds;
    for (const Mismatch &mismatch : verification.mismatches) {
        kinds.append(mismatch.kind);
        QVERIFY(!describe(mismatch).isEmpty());
    }
    QCOMPARE(kinds, expected);
    // A file counts as intact exactly when the list of mismatches is empty.
    QCOMPARE(verification.intact(), expected.isEmpty());
}

void TestReceipt::reopened_file_continues_byte_for_byte() {
    QTemporaryDir whole_dir;
    QTemporaryDir split_dir;
    QVERIFY(whole_dir.isValid() && split_dir.isValid());
    const QString whole =
        write_download(whole_dir.path(), {&kAccelerometer, 298, 1, 5, 5, ReceiptOutcome::Complete});
    const QString split = write_download(
        split_dir.path(), {&kAccelerometer, 298, 1, 2, 5, ReceiptOutcome::Cancelled});
    QVERIFY(!whole.isEmpty() && !split.isEmpty());

    // The 2 is the number of blocks the receipt vouches for. With the hash it lets reopen check
    // what is there before blocks 3 to 5 are added.
    SensorDataFile file;
    QCOMPARE(file.reopen(split, kAccelerometer, 298, 2, load_receipt(split).receipt.sha256),
             QString());
    for (qint64 b = 3; b <= 5; ++b) {
        QCOMPARE(file.append(block_bytes(kAccelerometer, b)), QString());
    }
    file.close();

    QCOMPARE(read_all(split), read_all(whole));
    // The hash must go on from the two blocks already in the file. Had it started afresh at block
    // 3, the bytes above would match but this would not.
    QCOMPARE(file.sha256_hex(), load_receipt(whole).receipt.sha256);
}

// Fills the table for the slot below; it is not a test of its own in spite of its name.
void TestReceipt::reopen_refuses_a_file_that_is_not_the_receipts_data() {
    QTest::addColumn<QString>("change");
    QTest::addColumn<QString>("reason");

    QTest::newRow("cut inside the last block") << "truncate"
                                               << "bytes long";
    QTest::newRow("one data bit flipped") << "flip data"
                                          << "contents";
    QTest::newRow("another logger's header") << "flip id"
                                             << "header";
    QTest::newRow("removed") << "remove"
                             << "no longer there";
}

void TestReceipt::reopen_refuses_a_file_that_is_not_the_receipts() {
    QFETCH(QString, change);
    QFETCH(QString, reason);

    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString path =
        write_download(dir.path(), {&kLight, 298, 1, 3, 10, ReceiptOutcome::CrcError});
    QVERIFY(!path.isEmpty());
    // Taken before the change, so it describes the file as it was downloaded.
    const QByteArray hash = load_receipt(path).receipt.sha256;
    const QByteArray bytes = read_all(path);
    if (change == "truncate") {
        QVERIFY(write_all(path, bytes.left(bytes.size() - 1)));
    } else if (change == "flip data") {
        flip_byte(path, 600);
    } else if (change == "flip id") {
        flip_byte(path, 15);
    } else if (change == "remove") {
        QVERIFY(QFile::remove(path));
    }
    // Read after the change, so that the last comparison shows that neither the refused reopen nor
    // the append that follows touched the file.
    const QByteArray before = read_all(path);

    SensorDataFile file;
    // In the changed header row the hash no longer matches either, yet the message must name the
    // header, the more telling cause.
    const QString error = file.reopen(path, kLight, 298, 3, hash);
    QVERIFY2(error.contains(reason), qPrintable(error));
    QVERIFY(!file.is_open());
    // After a refusal the object has no file, so append must report an error and not start one.
    QVERIFY(!file.append(block_bytes(kLight, 4)).isEmpty());
    QCOMPARE(read_all(path), before);
}

// Supplies a main with a QCoreApplication, so the tests need no display. The .moc file is included
// because the Q_OBJECT class is defined in this source file and not in a header.
QTEST_GUILESS_MAIN(TestReceipt)
#include "tst_receipt.moc"
