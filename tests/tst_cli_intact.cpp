// The record of verified files as the commands use it: what a command may trust, what an erase
// never does, and a damaged record that only costs time.
#include "download/data_file.h"
#include "download/file_identity.h"
#include "download/receipt.h"
#include "download/verified_store.h"
#include "link/frames.h"
#include "logger/sensors.h"
#include "support/cli_fixture.h"
#include "support/download_files.h"
#include "support/erase_wire.h"
#include "support/hex.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTest>

using download_files::read_all;
using download_files::write_all;

namespace {

SimState light_logger() {
    SimState state;
    state.written_acc = 0;
    state.written_mag = 0;
    state.written_light = 3;
    state.written_temp = 0;
    return state;
}

QString index_of(const QString &folder) {
    return QDir(folder).filePath(VerifiedStore::kIndexName);
}

QString only_bin(const QString &folder) {
    const QStringList names =
        QDir(folder).entryList({QStringLiteral("*.bin")}, QDir::Files, QDir::Name);
    return names.size() == 1 ? QDir(folder).filePath(names.first()) : QString();
}

} // namespace

class TestCliIntact : public QObject {
    Q_OBJECT

private slots:
    void a_sync_with_nothing_new_reads_no_file_again();
    void an_erase_hashes_afresh_whatever_the_record_says();
    void a_damaged_record_costs_a_line_and_time();
};

void TestCliIntact::a_sync_with_nothing_new_reads_no_file_again() {
    CliFixture cli({light_logger()});
    QVERIFY2(cli.ok(), qPrintable(cli.error()));
    const QString out = cli.documents_dir(); // where a scan looks
    const CliResult first = cli.run({"-p", cli.port(), "sync", "light", "--out", out});
    QVERIFY2(first.exit_code == 0 && first.err.contains("light 3/3"), first.describe());
    // The file the sync wrote is in the record at its running hash, without being read back.
    const QByteArray record = read_all(index_of(out));
    QVERIFY(!record.isEmpty());

    // A file hashed again would be recorded again, at a later time: neither a sync nor a scan
    // reads it.
    const CliResult again = cli.run({"-p", cli.port(), "sync", "light", "--out", out});
    QVERIFY2(again.exit_code == 0 && again.err.contains("light 3/3"), again.describe());
    QCOMPARE(read_all(index_of(out)), record);
    const CliResult scan = cli.run({"scan"});
    QVERIFY2(scan.exit_code == 0 && scan.out.contains("yes"), scan.describe());
    QCOMPARE(read_all(index_of(out)), record);
}

void TestCliIntact::an_erase_hashes_afresh_whatever_the_record_says() {
    CliFixture cli({light_logger()});
    QVERIFY2(cli.ok(), qPrintable(cli.error()));
    const QString out = cli.home_dir() + "/season";
    QVERIFY(QDir().mkpath(out));
    const CliResult sync = cli.run({"-p", cli.port(), "sync", "light", "--out", out});
    QVERIFY2(sync.exit_code == 0, sync.describe());
    const QString path = only_bin(out);
    QVERIFY(!path.isEmpty());

    // A byte of the header's padding changed (no block compared with the logger shows it), its
    // time put back, and a record that vouches for the file as it is now: a command that trusts
    // the record calls it saved.
    const QDateTime modified = QFileInfo(path).lastModified();
    QByteArray bytes = read_all(path);
    const int padding = kDataFileHeaderLength - 1;
    bytes[padding] = static_cast<char>(bytes[padding] ^ 0x5A);
    QVERIFY(write_all(path, bytes));
    {
        QFile file(path);
        QVERIFY(file.open(QIODevice::ReadWrite));
        QVERIFY(file.setFileTime(modified, QFileDevice::FileModificationTime));
    }
    {
        VerifiedStore store;
        const std::optional<FileIdentity> identity = file_identity(path);
        QVERIFY(identity);
        VerifiedEntry entry;
        entry.sha256 = load_receipt(path).receipt.sha256;
        entry.identity = *identity;
        entry.header_logger_id = 298;
        entry.header_sensor_bit = kLight.sensor_bit;
        entry.verified_ns = QDateTime::currentMSecsSinceEpoch() * 1000000;
        entry.written_here = true;
        store.record(path, entry);
        store.save();
        QVERIFY(store.warnings().isEmpty());
    }
    const CliResult trusted = cli.run({"-p", cli.port(), "sync", "light", "--out", out});
    QVERIFY2(trusted.exit_code == 0 && trusted.err.contains("light 3/3"), trusted.describe());

    // The erase reads the file itself.
    cli.sim().clear_transcript();
    const CliResult erase = cli.run({"-p", cli.port(), "erase", "light", "--yes", "--out", out});
    QVERIFY2(erase.exit_code == 3, erase.describe());
    QVERIFY(erase_wire::erases_sent(cli.sim().transcript()).isEmpty());
    QCOMPARE(cli.sim().state().written_light, 3u);
}

void TestCliIntact::a_damaged_record_costs_a_line_and_time() {
    CliFixture cli({light_logger()});
    QVERIFY2(cli.ok(), qPrintable(cli.error()));
    const QString out = cli.home_dir() + "/season";
    QVERIFY(QDir().mkpath(out));
    const CliResult first = cli.run({"-p", cli.port(), "sync", "light", "--out", out});
    QVERIFY2(first.exit_code == 0, first.describe());
    QVERIFY(write_all(index_of(out), QByteArray("not a record\n")));

    const CliResult damaged = cli.run({"-p", cli.port(), "sync", "light", "--out", out});
    QVERIFY2(damaged.exit_code == 0 && damaged.err.contains("light 3/3"), damaged.describe());
    QCOMPARE(damaged.err.count("passed over"), 1);
    // The file was hashed again and the record written anew: the next command is quiet.
    const CliResult after = cli.run({"-p", cli.port(), "sync", "light", "--out", out});
    QVERIFY2(after.exit_code == 0 && !after.err.contains("passed over"), after.describe());
}

QTEST_GUILESS_MAIN(TestCliIntact)
#include "tst_cli_intact.moc"
