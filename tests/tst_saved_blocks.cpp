/*
 * Builds download files with their receipts in temporary folders and checks how the code under
 * test judges them against a simulated logger: which blocks count as saved, whether the logger may
 * be erased, which file a download continues and which receipts an erase retires. Fixture turns
 * short text entries into files, and the helpers below it play the logger, either through a
 * callback or by filling a SensorNow. Where a judgement answers that it needs more blocks, the
 * test reads them into the SensorNow and asks again until a verdict comes. Most tests are table
 * driven, with one fresh temporary folder for each row, so rows share no files.
 */
#include "download/custody.h"
#include "download/erase_guard.h"
#include "download/saved_blocks.h"
#include "support/custody_of.h"
#include "support/download_files.h"
#include "support/file_size_limit.h"

#include <QDir>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

using namespace download_files;

namespace {

// Fixed and in UTC, so start times and their order do not depend on when or in which time zone the
// tests run.
const QDateTime kMonday(QDate(2024, 3, 4), QTime(8, 0, 0), Qt::UTC);

// "acc 1+40/100": the accelerometer, blocks from 1, 40 of them, N = 100 at the time. Suffixes:
// "!" the file was changed afterwards, "x" the data file was removed, "e" marked as erased, "k"
// killed: the receipt still says running and the file goes on for a block and a half after its
// blocks, "t" the same tail after a receipt of a finished download, "~" an intact copy of another
// recording (the logger's blocks as they were before an erase); "@299" another logger's id
// before them, "^" a copy of a recording whose block 1 is the same as this one's and every other
// block differs, "o" a receipt from before recordings were told apart (it names none). Files are
// started an hour apart in the order given.
struct Fixture {
    // The folder is deleted with the fixture, so paths taken from it are of use only while the
    // fixture lives.
    QTemporaryDir dir;
    // Data file paths in the order written, and added to by later calls of write(). The index
    // columns of the test tables (named, copies, recordings, chosen) point into this list.
    QStringList paths;

    // Parses each entry from its end: first the "@" id, then the flags, then the sensor and the
    // numbers. The changes that follow depend on their order, since some of them hash the file
    // again. The clock restarts at kMonday with each call, so a second call gives its files the
    // same start times as the first. Returns false as soon as a download cannot be written.
    bool write(const QStringList &downloads) {
        QDateTime start = kMonday;
        // Taken by value because the "@" part and the flags are cut off the entry while it is
        // read.
        for (QString entry : downloads) {
            Download download;
            download.started_utc = start;
            start = start.addSecs(3600);
            if (entry.contains('@')) {
                // The id is the whole rest of the entry, so flags have to stand before the "@":
                // "acc 1+3/3x@299" parses, while "acc 1+3/3@299x" would give no number and thus id
                // 0.
                download.logger_id = entry.section('@', 1).toUInt();
                entry = entry.section('@', 0, 0);
            }
            QString flags;
            // Stops at the first character that is not a flag, which is the last digit of N.
            // "light 2+4/6~o" gives the flags "o~" and leaves "light 2+4/6"; their order does not
            // matter, as they are only looked up with contains().
            while (QStringLiteral("!xekt~^o").contains(entry.back())) {
                flags += entry.back();
                entry.chop(1);
            }
            // "light 41+60/100" splits into "light", "41", "60" and "100": the sensor key, the
            // first block, the number of blocks and N.
            const QStringList parts = entry.split(QRegularExpression(QStringLiteral("[ +/]")));
            download.sensor = sensor_by_key(parts.at(0));
            download.first_block = parts.at(1).toLongLong();
            download.blocks = parts.at(2).toLongLong();
            download.blocks_on_logger = parts.at(3).toUInt();
            // Only a file that starts at block 1 and reaches N is complete. "light 41+60/100" does
            // hold the last block, but it starts at 41 and so gets a Cancelled receipt.
            download.outcome =
                download.first_block == 1 && download.blocks >= *download.blocks_on_logger
                    ? ReceiptOutcome::Complete
                    : ReceiptOutcome::Cancelled;
            if (flags.contains('k')) {
                download.outcome = ReceiptOutcome::Running;
            }
            // The recording is named after block 1 even when the file starts later, so "light
            // 1+40/100" and "light 41+60/100" carry the same recording and can be counted
            // together.
            QByteArray first_block = block_bytes(*download.sensor, 1);
            if (flags.contains('~')) {
                // The same XOR is applied to the file's bytes further down, so the recording named
                // in the receipt agrees with the changed block 1. XOR with a value other than zero
                // changes each byte.
                for (char &byte : first_block) {
                    byte = static_cast<char>(byte ^ 0x5A);
                }
            }
            const QString path =
                write_download(dir.path(), download,
                               flags.contains('o') ? QByteArray() : recording_of(first_block));
            if (path.isEmpty()) {
                return false;
            }
            // Done after the receipt was written, so the receipt's hash and block count do not
            // cover the tail.
            if (flags.contains('k') || flags.contains('t')) {
                // For "acc 1+40/100k" this is block 41. Three quarters of blocks 41 and 42
                // together make one and a half blocks, so the file ends in the middle of block 42.
                const qint64 next = download.first_block + download.blocks;
                const QByteArray tail =
                    block_bytes(*download.sensor, next) + block_bytes(*download.sensor, next + 1);
                write_all(path, read_all(path) + tail.left(tail.size() * 3 / 4));
            }
            if (flags.contains('!')) {
                QByteArray bytes = read_all(path);
                // Inverting a byte can never give the same byte, so the hash in the receipt is
                // sure to miss. The length stays as it was, which leaves the content as the only
                // sign of the change.
                bytes[bytes.size() - 1] = static_cast<char>(~bytes.at(bytes.size() - 1));
                write_all(path, bytes);
            }
            if (flags.contains('~') || flags.contains('^')) {
                QByteArray bytes = read_all(path);
                const qint64 length = download.sensor->block_length;
                // With "^" and a first block of 1, one block length is skipped after the header so
                // that block 1 stays the logger's. "light 2+4/6^" has no block 1 to spare, so all
                // four of its blocks are changed.
                const int from = kDataFileHeaderLength +
                                 (flags.contains('^') && download.first_block == 1 ? length : 0);
                for (int i = from; i < bytes.size(); ++i) {
                    bytes[i] = static_cast<char>(bytes.at(i) ^ 0x5A);
                }
                write_all(path, bytes);
                Receipt receipt = load_receipt(path).receipt;
                // Hashing again is what makes the file an intact copy of other data instead of a
                // damaged one. It would also cover up a change made by "!" or a tail added above,
                // so those flags do not combine with "~" or "^".
                receipt.sha256 = file_sha256(path).value_or(QByteArray());
                save_receipt(path, receipt);
            }
            if (flags.contains('x')) {
                // The receipt stays behind, which gives the case of a receipt without its data
                // file.
                QFile::remove(path);
            }
            if (flags.contains('e')) {
                Receipt receipt = load_receipt(path).receipt;
                // `start` has already moved on by an hour, so the erase falls one hour after this
                // download began: 09:00 for the first entry, which started at 08:00.
                receipt.logger_erased_utc = start;
                save_receipt(path, receipt);
            }
            paths.append(path);
        }
        return true;
    }
};

// What the folder holds of logger 298's sensor, against a logger that holds the fixture's blocks.
std::optional<Custody> saved_in(const QString &folder, const SensorMemory &sensor,
                                qint64 blocks_on_logger) {
    return custody_of(folder, 298, sensor, static_cast<quint32>(blocks_on_logger),
                      [&sensor](qint64 block) { return block_bytes(sensor, block); });
}

// The blocks saved, or -1 when no judgement came.
qint64 blocks_saved_in(const QString &folder, const SensorMemory &sensor, qint64 blocks_on_logger) {
    const std::optional<Custody> custody = saved_in(folder, sensor, blocks_on_logger);
    // -1 keeps a judgement that never came apart from one that found nothing saved, which is 0.
    return custody ? custody->blocks_saved() : -1;
}

} // namespace

// Qt Test runs each private slot as a test and takes its rows from the slot of the same name
// ending in _data. A new table driven test needs both slots declared here, spelled alike, or it
// runs without rows.
class TestSavedBlocks : public QObject {
    Q_OBJECT

private slots:
    void coverage_counts_intact_blocks_data();
    void coverage_counts_intact_blocks();
    void warning_names_sensor_logger_and_counts_data();
    void warning_names_sensor_logger_and_counts();
    void erase_verdict_holds_the_logger_against_its_copies_data();
    void erase_verdict_holds_the_logger_against_its_copies();
    void erase_check_given_up_answers_nothing_data();
    void erase_check_given_up_answers_nothing();
    void erase_retires_every_file_of_the_sensor();
    void custody_is_this_recording_held_against_the_logger_data();
    void custody_is_this_recording_held_against_the_logger();
    void continue_takes_the_newest_file_data();
    void continue_takes_the_newest_file();
    void erase_retires_by_identity();
    void alike_recordings_are_told_apart_data();
    void alike_recordings_are_told_apart();
    void malformed_sidecars_are_passed_over();
};

// Values are matched to the columns by position and type at run time. The qint64() casts are
// needed for that: a plain 3 is an int and would be refused for a qint64 column.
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
    // 40 blocks from 1 and 60 from 41 meet without a gap or an overlap: 40 + 60 = 100.
    QTest::newRow("split over two files") << QStringList{"light 1+40/100", "light 41+60/100"}
                                          << "light" << qint64(100) << qint64(100);
    // The files hold blocks 1-50 and 30-69, which overlap in the 21 blocks 30-50. 50 + 40 - 21 =
    // 69, so adding up the two lengths would claim 90.
    QTest::newRow("overlapping files count each block once")
        << QStringList{"light 1+50/100", "light 30+40/100"} << "light" << qint64(100) << qint64(69);
    // Blocks 1-40 and 42-100 leave out block 41, so 99 count and the recording is not complete.
    QTest::newRow("a gap between two files")
        << QStringList{"light 1+40/100", "light 42+59/100"} << "light" << qint64(100) << qint64(99);
    // A file that fails its hash loses all its blocks, not just the changed one: the last byte of
    // 41-100 is changed, and only the 40 blocks of the other file remain.
    QTest::newRow("tampered half of a split") << QStringList{"light 1+40/100", "light 41+60/100!"}
                                              << "light" << qint64(100) << qint64(40);
    // The intact file is the later one here. Blocks are credited file by file, so a bad file takes
    // nothing away from a good one that covers the same range.
    QTest::newRow("a tampered copy does not hide an intact one")
        << QStringList{"temp 1+5/5!", "temp 1+5/5"} << "temp" << qint64(5) << qint64(5);
    // The counterpart of the next row: a logger that has grown from 3 to 5 blocks still holds the
    // three that were saved, so they go on counting.
    QTest::newRow("more written since the download")
        << QStringList{"acc 1+3/3"} << "acc" << qint64(5) << qint64(3);
    // The logger only appends: holding fewer blocks than when the file was saved, it has been
    // erased since, and even the blocks both still have in common vouch for nothing.
    QTest::newRow("saved when the logger held more blocks")
        << QStringList{"temp 1+8/8"} << "temp" << qint64(5) << qint64(0);
    QTest::newRow("another sensor's file")
        << QStringList{"mag 1+3/3"} << "acc" << qint64(3) << qint64(0);
    // The receipt's logger id decides here. The file was filled from the same block_bytes() as the
    // others, so its contents alone would match.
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
    const std::optional<Custody> custody =
        saved_in(fixture.dir.path(), *sensor_by_key(sensor), blocks_on_logger);
    QVERIFY(custody);
    QCOMPARE(custody->blocks_on_logger, blocks_on_logger);
    QCOMPARE(custody->blocks_saved(), saved);
    // Completeness has to follow from the two counts. With nothing on the logger, 0 of 0 is
    // complete even though no file exists.
    QCOMPARE(custody->complete(), saved == blocks_on_logger);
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

// Fills a Coverage by hand, so the wording is checked without files or a logger. Only the sentence
// depends on these counts.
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

namespace {

// The logger's block `block` of a sensor: as the fixture's files hold it ("same"), as another
// recording holds it ("refilled"), or another recording that begins with the same block 1
// ("alike first", a light sensor in a dark box). "last unreadable": as "same", but the last
// block never arrives whole.
QByteArray logger_block(const SensorMemory &sensor, qint64 block, const QString &logger) {
    // Changing the first byte is enough to make a block differ. A "refilled" block matches neither
    // a plain fixture file nor a "~" copy, where all bytes are changed, so it stands for a third
    // recording.
    QByteArray data = block_bytes(sensor, block);
    if (logger == "refilled" || (logger == "alike first" && block != 1)) {
        data[0] = static_cast<char>(~data.at(0));
    }
    return data;
}

// What the logger reports now of one sensor: its count (-1: not told) and its block 1.
SensorNow logger_now(const SensorMemory &sensor, int count, const QString &logger) {
    SensorNow now;
    now.sensor = &sensor;
    if (count >= 0) {
        now.blocks = static_cast<quint32>(count);
    }
    if (count > 0) {
        // Blocks are keyed by their number, which starts at 1. This one is put in directly and so
        // does not show in the `reads` that the tests count.
        now.data[1] = logger_block(sensor, 1, logger);
    }
    return now;
}

// Reads the blocks a judgement asks for from the logger, as the front ends do.
void read_from_logger(SensorNow &now, const std::vector<qint64> &needed, const QString &logger,
                      int &reads) {
    for (const qint64 block : needed) {
        // A block that fails to arrive counts as a read too, since the logger was asked for it.
        ++reads;
        if (logger == "last unreadable" && now.blocks && block == *now.blocks) {
            // Recorded as unreadable instead of just left out, so that the next judgement can tell
            // a block that was tried in vain from one that has not been asked for yet.
            now.unreadable.insert(block);
        } else {
            now.data[block] = logger_block(*now.sensor, block, logger);
        }
    }
}

} // namespace

void TestSavedBlocks::erase_verdict_holds_the_logger_against_its_copies_data() {
    QTest::addColumn<QStringList>("downloads");
    QTest::addColumn<int>("count");
    QTest::addColumn<QString>("blocks");
    QTest::addColumn<int>("kind"); // -1: safe to erase
    QTest::addColumn<qint64>("saved");
    QTest::addColumn<qint64>("block");
    QTest::addColumn<QList<int>>("named"); // the files the problem names, or the copies when safe

    // Outside the values of EraseProblem::Kind that the rows use, so one int column can hold
    // either a problem or the safe outcome.
    const int safe = -1;
    const auto kind = [](EraseProblem::Kind k) { return static_cast<int>(k); };
    QTest::newRow("complete copy") << QStringList{"light 1+5/5"} << 5 << "same" << safe << qint64(0)
                                   << qint64(0) << QList<int>{0};
    // Blocks 1-2 and 3-5 together cover all five. The copies come newest first, hence {1, 0}; the
    // lists are compared in order.
    QTest::newRow("two parts, the second from block 3")
        << QStringList{"light 1+2/5", "light 3+3/5"} << 5 << "same" << safe << qint64(0)
        << qint64(0) << QList<int>{1, 0};
    QTest::newRow("nothing written")
        << QStringList{} << 0 << "same" << safe << qint64(0) << qint64(0) << QList<int>{};
    // The file matches but ends at block 5 of 7. No block disagrees and no file is at fault, so
    // the problem names neither a block nor a file.
    QTest::newRow("recorded more since the download")
        << QStringList{"light 1+5/5"} << 7 << "same" << kind(EraseProblem::Kind::NotSaved)
        << qint64(5) << qint64(0) << QList<int>{};
    // The receipt says 5 blocks and the logger holds 3, which settles it as Stale by the counts
    // alone, so no differing block is named.
    QTest::newRow("refilled with fewer blocks")
        << QStringList{"light 1+5/5"} << 3 << "refilled" << kind(EraseProblem::Kind::Stale)
        << qint64(0) << qint64(0) << QList<int>{0};
    // With equal counts only the contents can tell the recordings apart, and block 1 already
    // differs.
    QTest::newRow("refilled with as many blocks")
        << QStringList{"light 1+5/5"} << 5 << "refilled" << kind(EraseProblem::Kind::Differs)
        << qint64(0) << qint64(1) << QList<int>{0};
    QTest::newRow("refilled with more blocks")
        << QStringList{"light 1+5/5"} << 8 << "refilled" << kind(EraseProblem::Kind::Differs)
        << qint64(0) << qint64(1) << QList<int>{0};
    // A copy that disagrees is no obstacle as long as other files cover the whole recording: file
    // 1 does, and only that one is listed.
    QTest::newRow("the old recording's copy beside the new one's")
        << QStringList{"light 1+5/5~", "light 1+5/5"} << 5 << "same" << safe << qint64(0)
        << qint64(0) << QList<int>{1};
    // The new recording has blocks 1-3 of 5 saved, so it is incomplete as well, yet the problem
    // reported is the differing old file. The saved count of 3 comes from the matching file alone.
    QTest::newRow("the new recording saved in part, the old one whole")
        << QStringList{"light 1+5/5~", "light 1+3/5"} << 5 << "same"
        << kind(EraseProblem::Kind::Differs) << qint64(3) << qint64(1) << QList<int>{0};
    QTest::newRow("a single block, refilled")
        << QStringList{"temp 1+1/1"} << 1 << "refilled" << kind(EraseProblem::Kind::Differs)
        << qint64(0) << qint64(1) << QList<int>{0};
    QTest::newRow("count not told")
        << QStringList{"light 1+5/5"} << -1 << "same" << kind(EraseProblem::Kind::CountUnknown)
        << qint64(0) << qint64(0) << QList<int>{};
    // All five blocks count as saved, but the last one could not be compared, and that is enough
    // to refuse the erase.
    QTest::newRow("last block unreadable")
        << QStringList{"light 1+5/5"} << 5 << "last unreadable"
        << kind(EraseProblem::Kind::Unreadable) << qint64(5) << qint64(5) << QList<int>{0};
    QTest::newRow("a copy marked erased is no copy")
        << QStringList{"light 1+5/5e"} << 5 << "same" << kind(EraseProblem::Kind::NotSaved)
        << qint64(0) << qint64(0) << QList<int>{};
}

void TestSavedBlocks::erase_verdict_holds_the_logger_against_its_copies() {
    QFETCH(QStringList, downloads);
    QFETCH(int, count);
    QFETCH(QString, blocks);
    QFETCH(int, kind);
    QFETCH(qint64, saved);
    QFETCH(qint64, block);
    QFETCH(QList<int>, named);

    Fixture fixture;
    QVERIFY(fixture.dir.isValid());
    QVERIFY(fixture.write(downloads));
    // The rows use one sensor each, so the first entry names it. An empty row falls back to the
    // light sensor.
    const SensorMemory &sensor =
        downloads.isEmpty() ? kLight : *sensor_by_key(downloads.first().section(' ', 0, 0));
    LoggerNow now;
    now.sensors.push_back(logger_now(sensor, count, blocks));
    QStringList named_paths;
    for (const int i : named) {
        named_paths.append(fixture.paths.at(i));
    }

    std::optional<EraseVerdict> verdict = judge_erase({fixture.dir.path()}, 298, now);
    int reads = 0;
    // Blocks read in one round stay in `now` for the next. The limit of ten rounds turns a
    // judgement that keeps asking into a failed check below instead of a test that hangs.
    for (int round = 0; verdict && verdict->needs_blocks() && round < 10; ++round) {
        read_from_logger(now.sensors.front(), verdict->needed.at(sensor.code), blocks, reads);
        verdict = judge_erase({fixture.dir.path()}, 298, now);
    }
    QVERIFY(verdict);
    QVERIFY(!verdict->needs_blocks());
    // A safe verdict is compared by its copies alone; the saved and block columns of those rows
    // are not looked at.
    if (kind < 0) {
        QVERIFY2(verdict->safe(), qPrintable(erase_problem_texts(verdict->problems).join('|')));
        QCOMPARE(verdict->copies, named_paths);
        return;
    }
    QCOMPARE(verdict->problems.size(), size_t(1));
    const EraseProblem &problem = verdict->problems.front();
    QCOMPARE(static_cast<int>(problem.kind), kind);
    QCOMPARE(problem.sensor->code, sensor.code);
    // A count that was not told is reported as 0, so the -1 of that row is raised to 0 before
    // comparing.
    QCOMPARE(problem.blocks_on_logger, qint64(qMax(count, 0)));
    QCOMPARE(problem.blocks_saved, saved);
    QCOMPARE(problem.block, block);
    QCOMPARE(problem.paths, named_paths);
    // The sentence names the sensor and every file concerned.
    const QString text = erase_problem_text(problem);
    QVERIFY2(text.contains(QLatin1String(sensor.name)), qPrintable(text));
    for (const QString &path : named_paths) {
        // The fixture's paths use forward slashes while the sentence shows the platform's own
        // separators, so the path has to be converted before it is searched for.
        QVERIFY2(text.contains(QDir::toNativeSeparators(path)), qPrintable(text));
    }
}

// Copies are listed newest first. A file left out of the copies appears under `recordings` only
// when it can be shown to belong to another recording; otherwise it is in neither list.
void TestSavedBlocks::custody_is_this_recording_held_against_the_logger_data() {
    QTest::addColumn<QStringList>("downloads");
    QTest::addColumn<int>("count");
    QTest::addColumn<QString>("logger");
    QTest::addColumn<int>("verdict");
    QTest::addColumn<qint64>("saved");
    QTest::addColumn<QString>("missing");       // "2-5,8-8"
    QTest::addColumn<QList<int>>("copies");     // indices into downloads
    QTest::addColumn<QList<int>>("recordings"); // the files of another recording

    const int saved = static_cast<int>(Custody::Verdict::Saved);
    const int not_saved = static_cast<int>(Custody::Verdict::NotSaved);
    const int unknown = static_cast<int>(Custody::Verdict::CountUnknown);
    QTest::newRow("complete") << QStringList{"light 1+6/6"} << 6 << "same" << saved << qint64(6)
                              << "" << QList<int>{0} << QList<int>{};
    // Counting ranges alone would find blocks 2-5, 1 and 6 and call all six saved. The old file is
    // set aside by the recording in its receipt, which leaves 2 saved blocks and the gap 2-5.
    QTest::newRow("two recordings in one folder: blocks 2-5 of the old one, 1 and 6 of the new")
        << QStringList{"light 2+4/6~", "light 1+1/6", "light 6+1/6"} << 6 << "same" << not_saved
        << qint64(2) << "2-5" << QList<int>{2, 1} << QList<int>{0};
    // Without a recording in the receipt and without block 1 in the file, nothing shows which
    // recording blocks 2-5 came from. They are not counted, but the file is not listed as another
    // recording either.
    QTest::newRow("the same with the old one's receipt naming no recording")
        << QStringList{"light 2+4/6~o", "light 1+1/6", "light 6+1/6"} << 6 << "same" << not_saved
        << qint64(2) << "2-5" << QList<int>{2, 1} << QList<int>{};
    // The receipt names the right recording, so only comparing the file's blocks with the logger's
    // can rule it out.
    QTest::newRow("a file naming this recording that holds other blocks")
        << QStringList{"light 2+4/6^", "light 1+1/6", "light 6+1/6"} << 6 << "same" << not_saved
        << qint64(2) << "2-5" << QList<int>{2, 1} << QList<int>{};
    QTest::newRow("a gap between two files")
        << QStringList{"light 1+2/6", "light 4+3/6"} << 6 << "same" << not_saved << qint64(5)
        << "3-3" << QList<int>{1, 0} << QList<int>{};
    QTest::newRow("a tampered file") << QStringList{"light 1+6/6!"} << 6 << "same" << not_saved
                                     << qint64(0) << "1-6" << QList<int>{} << QList<int>{};
    QTest::newRow("a tampered file beside an intact copy")
        << QStringList{"light 1+6/6", "light 1+6/6!"} << 6 << "same" << saved << qint64(6) << ""
        << QList<int>{0} << QList<int>{};
    // A file that starts at block 1 can still be placed, because block 1 is what identifies a
    // recording.
    QTest::newRow("an old receipt without the recording, from block 1")
        << QStringList{"light 1+6/6o"} << 6 << "same" << saved << qint64(6) << "" << QList<int>{0}
        << QList<int>{};
    // The blocks 4-6 in this file are really the logger's, yet they are not counted: the file has
    // no block 1 and its receipt names no recording. The cautious answer costs a repeated download
    // at worst.
    QTest::newRow("an old receipt without the recording, from a later block")
        << QStringList{"light 1+3/6", "light 4+3/6o"} << 6 << "same" << not_saved << qint64(3)
        << "4-6" << QList<int>{0} << QList<int>{};
    // Block 1 agrees, so the file is not listed as another recording. Blocks 2-6 differ, and the
    // whole file loses its standing, block 1 included: the gap is 1-6, not 2-6.
    QTest::newRow("first blocks alike, last blocks differ: the logger recorded again")
        << QStringList{"light 1+6/6"} << 6 << "alike first" << not_saved << qint64(0) << "1-6"
        << QList<int>{} << QList<int>{};
    QTest::newRow("first blocks alike, last blocks differ: an older copy beside this one's")
        << QStringList{"light 1+6/6^", "light 1+6/6"} << 6 << "same" << saved << qint64(6) << ""
        << QList<int>{1} << QList<int>{};
    QTest::newRow("refilled as many blocks")
        << QStringList{"light 1+6/6"} << 6 << "refilled" << not_saved << qint64(0) << "1-6"
        << QList<int>{} << QList<int>{0};
    QTest::newRow("recorded more since") << QStringList{"light 1+4/4"} << 6 << "same" << not_saved
                                         << qint64(4) << "5-6" << QList<int>{0} << QList<int>{};
    // Six of six blocks are counted and the verdict is still NotSaved, so the count on its own
    // must not be taken for the answer.
    QTest::newRow("last block unreadable")
        << QStringList{"light 1+6/6"} << 6 << "last unreadable" << not_saved << qint64(6) << ""
        << QList<int>{0} << QList<int>{};
    QTest::newRow("count not told") << QStringList{"light 1+6/6"} << -1 << "same" << unknown
                                    << qint64(0) << "" << QList<int>{} << QList<int>{};
    QTest::newRow("nothing written") << QStringList{"light 1+6/6"} << 0 << "same" << saved
                                     << qint64(0) << "" << QList<int>{} << QList<int>{};
}

void TestSavedBlocks::custody_is_this_recording_held_against_the_logger() {
    QFETCH(QStringList, downloads);
    QFETCH(int, count);
    QFETCH(QString, logger);
    QFETCH(int, verdict);
    QFETCH(qint64, saved);
    QFETCH(QString, missing);
    QFETCH(QList<int>, copies);
    QFETCH(QList<int>, recordings);

    Fixture fixture;
    QVERIFY(fixture.dir.isValid());
    QVERIFY(fixture.write(downloads));
    // Receipts are looked up once, and the same list and `intact` go into each round. Between
    // rounds the test itself adds only to `now`.
    const QVector<ReceiptedFile> files = find_receipts(fixture.dir.path(), 298, kLight);
    SensorNow now = logger_now(kLight, count, logger);
    IntactFiles intact;
    int reads = 0;
    std::optional<Custody> custody = judge_custody(files, now, intact);
    while (custody && custody->verdict == Custody::Verdict::NeedsBlocks) {
        const int before = reads;
        read_from_logger(now, custody->needed, logger, reads);
        // This loop has no limit on rounds, so an answer that asks for blocks but lists none has
        // to fail here or the loop would never end.
        QVERIFY(reads > before);
        custody = judge_custody(files, now, intact);
    }
    QVERIFY(custody);
    QCOMPARE(static_cast<int>(custody->verdict), verdict);
    QCOMPARE(custody->blocks_saved(), saved);
    QStringList gaps;
    for (const BlockRange &gap : custody->missing) {
        // A gap of one block is written with both ends, as in "3-3".
        gaps << QStringLiteral("%1-%2").arg(gap.first).arg(gap.last);
    }
    QCOMPARE(gaps.join(','), missing);
    QStringList copy_paths;
    for (const ReceiptedFile &copy : custody->copies) {
        copy_paths << copy.data_path;
    }
    QStringList expected_copies;
    for (const int i : copies) {
        expected_copies << fixture.paths.at(i);
    }
    QCOMPARE(copy_paths, expected_copies);
    QStringList expected_recordings;
    for (const int i : recordings) {
        expected_recordings << fixture.paths.at(i);
    }
    QCOMPARE(custody->other_recording, expected_recordings);
    // Besides block 1, at most the first and the last block of each file looked at.
    // Each of the logger's blocks is read at most once however many rounds the judgement takes.
    QVERIFY2(reads <= std::max(count, 1), qPrintable(QString::number(reads)));
}

void TestSavedBlocks::erase_check_given_up_answers_nothing_data() {
    QTest::addColumn<QStringList>("downloads");
    QTest::addColumn<bool>("given_up");
    QTest::addColumn<QStringList>("warnings");

    // Two sensors with one file each. The unsaved rows hold only block 1 of the accelerometer, so
    // the temperature sensor shows up with 0 of 5.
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
    LoggerNow now;
    now.sensors = {logger_now(kAccelerometer, 3, "same"), logger_now(kTemperature, 5, "same")};
    // Every block at hand, so one judgement answers.
    int reads = 0;
    // With all blocks present and block 1 simply stored again, the judgement has no reason to
    // answer that it needs more. `reads` is only there because the helper takes it.
    read_from_logger(now.sensors[0], {1, 2, 3}, "same", reads);
    read_from_logger(now.sensors[1], {1, 2, 3, 4, 5}, "same", reads);
    // Set before the call and not from another thread, so the outcome does not depend on timing.
    const std::atomic_bool stop{given_up};
    const std::optional<EraseVerdict> answer = judge_erase({fixture.dir.path()}, 298, now, &stop);
    QCOMPARE(answer.has_value(), !given_up);
    // The warnings are compared only when there is an answer, so in the given up rows that column
    // has no effect.
    if (answer) {
        QCOMPARE(erase_problem_texts(answer->problems), warnings);
    }
}

void TestSavedBlocks::erase_retires_every_file_of_the_sensor() {
    Fixture documents;
    Fixture season;
    QVERIFY(documents.dir.isValid() && season.dir.isValid());
    // Two copies of the logger's recording, one of an earlier one, and the light data of a
    // second logger that reports the same id (another recording).
    QVERIFY(documents.write({"acc 1+3/3", "light 1+2/2~"}));
    // Both fixtures start at 08:00, so season.paths[1], started at 09:00, is the newest intact
    // copy of the accelerometer data.
    QVERIFY(season.write({"acc 1+3/3~", "acc 1+3/3", "acc 1+3/3@299"}));
    const QDateTime erased = kMonday.addDays(1);
    // A folder named twice is looked at once; a folder that is gone is passed over.
    const QStringList folders =
        erase_folders(documents.dir.path(), {season.dir.path(), documents.dir.path() + "/.",
                                             documents.dir.path() + "/gone"});
    // The path ending in "/." is recognised as the documents folder and dropped. The folder that
    // does not exist stays in the list, so the calls below also show that it does no harm.
    QCOMPARE(folders, (QStringList{documents.dir.path(), season.dir.path(),
                                   documents.dir.path() + "/gone"}));

    LoggerNow now;
    now.sensors = {logger_now(kAccelerometer, 3, "same"), logger_now(kLight, 2, "same")};
    int reads = 0;
    read_from_logger(now.sensors[0], {1, 2, 3}, "same", reads);
    read_from_logger(now.sensors[1], {1, 2}, "same", reads);
    const std::optional<EraseVerdict> verdict = judge_erase(folders, 298, now);
    // The light file is of another recording, so the verdict is not safe as a whole. The test
    // looks only at the copies, which are listed for the accelerometer all the same.
    QVERIFY(verdict);
    // The newest copy of the accelerometer's blocks settles it; the light data is not saved.
    QCOMPARE(verdict->copies, QStringList{season.paths[1]});

    // An erase retires every file of the erased sensors that may be this logger's, in every
    // folder, counted or not: the older copy and the light file of the twin that reports the
    // same id are marked too, so no file of the ended recording passes for a copy of the next.
    const LoggerIdentity logger(298, 5001, QStringLiteral("2021-04-30"));
    const QStringList acc_of_298{documents.paths[0], season.paths[0], season.paths[1]};

    // A receipt that cannot be rewritten (here: a disk that is full) is named, and stays as it was.
    QStringList failed;
    {
        // The limit is tied to this object, and the inner block ends it before the same receipts
        // are written again below, where success is expected.
        const FileSizeLimit full(16);
        QVERIFY_FILE_SIZE_LIMIT(full);
        failed = retire_recordings(folders, logger, kAccelerometer.sensor_bit, RetireStage::Erasing,
                                   erased);
    }
    // All three receipts have to be reported: one that cannot be written must not stop the others
    // from being tried or named.
    QCOMPARE(failed.size(), acc_of_298.size());
    QVERIFY(!load_receipt(season.paths[1]).receipt.retired());

    QStringList marked;
    QCOMPARE(retire_recordings(folders, logger, kAccelerometer.sensor_bit, RetireStage::Erasing,
                               erased, &marked),
             QStringList());
    // The order in which the folders and their files are visited is not part of what is checked,
    // so both lists are sorted before comparing.
    marked.sort();
    QStringList expected = acc_of_298;
    expected.sort();
    QCOMPARE(marked, expected);
    for (const QString &path : acc_of_298) {
        const Receipt receipt = load_receipt(path).receipt;
        // Retiring has two stages. Erasing is written before the logger is told to erase and
        // leaves logger_erased_utc unset; Erased adds that time once the logger has confirmed.
        QCOMPARE(receipt.logger_erasing_utc, erased);
        QVERIFY(!receipt.logger_erased_utc.isValid());
    }
    // Being erased already counts for nothing: a kill before the logger confirmed leaves the
    // files downloaded again at worst, never counted for what the logger records next.
    const std::optional<EraseVerdict> after = judge_erase(folders, 298, now);
    QVERIFY(after);
    QVERIFY(after->copies.isEmpty());

    const QDateTime confirmed = erased.addSecs(2);
    QCOMPARE(retire_recordings(folders, logger, kAccelerometer.sensor_bit, RetireStage::Erased,
                               confirmed),
             QStringList());
    for (const QString &path : acc_of_298) {
        QCOMPARE(load_receipt(path).receipt.logger_erased_utc, confirmed);
    }
    // Another logger's files, and the sensor not erased, stay as they were.
    for (const QString &path : {documents.paths[1], season.paths[2]}) {
        QVERIFY2(!load_receipt(path).receipt.retired(), qPrintable(path));
    }
    // The data files themselves still verify: only their standing as the logger's copy changed.
    QVERIFY(verify_data_file(season.paths[1]).intact());
}

// Three files with the same logger id, sensor and contents, so only the production number in the
// receipts can decide which of them are retired.
void TestSavedBlocks::erase_retires_by_identity() {
    Fixture fixture;
    QVERIFY(fixture.dir.isValid());
    QVERIFY(fixture.write({"acc 1+3/3", "acc 1+3/3", "acc 1+3/3"}));
    // The second file was saved from a logger with another production number, the third from
    // one before the tool kept it.
    for (int i : {0, 1}) {
        Receipt receipt = load_receipt(fixture.paths[i]).receipt;
        // The date is the same for both, which leaves the number as the only difference: 5001
        // matches the erased logger and 5002 does not.
        receipt.logger_production_number = i == 0 ? 5001u : 5002u;
        receipt.logger_production_date = QStringLiteral("2021-04-30");
        QCOMPARE(save_receipt(fixture.paths[i], receipt), QString());
    }
    const QDateTime erased = kMonday.addDays(1);
    const LoggerIdentity logger(298, 5001, QStringLiteral("2021-04-30"));
    // A mask with the eight lowest bits set, where the test above passes the bit of a single
    // sensor.
    QCOMPARE(retire_recordings({fixture.dir.path()}, logger, 0xFF, RetireStage::Erasing, erased),
             QStringList());
    QVERIFY(load_receipt(fixture.paths[0]).receipt.retired());
    QVERIFY(!load_receipt(fixture.paths[1]).receipt.retired());
    // A receipt without a production number cannot rule out that the file came from this logger,
    // so it is retired along with the sure match.
    QVERIFY(load_receipt(fixture.paths[2]).receipt.retired());
    // What is downloaded after the erase counts again.
    QVERIFY(fixture.write({"acc 1+2/2"}));
    // The file left unretired was saved at 3 blocks and the logger now holds 2, so it counts for
    // nothing. The 2 blocks come from the new download.
    QCOMPARE(blocks_saved_in(fixture.dir.path(), kAccelerometer, 2), qint64(2));
}

// The next block is the first block plus the number of blocks in the receipt, so 41+10 continues
// at 51 and a complete 1+3 at 4. The rows for changed files expect it as well, because it does not
// depend on the data file.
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
    // Newest wins over longest: the later file has 20 blocks against 40, and the download goes on
    // at block 21.
    QTest::newRow("newest of two unfinished")
        << QStringList{"acc 1+40/100", "acc 1+20/100"} << intact << 1 << qint64(21);
    QTest::newRow("a complete file later holds all the earlier one did")
        << QStringList{"light 1+40/100", "light 1+100/100"} << intact << 1 << qint64(101);
    // The receipt still says running, so the extra block and a half is expected and the file
    // counts as intact. The next block is 41, not 42: what lies beyond the receipt is not relied
    // on.
    QTest::newRow("killed after its last receipt")
        << QStringList{"acc 1+40/100k"} << intact << 0 << qint64(41);
    // The same bytes as in the row before, but the receipt says the download had ended, so the
    // surplus counts as a change.
    QTest::newRow("a finished download's file longer than its receipt")
        << QStringList{"acc 1+40/100t"} << changed << 0 << qint64(41);
    QTest::newRow("a file from a later start block")
        << QStringList{"acc 41+10/100"} << intact << 0 << qint64(51);
    QTest::newRow("tampered") << QStringList{"acc 1+40/100!"} << changed << 0 << qint64(41);
    // Going back to the older file would hide that the newest one was changed, so the choice stays
    // with file 1 and reports its state.
    QTest::newRow("a changed newest file is not skipped for an older one")
        << QStringList{"acc 1+40/100", "acc 1+50/100!"} << changed << 1 << qint64(51);
    QTest::newRow("removed") << QStringList{"acc 1+40/100x"} << changed << 0 << qint64(41);
    // Neither a retired file nor another logger's is a candidate at all, which gives None and not
    // Changed.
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
    // Without a chosen file there is no path or next block to compare, and the state alone is
    // checked.
    if (chosen >= 0) {
        QCOMPARE(choice.data_path, fixture.paths.at(chosen));
        QCOMPARE(choice.next_block(), next_block);
        // The reasons and the state have to agree in both directions: an intact file has no
        // mismatches, and a changed one has at least one to show.
        QCOMPARE(choice.mismatches.isEmpty(), choice.state == ContinueChoice::State::Intact);
    }
}

void TestSavedBlocks::malformed_sidecars_are_passed_over() {
    Fixture fixture;
    QVERIFY(fixture.dir.isValid());
    QVERIFY(fixture.write({"acc 1+3/3"}));
    const QDir dir(fixture.dir.path());
    // Three different obstacles: JSON that breaks off, valid JSON that is an array and not an
    // object, and a directory named like a receipt. None of them may end the search or hide the
    // good receipt.
    QVERIFY(write_all(dir.filePath("TalmurMotion298_Acc_Data_20240101000000.bin.json"), "{ cut"));
    QVERIFY(write_all(dir.filePath("notes.json"), "[]"));
    QVERIFY(dir.mkdir("folder.bin.json"));

    const QVector<ReceiptedFile> found = find_receipts(dir.path(), 298, kAccelerometer);
    QCOMPARE(found.size(), 1);
    QCOMPARE(found.first().data_path, fixture.paths.first());
    QCOMPARE(blocks_saved_in(dir.path(), kAccelerometer, 3), qint64(3));
}

namespace {

// A light block of one byte repeated: '0' is the all-zero block of a sensor in the dark.
QByteArray light_block(char fill) {
    // The character '0' stands for the byte zero, while any other character is used as the byte
    // itself. That lets a whole recording be written as a string with one character for each
    // block.
    return QByteArray(static_cast<int>(kLight.block_length), fill == '0' ? '\0' : fill);
}

// A download of blocks 1.. of `blocks` (one character a block) in `folder`, with its receipt.
QString write_light_file(const QString &folder, const QByteArray &blocks) {
    Download download;
    download.sensor = &kLight;
    download.blocks = blocks.size();
    download.blocks_on_logger = static_cast<quint32>(blocks.size());
    const QString path = write_download(folder, download);
    if (path.isEmpty()) {
        return QString();
    }
    // write_download() fills the file with its own blocks. Only the header is kept, and the wanted
    // blocks are put behind it; their number is unchanged, so the receipt's count still fits.
    QByteArray bytes = read_all(path).left(kDataFileHeaderLength);
    for (const char fill : blocks) {
        bytes += light_block(fill);
    }
    if (!write_all(path, bytes)) {
        return QString();
    }
    Receipt receipt = load_receipt(path).receipt;
    // Has to come after the file was rewritten. With the old hash the file would count as changed
    // and never get as far as the comparison these tests are about.
    receipt.sha256 = file_sha256(path).value_or(QByteArray());
    receipt.recording_sha256 = recording_of(light_block(blocks.at(0)));
    return save_receipt(path, receipt).isEmpty() ? path : QString();
}

QByteArray dark(int blocks) {
    return QByteArray(blocks, '0');
}

} // namespace

// The file and the logger are given as strings, one character a block. The rows differ in how much
// the blocks resemble each other and in length, which decide how many blocks have to be read
// before the two can be told apart.
void TestSavedBlocks::alike_recordings_are_told_apart_data() {
    QTest::addColumn<QByteArray>("file");
    QTest::addColumn<QByteArray>("logger");
    QTest::addColumn<bool>("saved");
    QTest::addColumn<bool>("undistinguished");
    QTest::addColumn<int>("most_reads");

    // First and last block are dark on both sides, so comparing the ends would pass this file.
    // Blocks 2-5 give it away.
    QTest::newRow("a short file is compared block by block")
        << dark(6) << QByteArray("0abcd0") << false << false << 6;
    QTest::newRow("dark at both ends, light in between")
        << dark(40) << QByteArray("0" + QByteArray(38, 'x') + "0") << false << false << 40;
    // 20 dark blocks, one lit and 19 dark: only block 21 of 40 differs, and a few samples could
    // easily miss it.
    QTest::newRow("dark everywhere but one block in the middle")
        << dark(40) << QByteArray(dark(20) + "x" + dark(19)) << false << false << 40;
    QTest::newRow("dark everywhere, alike: every block compared")
        << dark(40) << dark(40) << true << false << 40;
    // The saved blocks are not all alike, so a match at the ends and at a few others says enough,
    // and 5 reads suffice where the dark recording of the same length may take 40.
    QTest::newRow("a recording that tells itself apart: its ends and a few blocks")
        << QByteArray("0" + QByteArray(38, 'y') + "z")
        << QByteArray("0" + QByteArray(38, 'y') + "z") << true << false << 5;
    // File and logger are equal here and the file is still not accepted. Alike blocks prove
    // nothing by sample, and 4200 are too many to compare in full, so the file is reported as
    // undistinguished after at most 5 reads.
    QTest::newRow("dark and too long to compare every block")
        << dark(4200) << dark(4200) << false << true << 5;
}

void TestSavedBlocks::alike_recordings_are_told_apart() {
    QFETCH(QByteArray, file);
    QFETCH(QByteArray, logger);
    QFETCH(bool, saved);
    QFETCH(bool, undistinguished);
    QFETCH(int, most_reads);

    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString path = write_light_file(dir.path(), file);
    QVERIFY(!path.isEmpty());
    int reads = 0;
    const std::optional<Custody> custody =
        custody_of(dir.path(), 298, kLight, static_cast<quint32>(logger.size()), [&](qint64 block) {
            ++reads;
            // Blocks are numbered from 1 and the string from 0, so block 1 is character 0.
            return std::optional<QByteArray>(light_block(logger.at(static_cast<int>(block - 1))));
        });
    QVERIFY(custody);
    // Not saved whenever any block differs: whichever blocks the seed picked, the rule either
    // sees the difference or finds the blocks alike and compares every one.
    QCOMPARE(custody->complete(), saved);
    // There is no partial credit: a single differing block takes the whole file's count to 0.
    QCOMPARE(custody->blocks_saved(), saved ? qint64(logger.size()) : qint64(0));
    QCOMPARE(custody->undistinguished, undistinguished ? QStringList{path} : QStringList());
    QVERIFY2(reads <= most_reads, qPrintable(QString::number(reads)));
    // The erase says why in so many words.
    if (undistinguished) {
        LoggerNow now;
        now.sensors = {SensorNow()};
        now.sensors[0].sensor = &kLight;
        now.sensors[0].blocks = static_cast<quint32>(logger.size());
        for (qint64 block = 1; block <= logger.size(); ++block) {
            // All blocks are handed over at once, so one call of judge_erase() gives the verdict.
            // They are filled as dark, which fits only a row whose logger is dark throughout;
            // another kind of undistinguished row would need its own blocks here.
            now.sensors[0].data[block] = light_block('0');
        }
        const std::optional<EraseVerdict> verdict = judge_erase({dir.path()}, 298, now);
        QVERIFY(verdict && verdict->problems.size() == 1);
        QVERIFY2(erase_problem_text(verdict->problems[0])
                     .startsWith("light: the saved blocks cannot be told from another recording; "
                                 "download again before erasing"),
                 qPrintable(erase_problem_text(verdict->problems[0])));
    }
}

// Runs the tests with a QCoreApplication, so no display is needed. The class is declared in a
// source file, which is why its moc output has to be included after it.
QTEST_GUILESS_MAIN(TestSavedBlocks)
#include "tst_saved_blocks.moc"
