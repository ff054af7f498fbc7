/*
 * Checks how a sensor recording is stored on disk: the file's name, its 512-byte header, the
 * blocks appended after it, and what is left when creating or writing fails. The pure helpers
 * (name, header, id parsing, error wording) are run over tables of rows. The file class is driven
 * through create, append and close inside a temporary folder, and the bytes are then read back
 * through a separate handle. Create and append report success as an empty string and failure as a
 * message, so comparing with QString() asserts success. One fixed start time makes the expected
 * file names predictable.
 */
#include "download/data_file.h"
#include "support/file_size_limit.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTest>

#include <cerrno>

namespace {

// Fixed and in UTC, so the stamp in a name is 20240307090501 whatever time zone the test machine
// is set to.
const QDateTime kStart(QDate(2024, 3, 7), QTime(9, 5, 1), Qt::UTC);

// A file that can't be opened reads as empty. Comparisons here expect at least a 512-byte header,
// so a missing file still fails them.
QByteArray read_all(const QString &path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        return QByteArray();
    }
    return file.readAll();
}

QByteArray filled(int length, char value) {
    return QByteArray(length, value);
}

} // namespace

// Qt Test runs each private slot by itself. A slot with a partner ending in _data is called once
// per row of that partner's table, so the two names must stay in step.
class TestDataFile : public QObject {
    Q_OBJECT

private slots:
    void name_data();
    void name();
    void header_data();
    void header();
    void logger_id_text_data();
    void logger_id_text();
    void blocks_follow_the_header_as_appended();
    void a_download_in_the_same_second_keeps_the_earlier_file();
    void creation_failures_leave_no_file_data();
    void creation_failures_leave_no_file();
    void full_disk_keeps_only_whole_blocks();
    void write_failure_keeps_the_systems_words_data();
    void write_failure_keeps_the_systems_words();
};

void TestDataFile::name_data() {
    QTest::addColumn<int>("sensor_code");
    QTest::addColumn<QString>("id");
    // The offset row starts at 23:30:00 with an offset of 3600 seconds, which is 22:30:00 UTC,
    // hence 20241231223000 in its name.
    QTest::addColumn<QDateTime>("start");
    QTest::addColumn<QString>("expected");

    QTest::newRow("accelerometer")
        << 1 << "298" << kStart << "TalmurMotion298_Acc_Data_20240307090501.bin";
    QTest::newRow("magnetometer") << 2 << "298" << kStart
                                  << "TalmurMotion298_MAG_Data_20240307090501.bin";
    QTest::newRow("light") << 4 << "7" << kStart << "TalmurMotion7_Light_Data_20240307090501.bin";
    QTest::newRow("temperature") << 5 << "4294967295" << kStart
                                 << "TalmurMotion4294967295_Temp_Data_20240307090501.bin";
    // The name carries UTC whatever zone the clock was read in.
    QTest::newRow("local time converted to UTC")
        << 1 << "298" << QDateTime(QDate(2024, 12, 31), QTime(23, 30, 0), Qt::OffsetFromUTC, 3600)
        << "TalmurMotion298_Acc_Data_20241231223000.bin";
}

void TestDataFile::name() {
    QFETCH(int, sensor_code);
    QFETCH(QString, id);
    QFETCH(QDateTime, start);
    QFETCH(QString, expected);
    // The lookup result is dereferenced unchecked, so a row may use only codes that sensor_by_code
    // knows.
    QCOMPARE(data_file_name(*sensor_by_code(sensor_code), id, start), expected);
}

void TestDataFile::header_data() {
    QTest::addColumn<int>("sensor_code");
    QTest::addColumn<quint32>("id");
    // Five bytes: the id as a little-endian u32, then the sensor's bit. 298 is 0x12A, so it is
    // stored as 2a 01 00 00. In these rows the bit is 1 shifted left by code minus 1: code 4 gives
    // 08 and code 5 gives 10 in hex.
    QTest::addColumn<QByteArray>("id_and_bit");

    QTest::newRow("accelerometer of logger 298") << 1 << 298u << QByteArray::fromHex("2a01000001");
    QTest::newRow("magnetometer of logger 0") << 2 << 0u << QByteArray::fromHex("0000000002");
    QTest::newRow("light") << 4 << 298u << QByteArray::fromHex("2a01000008");
    QTest::newRow("temperature of the largest id")
        << 5 << 4294967295u << QByteArray::fromHex("ffffffff10");
}

void TestDataFile::header() {
    QFETCH(int, sensor_code);
    QFETCH(quint32, id);
    QFETCH(QByteArray, id_and_bit);

    const QByteArray header = data_file_header(*sensor_by_code(sensor_code), id);
    // The three parts compared below add up to the whole header: 14 bytes of text, 5 of id and
    // bit, 493 of 0xff fill.
    QCOMPARE(header.size(), 512);
    QCOMPARE(header.left(14), QByteArray("TALMUR MOTION "));
    QCOMPARE(header.mid(14, 5), id_and_bit);
    QCOMPARE(header.mid(19), filled(493, '\xff'));
}

void TestDataFile::logger_id_text_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("valid");
    // The value column counts only in rows marked valid; the zeros in refused rows are
    // placeholders.
    QTest::addColumn<quint32>("value");

    QTest::newRow("ordinary id") << "298" << true << 298u;
    QTest::newRow("zero") << "0" << true << 0u;
    QTest::newRow("largest u32") << "4294967295" << true << 4294967295u;
    QTest::newRow("one past u32") << "4294967296" << false << 0u;
    QTest::newRow("eleven digits") << "10000000000" << false << 0u;
    QTest::newRow("empty") << "" << false << 0u;
    QTest::newRow("negative") << "-1" << false << 0u;
    // This row and the next two hold a number that would fit, yet are refused: a sign, a blank or
    // a prefix is not part of a plain decimal id.
    QTest::newRow("plus sign") << "+5" << false << 0u;
    QTest::newRow("blank around") << " 298" << false << 0u;
    QTest::newRow("hex") << "0x12" << false << 0u;
    QTest::newRow("path characters") << "../298" << false << 0u;
}

void TestDataFile::logger_id_text() {
    QFETCH(QString, text);
    QFETCH(bool, valid);
    QFETCH(quint32, value);

    const std::optional<quint32> parsed = parse_logger_id(text);
    QCOMPARE(parsed.has_value(), valid);
    // Reading the value of an empty optional is undefined, so refused rows stop at the check
    // above.
    if (valid) {
        QCOMPARE(*parsed, value);
    }
}

void TestDataFile::blocks_follow_the_header_as_appended() {
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    SensorDataFile file;
    QCOMPARE(file.create(dir.path(), kLight, QStringLiteral("298"), kStart), QString());
    const QString expected_path =
        QDir(dir.path()).filePath(QStringLiteral("TalmurMotion298_Light_Data_20240307090501.bin"));
    QCOMPARE(file.path(), expected_path);

    // The header is on disk before any block arrives.
    QCOMPARE(read_all(expected_path), data_file_header(kLight, 298));

    // Different fill bytes for the two blocks, so a swapped or repeated block would show up in the
    // comparison.
    const QByteArray first = filled(1024, '\x11');
    const QByteArray second = filled(1024, '\x22');
    QCOMPARE(file.append(first), QString());
    // Each block is on disk as soon as it is appended, not when the file closes.
    QCOMPARE(read_all(expected_path), data_file_header(kLight, 298) + first);
    QCOMPARE(file.append(second), QString());
    file.close();
    QVERIFY(!file.is_open());

    QCOMPARE(read_all(expected_path), data_file_header(kLight, 298) + first + second);
    // Appending after close must return an error.
    QVERIFY(!file.append(first).isEmpty());
}

void TestDataFile::a_download_in_the_same_second_keeps_the_earlier_file() {
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QByteArray block = filled(16384, '\x33');
    QString first_path;
    {
        // The inner scope destroys the first writer before the later ones start, so they meet a
        // finished file rather than an open one.
        SensorDataFile file;
        QCOMPARE(file.create(dir.path(), kAccelerometer, QStringLiteral("298"), kStart), QString());
        QCOMPARE(file.append(block), QString());
        first_path = file.path();
    }
    // The next free second, twice over: the second after the start is taken by then as well.
    QStringList later_names;
    // Both passes ask for second 01 again. The first finds it taken and gets 02; the second finds
    // 01 and 02 taken and gets 03.
    for (int i = 0; i < 2; ++i) {
        SensorDataFile file;
        QCOMPARE(file.create(dir.path(), kAccelerometer, QStringLiteral("298"), kStart), QString());
        file.close();
        QCOMPARE(read_all(file.path()), data_file_header(kAccelerometer, 298));
        later_names << QFileInfo(file.path()).fileName();
    }
    QCOMPARE(later_names,
             QStringList({QStringLiteral("TalmurMotion298_Acc_Data_20240307090502.bin"),
                          QStringLiteral("TalmurMotion298_Acc_Data_20240307090503.bin")}));
    QCOMPARE(read_all(first_path), data_file_header(kAccelerometer, 298) + block);
    // The first file plus two later ones; a leftover from a refused name would raise the count.
    QCOMPARE(QDir(dir.path()).entryList(QDir::Files).size(), 3);
}

void TestDataFile::creation_failures_leave_no_file_data() {
    // Resolved against the temporary root, so "." is the root itself.
    QTest::addColumn<QString>("documents");
    QTest::addColumn<QString>("id");
    QTest::addColumn<QString>("reason");

    QTest::newRow("missing folder") << "Documents"
                                    << "298"
                                    << "does not exist";
    QTest::newRow("folder is a file") << "plain-file"
                                      << "298"
                                      << "does not exist";
    // A folder holding the wanted name is an error, unlike an earlier data file of that name,
    // which moves the new one to the next second.
    QTest::newRow("name taken by a folder") << "."
                                            << "298"
                                            << "";
    QTest::newRow("id not decimal") << "."
                                    << "29a"
                                    << "not a decimal number";
    QTest::newRow("id absent") << "."
                               << ""
                               << "not a decimal number";
}

void TestDataFile::creation_failures_leave_no_file() {
    QFETCH(QString, documents);
    QFETCH(QString, id);
    QFETCH(QString, reason);

    QTemporaryDir home;
    QVERIFY(home.isValid());
    QDir root(home.path());
    {
        QFile plain(root.filePath(QStringLiteral("plain-file")));
        QVERIFY(plain.open(QIODevice::WriteOnly));
    }
    QVERIFY(root.mkdir(data_file_name(kTemperature, QStringLiteral("298"), kStart)));
    // Taken after the plain file and the blocking folder exist, so the last comparison detects
    // only what create adds or removes, including a missing folder it might have made.
    const QStringList before = root.entryList(QDir::AllEntries | QDir::NoDotAndDotDot);

    SensorDataFile file;
    const QString error = file.create(root.filePath(documents), kTemperature, id, kStart);
    QVERIFY(!error.isEmpty());
    QVERIFY2(error.contains(reason), qPrintable(error));
    QVERIFY(!file.is_open());
    QCOMPARE(root.entryList(QDir::AllEntries | QDir::NoDotAndDotDot), before);
}

void TestDataFile::full_disk_keeps_only_whole_blocks() {
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    SensorDataFile file;
    QCOMPARE(file.create(dir.path(), kAccelerometer, QStringLiteral("298"), kStart), QString());
    const QByteArray first = filled(16384, '\x44');
    QCOMPARE(file.append(first), QString());

    // Declared outside the block so that the message outlives the limit, which ends with the inner
    // scope before the file is closed and read.
    QString error;
    {
        // Room for half of the next block: the write starts, then runs out of space.
        FileSizeLimit limit(512 + 16384 + 8192);
        QVERIFY_FILE_SIZE_LIMIT(limit);
        error = file.append(filled(16384, '\x55'));
    }
    QVERIFY(!error.isEmpty());
    file.close();
    // The limit is 25088 bytes, while two whole blocks need 33280. The half block that fitted must
    // be gone again, leaving 512 + 16384 = 16896 bytes.
    QCOMPARE(read_all(file.path()), data_file_header(kAccelerometer, 298) + first);
}

void TestDataFile::write_failure_keeps_the_systems_words_data() {
    QTest::addColumn<int>("error_number");
    QTest::addColumn<QString>("qt_words");
    QTest::addColumn<QString>("said");

    // Taken from the system at run time, because the wording of an error number differs between
    // platforms and languages.
    const QString no_space = qt_error_string(ENOSPC);
    QTest::newRow("short write: Qt knows no error, errno does")
        << ENOSPC << "Unknown error"
        << QStringLiteral("no space left on the disk (%1)").arg(no_space);
    QTest::newRow("no words of Qt's")
        << ENOSPC << "" << QStringLiteral("no space left on the disk (%1)").arg(no_space);
    QTest::newRow("Qt's own words kept") << ENOSPC << "Write failed"
                                         << "no space left on the disk (Write failed)";
    // Only a full disk gets the added explanation; EIO is passed on in the system's words alone.
    QTest::newRow("another error as the system says it")
        << EIO << "Unknown error" << qt_error_string(EIO);
}

void TestDataFile::write_failure_keeps_the_systems_words() {
    QFETCH(int, error_number);
    QFETCH(QString, qt_words);
    QFETCH(QString, said);
    QCOMPARE(disk_write_reason(error_number, qt_words), said);
}

// Runs with a core application only, so no display is needed.
QTEST_GUILESS_MAIN(TestDataFile)
#include "tst_data_file.moc"
