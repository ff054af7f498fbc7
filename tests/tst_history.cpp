// The fleet history database on its own, in an SQLite file and on a PostgreSQL server: layout
// and migration, events in and out, drift, the fleet overview across stations, the exports,
// import, several programs writing at once, a server that goes away, and history that cannot be
// used. No logger, no window.
#include "history/history_export.h"
#include "history/history_recorder.h"
#include "history/history_spool.h"
#include "history/history_store.h"
#include "support/pg_server.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QProcess>
#include <QSignalSpy>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QTest>
#include <QUrl>

#ifndef _WIN32
#include <unistd.h>
#endif

namespace {

// Exercises the history store, its recorder and its spool with events built at fixed times. main()
// runs the test classes in turn and joins their results; tst_HistoryStore repeats its tests on
// SQLite and, where a server is at hand, on PostgreSQL. Several tests turn rows of short text
// steps into recorded events and then ask the store what it makes of them. OtherProgram plants
// old, damaged or locked states and counts rows without going through the store; its connection
// name is fixed, so one at a time may live in a process. With --write-events the executable acts
// as a separate writer.
constexpr qint64 kDayMs = 24LL * 3600 * 1000;
// 2026-10-14 09:30:00 UTC.
constexpr qint64 kSetUtc = 1791970200;

// Key and station stay unset here. Tests that go through the store or the recorder leave them so,
// while tests that write straight to the spool fill in a key themselves, because a spooled line
// without one is set aside as damaged. Kinds without details, such as Activate, keep the default
// std::monostate.
HistoryEvent make_event(HistoryEventKind kind, qint64 utc_ms, std::optional<quint32> logger,
                        const QString &outcome, HistoryFacts facts = std::monostate{}) {
    HistoryEvent e;
    e.kind = kind;
    e.recorded_utc_ms = utc_ms;
    e.logger_id = logger;
    e.outcome = outcome;
    e.facts = std::move(facts);
    return e;
}

// The logger time is fixed at 100 seconds after kSetUtc and does not follow offset_ms, so the
// offset is checked as the value handed in, not as one worked out from two clocks. With the
// default blocks all four counts are unknown, which is not the same as zero.
ReadoutFacts readout(qint64 offset_ms, std::array<std::optional<quint32>, 4> blocks = {}) {
    ReadoutFacts r;
    r.logger_time_utc = kSetUtc + 100;
    r.clock_offset_ms = offset_ms;
    r.state = QStringLiteral("standby");
    r.voltage_v = 3.6;
    r.temperature_c = 24.5;
    r.firmware = QStringLiteral("1.2.3");
    r.written_blocks = blocks;
    r.counters = {{QStringLiteral("porc"), 1}, {QStringLiteral("hfic"), 0}};
    return r;
}

// Unlike readout(), the default here is four known counts of zero. The fleet tests rely on that:
// sensors known to be empty need no verdict, so the accelerometer in slot 0 alone decides whether
// a logger is all saved.
HistoryEvent read_at(qint64 utc_ms, quint32 logger, qint64 offset_ms,
                     std::array<std::optional<quint32>, 4> blocks = {0, 0, 0, 0}) {
    return make_event(HistoryEventKind::ConfigRead, utc_ms, logger, QStringLiteral("ok"),
                      readout(offset_ms, blocks));
}

// The event is recorded 4 ms after the second that was set. Drift has to count from the set second
// itself: counting from the recorded time would shift elapsed_ms by 4, and over 30 days would move
// 3 ppm by about 4.6e-9, more than the test tolerates.
HistoryEvent set_at(qint64 unix_second, quint32 logger, const QString &outcome = "ok") {
    return make_event(HistoryEventKind::SetTime, unix_second * 1000 + 4, logger, outcome,
                      ClockSetFacts{unix_second, std::nullopt});
}

// A data file with content and its download event, as a receipt would describe it.
struct SavedFile {
    QString path;
    QString sha256;
};

// The hash comes from the content in memory, so it stays that of the original when a test later
// changes or removes the file. The QFile closes on return, which puts the bytes on disk before
// anyone reads them back. On failure the result is empty, path included.
SavedFile write_file(const QString &path, const QByteArray &content) {
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(content) != content.size()) {
        return {};
    }
    return {path, QString::fromLatin1(
                      QCryptographicHash::hash(content, QCryptographicHash::Sha256).toHex())};
}

// The value after the saved count is the last block the download reached, first + saved - 1: a
// download from block 4 with 3 blocks saved gives 6. The recording stays empty, as in downloads
// from before recordings were kept; tests that need one set it on the facts afterwards.
HistoryEvent download_at(qint64 utc_ms, quint32 logger, const QString &sensor, quint32 first,
                         quint32 saved, const SavedFile &file) {
    return make_event(
        HistoryEventKind::Download, utc_ms, logger, QStringLiteral("complete"),
        DownloadFacts{sensor, first, saved, first + saved - 1, file.path, file.sha256, QString()});
}

// The outcome text is taken from the verdict and the check time from the recording time, so the
// event's own columns and its facts cannot disagree. An on_logger without a value means that the
// logger did not say its count, which differs from a count of 0.
HistoryEvent custody_at(qint64 utc_ms, quint32 logger, CustodyVerdict verdict, quint32 saved,
                        std::optional<quint32> on_logger, const QString &recording = QString(),
                        std::optional<quint32> production_number = std::nullopt,
                        const QString &production_date = QString(),
                        const QString &sensor = QStringLiteral("acc")) {
    CustodyVerdictFacts facts;
    facts.logger = LoggerIdentity{logger, production_number, production_date};
    facts.sensor = sensor;
    facts.verdict = verdict;
    facts.blocks_saved = saved;
    facts.blocks_on_logger = on_logger;
    facts.recording = recording;
    facts.checked_utc_ms = utc_ms;
    return make_event(HistoryEventKind::Custody, utc_ms, logger, custody_verdict_name(verdict),
                      facts);
}

// Facts are compared through their exported JSON. QJsonObject keeps its keys in sorted order, so
// equal facts give equal text. A fact that facts_to_json() leaves out would go unnoticed by a
// comparison made this way.
QString facts_text(const HistoryFacts &facts) {
    return QString::fromUtf8(QJsonDocument(facts_to_json(facts)).toJson(QJsonDocument::Compact));
}

// RFC 4180 as a spreadsheet reads it: quoted fields may hold commas, doubled quotes and line
// breaks; records end with CR LF.
QList<QStringList> parse_csv(const QByteArray &bytes) {
    const QString text = QString::fromUtf8(bytes);
    QList<QStringList> rows;
    QStringList row;
    QString field;
    bool quoted = false;
    for (int i = 0; i < text.size(); ++i) {
        const QChar c = text.at(i);
        if (quoted) {
            // The doubled quote has to be tested before the single one, which would otherwise end
            // the field. In the text a ""b"" each pair adds one quote and the extra step of i
            // skips its second half, giving a "b".
            if (c == QLatin1Char('"') && i + 1 < text.size() && text.at(i + 1) == '"') {
                field += c;
                ++i;
            } else if (c == QLatin1Char('"')) {
                quoted = false;
            } else {
                field += c;
            }
        } else if (c == QLatin1Char('"')) {
            quoted = true;
        } else if (c == QLatin1Char(',')) {
            row << field;
            field.clear();
        } else if (c == QLatin1Char('\r') && i + 1 < text.size() && text.at(i + 1) == '\n') {
            // A record ends here only because the quoted case was handled first: CR LF inside
            // quotes stays part of the field. A lone LF or CR outside quotes is ordinary text too,
            // so an export with bare line feeds would come out as one long record and fail the row
            // count.
            row << field;
            rows << row;
            row.clear();
            field.clear();
            ++i;
        } else {
            field += c;
        }
    }
    // Takes in a last record that has no line end. After a closing CR LF both field and row are
    // empty, so no extra row appears.
    if (!field.isEmpty() || !row.isEmpty()) {
        row << field;
        rows << row;
    }
    return rows;
}

// A second connection to the same history, as another program would hold it.
struct OtherProgram {
    // The location text picks the driver; text that does not parse is treated as an SQLite file
    // name. A failed open is not reported here but shows as exec() returning false or number()
    // returning -1.
    explicit OtherProgram(const QString &location) {
        const ParsedLocation parsed = parse_history_location(location);
        server = parsed.location && parsed.location->is_server();
        db = QSqlDatabase::addDatabase(server ? QStringLiteral("QPSQL") : QStringLiteral("QSQLITE"),
                                       QStringLiteral("other"));
        if (server) {
            // No password is passed on, since a location with one is refused. The PostgreSQL
            // client library takes it from PGPASSWORD, which must therefore hold the right one
            // before this object is built.
            db.setHostName(parsed.location->host);
            db.setPort(parsed.location->port);
            db.setUserName(parsed.location->user);
            db.setDatabaseName(parsed.location->database);
        } else {
            db.setDatabaseName(location);
        }
        db.open();
    }
    ~OtherProgram() {
        db.close();
        // The handle is emptied before the connection is removed, because Qt warns that a
        // connection is still in use, and leaves its queries unusable, if a QSqlDatabase copy
        // refers to it at that moment.
        db = QSqlDatabase();
        QSqlDatabase::removeDatabase(QStringLiteral("other"));
    }
    bool exec(const QString &sql) {
        QSqlQuery query(db);
        const bool ok = query.exec(sql);
        if (!ok) {
            qWarning() << sql << query.lastError().text();
        }
        return ok;
    }
    // A failed query or an empty result gives -1, which no COUNT can return. Comparisons with an
    // expected count then fail plainly, and the polling checks go on trying while the database is
    // away or locked.
    qint64 number(const QString &sql) {
        QSqlQuery query(db);
        return query.exec(sql) && query.next() ? query.value(0).toLongLong() : -1;
    }
    // Writes the layout version as a newer tool would.
    bool set_layout_version(int version) {
        // The version lives in a table on the server and in the file header's user_version on
        // SQLite, hence two statements for one meaning.
        return server ? exec(QStringLiteral("UPDATE history_layout SET version = %1").arg(version))
                      : exec(QStringLiteral("PRAGMA user_version = %1").arg(version));
    }
    QSqlDatabase db;
    bool server = false;
};

} // namespace

// The macro has to stand outside any namespace, which is why the unnamed one is closed above and
// opened again below. QTest needs both types as metatypes for addColumn and QFETCH; a QVector of
// HistoryEvent then works as a column without a declaration of its own.
Q_DECLARE_METATYPE(HistoryEvent)
Q_DECLARE_METATYPE(SensorCustody::State)

namespace {

// Either a server named in the environment or server programs found on this machine will do for
// the store tests. main() asks for the programs alone before running tst_HistoryServer, since
// those tests include stopping and starting a server.
bool server_installed() {
    return qEnvironmentVariableIsSet("TALMUR_TEST_POSTGRES") ||
           !pg_test::server_bin_dir().isEmpty();
}

} // namespace

// The history's own behaviour, once per back end: every test runs for each row of
// initTestCase_data().
class tst_HistoryStore : public QObject {
    Q_OBJECT

private slots:
    void initTestCase_data();
    void fresh_database_has_current_layout();
    void migration_from_first_version_keeps_rows();
    void events_round_trip_data();
    void events_round_trip();
    void events_oldest_first_and_per_logger();
    void drift_against_last_set_data();
    void drift_against_last_set();
    void fleet_lists_the_copies_data();
    void fleet_lists_the_copies();
    void fleet_repeats_the_standing_verdict_data();
    void fleet_repeats_the_standing_verdict();
    void newer_layout_is_refused();
    void import_twice_adds_nothing();
    void import_refuses_a_damaged_file_whole();
    void two_programs_write_one_logger_at_once();

private:
    // A new, empty history for one test on the current row's back end; empty when the server
    // cannot give one (the reason in m_problem).
    QString location(const QString &name);

    // One folder serves the whole run of this class, and QTest uses the same object for all rows.
    // Files from earlier tests are still there, so each test and each data row needs a location
    // name of its own.
    QTemporaryDir m_dir;
    QString m_problem;
};

// What does not depend on where the history is kept.
class tst_History : public QObject {
    Q_OBJECT

private slots:
    void locations_data();
    void locations();
    void spool_survives_a_cut_line_and_others_appends();
    void spool_names_and_sets_aside_damaged_lines_data();
    void spool_names_and_sets_aside_damaged_lines();
    void spoiled_numbers_in_details_read_as_unknown_data();
    void spoiled_numbers_in_details_read_as_unknown();
    void csv_parses_with_header();
    void json_export_holds_every_fact();
    void unavailable_history_says_so_once_data();
    void unavailable_history_says_so_once();
    void lock_after_open_waits_and_sends_once();
    void stations_and_window_on_a_locked_file_lose_nothing();
    void path_from_environment();

private:
    // Used by the test that locks a file after opening it; the others that need files make a
    // temporary folder of their own.
    QTemporaryDir m_dir;
};

// This column is global: QTest repeats the class's tests for each row here, multiplied by the rows
// a test has itself. location() reads it back with QFETCH_GLOBAL, so the tests need not know which
// back end they are on.
void tst_HistoryStore::initTestCase_data() {
    QTest::addColumn<bool>("server");
    QTest::newRow("SQLite file") << false;
    // Without a server the row is left out instead of failing, so the suite still passes on a
    // machine that has SQLite alone.
    if (server_installed()) {
        QTest::newRow("PostgreSQL server") << true;
    }
}

// For SQLite this only names a file; the first open() creates it. For the server the name is
// ignored and a fresh database is made at once. Problems come back as an empty string because
// QVERIFY2 returns from the function it stands in, so the check belongs in the test itself.
QString tst_HistoryStore::location(const QString &name) {
    QFETCH_GLOBAL(bool, server);
    if (!server) {
        return m_dir.filePath(name + QStringLiteral(".sqlite"));
    }
    const QString shared = pg_test::shared_location(&m_problem);
    return shared.isEmpty() ? QString() : pg_test::fresh_database(shared, &m_problem);
}

// On SQLite the name holds a folder that does not exist yet, so open() has to create the folder as
// well as the file and the tables.
void tst_HistoryStore::fresh_database_has_current_layout() {
    const QString path = location(QStringLiteral("fresh/history"));
    QVERIFY2(!path.isEmpty(), qPrintable(m_problem));
    {
        HistoryStore store;
        // Store calls answer with a failure or with nothing, so a negated call inside QVERIFY
        // means success, here and in the tests below. The inner scope closes this store before the
        // second one opens the same history.
        QVERIFY(!store.open(path));
        QCOMPARE(store.schema_version(), kHistorySchemaVersion);
        QVERIFY(!store.record(read_at(1000, 298, 0)));
    }
    // Opening again finds the version and migrates nothing, keeping the row.
    HistoryStore again;
    QVERIFY(!again.open(path));
    QVector<HistoryEvent> events;
    QVERIFY(!again.events(std::nullopt, events));
    QCOMPARE(events.size(), 1);
}

// Opening with a target version of 1 stops the layout there. Plain SQL then fills it as that
// version did, and a normal open has to bring both the layout and the rows up to the current
// version.
void tst_HistoryStore::migration_from_first_version_keeps_rows() {
    const QString path = location(QStringLiteral("v1"));
    QVERIFY2(!path.isEmpty(), qPrintable(m_problem));
    const SavedFile file =
        write_file(m_dir.filePath(QStringLiteral("acc.bin")), QByteArray(3 * 16, 'a'));
    {
        HistoryStore first;
        QVERIFY(!first.open(path, 1));
        QCOMPARE(first.schema_version(), 1);
    }
    {
        // Rows as the first version wrote them: where the download started only in its details.
        OtherProgram v1(path);
        // The ids are written out because the readout and download rows below refer to them. Event
        // 2 says blocks 5 to 7: it starts at 5 and has 3 saved, 5 + 3 - 1 = 7. Its start stands
        // only in the JSON, so the migration has to read the details to fill the new layout.
        QVERIFY(v1.exec(
            QStringLiteral(
                "INSERT INTO events (id, recorded_utc_ms, logger_id, kind, outcome, details) "
                "VALUES "
                "(1, 1000, 298, 'config_read', 'ok', '{\"firmware\":\"1.2.3\"}'), "
                "(2, 2000, 298, 'download', 'complete', "
                "'{\"sensor\":\"acc\",\"first_block\":5,\"blocks_saved\":3,\"blocks_on_logger\":7,"
                "\"path\":\"%1\",\"sha256\":\"%2\"}')")
                .arg(file.path, file.sha256)));
        // The values go in by position, so this statement depends on the column order of layout 1.
        // The readout reports 7 blocks for the first sensor and none for the others, which fits
        // the verdict of 7 out of 7 recorded further down.
        QVERIFY(v1.exec(QStringLiteral(
            "INSERT INTO readouts VALUES (1, 700000000, 0, 3.6, '1.2.3', 7, 0, 0, 0)")));
        QVERIFY(v1.exec(QStringLiteral("INSERT INTO downloads VALUES (2, 'acc', 3, '%1', '%2')")
                            .arg(file.path, file.sha256)));
        // The server numbers rows from a sequence the explicit ids above did not move on.
        QVERIFY(!v1.server || v1.exec(QStringLiteral("SELECT setval('events_id_seq', 2)")));
    }
    HistoryStore store;
    QVERIFY(!store.open(path));
    QCOMPARE(store.schema_version(), kHistorySchemaVersion);

    QVector<HistoryEvent> events;
    QVERIFY(!store.events(298, events));
    QCOMPARE(events.size(), 2);
    // Written before stations were kept; each got a key of its own.
    QCOMPARE(events.at(0).station, QString());
    QVERIFY(!events.at(0).key.isEmpty() && !events.at(1).key.isEmpty());
    QVERIFY(events.at(0).key != events.at(1).key);
    // get_if gives a null pointer when the migrated event holds other facts, so the check on the
    // next line must come before the pointer is used.
    const auto *download = std::get_if<DownloadFacts>(&events.at(1).facts);
    QVERIFY(download);
    QCOMPARE(download->first_block, 5u);

    // The range came over from the details: the copy holds blocks 5..7.
    QVector<FleetRow> fleet;
    // The fleet is asked as well as the events because the two can differ: the event shows what
    // the details say, while the fleet shows whether the range also reached the place the overview
    // works from.
    QVERIFY(!store.fleet(fleet));
    QCOMPARE(fleet.size(), 1);
    QCOMPARE(fleet.at(0).files.size(), 1);
    QCOMPARE(fleet.at(0).files.at(0).first_block, 5u);
    QCOMPARE(fleet.at(0).files.at(0).last_block, 7u);
    // No verdict was kept before this layout: the history cannot repeat one.
    QCOMPARE(fleet.at(0).custody[0].state, SensorCustody::State::NeverChecked);

    // And the new layout takes new rows, a verdict among them.
    QVERIFY(!store.record(download_at(3000, 298, QStringLiteral("acc"), 1, 4, file)));
    QVERIFY(!store.record(custody_at(4000, 298, CustodyVerdict::Saved, 7, 7)));
    QVERIFY(!store.fleet(fleet));
    // The migrated copy of blocks 5 to 7 and the new one of blocks 1 to 4 are both listed. The
    // unsaved count comes from the verdict, 7 on the logger less 7 saved, and not from adding up
    // the copies.
    QCOMPARE(fleet.at(0).files.size(), 2);
    QCOMPARE(fleet.at(0).custody[0].state, SensorCustody::State::Saved);
    QCOMPARE(fleet.at(0).unsaved_blocks[0], std::optional<quint32>(0));
}

void tst_HistoryStore::events_round_trip_data() {
    QTest::addColumn<HistoryEvent>("written");

    // The second count is unknown and the third is zero. Both have to come back as they were,
    // since an unknown count stored as 0 would make a sensor look empty.
    QTest::newRow("configuration read") << read_at(1000, 298, -1250, {3, std::nullopt, 0, 12});
    QTest::newRow("set time") << make_event(HistoryEventKind::SetTime, 2000, 298, "ok",
                                            ClockSetFacts{kSetUtc, -3250});
    // Neither the logger nor the earlier offset is known here. Both must return as having no
    // value, not as logger 0 or an offset of 0.
    QTest::newRow("set time with no read before")
        << make_event(HistoryEventKind::SetTime, 2000, std::nullopt, "refused",
                      ClockSetFacts{kSetUtc, std::nullopt});
    // The command bytes have to come back exactly as written; the comparison runs over the facts
    // as exported.
    QTest::newRow("configuration write")
        << make_event(HistoryEventKind::ConfigWrite, 3000, 298, "ok",
                      ConfigWriteFacts{QByteArray::fromHex("8f01011b8f020102")});
    // Activate and deactivate carry no facts, so these rows check that std::monostate comes back
    // as such.
    QTest::newRow("activate") << make_event(HistoryEventKind::Activate, 4000, 298, "ok");
    QTest::newRow("deactivate") << make_event(HistoryEventKind::Deactivate, 4000, 298, "silent");
    QTest::newRow("erase all") << make_event(HistoryEventKind::Erase, 5000, 298, "ok",
                                             EraseFacts{0xFF});
    // The path holds a comma, quotes and a line break, which have to pass through both the SQL
    // statement and the JSON details unharmed.
    QTest::newRow("download with a path that needs quoting") << make_event(
        HistoryEventKind::Download, 6000, 298, "crc_error",
        DownloadFacts{"light", 4, 2, 9, "/data/a, \"b\"\nc.bin", QString(64, 'f'), QString()});
    QTest::newRow("custody verdict with the whole identity")
        << custody_at(7000, 298, CustodyVerdict::Saved, 9, 9, QString(64, 'a'), 4711, "2024-03-05");
    // This verdict leaves out the count on the logger, the recording and the production data
    // together, so a default value put in for any of them would show.
    QTest::newRow("custody verdict of a logger that did not say its count")
        << custody_at(8000, 298, CustodyVerdict::CountUnknown, 0, std::nullopt, QString(),
                      std::nullopt, QString());
}

// Writes one event and reads it back, field by field and then as JSON. The data tag names the
// history, which keeps the rows of this test apart on SQLite.
void tst_HistoryStore::events_round_trip() {
    QFETCH(HistoryEvent, written);
    const QString path = location(QString::fromLatin1(QTest::currentDataTag()));
    QVERIFY2(!path.isEmpty(), qPrintable(m_problem));
    HistoryStore store;
    // The written event names no station, so the store has to put in its own. That is why the read
    // event is compared with this name and not with the station of the one written.
    store.set_station(QStringLiteral("fieldpc-2"));
    QVERIFY(!store.open(path));
    QVERIFY(!store.record(written));

    QVector<HistoryEvent> events;
    QVERIFY(!store.events(std::nullopt, events));
    QCOMPARE(events.size(), 1);
    // This refers into the vector, which the query at the end fills again. It must not be used
    // after that second call to events().
    const HistoryEvent &read = events.at(0);
    QCOMPARE(read.kind, written.kind);
    QCOMPARE(read.recorded_utc_ms, written.recorded_utc_ms);
    QCOMPARE(read.logger_id, written.logger_id);
    QCOMPARE(read.outcome, written.outcome);
    // The kind of facts is compared before their text, because two kinds could export to the same
    // JSON, for instance when both hold nothing.
    QCOMPARE(read.facts.index(), written.facts.index());
    QCOMPARE(facts_text(read.facts), facts_text(written.facts));
    QCOMPARE(read.station, QStringLiteral("fieldpc-2"));

    // Sent again, as after an answer lost with the connection: still one event.
    bool added = true;
    // The flag starts as true so that record() must clear it. The event sent is the one read back
    // and so carries its key, by which the store can tell a repeat from a new event that looks
    // alike.
    QVERIFY(!store.record(read, &added));
    QVERIFY(!added);
    QVERIFY(!store.events(std::nullopt, events));
    QCOMPARE(events.size(), 1);
}

// The order is that of recorded_utc_ms and not that of insertion: 3000 is stored first and has to
// come back last.
void tst_HistoryStore::events_oldest_first_and_per_logger() {
    const QString path = location(QStringLiteral("order"));
    QVERIFY2(!path.isEmpty(), qPrintable(m_problem));
    HistoryStore store;
    QVERIFY(!store.open(path));
    // Recorded out of order, as two programs sharing the file may.
    QVERIFY(!store.record(read_at(3000, 298, 0)));
    QVERIFY(!store.record(read_at(1000, 298, 0)));
    QVERIFY(!store.record(read_at(2000, 305, 0)));
    QVERIFY(!store.record(make_event(HistoryEventKind::Activate, 2000, 298, "ok")));

    QVector<HistoryEvent> all;
    QVERIFY(!store.events(std::nullopt, all));
    QVector<qint64> times;
    for (const HistoryEvent &e : all) {
        times << e.recorded_utc_ms;
    }
    // Two events share the time 2000, one of each logger. Comparing the times alone leaves the
    // order between those two open, so this test does not promise one.
    QCOMPARE(times, (QVector<qint64>{1000, 2000, 2000, 3000}));

    QVector<HistoryEvent> one;
    QVERIFY(!store.events(298, one));
    QCOMPARE(one.size(), 3);
    for (const HistoryEvent &e : one) {
        QCOMPARE(e.logger_id, std::optional<quint32>(298));
    }
    // The vector still holds three events from the query before. For a logger without history
    // events() has to empty it, not merely add nothing.
    QVERIFY(!store.events(999, one));
    QVERIFY(one.isEmpty());
}

void tst_HistoryStore::drift_against_last_set_data() {
    // Each row gives the events recorded beforehand, then the time and clock offset of one read.
    // The expected rate is offset_ms / elapsed_ms * 1,000,000.
    QTest::addColumn<QVector<HistoryEvent>>("before");
    QTest::addColumn<qint64>("read_ms");
    QTest::addColumn<qint64>("offset_ms");
    QTest::addColumn<bool>("has_drift");
    QTest::addColumn<qint64>("set_utc");
    QTest::addColumn<double>("ppm"); // NaN: too soon to tell

    const qint64 set_ms = kSetUtc * 1000;
    // A double column cannot say that there is no value, so NaN stands for it and the test asks
    // qIsNaN, as NaN equals nothing, itself included.
    const double unknown = qQNaN();
    // 30 days are 2,592,000,000 ms, and 7776 ms gained over them make 3.0 ppm. A logger that runs
    // ahead has a positive offset and so a positive rate.
    QTest::newRow("fast logger after 30 days")
        << QVector<HistoryEvent>{set_at(kSetUtc, 298)} << set_ms + 30 * kDayMs << qint64(7776)
        << true << kSetUtc << 3.0;
    // 10 days are 864,000,000 ms; -1728 over them is -2.0 ppm. The sign has to survive the
    // calculation.
    QTest::newRow("slow logger after 10 days")
        << QVector<HistoryEvent>{set_at(kSetUtc, 298)} << set_ms + 10 * kDayMs << qint64(-1728)
        << true << kSetUtc << -2.0;
    // Not a whole number: a division of whole numbers anywhere on the way would lose the half.
    QTest::newRow("fast logger by two and a half ppm after 20 days")
        << QVector<HistoryEvent>{set_at(kSetUtc, 298)} << set_ms + 20 * kDayMs << qint64(4320)
        << true << kSetUtc << 2.5;
    // The set is known and reported, but an hour is too short to name a rate. The row with two
    // days below does get one, so the limit lies somewhere between the two.
    QTest::newRow("read an hour after the set")
        << QVector<HistoryEvent>{set_at(kSetUtc, 298)} << set_ms + 3600 * 1000 << qint64(-400)
        << true << kSetUtc << unknown;
    // Measured from the newer set, 864 ms over 2 days is 5.0 ppm. Measured from the one 90 days
    // earlier it would come out near 0.11 ppm.
    QTest::newRow("latest set counts")
        << QVector<HistoryEvent>{set_at(kSetUtc - 90 * 86400, 298), set_at(kSetUtc, 298)}
        << set_ms + 2 * kDayMs << qint64(864) << true << kSetUtc << 5.0;
    // The refused set came a day later. Counted from it, -3456 ms over 3 days would give about
    // -13.3 ppm, while the accepted one, 4 days back, gives -10.0.
    QTest::newRow("refused set does not count")
        << QVector<HistoryEvent>{set_at(kSetUtc, 298), set_at(kSetUtc + 86400, 298, "refused")}
        << set_ms + 4 * kDayMs << qint64(-3456) << true << kSetUtc << -10.0;
    QTest::newRow("another logger's set does not count")
        << QVector<HistoryEvent>{set_at(kSetUtc, 305)} << set_ms + 30 * kDayMs << qint64(100)
        << false << qint64(0) << unknown;
    // The set lies a day after the read, so there is nothing to measure from. Using it would make
    // the elapsed time negative.
    QTest::newRow("set after the read does not count")
        << QVector<HistoryEvent>{set_at(kSetUtc + 86400, 298)} << set_ms << qint64(0) << false
        << qint64(0) << unknown;
    QTest::newRow("never set") << QVector<HistoryEvent>{} << set_ms << qint64(0) << false
                               << qint64(0) << unknown;
}

// Records the events of the row, then asks about a read that is itself not recorded: drift() gets
// its time and offset as arguments.
void tst_HistoryStore::drift_against_last_set() {
    QFETCH(QVector<HistoryEvent>, before);
    QFETCH(qint64, read_ms);
    QFETCH(qint64, offset_ms);
    QFETCH(bool, has_drift);
    QFETCH(qint64, set_utc);
    QFETCH(double, ppm);

    const QString path = location(QStringLiteral("drift %1").arg(QTest::currentDataTag()));
    QVERIFY2(!path.isEmpty(), qPrintable(m_problem));
    HistoryStore store;
    QVERIFY(!store.open(path));
    for (const HistoryEvent &e : before) {
        QVERIFY(!store.record(e));
    }
    std::optional<ClockDrift> drift;
    QVERIFY(!store.drift(298, read_ms, offset_ms, drift));
    QCOMPARE(drift.has_value(), has_drift);
    // Rows without a drift end here, after the comparison above has settled that none was
    // expected. Their set_utc and ppm columns are fillers that are not looked at.
    if (!drift) {
        return;
    }
    QCOMPARE(drift->set_utc, set_utc);
    QCOMPARE(drift->offset_ms, offset_ms);
    // Elapsed time runs from the second that was set, turned into milliseconds, and not from the
    // event's own time 4 ms later.
    QCOMPARE(drift->elapsed_ms, read_ms - set_utc * 1000);
    QCOMPARE(drift->ppm.has_value(), !qIsNaN(ppm));
    if (drift->ppm) {
        // The rate is a quotient of floating-point numbers, so it is compared within a narrow
        // band, still tight enough to catch a start time that is a few milliseconds off.
        QVERIFY2(qAbs(*drift->ppm - ppm) < 1e-9, qPrintable(QString::number(*drift->ppm)));
    }
}

void tst_HistoryStore::fleet_lists_the_copies_data() {
    QTest::addColumn<QStringList>("steps"); // what happened to logger 298, in order
    QTest::addColumn<QStringList>("files"); // the copies counted: "SENSOR FIRST-LAST STATION"

    // Logger 298 holds 6 accelerometer blocks and nothing else at its last read, unless a step
    // says otherwise. "dl FIRST COUNT" is a complete accelerometer download on this station
    // (fieldpc-1); "tampered" or "gone" after it changes its file afterwards, "on STATION
    // [OUTCOME]" makes it another station's, "rec R" names the recording its blocks belong to.
    const QString here = QStringLiteral("acc %1 fieldpc-1");
    QTest::newRow("all saved in one file")
        << QStringList{"read", "dl 1 6"} << QStringList{here.arg("1-6")};
    QTest::newRow("saved in two pieces")
        << QStringList{"read", "dl 1 2", "dl 3 4"} << QStringList{here.arg("1-2"), here.arg("3-6")};
    // The copies are expected in the order of their first block, whichever was downloaded first.
    QTest::newRow("pieces saved back to front")
        << QStringList{"read", "dl 4 3", "dl 1 3"} << QStringList{here.arg("1-3"), here.arg("4-6")};
    // Overlapping copies are listed as they are. Blocks 3 and 4 appear in both, and nothing is
    // merged or cut.
    QTest::newRow("overlapping pieces")
        << QStringList{"read", "dl 1 4", "dl 3 4"} << QStringList{here.arg("1-4"), here.arg("3-6")};
    QTest::newRow("never downloaded") << QStringList{"read"} << QStringList{};
    QTest::newRow("cut short") << QStringList{"read", "dl 1 4"} << QStringList{here.arg("1-4")};
    QTest::newRow("continued later")
        << QStringList{"read", "dl 4 3"} << QStringList{here.arg("4-6")};
    // A copy on this station counts while its file is there with the recorded hash. This row
    // changes the content, and the next one removes the file.
    QTest::newRow("file changed since") << QStringList{"read", "dl 1 6 tampered"} << QStringList{};
    QTest::newRow("file deleted since") << QStringList{"read", "dl 1 6 gone"} << QStringList{};
    // After an erase the older copies no longer describe what is on the logger, so they drop out
    // even though the file itself is untouched.
    QTest::newRow("saved before an erase")
        << QStringList{"dl 1 6", "erase", "read"} << QStringList{};
    QTest::newRow("erase of another sensor keeps it")
        << QStringList{"dl 1 6", "erase light", "read"} << QStringList{here.arg("1-6")};
    QTest::newRow("saved, then more recorded")
        << QStringList{"dl 1 6", "read 9"} << QStringList{here.arg("1-6")};
    QTest::newRow("erased and empty") << QStringList{"erase", "read 0"} << QStringList{};
    // The file is missing on this machine, yet the copy is listed: a file kept on another station
    // cannot be looked up from here, so the record has to be taken as it stands.
    QTest::newRow("saved on another station")
        << QStringList{"read", "dl 1 6 gone on fieldpc-2"} << QStringList{"acc 1-6 fieldpc-2"};
    QTest::newRow("pieces on two stations") << QStringList{"read", "dl 4 3 on fieldpc-2", "dl 1 3"}
                                            << QStringList{here.arg("1-3"), "acc 4-6 fieldpc-2"};
    // Only the outcome differs from a complete download by that station, so this row shows that an
    // ended transfer does not count as a copy.
    QTest::newRow("another station's download ended early")
        << QStringList{"read", "dl 1 6 on fieldpc-2 crc_error"} << QStringList{};
    // The newest download names recording B, so the full copy of A is left out although it covers
    // more blocks.
    QTest::newRow("recorded again elsewhere: the old recording's copy is no copy")
        << QStringList{"read", "dl 1 6 rec A", "dl 1 2 rec B"} << QStringList{here.arg("1-2")};
    // The last step decides that recording A is on the logger. Both downloads of A are listed,
    // also the one that came before it, and the copy of B goes.
    QTest::newRow("the newest download names the recording; an older one is passed over")
        << QStringList{"read", "dl 1 6 rec B", "dl 3 4 rec A", "dl 1 2 rec A"}
        << QStringList{here.arg("1-2"), here.arg("3-6")};
    // A download without a recording cannot be told to be from another one, so it is kept beside
    // the named copy instead of being dropped.
    QTest::newRow("a download from before recordings were kept still counts")
        << QStringList{"read", "dl 1 3", "dl 4 3 rec A"}
        << QStringList{here.arg("1-3"), here.arg("4-6")};
    QTest::newRow("another station's copy before an erase")
        << QStringList{"dl 1 6 on fieldpc-2", "erase", "read"} << QStringList{};
}

// Plays the steps of a row against one store, a second apart, and compares the copies the fleet
// lists for logger 298. The data files lie in a folder of this test's own, so their names can
// start again at f1 for each row.
void tst_HistoryStore::fleet_lists_the_copies() {
    QFETCH(QStringList, steps);
    QFETCH(QStringList, files);

    QTemporaryDir dir;
    const QString path = location(QStringLiteral("fleet %1").arg(QTest::currentDataTag()));
    QVERIFY2(!path.isEmpty(), qPrintable(m_problem));
    HistoryStore store;
    store.set_station(QStringLiteral("fieldpc-1"));
    QVERIFY(!store.open(path));
    // A second logger that is fully saved, so rows cannot leak into each other.
    QVERIFY(!store.record(read_at(500, 305, 0, {0, 0, 0, 0})));

    // The clock moves on before each step, so the first step happens at 2000 and no two events of
    // logger 298 share a time. Which erase or download came last is then never in doubt.
    qint64 now = 1000;
    int file_count = 0;
    for (const QString &step : steps) {
        const QStringList words = step.split(QLatin1Char(' '));
        now += 1000;
        if (words[0] == QLatin1String("read")) {
            const quint32 acc = words.size() > 1 ? words[1].toUInt() : 6;
            QVERIFY(!store.record(read_at(now, 298, 0, {acc, 0, 0, 0})));
        } else if (words[0] == QLatin1String("erase")) {
            // Whatever the second word is, its presence picks the mask that leaves the
            // accelerometer alone; a bare erase sets all bits.
            const quint8 mask = words.size() > 1 ? 0x08 : 0xFF;
            QVERIFY(!store.record(make_event(HistoryEventKind::Erase, now, 298,
                                             QStringLiteral("ok"), EraseFacts{mask})));
        } else {
            // A step that begins with neither read nor erase is taken for a download, so a
            // misspelt word ends up here and is read as a first block and a count.
            const quint32 first = words[1].toUInt();
            const quint32 count = words[2].toUInt();
            ++file_count;
            // Each file has its own fill letter, starting with b, so two downloads of the same
            // length still differ in content and hash.
            const SavedFile file =
                write_file(dir.filePath(QStringLiteral("f%1.bin").arg(file_count)),
                           QByteArray(int(count) * 16, char('a' + file_count)));
            HistoryEvent download =
                download_at(now, 298, QStringLiteral("acc"), first, count, file);
            // A result of -1 means that the word is missing, and position 0 is the step's own
            // name, hence the test for greater than zero. The recording is the word that follows.
            const int rec = words.indexOf(QStringLiteral("rec"));
            if (rec > 0) {
                std::get<DownloadFacts>(download.facts).recording = words.value(rec + 1);
            }
            // The station has to be set before record(), which would otherwise put in the store's
            // own. The outcome is the second word after "on", or complete when there is none, so a
            // step that names both puts "rec" before "on": in the other order "rec" would be taken
            // as the outcome.
            const int on = words.indexOf(QStringLiteral("on"));
            if (on > 0) {
                download.station = words.value(on + 1);
                download.outcome = words.value(on + 2, QStringLiteral("complete"));
            }
            QVERIFY(!store.record(download));
            // The change comes after the event is recorded, so the history holds the hash of the
            // old content. One byte is overwritten in place: the length stays the same, and only
            // the hash gives it away.
            if (words.contains(QLatin1String("tampered"))) {
                QFile f(file.path);
                QVERIFY(f.open(QIODevice::ReadWrite));
                f.seek(3);
                f.write("x");
            } else if (words.contains(QLatin1String("gone"))) {
                QVERIFY(QFile::remove(file.path));
            }
        }
    }

    QVector<FleetRow> fleet;
    QVERIFY(!store.fleet(fleet));
    QCOMPARE(fleet.size(), 2);
    // Rows come in the order of the logger id. Logger 305 was recorded first but stands second.
    const FleetRow &row = fleet.at(0);
    QCOMPARE(row.logger_id, 298u);
    // Copies alone make no verdict: only a recorded check says saved.
    QVERIFY(!row.all_saved() || row.custody[0].state == SensorCustody::State::Empty);
    // Last seen follows the newest event of whatever kind, so it is the time of the final step
    // even when that was a download or another station's. The firmware still has to come from a
    // readout, which may lie further back.
    QCOMPARE(row.last_seen_utc_ms, now);
    QCOMPARE(row.firmware, QStringLiteral("1.2.3"));
    QStringList counted;
    // Each copy is put into the same short text as the expected column, such as "acc 1-6
    // fieldpc-1", so a failed comparison shows the whole list at once.
    for (const SavedCopy &copy : row.files) {
        counted << QStringLiteral("%1 %2-%3 %4")
                       .arg(copy.sensor)
                       .arg(copy.first_block)
                       .arg(copy.last_block)
                       .arg(copy.station);
        QCOMPARE(copy.here, copy.station == QLatin1String("fieldpc-1"));
    }
    QCOMPARE(counted, files);
    QVERIFY(fleet.at(1).all_saved()); // empty
}

void tst_HistoryStore::fleet_repeats_the_standing_verdict_data() {
    QTest::addColumn<QStringList>("steps"); // what happened to logger 298, in order
    QTest::addColumn<SensorCustody::State>("state");
    QTest::addColumn<int>("unsaved"); // the acc blocks the fleet calls unsaved; -1 unknown

    // "read N": a readout with N accelerometer blocks and no others. "saved N", "not_saved S N",
    // "unknown": a verdict on the accelerometer (S of N blocks saved), "rec R" after it names
    // the recording, "pn P" after a readout or a verdict the logger's production number.
    // "dl rec R": a download of recording R. "erase": an erase of every sensor.
    using State = SensorCustody::State;
    QTest::newRow("read, never checked") << QStringList{"read 6"} << State::NeverChecked << -1;
    // A full download shows that files were written, not that anyone compared them with the
    // logger. The state stays unchecked and the unsaved count unknown.
    QTest::newRow("a complete download is no verdict")
        << QStringList{"read 6", "dl rec A"} << State::NeverChecked << -1;
    QTest::newRow("saved, nothing seen since")
        << QStringList{"read 6", "saved 6"} << State::Saved << 0;
    QTest::newRow("a readout with the same counts keeps it")
        << QStringList{"read 6", "saved 6", "read 6"} << State::Saved << 0;
    // No erase was recorded, but 9 blocks are not the 6 the verdict saw. What was checked may no
    // longer be what is on the logger, so the verdict stops standing.
    QTest::newRow("untracked erase and refill: the readout shows other counts")
        << QStringList{"read 6", "saved 6", "read 9"} << State::NotCheckedSince << -1;
    // The last readout shows 6 blocks again, as the verdict did. One readout of 2 in between is
    // enough to end the verdict, so comparing with the newest readout alone would miss it.
    QTest::newRow("untracked erase: fewer blocks than the verdict saw")
        << QStringList{"read 6", "saved 6", "read 2", "read 6"} << State::NotCheckedSince << -1;
    // Another recording means other data on the logger, whatever the counts say. The row after
    // this one shows that the same recording changes nothing.
    QTest::newRow("a download of another recording after the verdict")
        << QStringList{"read 6", "saved 6 rec A", "dl rec B"} << State::NotCheckedSince << -1;
    QTest::newRow("a download of the same recording keeps it")
        << QStringList{"read 6", "saved 6 rec A", "dl rec A"} << State::Saved << 0;
    QTest::newRow("an erase after the verdict")
        << QStringList{"read 6", "saved 6", "erase"} << State::NotCheckedSince << -1;
    // An empty readout after the erase leaves nothing to save. The state then is Empty with 0
    // unsaved, instead of asking for a new check.
    QTest::newRow("an erase, then an empty readout")
        << QStringList{"read 6", "saved 6", "erase", "read 0"} << State::Empty << 0;
    // 6 blocks on the logger less 4 saved leave 2 unsaved.
    QTest::newRow("newest verdict wins: not saved after saved")
        << QStringList{"read 6", "saved 6", "not_saved 4 6"} << State::NotSaved << 2;
    QTest::newRow("newest verdict wins: saved after not saved")
        << QStringList{"read 6", "not_saved 4 6", "saved 6"} << State::Saved << 0;
    QTest::newRow("a new verdict after the counts changed")
        << QStringList{"read 6", "saved 6", "read 9", "saved 9"} << State::Saved << 0;
    // The difference would be 0, which would read as nothing left to save although the check said
    // otherwise. The number is therefore expected to be unknown.
    QTest::newRow("not saved, although every block was counted")
        << QStringList{"read 6", "not_saved 6 6"} << State::NotSaved << -1;
    QTest::newRow("the count was unknown")
        << QStringList{"read 6", "unknown"} << State::CountUnknown << -1;
    // Two loggers can report the same id. The counts agree here, and only the production number
    // tells that the verdict belongs to another device.
    QTest::newRow("another logger that reports this id, read after the verdict")
        << QStringList{"read 6 pn 4711", "saved 6 pn 4711", "read 6 pn 4712"}
        << State::NotCheckedSince << -1;
    QTest::newRow("the same logger read again")
        << QStringList{"read 6 pn 4711", "saved 6 pn 4711", "read 6 pn 4711"} << State::Saved << 0;
    // A missing production number is no sign of another logger, so the verdict stays. This row
    // also has the verdict before any readout, which must not trouble it.
    QTest::newRow("a readout that did not say its production number")
        << QStringList{"saved 6 pn 4711", "read 6"} << State::Saved << 0;
    // The readout said 0 and the later verdict 0 of 3, so the newer word counts and 3 blocks are
    // unsaved. Taking Empty from the older readout would hide them.
    QTest::newRow("a verdict newer than an empty readout rules")
        << QStringList{"read 0", "not_saved 0 3"} << State::NotSaved << 3;
}

// Plays the steps into a fresh history and checks what the fleet repeats about the accelerometer
// of logger 298, while logger 305 keeps a verdict of its own throughout.
void tst_HistoryStore::fleet_repeats_the_standing_verdict() {
    QFETCH(QStringList, steps);
    QFETCH(SensorCustody::State, state);
    QFETCH(int, unsaved);

    const QString path = location(QStringLiteral("verdict %1").arg(QTest::currentDataTag()));
    QVERIFY2(!path.isEmpty(), qPrintable(m_problem));
    HistoryStore store;
    QVERIFY(!store.open(path));
    // Another logger with a verdict of its own, so rows cannot leak into each other.
    QVERIFY(!store.record(read_at(500, 305, 0, {6, 0, 0, 0})));
    QVERIFY(!store.record(custody_at(600, 305, CustodyVerdict::NotSaved, 0, 6)));

    qint64 now = 1000;
    for (const QString &step : steps) {
        const QStringList words = step.split(QLatin1Char(' '));
        now += 1000;
        // The optional words are looked up before the kind of step is known. A missing word gives
        // an empty recording or no production number, which the cases below pass on as not said.
        const int rec = words.indexOf(QStringLiteral("rec"));
        const QString recording = rec > 0 ? words.value(rec + 1) : QString();
        const int pn = words.indexOf(QStringLiteral("pn"));
        const std::optional<quint32> number =
            pn > 0 ? std::optional<quint32>(words.value(pn + 1).toUInt()) : std::nullopt;
        if (words[0] == QLatin1String("read")) {
            HistoryEvent read = read_at(now, 298, 0, {words[1].toUInt(), 0, 0, 0});
            // read_at() always builds ReadoutFacts, so this access cannot throw. The number is
            // stored even when it is absent, which leaves the field without a value.
            std::get<ReadoutFacts>(read.facts).production_number = number;
            QVERIFY(!store.record(read));
        } else if (words[0] == QLatin1String("saved")) {
            const quint32 n = words[1].toUInt();
            QVERIFY(!store.record(
                custody_at(now, 298, CustodyVerdict::Saved, n, n, recording, number)));
        } else if (words[0] == QLatin1String("not_saved")) {
            QVERIFY(!store.record(custody_at(now, 298, CustodyVerdict::NotSaved, words[1].toUInt(),
                                             words[2].toUInt(), recording)));
        } else if (words[0] == QLatin1String("unknown")) {
            QVERIFY(!store.record(
                custody_at(now, 298, CustodyVerdict::CountUnknown, 0, std::nullopt, recording)));
        } else if (words[0] == QLatin1String("erase")) {
            QVERIFY(!store.record(make_event(HistoryEventKind::Erase, now, 298,
                                             QStringLiteral("ok"), EraseFacts{0xFF})));
        } else {
            // The path names no file this test makes and the hash is made up. Custody rests on
            // recorded verdicts and on what was seen since, so the download needs to exist only as
            // an event.
            HistoryEvent download =
                download_at(now, 298, QStringLiteral("acc"), 1, 6,
                            SavedFile{QStringLiteral("/gone.bin"), QString(64, QLatin1Char('e'))});
            std::get<DownloadFacts>(download.facts).recording = recording;
            QVERIFY(!store.record(download));
        }
    }

    QVector<FleetRow> fleet;
    QVERIFY(!store.fleet(fleet));
    QCOMPARE(fleet.size(), 2);
    const FleetRow &row = fleet.at(0);
    QCOMPARE(row.logger_id, 298u);
    QCOMPARE(row.custody[0].state, state);
    // The data column cannot hold an empty optional, so -1 stands for unknown and is turned back
    // here before it is compared.
    QCOMPARE(row.unsaved_blocks[0],
             unsaved < 0 ? std::nullopt : std::optional<quint32>(quint32(unsaved)));
    // The other sensors held nothing at the last readout; the accelerometer alone decides.
    QCOMPARE(row.all_saved(),
             state == SensorCustody::State::Saved || state == SensorCustody::State::Empty);
    // Whatever happened to logger 298, the other logger's verdict of 0 out of 6 has to stand
    // untouched.
    QCOMPARE(fleet.at(1).custody[0].state, SensorCustody::State::NotSaved);
    QVERIFY(!fleet.at(1).all_saved());
}

// The refusal is checked twice, once as the store reports it and once as the recorder words it for
// the user.
void tst_HistoryStore::newer_layout_is_refused() {
    const QString path = location(QStringLiteral("newer"));
    QVERIFY2(!path.isEmpty(), qPrintable(m_problem));
    {
        HistoryStore store;
        QVERIFY(!store.open(path));
        QVERIFY(!store.record(read_at(1000, 298, 0)));
    }
    // This connection stays open to the end of the test, because the store refuses the layout by
    // then and could not count the rows itself.
    OtherProgram newer(path);
    QVERIFY(newer.set_layout_version(kHistorySchemaVersion + 1));

    HistoryStore store;
    const std::optional<HistoryFailure> refused = store.open(path);
    QVERIFY(refused);
    QCOMPARE(refused->problem, HistoryFailure::Problem::TooNew);
    {
        HistoryRecorder recorder(path);
        QSignalSpy off(&recorder, &HistoryRecorder::turned_off);
        recorder.record(read_at(2000, 298, 0));
        recorder.wait_idle();
        // The signal may come through the event loop, which QTRY_COMPARE keeps running while it
        // waits; a plain comparison could look too early.
        QTRY_COMPARE(off.size(), 1);
        const QString text = off.at(0).at(0).toString();
        // Only the start of the sentence is compared, as more text may follow. A server location
        // is shown as written, while a file path is shown with the separators of the platform.
        QVERIFY2(text.startsWith(QStringLiteral("History is off: %1 was written by a newer "
                                                "version of this tool (layout version %2)")
                                     .arg(path.contains(QLatin1String("://"))
                                              ? path
                                              : QDir::toNativeSeparators(path))
                                     .arg(kHistorySchemaVersion + 1)),
                 qPrintable(text));
    }
    // Nothing was written into the layout this version does not know.
    QCOMPARE(newer.number(QStringLiteral("SELECT COUNT(*) FROM events")), qint64(1));
}

// The source is an SQLite file on both back ends, so the server row also covers bringing a
// station's file into a shared server.
void tst_HistoryStore::import_twice_adds_nothing() {
    const QString path = location(QStringLiteral("import target"));
    QVERIFY2(!path.isEmpty(), qPrintable(m_problem));
    // A station's own file as an older version left it, with events but no keys yet.
    QTemporaryDir dir;
    const QString station_file = dir.filePath(QStringLiteral("station.sqlite"));
    {
        HistoryStore old;
        // Opened with a target of 2, so the file keeps that older layout. The rows are then
        // written by plain SQL, since record() might add what a file of that age does not have.
        QVERIFY(!old.open(station_file, 2));
        OtherProgram writer(station_file);
        QVERIFY(writer.exec(QStringLiteral(
            "INSERT INTO events (recorded_utc_ms, logger_id, kind, outcome, details) VALUES "
            "(1000, 298, 'activate', 'ok', '{}'), (3000, 298, 'deactivate', 'ok', '{}')")));
    }
    HistoryStore target;
    target.set_station(QStringLiteral("lab"));
    QVERIFY(!target.open(path));
    // One event of its own, in between, from another station.
    HistoryEvent other = make_event(HistoryEventKind::Activate, 2000, 305, QStringLiteral("ok"));
    // A station already named on the event is kept; the store's own name, lab, is put in only
    // where there is none.
    other.station = QStringLiteral("fieldpc-2");
    QVERIFY(!target.record(other));

    for (int round = 0; round < 2; ++round) {
        HistoryStore source;
        // The first round's open migrates the file and gives its rows their keys, the second finds
        // them there. The target can tell the repeats only because those keys stay the same
        // between the rounds.
        QVERIFY(!source.open(station_file));
        int added = -1;
        int present = -1;
        QVERIFY(!target.import_from(source, added, present));
        // Both counters start at -1, so a value that import_from() left alone would fail. The
        // first round adds 2 and finds 0 present, the second adds 0 and finds 2.
        QCOMPARE(added, round == 0 ? 2 : 0);
        QCOMPARE(present, round == 0 ? 0 : 2);
    }
    QVector<HistoryEvent> events;
    QVERIFY(!target.events(std::nullopt, events));
    QStringList seen;
    for (const HistoryEvent &event : events) {
        seen << QStringLiteral("%1 %2 %3")
                    .arg(event.recorded_utc_ms)
                    .arg(history_kind_name(event.kind), event.station);
    }
    // The imported events name the station that ran the import, the one their file was kept on.
    QCOMPARE(seen,
             (QStringList{"1000 activate lab", "2000 activate fieldpc-2", "3000 deactivate lab"}));
}

// A station file with a row whose details were spoiled: the import names the file and the row,
// and copies nothing, not even the rows that are fine.
void tst_HistoryStore::import_refuses_a_damaged_file_whole() {
    // The target is on the current back end and the source is a file, as in the import test above.
    const QString path = location(QStringLiteral("import damaged"));
    QVERIFY2(!path.isEmpty(), qPrintable(m_problem));
    QTemporaryDir dir;
    const QString station_file = dir.filePath(QStringLiteral("station.sqlite"));
    {
        HistoryStore station;
        QVERIFY(!station.open(station_file));
        QVERIFY(!station.record(read_at(1000, 298, 0)));
        QVERIFY(!station.record(
            make_event(HistoryEventKind::Erase, 2000, 298, "ok", EraseFacts{0xFF})));
        OtherProgram editor(station_file);
        // The JSON lacks its closing brace. The erase was recorded second, so it is event 2 in the
        // message expected below, and the sound event before it shows whether anything was copied
        // ahead of the failure.
        QVERIFY(editor.exec(
            QStringLiteral("UPDATE events SET details = '{\"mask\": 25' WHERE kind = 'erase'")));
    }
    HistoryStore target;
    QVERIFY(!target.open(path));
    HistoryStore source;
    QVERIFY(!source.open(station_file));
    int added = -1;
    int present = -1;
    const std::optional<HistoryFailure> refused = target.import_from(source, added, present);
    // Checked before the failure is used, since an import that went through would leave the
    // optional empty.
    QVERIFY(refused);
    QCOMPARE(refused->problem, HistoryFailure::Problem::Corrupt);
    const QString text = history_problem_text(*refused);
    QVERIFY2(text.startsWith(QDir::toNativeSeparators(station_file) +
                             QStringLiteral(" is damaged or is not a history file (event 2: its "
                                            "details are not JSON")),
             qPrintable(text));
    QVector<HistoryEvent> events;
    QVERIFY(!target.events(std::nullopt, events));
    QCOMPARE(events.size(), 0);
}

// Run as a separate program by the tests below: files `count` activations of logger 305 through
// the recorder, the first at first_ms and then every second millisecond, under the station name.
int write_events(const QString &path, const QString &station, int count, qint64 first_ms,
                 const QString &spool) {
    // Set before the recorder exists, so the name is in place whenever the recorder looks for it.
    // This runs in the child program and leaves the environment of the test itself alone.
    qputenv("TALMUR_MOTION_STATION", station.toUtf8());
    HistoryRecorder recorder(path, spool);
    // The step of two leaves room for a second writer: started at 1000 and 1001, the two fill the
    // even and the odd milliseconds without a clash.
    for (int i = 0; i < count; ++i) {
        recorder.record(
            make_event(HistoryEventKind::Activate, first_ms + 2 * i, 305, QStringLiteral("ok")));
    }
    recorder.wait_idle();
    // Waiting first lets the events reach the history or the spool. Events kept in the spool do
    // not turn the recorder off, so an exit code of 0 does not mean that they reached the
    // database.
    return recorder.is_off() ? 1 : 0;
}

void tst_HistoryStore::two_programs_write_one_logger_at_once() {
    const QString path = location(QStringLiteral("two programs"));
    QVERIFY2(!path.isEmpty(), qPrintable(m_problem));
    {
        // Created before, as the lab's administrator would: the two do not race to make it.
        HistoryStore create;
        QVERIFY(!create.open(path));
    }
    constexpr int kEach = 150;
    QTemporaryDir spools;
    std::vector<std::unique_ptr<QProcess>> writers;
    for (int i = 0; i < 2; ++i) {
        // A QProcess cannot be copied, so the list holds pointers. If a check fails and the test
        // returns early, destroying them also ends a child that is still running.
        auto writer = std::make_unique<QProcess>();
        writer->setProcessChannelMode(QProcess::ForwardedChannels);
        // The arguments follow the order in which main() reads them: location, station, count,
        // first millisecond, spool. Each writer gets its own spool file, so what meets here is the
        // writing into one history.
        writer->start(QCoreApplication::applicationFilePath(),
                      {QStringLiteral("--write-events"), path,
                       QStringLiteral("fieldpc-%1").arg(i + 1), QString::number(kEach),
                       QString::number(1000 + i), spools.filePath(QString::number(i))});
        writers.push_back(std::move(writer));
    }
    for (auto &writer : writers) {
        QVERIFY(writer->waitForFinished(120000));
        QCOMPARE(writer->exitCode(), 0);
    }

    HistoryStore store;
    QVERIFY(!store.open(path));
    QVector<HistoryEvent> events;
    QVERIFY(!store.events(305, events));
    QCOMPARE(events.size(), 2 * kEach);
    // Interleaved by time as they happened, each station's every millisecond in place.
    for (int i = 0; i < events.size(); ++i) {
        // Event i has the time 1000 + i, and its parity names the writer: event 3 is at 1003 and
        // came from fieldpc-2. A lost, doubled or misplaced event shifts those after it and fails
        // here.
        QCOMPARE(events.at(i).recorded_utc_ms, qint64(1000 + i));
        QCOMPARE(events.at(i).station, QStringLiteral("fieldpc-%1").arg(1 + i % 2));
    }
    // No spool file remains, so neither writer ended with events that it could not send.
    QVERIFY(!QFile::exists(spools.filePath(QStringLiteral("0"))));
    QVERIFY(!QFile::exists(spools.filePath(QStringLiteral("1"))));
}

void tst_History::locations_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("server");
    QTest::addColumn<QString>("target"); // file, or user@host:port/database; empty: refused

    QTest::newRow("a file") << "/home/lab/history.sqlite" << false << "/home/lab/history.sqlite";
    QTest::newRow("a server") << "postgresql://fieldpc@db.lab.example:5433/talmur" << true
                              << "fieldpc@db.lab.example:5433/talmur";
    // The address gives no port, so 5432, PostgreSQL's usual one, has to be filled in.
    QTest::newRow("the short scheme, the usual port")
        << "postgres://fieldpc@db/talmur" << true << "fieldpc@db:5432/talmur";
    // A location gets shown in messages, so one with a password inside is refused. The word
    // "secret" is what the test then looks for in the refusal.
    QTest::newRow("a password") << "postgresql://fieldpc:secret@db:5432/talmur" << true << "";
    QTest::newRow("no user") << "postgresql://db:5432/talmur" << true << "";
    QTest::newRow("no database") << "postgresql://fieldpc@db:5432/" << true << "";
    // Any option behind the question mark would otherwise be dropped without a word, so the whole
    // location is refused.
    QTest::newRow("options") << "postgresql://fieldpc@db/talmur?sslmode=disable" << true << "";
}

void tst_History::locations() {
    QFETCH(QString, text);
    QFETCH(bool, server);
    QFETCH(QString, target);

    const ParsedLocation parsed = parse_history_location(text);
    // An empty target in the table means that the location must be refused. For those rows the
    // server column is not looked at, since the test returns after checking the refusal.
    QCOMPARE(parsed.location.has_value(), !target.isEmpty());
    if (!parsed.location) {
        QVERIFY(!parsed.problem.isEmpty());
        // The refusal never repeats a password, nor shows it with the address.
        QVERIFY2(!parsed.problem.contains(QLatin1String("secret")), qPrintable(parsed.problem));
        QVERIFY2(!parsed.shown.contains(QLatin1String("secret")), qPrintable(parsed.shown));
        return;
    }
    const HistoryLocation &location = *parsed.location;
    QCOMPARE(location.is_server(), server);
    // A server is put back together from its parsed parts, so each of them has to be right; a file
    // has to come through unchanged.
    QCOMPARE(server ? QStringLiteral("%1@%2:%3/%4")
                          .arg(location.user, location.host)
                          .arg(location.port)
                          .arg(location.database)
                    : location.file,
             target);
}

void tst_History::spool_survives_a_cut_line_and_others_appends() {
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("unsent.jsonl"));
    HistorySpool spool(path);
    HistoryEvent first = read_at(1000, 298, -1250, {3, std::nullopt, 0, 12});
    first.station = QStringLiteral("fieldpc-1");
    first.key = QStringLiteral("k1");
    HistoryEvent second = make_event(HistoryEventKind::Erase, 2000, 298, "ok", EraseFacts{0x01});
    second.key = QStringLiteral("k2");
    // The spool is used directly here, without a recorder, so the events carry keys set by hand.
    // Those are what forget() goes by later.
    QVERIFY(spool.append({first, second}));
    {
        // A program that died in the middle of its line.
        QFile file(path);
        QVERIFY(file.open(QIODevice::Append));
        // The first 20 characters of a good line are added with no line end. The next append
        // therefore has to begin a new line, or the third event would be glued to this piece and
        // lost with it.
        file.write(spool_line(second).left(20));
    }
    HistoryEvent third = make_event(HistoryEventKind::Activate, 3000, 305, "ok");
    third.key = QStringLiteral("k3");
    QVERIFY(spool.append({third}));

    QVector<HistoryEvent> waiting = spool.read();
    // Three whole events are read in the order they were added, and the cut piece counts as none
    // of them.
    QCOMPARE(waiting.size(), 3);
    QCOMPARE(waiting.at(0).key, QStringLiteral("k1"));
    QCOMPARE(waiting.at(0).station, QStringLiteral("fieldpc-1"));
    QCOMPARE(facts_text(waiting.at(0).facts), facts_text(first.facts));
    QCOMPARE(waiting.at(2).key, QStringLiteral("k3"));

    // Sent: the first two. Another program added one meanwhile; it stays.
    HistoryEvent fourth = make_event(HistoryEventKind::Deactivate, 4000, 305, "ok");
    fourth.key = QStringLiteral("k4");
    QVERIFY(spool.append({fourth}));
    // Events are dropped by key and not by position or by emptying the file. That is why k4, added
    // after the first read, is still there afterwards.
    QVERIFY(spool.forget({QStringLiteral("k1"), QStringLiteral("k2")}));
    waiting = spool.read();
    QCOMPARE(waiting.size(), 2);
    QCOMPARE(waiting.at(0).key, QStringLiteral("k3"));
    QCOMPARE(waiting.at(1).key, QStringLiteral("k4"));
    QVERIFY(spool.forget({QStringLiteral("k3"), QStringLiteral("k4")}));
    // Once nothing is left to send the file itself goes, so an existing spool means that events
    // are waiting.
    QVERIFY(!QFile::exists(path));
    // The cut line is kept aside as it was.
    QFile aside(spool.damaged_path());
    QVERIFY(aside.open(QIODevice::ReadOnly));
    QCOMPARE(aside.readAll(), spool_line(second).left(20) + '\n');
}

void tst_History::spool_names_and_sets_aside_damaged_lines_data() {
    QTest::addColumn<QByteArray>("line");
    QTest::addColumn<QString>("reason");

    // The line has 30 characters and the string is still open at its end, so the problem is named
    // one past the last, at character 31.
    QTest::newRow("not JSON") << QByteArray("{\"utc_ms\": 12, \"event\": \"activ")
                              << "not JSON (unterminated string at character 31)";
    QTest::newRow("JSON, but a list") << QByteArray("[1, 2, 3]") << "no event this tool writes";
    QTest::newRow("a kind of event this tool does not know")
        << QByteArray(R"({"utc_ms":1,"event":"teleport","key":"x","facts":{}})")
        << "no event this tool writes";
    // The key is what lets a repeated send be recognised. Without it the event could go in twice,
    // so the line is set aside instead of being sent.
    QTest::newRow("an event without its key")
        << QByteArray(R"({"utc_ms":1,"event":"activate","facts":{}})")
        << "an event without its key";
    // Found by fuzzing: numbers no field holds were converted into whatever they made.
    QTest::newRow("a time past the year 9999")
        << QByteArray(R"({"utc_ms":1e300,"event":"activate","key":"x","facts":{}})")
        << "no time this tool writes";
    // 4294967296 is 2 to the power of 32, the first number that does not fit. Cut to 32 bits it
    // would turn into logger 0.
    QTest::newRow("a logger id past 32 bits")
        << QByteArray(R"({"utc_ms":1,"logger_id":4294967296,"event":"activate","key":"x"})")
        << "no logger id";
    // The length is given because the bytes contain a zero, at which a plain C string would end.
    // Only the start of the reason is fixed, as the place where parsing stops is not what matters
    // here.
    QTest::newRow("bytes of another file")
        << QByteArray("\x89PNG\r\x1a\x00\xff\xfe", 9) << "not JSON (";
}

// A spool someone's editor or a disk error spoiled: each bad line is named with its file and line,
// moved aside as it was, and every event around it is still sent, once.
void tst_History::spool_names_and_sets_aside_damaged_lines() {
    QFETCH(QByteArray, line);
    QFETCH(QString, reason);

    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("unsent.jsonl"));
    HistorySpool spool(path);
    HistoryEvent before = make_event(HistoryEventKind::Activate, 1000, 298, "ok");
    before.key = QStringLiteral("k1");
    HistoryEvent after = make_event(HistoryEventKind::Deactivate, 2000, 298, "ok");
    after.key = QStringLiteral("k2");
    {
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        // spool_line() brings its own line end, so one is added only after the bad line. That puts
        // the bad line second, with a good event on either side to show that reading goes on past
        // it.
        file.write(spool_line(before) + line + '\n' + spool_line(after));
    }
    QStringList damaged;
    // This read reports the bad line but leaves it where it is, since the recorder below has to
    // find and name it again.
    const QVector<HistoryEvent> waiting = spool.read(&damaged);
    QCOMPARE(waiting.size(), 2);
    QCOMPARE(damaged.size(), 1);
    const QString named = QDir::toNativeSeparators(path) + QStringLiteral(" line 2: ");
    QVERIFY2(damaged.at(0).startsWith(named + reason), qPrintable(damaged.at(0)));

    // The history sends both events and names the line once.
    const QString history = dir.filePath(QStringLiteral("history.sqlite"));
    {
        HistoryRecorder recorder(history, path);
        QSignalSpy said(&recorder, &HistoryRecorder::spool_damaged);
        QSignalSpy off(&recorder, &HistoryRecorder::turned_off);
        // Nothing is recorded in this run: starting a recorder on the spool is enough to send what
        // waits there.
        recorder.wait_idle();
        QTRY_COMPARE(said.size(), 1);
        QVERIFY2(said.at(0).at(0).toString().contains(named),
                 qPrintable(said.at(0).at(0).toString()));
        // A damaged line is reported through a signal of its own and does not turn the history
        // off.
        QCOMPARE(off.size(), 0);
    }
    HistoryStore store;
    QVERIFY(!store.open(history));
    QVector<HistoryEvent> events;
    QVERIFY(!store.events(std::nullopt, events));
    QCOMPARE(events.size(), 2);
    QVERIFY(!QFile::exists(path));
    QFile aside(spool.damaged_path());
    QVERIFY(aside.open(QIODevice::ReadOnly));
    // The line was read twice, by the test and by the recorder, yet it stands in the damaged file
    // once and byte for byte.
    QCOMPARE(aside.readAll(), line + '\n');
}

void tst_History::csv_parses_with_header() {
    // The three events are a readout, a download whose path needs quoting and an event with
    // neither logger nor facts, so both filled and empty cells come up.
    const QVector<HistoryEvent> events{
        read_at(1000, 298, 1500, {3, 0, 0, 1}),
        make_event(HistoryEventKind::Download, 2000, 298, "complete",
                   DownloadFacts{"acc", 1, 3, 3, "/home/lab/Documents/a,b \"quoted\"\nname.bin",
                                 QString(64, 'a'), QString()}),
        make_event(HistoryEventKind::Activate, 3000, std::nullopt, "silent"),
    };
    const QList<QStringList> rows = parse_csv(events_to_csv(events));
    QCOMPARE(rows.size(), 4);
    const QStringList header = rows.at(0);
    QCOMPARE(header.value(0), QStringLiteral("utc"));
    for (const QStringList &row : rows) {
        // Each record has to be as wide as the header. An event without facts still writes its
        // empty cells, and a comma or line break that was not quoted would change the width.
        QCOMPARE(row.size(), header.size());
    }
    // Looks a cell up by column name, so the order of columns may change. An unknown name gives an
    // empty string, so a check for an empty cell says something only where the column is also
    // checked with a value, as logger_id is.
    auto cell = [&](int row, const char *column) {
        return rows.at(row).value(header.indexOf(QLatin1String(column)));
    };
    QCOMPARE(cell(1, "utc"), QStringLiteral("1970-01-01T00:00:01.000Z"));
    QCOMPARE(cell(1, "logger_id"), QStringLiteral("298"));
    QCOMPARE(cell(1, "event"), QStringLiteral("config_read"));
    // The offset is kept in milliseconds and exported in seconds: 1500 becomes 1.5.
    QCOMPARE(cell(1, "clock_offset_s"), QStringLiteral("1.5"));
    QCOMPARE(cell(1, "voltage_v"), QStringLiteral("3.6"));
    QCOMPARE(cell(2, "path"), QStringLiteral("/home/lab/Documents/a,b \"quoted\"\nname.bin"));
    QCOMPARE(cell(2, "blocks"), QStringLiteral("3"));
    // An unknown logger leaves the cell empty; a 0 would look like a real id.
    QCOMPARE(cell(3, "logger_id"), QString());
    QCOMPARE(cell(3, "outcome"), QStringLiteral("silent"));
    // The details column carries every fact, as JSON.
    const QJsonObject details = QJsonDocument::fromJson(cell(2, "details").toUtf8()).object();
    QCOMPARE(details.value(QStringLiteral("sha256")).toString(), QString(64, 'a'));
}

void tst_History::json_export_holds_every_fact() {
    const QJsonArray array =
        events_to_json({read_at(1000, 298, -2000, {3, std::nullopt, 0, 1}),
                        make_event(HistoryEventKind::Erase, 2000, 298, "ok", EraseFacts{0x01})});
    QCOMPARE(array.size(), 2);
    const QJsonObject read = array.at(0).toObject();
    QCOMPARE(read.value("logger_id").toInt(), 298);
    QCOMPARE(read.value("event").toString(), QStringLiteral("config_read"));
    QCOMPARE(read.value("clock_offset_s").toDouble(), -2.0);
    // The logger time is kSetUtc plus 100 seconds, so 09:30:00 becomes 09:31:40. The clock offset
    // of -2 seconds is exported beside it and is not worked into it.
    QCOMPARE(read.value("logger_time_utc").toString(), QStringLiteral("2026-10-14T09:31:40Z"));
    // An unknown count is written as null, with its name present. A missing name would give an
    // undefined value, for which isNull() is false, so this line tells the two apart.
    QVERIFY(read.value("written_blocks").toObject().value("mag").isNull());
    QCOMPARE(read.value("written_blocks").toObject().value("temp").toInt(), 1);
    QCOMPARE(read.value("counters").toObject().value("porc").toInt(), 1);
    QCOMPARE(array.at(1).toObject().value("mask").toInt(), 1);
}

void tst_History::spoiled_numbers_in_details_read_as_unknown_data() {
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QString>("details"); // as a history file's row keeps them
    QTest::addColumn<QString>("fact");    // the fact, as exported, once read
    QTest::addColumn<QString>("read");    // its value, as JSON

    // Found by fuzzing the rows history-import reads: a production number of 4.9e97.
    QTest::newRow("a production number past 32 bits")
        << "custody"
        << R"({"sensor":"acc","verdict":"saved","production_number":4.9e97})"
        << "production_number"
        << "null";
    // A negative number cannot be held by an unsigned field and would wrap to a very large one, so
    // it has to read as unknown.
    QTest::newRow("a negative production number")
        << "custody"
        << R"({"sensor":"acc","verdict":"saved","production_number":-3})"
        << "production_number"
        << "null";
    QTest::newRow("a block count past 32 bits") << "download"
                                                << R"({"sensor":"acc","blocks_on_logger":1e20})"
                                                << "blocks_on_logger"
                                                << "null";
    // The offset is expected as 0 and not as null, unlike the counts and production numbers above.
    QTest::newRow("a clock offset past any clock") << "config_read"
                                                   << R"({"clock_offset_s":1e300})"
                                                   << "clock_offset_s"
                                                   << "0";
    // An unreadable verdict falls to the cautious side: calling the data not saved costs another
    // check, while calling it saved could cost the data.
    QTest::newRow("a verdict this version does not know is no saved")
        << "custody"
        << R"({"sensor":"acc","verdict":"probably"})"
        << "verdict"
        << "\"not_saved\"";
}

void tst_History::spoiled_numbers_in_details_read_as_unknown() {
    QFETCH(QString, kind);
    QFETCH(QString, details);
    QFETCH(QString, fact);
    QFETCH(QString, read);

    QString problem;
    // The kind comes from the table and is used without a test, so each row must name a kind that
    // history_kind_from_name() knows.
    const std::optional<HistoryFacts> facts =
        facts_from_details(*history_kind_from_name(kind), details, problem);
    // A single spoiled number does not make the details unreadable. That differs from text that is
    // not JSON at all, which makes an import refuse the file.
    QVERIFY2(facts, qPrintable(problem));
    const QJsonValue value = facts_to_json(*facts).value(fact);
    // A JSON document holds an array or an object but no bare value, so the value is wrapped in an
    // array on both sides: null is compared as [null].
    QCOMPARE(QJsonDocument(QJsonArray{value}).toJson(QJsonDocument::Compact),
             QByteArray("[") + read.toUtf8() + "]");
}

void tst_History::unavailable_history_says_so_once_data() {
    QTest::addColumn<QString>("how");
    QTest::addColumn<QString>("words");

    QTest::newRow("corrupt file") << "corrupt"
                                  << "damaged";
    QTest::newRow("folder is a file") << "no folder"
                                      << "cannot be created";
    QTest::newRow("read-only folder") << "read-only"
                                      << "";
    QTest::newRow("from a newer tool") << "newer"
                                       << "newer version";
}

// Each row spoils the history in another way before the recorder starts. What follows is the same
// for all: one message with the path in it, then silence.
void tst_History::unavailable_history_says_so_once() {
    QFETCH(QString, how);
    QFETCH(QString, words);

    QTemporaryDir dir;
    QString path = dir.filePath(QStringLiteral("history.sqlite"));
    if (how == QLatin1String("corrupt")) {
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        // One repeated byte cannot be the header of an SQLite file, so the open has to fail on
        // content that is clearly not a history.
        file.write(QByteArray(4096, '\x5a'));
    } else if (how == QLatin1String("no folder")) {
        // A plain file takes the place where the history's folder would have to be, so creating
        // the folder cannot succeed.
        QVERIFY(write_file(dir.filePath(QStringLiteral("plain")), "x").path.size());
        path = dir.filePath(QStringLiteral("plain/history.sqlite"));
    } else if (how == QLatin1String("read-only")) {
#ifdef _WIN32
        QSKIP("A read-only mark on a Windows folder does not stop new files in it");
#else
        // Permissions do not stop root; sysfs takes no new files from anyone.
        if (geteuid() == 0) {
            path = QStringLiteral("/sys/talmur-history.sqlite");
        } else {
            QVERIFY(QFile::setPermissions(dir.path(), QFile::ReadOwner | QFile::ExeOwner));
        }
#endif
    } else if (how == QLatin1String("newer")) {
        OtherProgram newer(path);
        // The file gets a version far above the current one and no tables, so the refusal has to
        // rest on the version alone.
        QVERIFY(newer.exec(QStringLiteral("PRAGMA user_version = 99")));
    }

    {
        HistoryRecorder recorder(path);
        QSignalSpy off(&recorder, &HistoryRecorder::turned_off);
        // Three events are given while the history cannot be used, so a message for each event
        // would show up as three signals.
        for (int i = 0; i < 3; ++i) {
            recorder.record(read_at(1000 + i, 298, 0));
        }
        recorder.wait_idle();
        QVERIFY(recorder.is_off());
        QTRY_COMPARE(off.size(), 1);
        const QString text = off.at(0).at(0).toString();
        QVERIFY2(text.startsWith(QLatin1String("History is off: ")), qPrintable(text));
        QVERIFY2(text.contains(QDir::toNativeSeparators(path)), qPrintable(text));
        QVERIFY2(text.contains(words), qPrintable(text));
        // The failure the recorder keeps and the text it sent have to agree, so that a window
        // asking later can show the same words.
        QCOMPARE(text, history_off_text(*recorder.failure()));

        // More events and questions change nothing and say nothing more.
        recorder.record(read_at(2000, 298, 0));
        recorder.ask_drift(298, 2000, 0);
        // Work that needs an answer is turned down with false once the history is off.
        QVERIFY(!recorder.run_blocking([](HistoryStore &) {}));
        // A second message could still be on its way through the event loop. This short wait gives
        // it the chance to arrive before the count is checked again.
        QTest::qWait(50);
        QCOMPARE(off.size(), 1);
    }
    // The folder gets its write permission back, without which the temporary folder could not
    // remove what is in it.
    QFile::setPermissions(dir.path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    if (how == QLatin1String("corrupt")) {
        // The user's file is left as it was, for them to inspect.
        QFile file(path);
        QVERIFY(file.open(QIODevice::ReadOnly));
        QCOMPARE(file.readAll(), QByteArray(4096, '\x5a'));
    }
}

// A lock is passing trouble: the events wait, are not said to be lost, and go in once the file
// is free, each once.
void tst_History::lock_after_open_waits_and_sends_once() {
    const QString path = m_dir.filePath(QStringLiteral("later-locked.sqlite"));
    HistoryRecorder recorder(path);
    QSignalSpy off(&recorder, &HistoryRecorder::turned_off);
    QSignalSpy drift(&recorder, &HistoryRecorder::drift_known);
    // The question follows the set without a wait in between, so the answer has to take in an
    // event that was only just handed over. 2592 ms over 30 days, which are 2,592,000,000 ms, make
    // 1.0 ppm.
    recorder.record(set_at(kSetUtc, 298));
    recorder.ask_drift(298, kSetUtc * 1000 + 30 * kDayMs, 2592);
    QTRY_COMPARE(drift.size(), 1);
    const auto known = drift.at(0).at(1).value<std::optional<ClockDrift>>();
    QVERIFY(known && known->ppm);
    QVERIFY(qAbs(*known->ppm - 1.0) < 1e-9);

    OtherProgram other(path);
    // The lock is taken after the recorder has opened the file and written to it, so this is
    // trouble during work and not a failed open. It lasts until the COMMIT below.
    QVERIFY(other.exec(QStringLiteral("BEGIN EXCLUSIVE")));
    // The holder writes an event of its own with its own key, so the final count also shows that
    // the recorder's retries leave other programs' rows alone. It has no readout row.
    QVERIFY(other.exec(QStringLiteral("INSERT INTO events (recorded_utc_ms, kind, outcome, "
                                      "event_key) VALUES (1, 'activate', 'ok', 'theirs')")));
    recorder.record(read_at(kSetUtc * 1000 + 1000, 298, 0));
    recorder.record(read_at(kSetUtc * 1000 + 2000, 298, 0));
    // Being idle does not mean being stored: this returns although the file is still locked, and
    // the two events are kept for later.
    recorder.wait_idle();
    QVERIFY(!recorder.is_off());
    QVERIFY(other.exec(QStringLiteral("COMMIT")));

    const auto readouts = [&other] {
        return other.number(QStringLiteral("SELECT COUNT(*) FROM readouts"));
    };
    // Polls the readouts, as only the two waiting events make any. The limit is generous because
    // the recorder picks its own moment to try again.
    QTRY_COMPARE_WITH_TIMEOUT(readouts(), qint64(2), 30000);
    recorder.wait_idle();
    // The four are the clock set, the holder's own event and the two readouts. A retry that wrote
    // an event twice would make it five.
    QCOMPARE(other.number(QStringLiteral("SELECT COUNT(*) FROM events")), qint64(4));
    QCOMPARE(off.size(), 0);
    QVERIFY(!recorder.is_off());
}

// Two stations and a window on one file, all started while another program holds it longer than
// any write waits: the stations end with their events in the file's spool, the window sends them
// and its own once the file is free, every event exactly once.
void tst_History::stations_and_window_on_a_locked_file_lose_nothing() {
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("shared.sqlite"));
    {
        HistoryStore create;
        // The tables are made before the lock is taken, so the programs below meet a finished
        // history that they merely cannot write to.
        QVERIFY(!create.open(path));
    }
    OtherProgram holder(path);
    // An immediate transaction takes the write lock at once, without waiting for a first change.
    // The holder writes nothing itself, so all rows counted later come from the others.
    QVERIFY(holder.exec(QStringLiteral("BEGIN IMMEDIATE")));

    constexpr int kEach = 40;
    std::vector<std::unique_ptr<QProcess>> stations;
    for (int i = 0; i < 2; ++i) {
        auto station = std::make_unique<QProcess>();
        station->setProcessChannelMode(QProcess::ForwardedChannels);
        // No spool named: each uses the one beside the file, as every program does.
        station->start(QCoreApplication::applicationFilePath(),
                       {QStringLiteral("--write-events"), path,
                        QStringLiteral("fieldpc-%1").arg(i + 1), QString::number(kEach),
                        QString::number(1000 + i), QString()});
        stations.push_back(std::move(station));
    }
    // The window shares the spool beside the file with both stations, so its own events and theirs
    // come together in one file.
    HistoryRecorder window(path);
    QSignalSpy off(&window, &HistoryRecorder::turned_off);
    for (int i = 0; i < kEach; ++i) {
        window.record(make_event(HistoryEventKind::Activate, 5000 + i, 298, QStringLiteral("ok")));
    }
    for (auto &station : stations) {
        QVERIFY(station->waitForFinished(120000));
        // The stations end normally although the database took nothing: their events are in the
        // spool, and that does not count as off.
        QCOMPARE(station->exitCode(), 0);
    }
    // This shows that the lock held until both stations had ended, so they cannot have written
    // straight to the database. The spool then has to have content.
    QCOMPARE(holder.number(QStringLiteral("SELECT COUNT(*) FROM events")), qint64(0));
    QVERIFY(QFileInfo(history_spool_path(*parse_history_location(path).location)).size() > 0);
    QVERIFY(holder.exec(QStringLiteral("COMMIT")));

    const auto count = [&holder] {
        return holder.number(QStringLiteral("SELECT COUNT(*) FROM events"));
    };
    // Three writers with 40 events each make 120. The stations are gone by now, so their 80 can
    // arrive only through the window.
    QTRY_COMPARE_WITH_TIMEOUT(count(), qint64(3 * kEach), 60000);
    window.wait_idle();
    // Counted again once the recorder is idle, so that a late second send would still be noticed.
    QCOMPARE(count(), qint64(3 * kEach));
    QCOMPARE(holder.number(QStringLiteral("SELECT COUNT(DISTINCT event_key) FROM events")),
             qint64(3 * kEach));
    // The times within a station are all different, so 40 distinct ones mean that each of its
    // events is there and still carries the right station, although the window sent it.
    for (const char *station : {"fieldpc-1", "fieldpc-2"}) {
        QCOMPARE(holder.number(QStringLiteral("SELECT COUNT(DISTINCT recorded_utc_ms) FROM events "
                                              "WHERE station = '%1'")
                                   .arg(QLatin1String(station))),
                 qint64(kEach));
    }
    // The spool may stay for a moment after the last row is visible, so its removal is polled and
    // not checked at once.
    QTRY_VERIFY(!QFile::exists(history_spool_path(*parse_history_location(path).location)));
    QCOMPARE(off.size(), 0);
}

void tst_History::path_from_environment() {
    // The value is kept to be put back at the end, since the rest of the run shares the
    // environment. qgetenv gives a null array when the variable was not set, and in that case it
    // stays unset.
    const QByteArray saved = qgetenv("TALMUR_MOTION_HISTORY");
    qputenv("TALMUR_MOTION_HISTORY", "/elsewhere/h.sqlite");
    QCOMPARE(history_path_from_environment(), QStringLiteral("/elsewhere/h.sqlite"));
    qunsetenv("TALMUR_MOTION_HISTORY");
    QCOMPARE(history_path_from_environment(), default_history_path());
    QVERIFY(default_history_path().endsWith(QLatin1String("/talmur-motion/history.sqlite")));
    if (!saved.isNull()) {
        qputenv("TALMUR_MOTION_HISTORY", saved);
    }
}

// A server of the test's own, stopped and started again under a recorder that keeps writing.
class tst_HistoryServer : public QObject {
    Q_OBJECT

private slots:
    void server_restart_loses_no_event();
    void refused_login_and_refused_send_keep_every_event();
};

void tst_HistoryServer::server_restart_loses_no_event() {
    // The test starts a server for itself, because stopping the shared one would pull it away from
    // other tests.
    pg_test::Server server;
    QVERIFY2(server.create(), qPrintable(server.error()));
    // The location carries no password, so the recorder, the store and the reader all get it from
    // here. It has to be set before the first of them connects.
    qputenv("PGPASSWORD", server.password().toUtf8());
    QString problem;
    const QString path = pg_test::fresh_database(server.location(), &problem);
    QVERIFY2(!path.isEmpty(), qPrintable(problem));
    QTemporaryDir dir;
    const QString spool = dir.filePath(QStringLiteral("unsent.jsonl"));
    OtherProgram reader(path);
    // Asks SELECT 1 first, because Qt can call a connection open after its server has gone. While
    // the server is away the count is -1, so a polling check simply tries again.
    const auto stored = [&reader] {
        // The reader's own connection went down with the server too.
        if (!reader.db.isOpen() || !QSqlQuery(reader.db).exec(QStringLiteral("SELECT 1"))) {
            reader.db.close();
            reader.db.open();
        }
        return reader.number(QStringLiteral("SELECT COUNT(*) FROM events"));
    };
    const auto distinct = [&reader] {
        return reader.number(QStringLiteral("SELECT COUNT(DISTINCT event_key) FROM events"));
    };
    qint64 now = 1000;
    // The clock is shared by all recorders of this test and moves before each event. The first is
    // at 2000 and the times never repeat, which lets the final loop foretell each one.
    const auto record_some = [&now](HistoryRecorder &recorder, int count) {
        for (int i = 0; i < count; ++i) {
            recorder.record(read_at(now += 1000, 298, 0));
        }
    };

    {
        HistoryRecorder recorder(path, spool);
        QSignalSpy said(&recorder, &HistoryRecorder::turned_off);
        record_some(recorder, 5);
        recorder.wait_idle();
        QCOMPARE(stored(), qint64(5));

        QVERIFY2(server.stop(), qPrintable(server.error()));
        // The server is already gone when these five are handed over, so they can end up nowhere
        // but in the recorder and then its spool.
        record_some(recorder, 5);
        // Held in memory a moment, then in the local file, and said once.
        QTRY_VERIFY(QFile::exists(spool));
        QTRY_COMPARE(said.size(), 1);
        const QString text = said.at(0).at(0).toString();
        QVERIFY2(text.startsWith(QStringLiteral("History server unreachable: ") + path) &&
                     text.endsWith(QLatin1String("events are kept here and sent later.")),
                 qPrintable(text));
        // An unreachable server is passing trouble: the message is given, but the recorder goes on
        // taking events.
        QVERIFY(!recorder.is_off());
        record_some(recorder, 2); // straight behind the others in the file

        QVERIFY2(server.start(), qPrintable(server.error()));
        // 5 from before the stop, 5 during it and 2 behind those make 12. The recorder has to find
        // by itself that the server is back, as nothing is handed to it in between.
        QTRY_COMPARE_WITH_TIMEOUT(stored(), qint64(12), 20000);
        QTRY_VERIFY(!QFile::exists(spool));
        record_some(recorder, 1);
        recorder.wait_idle();
        QCOMPARE(stored(), qint64(13));
        // The one message from the outage is still the only one; coming back and sending the rest
        // has not raised another.
        QCOMPARE(said.size(), 1);
    }

    // A program that ends while the server is away leaves its events for the next one to send.
    QVERIFY2(server.stop(), qPrintable(server.error()));
    {
        // This recorder starts with the server already down, so unlike the first one it never had
        // a connection.
        HistoryRecorder ending(path, spool);
        record_some(ending, 3);
        ending.wait_idle();
    }
    // Read after the scope above has ended, when the recorder is gone and what it held is in the
    // file.
    QCOMPARE(HistorySpool(spool).read().size(), 3);
    QVERIFY2(server.start(), qPrintable(server.error()));
    {
        HistoryRecorder next(path, spool);
        // The next recorder gets no events of its own; starting on the same spool is enough to
        // deliver the three.
        next.wait_idle();
    }
    QCOMPARE(stored(), qint64(16));
    // 13 events were stored before and 3 came from the spool. As many keys as rows means that no
    // event was sent twice across the outages.
    QCOMPARE(distinct(), qint64(16));
    QVERIFY(!QFile::exists(spool));

    // Events come back oldest first, none lost, none twice.
    HistoryStore store;
    QVERIFY(!store.open(path));
    QVector<HistoryEvent> events;
    QVERIFY(!store.events(298, events));
    QCOMPARE(events.size(), 16);
    for (int i = 0; i < events.size(); ++i) {
        // The times run from 2000 to 17000 without a gap, so the late events stand in their place
        // by time and not by arrival.
        QCOMPARE(events.at(i).recorded_utc_ms, qint64(2000 + 1000 * i));
    }
}

void tst_HistoryServer::refused_login_and_refused_send_keep_every_event() {
    PG_TEST_FRESH_DATABASE(path);
    // The right password is put aside before the test replaces it, as the later parts and other
    // tests need it again.
    const QByteArray password = qgetenv("PGPASSWORD");
    QTemporaryDir dir;
    const QString spool = dir.filePath(QStringLiteral("unsent.jsonl"));
    {
        HistoryStore schema; // the tables, so that a refusal can be planted on one
        QVERIFY(!schema.open(path));
    }
    // Three events left by a run while the server was away.
    QVector<HistoryEvent> left;
    for (int i = 1; i <= 3; ++i) {
        // These go into the spool without passing through a recorder, so the key and the station a
        // recorder would give them are set by hand.
        left << read_at(1000 * i, 298, 0);
        left.back().key = QStringLiteral("left-%1").arg(i);
        left.back().station = QStringLiteral("fieldpc");
    }
    QVERIFY(HistorySpool(spool).append(left));

    // The server answers but refuses the password: said as a login problem, the events kept.
    qputenv("PGPASSWORD", "not-the-password");
    {
        HistoryRecorder recorder(path, spool);
        QSignalSpy said(&recorder, &HistoryRecorder::turned_off);
        recorder.record(read_at(4000, 298, 0));
        QTRY_COMPARE(said.size(), 1);
        const QString text = said.at(0).at(0).toString();
        QVERIFY2(text.startsWith(QStringLiteral("History server refused the login: ") + path) &&
                     text.contains(QLatin1String("sent once the login works")),
                 qPrintable(text));
        // A refused login can be mended from outside, so like an unreachable server it does not
        // turn the recorder off.
        QVERIFY(!recorder.is_off());
    }
    // This has to come before the admin connection below, which takes its password from the same
    // variable.
    qputenv("PGPASSWORD", password);
    // The three events left earlier and the one just recorded are all in the file. It is read
    // after the recorder has gone, so nothing is still held in memory.
    QCOMPARE(HistorySpool(spool).read().size(), 4);

    // The login works, but the server refuses the writes themselves.
    OtherProgram admin(path);
    // The trigger makes each insert into events fail while the connection and the login work. The
    // table itself stays intact, so dropping the trigger later is enough to let writes through
    // again.
    QVERIFY(admin.exec(
        QStringLiteral("CREATE FUNCTION refuse_events() RETURNS trigger LANGUAGE plpgsql AS "
                       "$$ BEGIN RAISE EXCEPTION 'refused' USING ERRCODE = '42501'; END $$")));
    QVERIFY(admin.exec(QStringLiteral("CREATE TRIGGER refuse BEFORE INSERT ON events FOR EACH "
                                      "ROW EXECUTE FUNCTION refuse_events()")));
    {
        HistoryRecorder refused(path, spool);
        refused.wait_idle();
        // A refused write does turn the recorder off, unlike the two kinds of trouble before it.
        // The four events nevertheless have to stay in the spool, as checked next.
        QTRY_VERIFY(refused.is_off());
    }
    QCOMPARE(HistorySpool(spool).read().size(), 4);

    QVERIFY(admin.exec(QStringLiteral("DROP TRIGGER refuse ON events")));
    {
        HistoryRecorder next(path, spool);
        next.wait_idle();
    }
    QVERIFY(!QFile::exists(spool));
    // Four different keys in the table: the three events left over and the recorded one, delivered
    // after one refused login and one refused write.
    QCOMPARE(admin.number(QStringLiteral("SELECT COUNT(DISTINCT event_key) FROM events")),
             qint64(4));
}

int main(int argc, char *argv[]) {
    // Made before the branch below, because the writer needs it too: Qt looks for its database
    // drivers through the application object.
    QCoreApplication app(argc, argv);
    const QStringList arguments = app.arguments();
    // Asked before any test object is made, since this is the tests' own option and QTest would
    // not know it. The exit code of the writer is what the parent test checks.
    if (arguments.value(1) == QLatin1String("--write-events")) {
        return write_events(arguments.value(2), arguments.value(3), arguments.value(4).toInt(),
                            arguments.value(5).toLongLong(), arguments.value(6));
    }
    // The results are joined with a bitwise or, so a failure in one class is still reported when
    // the classes after it pass.
    int status = 0;
    tst_History plain;
    status |= QTest::qExec(&plain, argc, argv);
    tst_HistoryStore backends;
    status |= QTest::qExec(&backends, argc, argv);
    // Its test stops and starts a server of its own.
    if (!pg_test::server_bin_dir().isEmpty()) {
        tst_HistoryServer server;
        status |= QTest::qExec(&server, argc, argv);
    } else {
        // Says that the server tests did not run, so a passing result is not mistaken for one that
        // includes them.
        qInfo("%s", qPrintable(pg_test::not_installed_text()));
    }
    return status;
}

#include "tst_history.moc"
