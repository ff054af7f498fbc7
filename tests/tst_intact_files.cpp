/*
 * Tests how a saved download is judged intact: its bytes are hashed and compared with the receipt
 * beside it, or a hash kept in the folder's record is taken instead. Tests write real files into
 * temporary folders, change bytes, times, receipts or the record, then check both the answer and
 * the number of bytes hashed, which shows whether the file was read. Since a record entry counts
 * only for a file left alone for a clock tick before its hash, a test that relies on one must
 * write, wait, hash and only then change things. The later tests compare the receipt index with a
 * plain folder scan, check the progress wording and run the history's check against the record.
 */
#include "download/custody.h"
#include "download/file_identity.h"
#include "download/intact_files.h"
#include "download/receipt_index.h"
#include "download/verified_store.h"
#include "history/history_store.h"
#include "support/download_files.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>

#include <fcntl.h>
#include <sys/stat.h>

using namespace download_files;

namespace {

// Start time of the download at hour 0. The others count from here, so hour 40 is 2024-03-06 00:00
// UTC and a higher hour is a newer download.
const QDateTime kMonday(QDate(2024, 3, 4), QTime(8, 0, 0), Qt::UTC);

// A record entry is trusted only when the file was last touched a clock tick (two seconds, for
// FAT) before it was hashed: files written by a test wait that long before their first hash.
constexpr unsigned long kPastTheTickMs = 2100;

// Writes one download whose logger holds exactly as many blocks as were saved, and returns the
// data file's path. Callers take an empty path as failure and check for it before going on.
QString write_file(const QString &folder, int hour, quint32 logger_id = 298, qint64 blocks = 6,
                   const SensorMemory &sensor = kAccelerometer) {
    Download download;
    download.sensor = &sensor;
    download.logger_id = logger_id;
    download.blocks = blocks;
    download.blocks_on_logger = static_cast<quint32>(blocks);
    download.started_utc = kMonday.addSecs(3600 * hour);
    return write_download(folder, download);
}

qint64 file_size(const QString &path) {
    return QFileInfo(path).size();
}

// Puts the file's modification time back to exactly what it was, to the nanosecond, as a program
// hiding an edit would.
bool put_time_back(const QString &path, const FileIdentity &before) {
    // The first slot is the access time, which UTIME_OMIT leaves alone; the second is the
    // modification time. The kernel still moves the change time on this call, and no argument can
    // set it, so the edit leaves that one trace.
    timespec times[2];
    times[0].tv_sec = 0;
    times[0].tv_nsec = UTIME_OMIT;
    // Splits nanoseconds since the epoch into whole seconds and the rest: 1709539200123456789
    // becomes 1709539200 s and 123456789 ns.
    times[1].tv_sec = before.modified_ns / 1000000000;
    times[1].tv_nsec = before.modified_ns % 1000000000;
    return ::utimensat(AT_FDCWD, QFile::encodeName(path).constData(), times, 0) == 0;
}

// Changes one byte in place, keeping the file's length. False means the file could not be opened
// or there is no byte at that offset.
bool flip_byte(const QString &path, qint64 at) {
    QFile file(path);
    if (!file.open(QIODevice::ReadWrite) || !file.seek(at)) {
        return false;
    }
    char byte = 0;
    // Reading the byte moves the position one further, so the second seek is needed to write over
    // the same byte rather than its neighbour.
    if (!file.getChar(&byte) || !file.seek(at)) {
        return false;
    }
    // XOR with a value other than zero gives a different byte whatever was there, so the edit can
    // never turn out to be no change.
    return file.putChar(static_cast<char>(byte ^ 0x5A));
}

// Hashes the file once with a command of the kind that trusts the record, which then knows it.
bool hashed_into_record(const QString &path) {
    // No save() is called here, yet callers find the entry on disk afterwards: the record is
    // written by the time this object is gone.
    IntactFiles files(IntactFiles::Mode::Remembered);
    // Having no answer counts as failure, like a false one. The byte count proves that the file
    // was really read; an entry already in the record would leave it at 0.
    return files.intact(path).value_or(false) && files.bytes_hashed() == file_size(path);
}

// Reduces receipts to their paths in the order given, so that comparing two lists checks the order
// as well as the members.
QStringList paths_of(const QVector<ReceiptedFile> &files) {
    QStringList paths;
    for (const ReceiptedFile &file : files) {
        paths.append(file.data_path);
    }
    return paths;
}

} // namespace

// Qt Test runs the private slots in the order declared, initTestCase first, and calls a slot
// ending in _data just before the test of the same name to fill its table. A new test must be
// declared here to be run.
class TestIntactFiles : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void checking_words_say_how_far_data();
    void checking_words_say_how_far();
    void record_is_trusted_only_on_an_unchanged_identity_data();
    void record_is_trusted_only_on_an_unchanged_identity();
    void erase_check_hashes_afresh_once_whatever_the_record_says();
    void change_anywhere_in_a_long_file_is_found_data();
    void change_anywhere_in_a_long_file_is_found();
    void check_given_up_part_way_remembers_nothing();
    void damaged_record_is_passed_over_with_a_line_data();
    void damaged_record_is_passed_over_with_a_line();
    void vouched_file_is_not_read_again_data();
    void vouched_file_is_not_read_again();
    void two_commands_saving_one_folder_keep_both_entries();
    void progress_knows_the_total_before_the_first_piece();
    void receipt_index_answers_as_the_folder_scan_does();
    void receipt_index_reads_each_sidecar_once();
    void fleet_look_takes_the_record_data();
    void fleet_look_takes_the_record();

private:
    // One file per row of the identity table, written and waited for once.
    QTemporaryDir m_identity_dir;
    // Row name to data file path. The table is built from these keys, and the test looks its file
    // up by the same name.
    QHash<QString, QString> m_identity_files;
};

// Prepares the files of the identity table together, so that one wait of 2.1 seconds serves all
// six rows. It has to run before the table is built, because the rows come from the map filled
// here.
void TestIntactFiles::initTestCase() {
    QVERIFY(m_identity_dir.isValid());
    // These names are also the keys that the table and the test compare against. A name changed
    // here but not there would match no branch, and its file would be left unedited.
    const QStringList rows{QStringLiteral("unchanged"),
                           QStringLiteral("byte edited, modification time put back"),
                           QStringLiteral("replaced by an edited copy, modification time put back"),
                           QStringLiteral("byte edited with a new time"),
                           QStringLiteral("edited and its receipt rewritten to match"),
                           QStringLiteral("receipt names another hash")};
    for (int i = 0; i < rows.size(); ++i) {
        const QString path = write_file(m_identity_dir.path(), i);
        QVERIFY(!path.isEmpty());
        m_identity_files.insert(rows[i], path);
    }
    // The wait stands between the last write and the first hash. Without it the entries would be
    // too fresh to be trusted, and the rows expecting 0 hashed bytes would fail.
    QThread::msleep(kPastTheTickMs);
    for (const QString &path : qAsConst(m_identity_files)) {
        QVERIFY(hashed_into_record(path));
    }
}

void TestIntactFiles::record_is_trusted_only_on_an_unchanged_identity_data() {
    QTest::addColumn<QString>("row");
    QTest::addColumn<bool>("intact");
    QTest::addColumn<bool>("hashed");
    // A QHash has no fixed order, so rows may run in a different order each time. That does no
    // harm, as each row changes only its own file.
    for (auto it = m_identity_files.cbegin(); it != m_identity_files.cend(); ++it) {
        const QString &row = it.key();
        // Rows where the data file itself is left alone. Rewriting the receipt does not touch the
        // data file's identity, so the recorded hash still counts and nothing is read.
        const bool unchanged_bytes =
            row == QLatin1String("unchanged") || row == QLatin1String("receipt names another hash");
        // Intact means that the bytes agree with the receipt as it stands now, not that nothing
        // was changed: an edited file with a matching new receipt passes, and an untouched file
        // with a foreign receipt does not.
        const bool intact = row == QLatin1String("unchanged") ||
                            row == QLatin1String("edited and its receipt rewritten to match");
        QTest::newRow(qPrintable(row)) << row << intact << !unchanged_bytes;
    }
}

// Edits the row's file, then asks once in the mode that trusts the record. A changed identity must
// lead to a full hash, an unchanged one to none, and the answer must follow the current receipt in
// both cases.
void TestIntactFiles::record_is_trusted_only_on_an_unchanged_identity() {
    QFETCH(QString, row);
    QFETCH(bool, intact);
    QFETCH(bool, hashed);
    const QString path = m_identity_files.value(row);
    const std::optional<FileIdentity> before = file_identity(path);
    QVERIFY(before);
    // Past the header, so the header still reads as before and only the hash can reveal the edit.
    const qint64 edited_at = kDataFileHeaderLength + 100;

    if (row == QLatin1String("byte edited, modification time put back")) {
        QVERIFY(flip_byte(path, edited_at));
        QVERIFY(put_time_back(path, *before));
        // The edit hides from the size and the modification time; only the change time tells.
        QCOMPARE(file_identity(path)->modified_ns, before->modified_ns);
        QCOMPARE(file_identity(path)->size, before->size);
    } else if (row == QLatin1String("replaced by an edited copy, modification time put back")) {
        QByteArray bytes = read_all(path);
        bytes[int(edited_at)] = static_cast<char>(bytes[int(edited_at)] ^ 0x5A);
        // The copy sits in the same folder, which lets rename() put it in place of the original on
        // one file system. Both files exist until then, so the copy must have a file index of its
        // own.
        const QString copy = path + QStringLiteral(".new");
        QVERIFY(write_all(copy, bytes));
        QVERIFY(::rename(QFile::encodeName(copy).constData(),
                         QFile::encodeName(path).constData()) == 0);
        QVERIFY(put_time_back(path, *before));
        QCOMPARE(file_identity(path)->modified_ns, before->modified_ns);
        QVERIFY(file_identity(path)->file_index != before->file_index);
    } else if (row == QLatin1String("byte edited with a new time")) {
        QVERIFY(flip_byte(path, edited_at));
        // Makes sure the row tests what it says: had the edit landed on the old modification time,
        // this would be the same case as the row with the time put back.
        QVERIFY(file_identity(path)->modified_ns != before->modified_ns);
    } else if (row == QLatin1String("edited and its receipt rewritten to match")) {
        QVERIFY(flip_byte(path, edited_at));
        Receipt receipt = load_receipt(path).receipt;
        // The receipt now holds the hash of the edited bytes. The record still holds the old one,
        // so an answer taken from the record would wrongly be false.
        receipt.sha256 = *file_sha256(path);
        QVERIFY(save_receipt(path, receipt).isEmpty());
    } else if (row == QLatin1String("receipt names another hash")) {
        Receipt receipt = load_receipt(path).receipt;
        // 64 characters, the length of a SHA-256 in hex, so the receipt stays well formed and
        // merely disagrees with the file.
        receipt.sha256 = QByteArray(64, 'a');
        QVERIFY(save_receipt(path, receipt).isEmpty());
    }

    IntactFiles files(IntactFiles::Mode::Remembered);
    // Comparing optionals keeps three outcomes apart: intact, not intact and no answer. A plain
    // bool would let a missing answer pass for a false one.
    QCOMPARE(files.intact(path), std::optional<bool>(intact));
    QCOMPARE(files.bytes_hashed(), hashed ? file_size(path) : qint64(0));
    // A file that no longer matches its entry is an ordinary case and gives no warning; warnings
    // are expected when the record itself is damaged.
    QVERIFY(files.warnings().isEmpty());
}

// Plants a false entry in the record and checks that Remembered mode believes it while Fresh mode
// reads the bytes. Fresh must also read just once per object, however often it is asked, and leave
// the true hash behind.
void TestIntactFiles::erase_check_hashes_afresh_once_whatever_the_record_says() {
    QTemporaryDir dir;
    const QString path = write_file(dir.path(), 0);
    QVERIFY(!path.isEmpty());
    // A record that lies: it names the receipt's hash and the file's identity as it is now, but
    // the file was changed. The questions that erase nothing believe it; an erase must not.
    QVERIFY(flip_byte(path, kDataFileHeaderLength + 7));
    VerifiedEntry lie;
    lie.sha256 = load_receipt(path).receipt.sha256;
    // The identity is taken after the flip, so the entry fits the file as it is now. Taken before,
    // it would not match and even Remembered mode would hash.
    lie.identity = *file_identity(path);
    // The same logger and sensor that write_file() used, so the hash is the only thing wrong with
    // the entry.
    lie.header_logger_id = 298;
    lie.header_sensor_bit = kAccelerometer.sensor_bit;
    // Dated 60 seconds after the file's last change, well beyond the two-second tick, which spares
    // this part of the test a real wait.
    lie.verified_ns = lie.identity.changed_ns + 60 * qint64(1000000000);
    QVERIFY(write_all(QDir(dir.path()).filePath(VerifiedStore::kIndexName),
                      verified_index_text({{QFileInfo(path).fileName(), lie}})));
    {
        IntactFiles remembered(IntactFiles::Mode::Remembered);
        QCOMPARE(remembered.intact(path), std::optional<bool>(true));
        QCOMPARE(remembered.bytes_hashed(), qint64(0));
    }

    IntactFiles fresh(IntactFiles::Mode::Fresh);
    // The second question repeats the first on purpose. The count below equals one file size, not
    // two, so the second answer came from this object's own result.
    QCOMPARE(fresh.intact(path), std::optional<bool>(false));
    QCOMPARE(fresh.intact(path), std::optional<bool>(false));
    QCOMPARE(fresh.bytes_hashed(), file_size(path));
    fresh.save();

    // What the erase found replaced the lie.
    QString problem;
    const auto entries = parse_verified_index(
        read_all(QDir(dir.path()).filePath(VerifiedStore::kIndexName)), &problem);
    QVERIFY2(entries, qPrintable(problem));
    // The record keeps the hash the bytes really have, even though the file failed its check; it
    // is the comparison with the receipt that makes the answer false.
    QCOMPARE(entries->value(QFileInfo(path).fileName()).sha256, *file_sha256(path));

    // An intact file is hashed afresh too, once, though the record has it.
    const QString sound = write_file(dir.path(), 1);
    QThread::msleep(kPastTheTickMs);
    QVERIFY(hashed_into_record(sound));
    IntactFiles erase(IntactFiles::Mode::Fresh);
    QCOMPARE(erase.intact(sound), std::optional<bool>(true));
    QCOMPARE(erase.intact(sound), std::optional<bool>(true));
    QCOMPARE(erase.bytes_hashed(), file_size(sound));
}

// Offsets on both sides of the 2 MiB mark, on the 4 MiB mark and at both ends of the data, where a
// piece that was dropped, repeated or cut short would show.
void TestIntactFiles::change_anywhere_in_a_long_file_is_found_data() {
    constexpr qint64 kMiB = 1024 * 1024;
    QTest::addColumn<qint64>("flipped"); // -1: none
    QTest::addColumn<bool>("intact");
    QTest::newRow("unchanged") << qint64(-1) << true;
    QTest::newRow("the first byte after the header") << qint64(kDataFileHeaderLength) << false;
    QTest::newRow("the byte before the 2 MiB mark") << 2 * kMiB - 1 << false;
    QTest::newRow("the byte at the 2 MiB mark") << 2 * kMiB << false;
    QTest::newRow("the byte at the 4 MiB mark") << 4 * kMiB << false;
    // The file's size is not known while the table is built, so -2 stands for the last byte and
    // the test turns it into size - 1.
    QTest::newRow("the last byte") << qint64(-2) << false;
}

// Files of several pieces, read ahead of their hash: every piece reaches the hash once and in
// order, the last one whole.
void TestIntactFiles::change_anywhere_in_a_long_file_is_found() {
    QFETCH(qint64, flipped);
    QFETCH(bool, intact);
    QTemporaryDir dir;
    const QString path = write_file(dir.path(), 0, 298, 300);
    QVERIFY(!path.isEmpty());
    // Keeps the table honest: with more than 4 MiB + 1 bytes, the offset at the 4 MiB mark exists
    // and is not also the last byte.
    QVERIFY(file_size(path) > 4 * 1024 * 1024 + 1);
    if (flipped != -1) {
        QVERIFY(flip_byte(path, flipped == -2 ? file_size(path) - 1 : flipped));
    }
    IntactFiles files(IntactFiles::Mode::Fresh);
    QCOMPARE(files.intact(path), std::optional<bool>(intact));
    // A mismatch does not shorten the count: a changed file is hashed to its end just like a sound
    // one.
    QCOMPARE(files.bytes_hashed(), file_size(path));
}

// Stops a check from inside its own progress call. The half-done hash must give no answer and
// reach no record, and the same object must still be able to check the file properly later.
void TestIntactFiles::check_given_up_part_way_remembers_nothing() {
    QTemporaryDir dir;
    const QString path = write_file(dir.path(), 0, 298, 600);
    QVERIFY(!path.isEmpty());
    IntactFiles files(IntactFiles::Mode::Fresh);
    std::atomic_bool stop{false};
    qint64 first_told = -1;
    files.set_progress([&stop, &first_told](const IntactFiles::Progress &progress) {
        if (first_told < 0) {
            first_told = progress.file_bytes_done;
        }
        // Set at the first report, so the check gives up after its first piece or soon after. That
        // is why the file needs 600 blocks: a file of a single piece would already be finished.
        stop = true;
    });
    // An empty optional means the question was not answered. Callers must not read it as a damaged
    // file.
    QCOMPARE(files.intact(path, &stop), std::optional<bool>());
    QVERIFY(first_told > 0 && first_told < file_size(path));
    QVERIFY(files.bytes_hashed() < file_size(path));
    files.save();
    // With nothing finished there is nothing to record, so save() does not even create the index.
    QVERIFY(!QFileInfo::exists(QDir(dir.path()).filePath(VerifiedStore::kIndexName)));

    // Asked again, the file is read from its start, not taken at a half hash.
    stop = false;
    // Takes the callback away, as it would set the flag again at the next report and end this
    // second check too.
    files.set_progress({});
    // The counter runs on over the object's life and may already include bytes from the abandoned
    // attempt, so only the difference is compared with the file's size.
    const qint64 before = files.bytes_hashed();
    QCOMPARE(files.intact(path, &stop), std::optional<bool>(true));
    QCOMPARE(files.bytes_hashed() - before, file_size(path));
}

void TestIntactFiles::damaged_record_is_passed_over_with_a_line_data() {
    QTest::addColumn<QString>("damage");
    QTest::newRow("cut short") << QStringLiteral("cut");
    QTest::newRow("one digit changed") << QStringLiteral("digit");
    QTest::newRow("another file's bytes") << QStringLiteral("garbage");
    QTest::newRow("empty") << QStringLiteral("empty");
}

// Damages a sound record in one of four ways. The record must then be ignored as a whole: the file
// is hashed in full, the answer is still right, one warning is given and a sound record is written
// again.
void TestIntactFiles::damaged_record_is_passed_over_with_a_line() {
    QFETCH(QString, damage);
    QTemporaryDir dir;
    const QString path = write_file(dir.path(), 0);
    QVERIFY(!path.isEmpty());
    QThread::msleep(kPastTheTickMs);
    QVERIFY(hashed_into_record(path));
    const QString index = QDir(dir.path()).filePath(VerifiedStore::kIndexName);
    QByteArray text = read_all(index);
    QString problem;
    // Proves that the record was readable before the damage, so the warning below can only come
    // from what is done to it here.
    QVERIFY(parse_verified_index(text, &problem));

    if (damage == QLatin1String("cut")) {
        text.chop(20);
    } else if (damage == QLatin1String("digit")) {
        // The first digit of the first entry's hash: still a hash, but not the one recorded.
        const int at = text.indexOf(' ', text.indexOf('\n') + 1) + 1;
        // Picks a digit that differs from the present one, so the text changes even when that
        // digit is already 0.
        text[at] = text[at] == '0' ? '1' : '0';
    } else if (damage == QLatin1String("garbage")) {
        text = QByteArray(300, '\x7f');
    } else {
        text.clear();
    }
    QVERIFY(write_all(index, text));

    {
        // This object lives in a block of its own because the record is written anew when it goes;
        // the parse after the block depends on that.
        IntactFiles files(IntactFiles::Mode::Remembered);
        QCOMPARE(files.intact(path), std::optional<bool>(true));
        QCOMPARE(files.bytes_hashed(), file_size(path));
        QCOMPARE(files.warnings().size(), 1);
        QVERIFY2(files.warnings().first().contains(VerifiedStore::kIndexName),
                 qPrintable(files.warnings().first()));
        QVERIFY2(files.warnings().first().contains(QLatin1String("passed over")),
                 qPrintable(files.warnings().first()));
    }
    // Saved anew by the command that passed it over: the next one trusts it again, only past the
    // clock tick of the hash above.
    QVERIFY(parse_verified_index(read_all(index), &problem));
}

void TestIntactFiles::vouched_file_is_not_read_again_data() {
    QTest::addColumn<QString>("vouched");
    QTest::addColumn<bool>("taken");
    QTest::addColumn<bool>("intact");
    QTest::addColumn<bool>("hashed");
    // The columns say whether vouch() accepts the hash, what intact() then answers, and whether it
    // had to read the file to do so.
    QTest::newRow("the receipt's hash") << QStringLiteral("same") << true << true << false;
    // Refused, so the question reads the file, which is what its receipt says.
    QTest::newRow("another hash than the receipt's")
        << QStringLiteral("other") << false << true << true;
    // The extra length contradicts the receipt by itself, so the answer is false without a byte
    // being hashed.
    QTest::newRow("a block longer than its receipt")
        << QStringLiteral("longer") << false << false << false;
    QTest::newRow("another logger's header") << QStringLiteral("header") << false << false << true;
}

// A command that has just written a file can hand over the hash it made on the way. It is accepted
// only if it, the file's length and the header agree with the receipt; a refusal leaves the
// question to the usual check.
void TestIntactFiles::vouched_file_is_not_read_again() {
    QFETCH(QString, vouched);
    QFETCH(bool, taken);
    QFETCH(bool, intact);
    QFETCH(bool, hashed);
    QTemporaryDir dir;
    const QString path = write_file(dir.path(), 0);
    QVERIFY(!path.isEmpty());
    QByteArray sha = load_receipt(path).receipt.sha256;
    if (vouched == QLatin1String("other")) {
        sha = QByteArray(64, 'b');
    } else if (vouched == QLatin1String("longer")) {
        QFile file(path);
        QVERIFY(file.open(QIODevice::Append));
        QVERIFY(file.write(block_bytes(kAccelerometer, 7)) > 0);
    } else if (vouched == QLatin1String("header")) {
        // The writer's header names another logger than the receipt: the bytes it hashed as it
        // wrote are not the ones this receipt means.
        Receipt receipt = load_receipt(path).receipt;
        // The file and the receipt's hash stay as they were, so the bytes still match. The false
        // answer comes from the logger, 298 in the file's header and 299 in the receipt.
        receipt.logger_id = 299;
        QVERIFY(save_receipt(path, receipt).isEmpty());
    }

    IntactFiles files(IntactFiles::Mode::Fresh);
    QCOMPARE(files.vouch(path, sha), taken);
    QCOMPARE(files.intact(path), std::optional<bool>(intact));
    QCOMPARE(files.bytes_hashed(), hashed ? file_size(path) : qint64(0));
    // Saved explicitly because this object is still alive when the next one looks into the record.
    files.save();
    if (!taken) {
        return;
    }
    // The next command that erases nothing takes it at the hash it was written with, at once.
    IntactFiles next(IntactFiles::Mode::Remembered);
    QCOMPARE(next.intact(path), std::optional<bool>(true));
    QCOMPARE(next.bytes_hashed(), qint64(0));
}

// Two objects each check a different file before either saves. The second save must add to what
// the first one wrote, not replace it with its own view of the folder.
void TestIntactFiles::two_commands_saving_one_folder_keep_both_entries() {
    QTemporaryDir dir;
    const QString first = write_file(dir.path(), 0);
    const QString second = write_file(dir.path(), 1, 299);
    QVERIFY(!first.isEmpty() && !second.isEmpty());
    QThread::msleep(kPastTheTickMs);
    {
        IntactFiles one(IntactFiles::Mode::Fresh);
        IntactFiles other(IntactFiles::Mode::Fresh);
        QCOMPARE(one.intact(first), std::optional<bool>(true));
        QCOMPARE(other.intact(second), std::optional<bool>(true));
        one.save();
        other.save();
    }
    IntactFiles later(IntactFiles::Mode::Remembered);
    QCOMPARE(later.intact(first), std::optional<bool>(true));
    QCOMPARE(later.intact(second), std::optional<bool>(true));
    // 0 bytes hashed means both entries were found; losing either would show here as the size of
    // its file.
    QCOMPARE(later.bytes_hashed(), qint64(0));

    // A file removed since leaves the record with the next save.
    QVERIFY(QFile::remove(second));
    // The list ends up empty for two reasons: the first entry is dropped by this call although its
    // file still exists, the second because its file is gone.
    later.forget(first);
    later.save();
    QString problem;
    const auto entries = parse_verified_index(
        read_all(QDir(dir.path()).filePath(VerifiedStore::kIndexName)), &problem);
    QVERIFY(entries);
    QCOMPARE(entries->keys(), QStringList());
}

// Announces three files, then checks them in turn. The total must be the same in every report and
// count only the bytes to be read, so a progress display never has to move its end mark.
void TestIntactFiles::progress_knows_the_total_before_the_first_piece() {
    QTemporaryDir dir;
    // Two files of several pieces each, and a third the record already vouches for.
    const QString known = write_file(dir.path(), 0);
    QThread::msleep(kPastTheTickMs);
    QVERIFY(hashed_into_record(known));
    const QString big = write_file(dir.path(), 1, 298, 5000);
    const QString bigger = write_file(dir.path(), 2, 298, 9000);
    QVERIFY(!big.isEmpty() && !bigger.isEmpty());

    IntactFiles files(IntactFiles::Mode::Remembered);
    QVector<IntactFiles::Progress> told;
    files.set_progress([&told](const IntactFiles::Progress &progress) { told.append(progress); });
    // Must come before the first question: this is where the total can be worked out, with the
    // file known to the record left out of it.
    files.expect({known, big, bigger});
    QCOMPARE(files.intact(known), std::optional<bool>(true));
    QCOMPARE(files.intact(big), std::optional<bool>(true));
    QCOMPARE(files.intact(bigger), std::optional<bool>(true));

    const qint64 total = file_size(big) + file_size(bigger);
    QVERIFY(told.size() > 2);
    for (const IntactFiles::Progress &progress : told) {
        QCOMPARE(progress.bytes_total, total);
        QVERIFY(progress.file_bytes_done <= progress.file_bytes);
        // The known file is answered from the record and so makes no report of its own.
        QVERIFY(progress.data_path == big || progress.data_path == bigger);
    }
    QCOMPARE(told.first().data_path, big);
    QVERIFY(told.first().bytes_done < file_size(big));
    QCOMPARE(told.last().data_path, bigger);
    QCOMPARE(told.last().file_bytes_done, file_size(bigger));
    // bytes_done runs across the files while file_bytes_done starts again with each, so the last
    // report has the sum of both files here and only the second file's size above.
    QCOMPARE(told.last().bytes_done, total);
}

// Takes the plain folder scan as the standard and requires the index to give the same paths in the
// same order, for each mix of logger and sensor below and for one folder as well as two.
void TestIntactFiles::receipt_index_answers_as_the_folder_scan_does() {
    QTemporaryDir here;
    QTemporaryDir there;
    // Loggers and sensors mixed, two folders whose downloads interleave in time, and downloads of
    // one second in both folders (the folders' order decides between them).
    int hour = 0;
    // Each pass takes three hours, so the first folder gets hours 0 to 2 and 6 to 8, the second 3
    // to 5 and 9 to 11. Putting one folder's list after the other's would therefore give the wrong
    // order.
    for (const QString &folder : {here.path(), there.path(), here.path(), there.path()}) {
        QVERIFY(!write_file(folder, hour++, 298).isEmpty());
        QVERIFY(!write_file(folder, hour++, 299).isEmpty());
        QVERIFY(!write_file(folder, hour++, 298, 3, kMagnetometer).isEmpty());
    }
    QVERIFY(!write_file(here.path(), 40, 298).isEmpty());
    QVERIFY(!write_file(there.path(), 40, 298).isEmpty());
    // A sidecar that cannot be parsed and has no data file. It must not upset the index or make it
    // differ from the scan.
    QVERIFY(write_all(QDir(here.path()).filePath(QStringLiteral("broken.bin.json")), "{"));
    // Two loggers that report one id, told apart by their production numbers.
    for (const quint32 number : {4711u, 4712u}) {
        const QString path = write_file(there.path(), int(number) - 4700, 300);
        Receipt receipt = load_receipt(path).receipt;
        receipt.logger_production_number = number;
        receipt.logger_production_date = QStringLiteral("2021-02-03");
        QVERIFY(save_receipt(path, receipt).isEmpty());
    }

    ReceiptIndex index;
    const QStringList folders{here.path(), there.path()};
    // A bare id, an id with production number and date, and an id with a number but no date. The
    // light sensor asked for below has no downloads here, which covers the empty answer.
    const QVector<LoggerIdentity> loggers{
        298, 299, 300, {300, 4711u, QStringLiteral("2021-02-03")}, {300, 4712u, QString()}};
    for (const LoggerIdentity &logger : loggers) {
        for (const SensorMemory *sensor : {&kAccelerometer, &kMagnetometer, &kLight}) {
            QCOMPARE(paths_of(index.in_folders(folders, logger, *sensor)),
                     paths_of(receipts_in(folders, logger, *sensor)));
            QCOMPARE(paths_of(index.in_folder(there.path(), logger, *sensor)),
                     paths_of(find_receipts(there.path(), logger, *sensor)));
        }
    }
    // Agreement alone could hide a mistake common to both sides, so two counts are fixed: the full
    // identity finds one download of 300, the bare id finds those of both loggers.
    QCOMPARE(index.in_folders(folders, loggers[3], kAccelerometer).size(), 1);
    QCOMPARE(index.in_folders(folders, loggers[2], kAccelerometer).size(), 2);
}

// Follows the number of receipts read through a series of changes, to show that the index reads
// again what changed and nothing more.
void TestIntactFiles::receipt_index_reads_each_sidecar_once() {
    QTemporaryDir dir;
    const QString first = write_file(dir.path(), 0, 298);
    const QString second = write_file(dir.path(), 1, 298);
    QVERIFY(!write_file(dir.path(), 2, 299).isEmpty());
    const QStringList folders{dir.path()};

    ReceiptIndex index;
    QCOMPARE(paths_of(index.in_folders(folders, 298, kAccelerometer)),
             QStringList({second, first}));
    QCOMPARE(paths_of(index.in_folders(folders, 299, kAccelerometer)).size(), 1);
    // The first question read all three sidecars in the folder, including that of logger 299, so
    // the second one needed no reading.
    QCOMPARE(index.receipts_read(), qint64(3));

    // A receipt rewritten since (this command's download, an erase's marks, another process) is
    // read again at once: an answer never rests on a receipt that was replaced...
    Receipt moved = load_receipt(second).receipt;
    moved.logger_id = 299;
    QVERIFY(save_receipt(second, moved).isEmpty());
    const QString third = write_file(dir.path(), 3, 298);
    QCOMPARE(paths_of(index.in_folders(folders, 298, kAccelerometer)), QStringList({first}));
    // One more read, for the rewritten receipt. The third file is on disk by now but missing from
    // the answer, as the index has not been told of it.
    QCOMPARE(index.receipts_read(), qint64(4));
    // ...while a file that appeared is seen once the command says it wrote there: one receipt,
    // or the whole folder.
    index.forget(third);
    QCOMPARE(paths_of(index.in_folders(folders, 298, kAccelerometer)), QStringList({third, first}));
    QCOMPARE(index.receipts_read(), qint64(5));
    index.refresh(dir.path());
    QCOMPARE(paths_of(index.in_folders(folders, 298, kAccelerometer)), QStringList({third, first}));
    QCOMPARE(paths_of(index.in_folders(folders, 299, kAccelerometer)).size(), 2);
    // refresh() drops what was known of the folder, so its four sidecars are read again: 5 + 4 =
    // 9. Logger 299 now has two, its own and the one moved to it.
    QCOMPARE(index.receipts_read(), qint64(9));
}

void TestIntactFiles::checking_words_say_how_far_data() {
    QTest::addColumn<qint64>("done");
    QTest::addColumn<qint64>("total");
    QTest::addColumn<QString>("words");
    constexpr qint64 kMiB = 1024 * 1024;
    // 1229 / 1024 is 1.2002 and 3482 / 1024 is 3.4004, shown as 1.2 and 3.4.
    QTest::newRow("gibibytes") << 1229 * kMiB << 3482 * kMiB
                               << "checking the saved files of 501: 1.2 of 3.4 GiB";
    QTest::newRow("below a gibibyte")
        << 12 * kMiB << 400 * kMiB << "checking the saved files of 501: 12.0 of 400.0 MiB";
    // The total picks the unit for both numbers: 1024 MiB is already written in GiB, and the 0
    // done follows it.
    QTest::newRow("a gibibyte exactly")
        << 0LL << 1024 * kMiB << "checking the saved files of 501: 0.0 of 1.0 GiB";
}

void TestIntactFiles::checking_words_say_how_far() {
    QFETCH(qint64, done);
    QFETCH(qint64, total);
    QFETCH(QString, words);
    IntactFiles::Progress progress;
    progress.logger_id = 501;
    progress.bytes_done = done;
    progress.bytes_total = total;
    QCOMPARE(checking_words(QStringLiteral("501"), progress), words);
}

void TestIntactFiles::fleet_look_takes_the_record_data() {
    QTest::addColumn<QString>("change");
    QTest::addColumn<bool>("intact");
    QTest::newRow("unchanged") << QString() << true;
    // The history's row is of an earlier download into a file continued since: that download's
    // hash is no longer the file's.
    QTest::newRow("row of an earlier download") << QStringLiteral("row") << false;
    QTest::newRow("byte edited since") << QStringLiteral("edit") << false;
    // The record, not the bytes, answers for an unchanged file: one that says another hash for
    // this very identity is believed, so the bytes (which are fine) were not read.
    QTest::newRow("the record answers") << QStringLiteral("record") << false;
}

// Asks the check used for rows of the history, which compares the row's hash with the one on
// record for the file. Each case makes the row, the file or the record disagree with the other
// two.
void TestIntactFiles::fleet_look_takes_the_record() {
    QFETCH(QString, change);
    QFETCH(bool, intact);
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString path = write_file(dir.path(), 1);
    QVERIFY(!path.isEmpty());
    QThread::msleep(kPastTheTickMs);
    QVERIFY(hashed_into_record(path));

    DownloadFacts row;
    row.path = path;
    // The history keeps the hash as text and the receipt as bytes; both are the same hex digits,
    // so a plain conversion is enough.
    row.sha256 = QString::fromLatin1(load_receipt(path).receipt.sha256);
    if (change == QLatin1String("row")) {
        row.sha256 = QString(64, QLatin1Char('b'));
    } else if (change == QLatin1String("edit")) {
        QVERIFY(flip_byte(path, kDataFileHeaderLength + 10));
    } else if (change == QLatin1String("record")) {
        VerifiedStore store;
        const std::optional<FileIdentity> now = file_identity(path);
        QVERIFY(now);
        // Starts from the entry already trusted for this identity and changes only its hash. The
        // entry therefore still counts, and the false answer can come only from the hash it names.
        std::optional<VerifiedEntry> entry = store.trusted(path, *now);
        QVERIFY(entry);
        entry->sha256 = QByteArray(64, 'c');
        store.record(path, *entry);
        store.save();
    }
    // The outer call makes the check and the second pair of brackets runs it on the row. It is
    // made after the record was altered, so it meets the record as the case left it.
    QCOMPARE(remembered_download_check()(row), intact);
}

// Runs the tests without a GUI application, so no display is needed. The moc include after it is
// required because the Q_OBJECT class is defined in this source file and not in a header.
QTEST_GUILESS_MAIN(TestIntactFiles)
#include "tst_intact_files.moc"
