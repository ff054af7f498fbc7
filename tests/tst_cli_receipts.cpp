// The command line's use of receipts, as a lab's script sees it: verify, the erase that refuses to
// lose unsaved data, and a download continued after it ended early.
#include "download/data_file.h"
#include "download/receipt.h"
#include "link/frames.h"
#include "logger/sensors.h"
#include "support/cli_fixture.h"
#include "support/download_files.h"
#include "support/hex.h"
#include "support/sim_files.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QTest>

using download_files::read_all;
using download_files::write_all;

namespace {

// Looks only at how a frame begins. The transcript runs on from one command to the next, so a test
// that expects no erase clears it just before the command in question.
bool sent_an_erase(LoggerSimulator &sim) {
    for (const QByteArray &frame : sim.transcript()) {
        if (frame.startsWith(hex("6C 01 00"))) {
            return true;
        }
    }
    return false;
}

// A logger with 3 light blocks and nothing else written.
SimState light_logger() {
    // With the other sensors at zero, light is the only data that can be unsaved, so even "erase
    // all" is decided by the light blocks alone.
    SimState state;
    state.written_acc = 0;
    state.written_mag = 0;
    state.written_light = 3;
    state.written_temp = 0;
    return state;
}

// A logger with `blocks` light blocks and nothing else written.
SimState light_logger(quint32 blocks, quint32 seed = 0x5EED) {
    // The seed decides what was recorded: two loggers with equal block counts but different seeds
    // hold different data.
    SimState state = light_logger();
    state.written_light = blocks;
    state.seed = seed;
    return state;
}

// Ties the bad CRC to the light sensor. A download stops at that block and keeps the ones before
// it, which is how the tests make files that end early.
SimFaults bad_light_crc_at(quint32 block) {
    SimFaults faults;
    faults.block_fault_sensor = kLight.sensor_bit;
    faults.bad_crc_block = block;
    return faults;
}

// Sorted by name, and the names carry the second of the start, so callers take last() as the
// newest. These are bare names, to be joined to the folder.
QStringList bin_files(const QString &folder) {
    return QDir(folder).entryList({QStringLiteral("*.bin")}, QDir::Files, QDir::Name);
}

} // namespace

// Each test runs the real command line against simulated loggers and checks exit code, output,
// files and what reached the logger. Exit codes seen here: 0 for success, 1 for a download cut
// short by a bad CRC or a file that fails verify, 2 for verify without a file, 3 for a refused
// erase.
class TestCliReceipts : public QObject {
    Q_OBJECT

private slots:
    void verify_says_ok_or_what_differs();
    void erase_refuses_unsaved_blocks_data();
    void erase_refuses_unsaved_blocks();
    void erase_asks_the_logger_itself_data();
    void erase_asks_the_logger_itself();
    void erase_marks_receipts_where_the_history_saw_them();
    void erase_refuses_a_folder_of_two_recordings();
    void sync_after_a_refill_fetches_the_new_recording_data();
    void sync_after_a_refill_fetches_the_new_recording();
    void station_marks_only_the_erased_loggers_copies();
    void an_erased_loggers_twin_is_protected_by_its_own_refusal();
    void sync_fills_a_gap_between_files();
    void download_continue_completes_the_file_data();
    void download_continue_completes_the_file();
    void download_continue_with_nothing_to_continue();
};

void TestCliReceipts::verify_says_ok_or_what_differs() {
    CliFixture cli({light_logger()});
    QVERIFY2(cli.ok(), qPrintable(cli.error()));
    const CliResult download = cli.run({"-p", cli.port(), "download", "light"});
    QVERIFY2(download.exit_code == 0, download.describe());
    // Standard output carries the path of the saved file and nothing before it, so a script can
    // read it from the first line.
    const QString good = download.out_lines().value(0);

    const CliResult ok = cli.run({"verify", good});
    QVERIFY2(ok.exit_code == 0, ok.describe());
    QCOMPARE(ok.out_lines(), QStringList{good + ": OK"});

    // A copy with one byte changed, and a file without a receipt.
    const QString changed = cli.home_dir() + "/changed.bin";
    QByteArray bytes = read_all(good);
    // Inverting the byte is sure to change it and keeps the file's size, so only the checksum can
    // tell the copy from the original.
    bytes[600] = static_cast<char>(~bytes.at(600));
    QVERIFY(write_all(changed, bytes));
    QVERIFY(QFile::copy(receipt_path(good), receipt_path(changed)));
    const QString bare = cli.home_dir() + "/bare.bin";
    // The bytes are those of the good file, so the missing receipt is the only thing wrong with
    // this one.
    QVERIFY(write_all(bare, read_all(good)));

    const CliResult mixed = cli.run({"verify", good, changed, bare});
    // One bad file is enough for exit code 1, but all three are still reported, in the order they
    // were given.
    QVERIFY2(mixed.exit_code == 1, mixed.describe());
    const QStringList lines = mixed.out_lines();
    QCOMPARE(lines.size(), 3);
    QCOMPARE(lines.at(0), good + ": OK");
    QVERIFY2(lines.at(1).startsWith(changed + ": SHA-256: the receipt says "), mixed.describe());
    QVERIFY2(lines.at(2).startsWith(bare + ": no receipt"), mixed.describe());

    const CliResult none = cli.run({"verify"});
    QVERIFY2(none.exit_code == 2, none.describe());
}

void TestCliReceipts::erase_refuses_unsaved_blocks_data() {
    QTest::addColumn<QString>("saved");  // what was downloaded first
    QTest::addColumn<QString>("erased"); // the erase command's sensor
    QTest::addColumn<bool>("force");
    QTest::addColumn<QString>("refusal"); // empty: the erase goes through

    const QString none = "The light data of logger 298 has not been saved completely (0 of 3 "
                         "blocks saved on this computer).";
    QTest::newRow("no receipt") << ""
                                << "light" << false << none;
    // Starting from block 3 of 3 saves a single block, hence 1 of 3.
    QTest::newRow("partial download")
        << "from 3"
        << "light" << false
        << "The light data of logger 298 has not been saved completely (1 of 3 blocks saved on "
           "this computer).";
    // A file that no longer matches its receipt counts for nothing: 0 of 3, the same refusal as
    // with no file at all.
    QTest::newRow("complete but tampered") << "all tampered"
                                           << "light" << false << none;
    QTest::newRow("complete") << "all"
                              << "light" << false << "";
    QTest::newRow("complete, erase all") << "all"
                                         << "all" << false << "";
    // The logger holds no acc blocks, so there is nothing to lose and no receipt is needed.
    QTest::newRow("nothing written") << ""
                                     << "acc" << false << "";
    QTest::newRow("no receipt, erase all") << ""
                                           << "all" << false << none;
    QTest::newRow("no receipt, forced") << ""
                                        << "light" << true << "";
}

void TestCliReceipts::erase_refuses_unsaved_blocks() {
    QFETCH(QString, saved);
    QFETCH(QString, erased);
    QFETCH(bool, force);
    QFETCH(QString, refusal);

    CliFixture cli({light_logger()});
    QVERIFY2(cli.ok(), qPrintable(cli.error()));
    const QString out = cli.home_dir() + "/season";
    // The folder must be there even in the rows that download nothing, where the erase is the
    // first command to name it.
    QVERIFY(QDir().mkpath(out));
    if (!saved.isEmpty()) {
        QStringList line{"-p", cli.port(), "download", "light", "--out", out};
        if (saved == "from 3") {
            line << "--from"
                 << "3";
        }
        const CliResult download = cli.run(line);
        QVERIFY2(download.exit_code == 0, download.describe());
        if (saved == "all tampered") {
            const QString path = download.out_lines().value(0);
            QByteArray bytes = read_all(path);
            // Only the data changes; the receipt beside it still describes the file as it was
            // downloaded.
            bytes[bytes.size() - 1] = static_cast<char>(~bytes.at(bytes.size() - 1));
            QVERIFY(write_all(path, bytes));
        }
    }
    cli.sim().clear_transcript();

    // Every row passes --yes, so these refusals show that --yes doesn't lift the check for unsaved
    // blocks. Only --force does.
    QStringList line{"-p", cli.port(), "erase", erased, "--yes", "--out", out};
    if (force) {
        line << "--force";
    }
    const CliResult result = cli.run(line);
    if (refusal.isEmpty()) {
        QVERIFY2(result.exit_code == 0, result.describe());
        QVERIFY(sent_an_erase(cli.sim()));
        return;
    }
    QVERIFY2(result.exit_code == 3, result.describe());
    // The refusal must be the whole first line: startsWith() fixes its beginning and the newline
    // its end. The hint about --force may come after it.
    QVERIFY2(result.err.startsWith(QByteArray("talmur-motion-cli: ") + refusal.toUtf8() + "\n"),
             result.describe());
    QVERIFY2(result.err.contains("--force"), result.describe());
    QVERIFY(!sent_an_erase(cli.sim()));
}

void TestCliReceipts::erase_asks_the_logger_itself_data() {
    QTest::addColumn<int>("refilled"); // light blocks after an erase and refill elsewhere; -1: none
    QTest::addColumn<QString>("fault");
    QTest::addColumn<bool>("force");
    QTest::addColumn<QString>("refusal"); // empty: the erase goes through

    // Two blocks against the three in the receipt: the count alone shows that the file is not of
    // this recording.
    QTest::newRow("refilled with fewer blocks: the receipt is stale")
        << 2 << "" << false << "The logger holds fewer blocks than when";
    // The counts agree, 3 and 3, so only comparing a block's content with the file can show that
    // the recording is another one.
    QTest::newRow("refilled with as many blocks")
        << 3 << "" << false << "Block 1 on the logger differs from";
    // Five blocks could also be the old recording grown by two. Block 1 settles it, as it would be
    // unchanged in a recording that merely went on.
    QTest::newRow("refilled with more blocks")
        << 5 << "" << false << "Block 1 on the logger differs from";
    QTest::newRow("refilled, forced") << 3 << "" << true << "";
    QTest::newRow("count not told")
        << -1 << "no counts" << false << "Logger 298 did not tell how many light blocks it holds";
    QTest::newRow("count not told, forced") << -1 << "no counts" << true << "";
    // All three saved blocks are good, but the logger counts 4 when asked again. An erase now
    // would lose the fourth, which is in no file.
    QTest::newRow("still recording") << -1 << "recording" << false
                                     << "Logger 298 now holds 4 light blocks, 3 when its files "
                                        "were checked: it is still recording.";
}

void TestCliReceipts::erase_asks_the_logger_itself() {
    QFETCH(int, refilled);
    QFETCH(QString, fault);
    QFETCH(bool, force);
    QFETCH(QString, refusal);

    CliFixture cli({light_logger()});
    QVERIFY2(cli.ok(), qPrintable(cli.error()));
    const QString out = cli.home_dir() + "/season";
    QVERIFY(QDir().mkpath(out));
    const CliResult download = cli.run({"-p", cli.port(), "download", "light", "--out", out});
    QVERIFY2(download.exit_code == 0, download.describe());
    const QString saved = download.out_lines().value(0);
    const QByteArray saved_bytes = read_all(saved);

    // A new recording replaces the light data in the simulator only. The file, its receipt and the
    // history know nothing of it; -1 leaves the logger as it was.
    if (refilled >= 0) {
        cli.sim().update_state([refilled](SimState &state) {
            state.record_again(kLight.sensor_bit, static_cast<quint32>(refilled));
        });
    }
    SimFaults faults;
    faults.no_written_counts = fault == "no counts";
    faults.still_recording = fault == "recording";
    cli.sim().set_faults(faults);
    // Read after the refill, so it is the count the erase will meet and not the one that was
    // downloaded.
    const quint32 written_before = cli.sim().state().written_light;
    cli.sim().clear_transcript();

    QStringList line{"-p", cli.port(), "erase", "light", "--yes", "--out", out};
    if (force) {
        line << "--force";
    }
    const CliResult result = cli.run(line);
    // The saved file is left as it was, whatever happened to the logger.
    QCOMPARE(read_all(saved), saved_bytes);
    if (refusal.isEmpty()) {
        QVERIFY2(result.exit_code == 0, result.describe());
        QVERIFY(sent_an_erase(cli.sim()));
        QCOMPARE(cli.sim().state().written_light, 0u);
        return;
    }
    QVERIFY2(result.exit_code == 3, result.describe());
    QVERIFY2(result.err.contains(refusal.toUtf8()), result.describe());
    // The refusals after a refill must name the file that doesn't match. In the rows with a fault
    // the trouble lies with the logger's count, so no file name is expected.
    if (fault.isEmpty()) {
        QVERIFY2(result.err.contains(QDir::toNativeSeparators(saved).toUtf8()), result.describe());
    }
    QVERIFY2(result.err.contains("Nothing was erased."), result.describe());
    QVERIFY(!sent_an_erase(cli.sim()));
    // At least as many and not exactly as many, because a logger that is still recording may have
    // gained blocks in the meantime.
    QVERIFY(cli.sim().state().written_light >= written_before);
    // A refused erase must not mark the receipt: a marked file no longer counts as a copy of what
    // the logger holds.
    QVERIFY(!load_receipt(saved).receipt.logger_erased_utc.isValid());
}

void TestCliReceipts::erase_marks_receipts_where_the_history_saw_them() {
    CliFixture cli({light_logger()});
    QVERIFY2(cli.ok(), qPrintable(cli.error()));
    const QString out = cli.home_dir() + "/season";
    QVERIFY(QDir().mkpath(out));
    const CliResult download = cli.run({"-p", cli.port(), "download", "light", "--out", out});
    QVERIFY2(download.exit_code == 0, download.describe());
    const QString saved = download.out_lines().value(0);

    // No --out: the files are found, and their receipts marked, where the history saw them go.
    const CliResult erase = cli.run({"-p", cli.port(), "erase", "light", "--yes"});
    QVERIFY2(erase.exit_code == 0, erase.describe());
    QVERIFY(sent_an_erase(cli.sim()));
    QVERIFY(load_receipt(saved).receipt.logger_erased_utc.isValid());
    // The mark goes into the receipt only, so the data file still matches its checksum after the
    // erase.
    QVERIFY(verify_data_file(saved).intact());

    // Without the history to say where they went, Documents alone holds nothing of it.
    cli.sim().update_state([](SimState &state) { state.record_again(kLight.sensor_bit, 3); });
    // The files are complete again, but with the history off nothing notes that they went to this
    // folder. The erase below names no folder either and so can't find them.
    const CliResult download_again =
        cli.run({"-p", cli.port(), "download", "light", "--out", out, "--history", "off"});
    QVERIFY2(download_again.exit_code == 0, download_again.describe());
    cli.sim().clear_transcript();
    const CliResult refused =
        cli.run({"-p", cli.port(), "erase", "light", "--yes", "--history", "off"});
    QVERIFY2(refused.exit_code == 3, refused.describe());
    QVERIFY(!sent_an_erase(cli.sim()));
}

void TestCliReceipts::erase_refuses_a_folder_of_two_recordings() {
    CliFixture cli({light_logger(6)});
    QVERIFY2(cli.ok(), qPrintable(cli.error()));
    const QString out = cli.home_dir() + "/season";
    QVERIFY(QDir().mkpath(out));
    // Blocks 2-5 of one recording, then (erased and recorded again elsewhere) block 1 and block 6
    // of the next: the ends of the new recording are saved, its middle is in no file.
    cli.sim().set_faults(bad_light_crc_at(6));
    const CliResult old_middle =
        cli.run({"-p", cli.port(), "download", "light", "--from", "2", "--out", out});
    QVERIFY2(old_middle.exit_code == 1, old_middle.describe());
    cli.sim().update_state([](SimState &state) { state.record_again(kLight.sensor_bit, 6); });
    // Now the fault is at block 2, so only block 1 of the new recording is saved.
    cli.sim().set_faults(bad_light_crc_at(2));
    const CliResult new_first = cli.run({"-p", cli.port(), "download", "light", "--out", out});
    QVERIFY2(new_first.exit_code == 1, new_first.describe());
    cli.sim().set_faults(SimFaults());
    QTest::qWait(1100); // files are named by the second they start in
    const CliResult new_last =
        cli.run({"-p", cli.port(), "download", "light", "--from", "6", "--out", out});
    QVERIFY2(new_last.exit_code == 0, new_last.describe());
    // Makes sure of the premise: three separate files whose block numbers together cover 1 to 6.
    QCOMPARE(bin_files(out).size(), 3);
    cli.sim().clear_transcript();

    const CliResult erase = cli.run({"-p", cli.port(), "erase", "light", "--yes", "--out", out});
    QVERIFY2(erase.exit_code == 3, erase.describe());
    // Only blocks 1 and 6 belong to the recording now on the logger. Counting by block number
    // alone would give 6 of 6 and let the erase destroy blocks 2 to 5.
    QVERIFY2(erase.err.contains("(2 of 6 blocks saved on this computer)"), erase.describe());
    QVERIFY2(erase.err.contains("Nothing was erased."), erase.describe());
    QVERIFY(!sent_an_erase(cli.sim()));
    QCOMPARE(cli.sim().state().written_light, 6u);
    for (const QString &name : bin_files(out)) {
        QVERIFY(!load_receipt(out + "/" + name).receipt.logger_erased_utc.isValid());
    }
}

void TestCliReceipts::sync_after_a_refill_fetches_the_new_recording_data() {
    QTest::addColumn<int>("refilled"); // light blocks recorded again after the first sync
    // With six blocks again the count gives no hint of the refill; with four the logger holds
    // fewer than the history says were saved.
    QTest::newRow("as many blocks") << 6;
    QTest::newRow("fewer blocks") << 4;
}

void TestCliReceipts::sync_after_a_refill_fetches_the_new_recording() {
    QFETCH(int, refilled);

    CliFixture cli({light_logger(6)});
    QVERIFY2(cli.ok(), qPrintable(cli.error()));
    const QString out = cli.home_dir() + "/season";
    QVERIFY(QDir().mkpath(out));
    const CliResult first = cli.run({"-p", cli.port(), "sync", "light", "--out", out});
    QVERIFY2(first.exit_code == 0, first.describe());
    QVERIFY2(first.err.contains("light 6/6"), first.describe());
    const QStringList before = bin_files(out);
    QCOMPARE(before.size(), 1);
    const QString old_path = out + "/" + before.first();
    const QByteArray old_bytes = read_all(old_path);

    // Erased and recorded again elsewhere: the history still says all was saved, the logger not.
    cli.sim().update_state(
        [refilled](SimState &state) { state.record_again(kLight.sensor_bit, refilled); });
    const CliResult scan = cli.run({"scan"});
    QVERIFY2(scan.exit_code == 0, scan.describe());
    // Picks the row with 298 as a whole word. If there is none, value(0) gives an empty string and
    // the check below fails with the scan's output instead of crashing.
    const QString row = QString::fromUtf8(scan.out)
                            .split('\n')
                            .filter(QRegularExpression(QStringLiteral("\\b298\\b")))
                            .value(0);
    // All the refilled blocks count as unsaved, 6 or 4 of them, although the old file holds blocks
    // with the same numbers.
    QVERIFY2(row.contains(QStringLiteral("NO (light %1)").arg(refilled)), scan.describe());

    QTest::qWait(1100); // files are named by the second they start in
    cli.sim().clear_transcript();
    const CliResult again = cli.run({"-p", cli.port(), "sync", "light", "--out", out});
    QVERIFY2(again.exit_code == 0, again.describe());
    // arg() replaces both places at once: 4 gives "light 4/4".
    QVERIFY2(again.err.contains(QStringLiteral("light %1/%1").arg(refilled).toUtf8()),
             again.describe());
    QVERIFY2(again.err.contains(QStringLiteral("recorded again since %1: a new file.")
                                    .arg(QDir::toNativeSeparators(old_path))
                                    .toUtf8()),
             again.describe());
    const QStringList after = bin_files(out);
    QCOMPARE(after.size(), 2);
    const QString new_path = out + "/" + after.last();
    QVERIFY(new_path != old_path);
    // Byte for byte what a whole download of the new recording writes; the old file as it was.
    QCOMPARE(read_all(new_path), expected_file(kLight, cli.sim().state(), 1, refilled));
    QCOMPARE(read_all(old_path), old_bytes);
    // The data was replaced elsewhere and this tool erased nothing, so the old receipt must not
    // claim an erase.
    QVERIFY(!load_receipt(old_path).receipt.logger_erased_utc.isValid());

    const CliResult saved = cli.run({"scan"});
    QVERIFY2(saved.exit_code == 0, saved.describe());
    QVERIFY2(QString::fromUtf8(saved.out).contains(QRegularExpression(QStringLiteral("\\byes\\b"))),
             saved.describe());
}

void TestCliReceipts::station_marks_only_the_erased_loggers_copies() {
    // Two loggers that report the same id, holding different recordings, told apart by their
    // production numbers.
    SimState second = light_logger(3, 0xBEEF);
    // The one thing that tells the two loggers apart, as both report the same id.
    second.production_number = 4712;
    CliFixture cli({light_logger(3, 0x5EED), second});
    QVERIFY2(cli.ok(), qPrintable(cli.error()));
    const QString out = cli.documents_dir();
    const CliResult other = cli.run({"-p", cli.port(1), "download", "light", "--out", out});
    QVERIFY2(other.exit_code == 0, other.describe());
    const QString other_path = other.out_lines().value(0);
    // Kept byte for byte, to show later that the station didn't touch this receipt in any way.
    const QByteArray other_receipt = read_all(receipt_path(other_path));
    QTest::qWait(1100); // files are named by the second they start in

    // The station sees only the first: the other's file is no copy of its data, so it fetches
    // its own, erases, and marks that copy alone.
    const CliResult station =
        cli.run({"station", "--once", "--erase-when-saved", "--ports", cli.port(0), "--out", out});
    QVERIFY2(station.exit_code == 0, station.describe());
    QVERIFY2(station.out.contains("erased"), station.describe());
    QVERIFY(sent_an_erase(cli.sim(0)));
    QCOMPARE(cli.sim(0).state().written_light, 0u);
    QCOMPARE(cli.sim(1).state().written_light, 3u);
    const QStringList files = bin_files(out);
    QCOMPARE(files.size(), 2);
    QString own_path;
    // Of the two files, the one that isn't the second logger's must be the station's own download.
    for (const QString &name : files) {
        if (out + "/" + name != other_path) {
            own_path = out + "/" + name;
        }
    }
    QCOMPARE(read_all(own_path), expected_file(kLight, light_logger(3, 0x5EED), 1, 3));
    QVERIFY(load_receipt(own_path).receipt.logger_erased_utc.isValid());
    QCOMPARE(read_all(receipt_path(other_path)), other_receipt);

    // The other logger's data still counts as unsaved nowhere but in its own file.
    cli.sim(1).clear_transcript();
    // Goes through without --force only because the second logger's file is intact and its receipt
    // wasn't marked by the station's erase.
    const CliResult erase_other =
        cli.run({"-p", cli.port(1), "erase", "light", "--yes", "--out", out});
    QVERIFY2(erase_other.exit_code == 0, erase_other.describe());
    QVERIFY(load_receipt(other_path).receipt.logger_erased_utc.isValid());
}

void TestCliReceipts::an_erased_loggers_twin_is_protected_by_its_own_refusal() {
    // Two loggers alike in every field of who they are, holding different recordings: the erase
    // of one retires every file that may be its own, the twin's too.
    CliFixture cli({light_logger(3, 0x5EED), light_logger(3, 0xBEEF)});
    QVERIFY2(cli.ok(), qPrintable(cli.error()));
    const QString out = cli.documents_dir();
    const CliResult twin = cli.run({"-p", cli.port(1), "download", "light", "--out", out});
    QVERIFY2(twin.exit_code == 0, twin.describe());
    const QString twin_path = twin.out_lines().value(0);
    QTest::qWait(1100); // files are named by the second they start in

    const CliResult station =
        cli.run({"station", "--once", "--erase-when-saved", "--ports", cli.port(0), "--out", out});
    QVERIFY2(station.exit_code == 0, station.describe());
    QCOMPARE(cli.sim(0).state().written_light, 0u);
    // The twin's receipt is marked although its own logger was not erased: from the receipt alone
    // the two can't be told apart. The next line shows that the data file itself is unchanged.
    QVERIFY(load_receipt(twin_path).receipt.logger_erased_utc.isValid());
    QCOMPARE(read_all(twin_path), expected_file(kLight, light_logger(3, 0xBEEF), 1, 3));

    // The twin's file no longer counts: its erase is refused until it is saved again...
    const CliResult refused = cli.run({"-p", cli.port(1), "erase", "light", "--yes", "--out", out});
    QVERIFY2(refused.exit_code == 3, refused.describe());
    QCOMPARE(cli.sim(1).state().written_light, 3u);
    // ... which a sync does, into a file of its own.
    const CliResult sync = cli.run({"-p", cli.port(1), "sync", "light", "--out", out});
    QVERIFY2(sync.exit_code == 0 && sync.err.contains("light 3/3"), sync.describe());
    const CliResult erased = cli.run({"-p", cli.port(1), "erase", "light", "--yes", "--out", out});
    QVERIFY2(erased.exit_code == 0, erased.describe());
    // The twin's first download, the station's copy and the file from the sync: the marked file
    // was not reused.
    QCOMPARE(bin_files(out).size(), 3);
}

void TestCliReceipts::sync_fills_a_gap_between_files() {
    CliFixture cli({light_logger(6)});
    QVERIFY2(cli.ok(), qPrintable(cli.error()));
    const QString out = cli.home_dir() + "/season";
    QVERIFY(QDir().mkpath(out));
    // Blocks 1-2 (a bad CRC at 3), then 4-6: block 3 is in no file, and the newest file could
    // only grow after block 6.
    cli.sim().set_faults(bad_light_crc_at(3));
    const CliResult head = cli.run({"-p", cli.port(), "download", "light", "--out", out});
    QVERIFY2(head.exit_code == 1, head.describe());
    cli.sim().set_faults(SimFaults());
    QTest::qWait(1100); // files are named by the second they start in
    const CliResult tail =
        cli.run({"-p", cli.port(), "download", "light", "--from", "4", "--out", out});
    QVERIFY2(tail.exit_code == 0, tail.describe());
    QTest::qWait(1100);

    const CliResult sync = cli.run({"-p", cli.port(), "sync", "light", "--out", out});
    QVERIFY2(sync.exit_code == 0, sync.describe());
    QVERIFY2(sync.err.contains("light 6/6"), sync.describe());
    const QStringList files = bin_files(out);
    // A third file, so neither of the earlier two was extended to close the gap.
    QCOMPARE(files.size(), 3);
    // The new file starts at the first block missing.
    QCOMPARE(read_all(out + "/" + files.last()), expected_file(kLight, cli.sim().state(), 3, 6));
}

void TestCliReceipts::download_continue_completes_the_file_data() {
    QTest::addColumn<QString>("interruption");
    QTest::newRow("CRC error at block 2") << "crc";
    QTest::newRow("cable pulled in block 2") << "unplug";
}

void TestCliReceipts::download_continue_completes_the_file() {
    QFETCH(QString, interruption);
    SimState state = light_logger();
    CliFixture cli({state});
    QVERIFY2(cli.ok(), qPrintable(cli.error()));
    SimFaults faults;
    if (interruption == "crc") {
        faults.bad_crc_block = 2;
    } else {
        // The cable goes after 200 bytes of block 2, so part of a block has arrived when the
        // download ends.
        faults.unplug_block = 2;
        faults.unplug_after_bytes = 200;
    }
    cli.sim().set_faults(faults);
    const CliResult first = cli.run({"-p", cli.port(), "download", "light"});
    QVERIFY2(first.exit_code != 0, first.describe());
    const QString path = first.out_lines().value(0);
    // Either way only block 1 is in the file: a block with a bad CRC or one cut short must leave
    // no bytes behind, or the continued file would be wrong from there on.
    QCOMPARE(read_all(path), expected_file(kLight, state, 1, 1));

    // After an unplug the simulator has to be stopped and started again before the next command
    // can reach it. The CRC case skips this.
    if (cli.sim().unplugged()) {
        cli.sim().stop();
        QVERIFY(cli.sim().start());
    }
    // With the fault left in place the second download would fail at block 2 again.
    cli.sim().set_faults(SimFaults());
    cli.sim().clear_transcript();
    const CliResult second = cli.run({"-p", cli.port(), "download", "light", "--continue"});
    QVERIFY2(second.exit_code == 0, second.describe());
    // The same path is printed again, so the file was extended and no new one begun.
    QCOMPARE(second.out_lines(), QStringList{path});
    QCOMPARE(read_all(path), expected_file(kLight, state, 1, 3));
    const QList<QByteArray> wire = cli.sim().transcript();
    // Block n is read at start_address + (n - 1) * 2, so the last two frames must ask for blocks 2
    // and 3, at offsets 2 and 4. Nothing is said about the frames before them.
    QCOMPARE(wire.mid(wire.size() - 2),
             (QList<QByteArray>{read_block_frame(kLight.start_address + 1 * 2, kLight.data_type),
                                read_block_frame(kLight.start_address + 2 * 2, kLight.data_type)}));
    const CliResult verified = cli.run({"verify", path});
    QVERIFY2(verified.exit_code == 0, verified.describe());
    // The receipt has to follow the file: it ended early after the first run and must be complete
    // after the second.
    QVERIFY(load_receipt(path).receipt.complete());
}

void TestCliReceipts::download_continue_with_nothing_to_continue() {
    CliFixture cli({light_logger()});
    QVERIFY2(cli.ok(), qPrintable(cli.error()));
    const CliResult result = cli.run({"-p", cli.port(), "download", "light", "--continue"});
    QVERIFY2(result.exit_code == 0, result.describe());
    // The message is only a notice: the command still ends with exit code 0 and goes on to
    // download.
    QVERIFY2(result.err.contains("nothing of this logger to continue"), result.describe());
    // Asked to bring the copy up to date, it makes one: all blocks from block 1.
    QCOMPARE(result.out_lines().size(), 1);
    QCOMPARE(read_all(result.out_lines().at(0)), expected_file(kLight, light_logger(), 1, 3));
    QVERIFY(load_receipt(result.out_lines().at(0)).receipt.complete());
}

// Runs the tests under a QCoreApplication, which gives them an event loop without needing a
// display.
QTEST_GUILESS_MAIN(TestCliReceipts)
#include "tst_cli_receipts.moc"
