// The fleet history database on its own: layout and migration, events in and out, drift, the
// fleet overview, the exports, and history that cannot be used. No logger, no window.
#include "history/history_export.h"
#include "history/history_recorder.h"
#include "history/history_store.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QSignalSpy>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QTest>

#include <unistd.h>

namespace {

constexpr qint64 kDayMs = 24LL * 3600 * 1000;
// 2026-10-14 09:30:00 UTC.
constexpr qint64 kSetUtc = 1791970200;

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

HistoryEvent read_at(qint64 utc_ms, quint32 logger, qint64 offset_ms,
                     std::array<std::optional<quint32>, 4> blocks = {0, 0, 0, 0}) {
    return make_event(HistoryEventKind::ConfigRead, utc_ms, logger, QStringLiteral("ok"),
                      readout(offset_ms, blocks));
}

HistoryEvent set_at(qint64 unix_second, quint32 logger, const QString &outcome = "ok") {
    return make_event(HistoryEventKind::SetTime, unix_second * 1000 + 4, logger, outcome,
                      ClockSetFacts{unix_second, std::nullopt});
}

// A data file with content and its download event, as a receipt would describe it.
struct SavedFile {
    QString path;
    QString sha256;
};

SavedFile write_file(const QString &path, const QByteArray &content) {
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(content) != content.size()) {
        return {};
    }
    return {path, QString::fromLatin1(
                      QCryptographicHash::hash(content, QCryptographicHash::Sha256).toHex())};
}

HistoryEvent download_at(qint64 utc_ms, quint32 logger, const QString &sensor, quint32 first,
                         quint32 saved, const SavedFile &file) {
    return make_event(
        HistoryEventKind::Download, utc_ms, logger, QStringLiteral("complete"),
        DownloadFacts{sensor, first, saved, first + saved - 1, file.path, file.sha256});
}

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
            row << field;
            rows << row;
            row.clear();
            field.clear();
            ++i;
        } else {
            field += c;
        }
    }
    if (!field.isEmpty() || !row.isEmpty()) {
        row << field;
        rows << row;
    }
    return rows;
}

// A second connection to the same file, as another program would hold it.
struct OtherProgram {
    explicit OtherProgram(const QString &path) {
        db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("other"));
        db.setDatabaseName(path);
        db.open();
    }
    ~OtherProgram() {
        db.close();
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
    QSqlDatabase db;
};

} // namespace

Q_DECLARE_METATYPE(HistoryEvent)

class tst_History : public QObject {
    Q_OBJECT

private slots:
    void fresh_database_has_current_layout();
    void migration_from_first_version_keeps_rows();
    void events_round_trip_data();
    void events_round_trip();
    void events_oldest_first_and_per_logger();
    void drift_against_last_set_data();
    void drift_against_last_set();
    void fleet_marks_unsaved_blocks_data();
    void fleet_marks_unsaved_blocks();
    void csv_parses_with_header();
    void json_export_holds_every_fact();
    void unavailable_history_says_so_once_data();
    void unavailable_history_says_so_once();
    void write_failure_after_open_turns_history_off();
    void path_from_environment();

private:
    QTemporaryDir m_dir;
};

void tst_History::fresh_database_has_current_layout() {
    const QString path = m_dir.filePath(QStringLiteral("fresh/history.sqlite"));
    {
        HistoryStore store;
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

void tst_History::migration_from_first_version_keeps_rows() {
    const QString path = m_dir.filePath(QStringLiteral("v1.sqlite"));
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
        QVERIFY(v1.exec(
            QStringLiteral(
                "INSERT INTO events (id, recorded_utc_ms, logger_id, kind, outcome, details) "
                "VALUES "
                "(1, 1000, 298, 'config_read', 'ok', '{\"firmware\":\"1.2.3\"}'), "
                "(2, 2000, 298, 'download', 'complete', "
                "'{\"sensor\":\"acc\",\"first_block\":5,\"blocks_saved\":3,\"blocks_on_logger\":7,"
                "\"path\":\"%1\",\"sha256\":\"%2\"}')")
                .arg(file.path, file.sha256)));
        QVERIFY(v1.exec(QStringLiteral(
            "INSERT INTO readouts VALUES (1, 700000000, 0, 3.6, '1.2.3', 7, 0, 0, 0)")));
        QVERIFY(v1.exec(QStringLiteral("INSERT INTO downloads VALUES (2, 'acc', 3, '%1', '%2')")
                            .arg(file.path, file.sha256)));
    }
    HistoryStore store;
    QVERIFY(!store.open(path));
    QCOMPARE(store.schema_version(), 2);

    QVector<HistoryEvent> events;
    QVERIFY(!store.events(298, events));
    QCOMPARE(events.size(), 2);
    const auto *download = std::get_if<DownloadFacts>(&events.at(1).facts);
    QVERIFY(download);
    QCOMPARE(download->first_block, 5u);

    // The range came over from the details: blocks 5..7 are saved, 1..4 are not.
    QVector<FleetRow> fleet;
    QVERIFY(!store.fleet(fleet));
    QCOMPARE(fleet.size(), 1);
    QCOMPARE(fleet.at(0).unsaved_blocks[0], std::optional<quint32>(4));

    // And the new layout takes new rows.
    QVERIFY(!store.record(download_at(3000, 298, QStringLiteral("acc"), 1, 4, file)));
    QVERIFY(!store.fleet(fleet));
    QCOMPARE(fleet.at(0).unsaved_blocks[0], std::optional<quint32>(0));
}

void tst_History::events_round_trip_data() {
    QTest::addColumn<HistoryEvent>("written");

    QTest::newRow("configuration read") << read_at(1000, 298, -1250, {3, std::nullopt, 0, 12});
    QTest::newRow("set time") << make_event(HistoryEventKind::SetTime, 2000, 298, "ok",
                                            ClockSetFacts{kSetUtc, -3250});
    QTest::newRow("set time with no read before")
        << make_event(HistoryEventKind::SetTime, 2000, std::nullopt, "refused",
                      ClockSetFacts{kSetUtc, std::nullopt});
    QTest::newRow("configuration write")
        << make_event(HistoryEventKind::ConfigWrite, 3000, 298, "ok",
                      ConfigWriteFacts{QByteArray::fromHex("8f01011b8f020102")});
    QTest::newRow("activate") << make_event(HistoryEventKind::Activate, 4000, 298, "ok");
    QTest::newRow("deactivate") << make_event(HistoryEventKind::Deactivate, 4000, 298, "silent");
    QTest::newRow("erase all") << make_event(HistoryEventKind::Erase, 5000, 298, "ok",
                                             EraseFacts{0xFF});
    QTest::newRow("download with a path that needs quoting")
        << make_event(HistoryEventKind::Download, 6000, 298, "crc_error",
                      DownloadFacts{"light", 4, 2, 9, "/data/a, \"b\"\nc.bin", QString(64, 'f')});
}

void tst_History::events_round_trip() {
    QFETCH(HistoryEvent, written);
    HistoryStore store;
    QVERIFY(!store.open(m_dir.filePath(QStringLiteral("%1.sqlite").arg(QTest::currentDataTag()))));
    QVERIFY(!store.record(written));

    QVector<HistoryEvent> events;
    QVERIFY(!store.events(std::nullopt, events));
    QCOMPARE(events.size(), 1);
    const HistoryEvent &read = events.at(0);
    QCOMPARE(read.kind, written.kind);
    QCOMPARE(read.recorded_utc_ms, written.recorded_utc_ms);
    QCOMPARE(read.logger_id, written.logger_id);
    QCOMPARE(read.outcome, written.outcome);
    QCOMPARE(read.facts.index(), written.facts.index());
    QCOMPARE(facts_text(read.facts), facts_text(written.facts));
}

void tst_History::events_oldest_first_and_per_logger() {
    HistoryStore store;
    QVERIFY(!store.open(m_dir.filePath(QStringLiteral("order.sqlite"))));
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
    QCOMPARE(times, (QVector<qint64>{1000, 2000, 2000, 3000}));

    QVector<HistoryEvent> one;
    QVERIFY(!store.events(298, one));
    QCOMPARE(one.size(), 3);
    for (const HistoryEvent &e : one) {
        QCOMPARE(e.logger_id, std::optional<quint32>(298));
    }
    QVERIFY(!store.events(999, one));
    QVERIFY(one.isEmpty());
}

void tst_History::drift_against_last_set_data() {
    QTest::addColumn<QVector<HistoryEvent>>("before");
    QTest::addColumn<qint64>("read_ms");
    QTest::addColumn<qint64>("offset_ms");
    QTest::addColumn<bool>("has_drift");
    QTest::addColumn<qint64>("set_utc");
    QTest::addColumn<double>("ppm"); // NaN: too soon to tell

    const qint64 set_ms = kSetUtc * 1000;
    const double unknown = qQNaN();
    QTest::newRow("fast logger after 30 days")
        << QVector<HistoryEvent>{set_at(kSetUtc, 298)} << set_ms + 30 * kDayMs << qint64(7776)
        << true << kSetUtc << 3.0;
    QTest::newRow("slow logger after 10 days")
        << QVector<HistoryEvent>{set_at(kSetUtc, 298)} << set_ms + 10 * kDayMs << qint64(-1728)
        << true << kSetUtc << -2.0;
    QTest::newRow("read an hour after the set")
        << QVector<HistoryEvent>{set_at(kSetUtc, 298)} << set_ms + 3600 * 1000 << qint64(-400)
        << true << kSetUtc << unknown;
    QTest::newRow("latest set counts")
        << QVector<HistoryEvent>{set_at(kSetUtc - 90 * 86400, 298), set_at(kSetUtc, 298)}
        << set_ms + 2 * kDayMs << qint64(864) << true << kSetUtc << 5.0;
    QTest::newRow("refused set does not count")
        << QVector<HistoryEvent>{set_at(kSetUtc, 298), set_at(kSetUtc + 86400, 298, "refused")}
        << set_ms + 4 * kDayMs << qint64(-3456) << true << kSetUtc << -10.0;
    QTest::newRow("another logger's set does not count")
        << QVector<HistoryEvent>{set_at(kSetUtc, 305)} << set_ms + 30 * kDayMs << qint64(100)
        << false << qint64(0) << unknown;
    QTest::newRow("set after the read does not count")
        << QVector<HistoryEvent>{set_at(kSetUtc + 86400, 298)} << set_ms << qint64(0) << false
        << qint64(0) << unknown;
    QTest::newRow("never set") << QVector<HistoryEvent>{} << set_ms << qint64(0) << false
                               << qint64(0) << unknown;
}

void tst_History::drift_against_last_set() {
    QFETCH(QVector<HistoryEvent>, before);
    QFETCH(qint64, read_ms);
    QFETCH(qint64, offset_ms);
    QFETCH(bool, has_drift);
    QFETCH(qint64, set_utc);
    QFETCH(double, ppm);

    HistoryStore store;
    QVERIFY(!store.open(
        m_dir.filePath(QStringLiteral("drift %1.sqlite").arg(QTest::currentDataTag()))));
    for (const HistoryEvent &e : before) {
        QVERIFY(!store.record(e));
    }
    std::optional<ClockDrift> drift;
    QVERIFY(!store.drift(298, read_ms, offset_ms, drift));
    QCOMPARE(drift.has_value(), has_drift);
    if (!drift) {
        return;
    }
    QCOMPARE(drift->set_utc, set_utc);
    QCOMPARE(drift->offset_ms, offset_ms);
    QCOMPARE(drift->elapsed_ms, read_ms - set_utc * 1000);
    QCOMPARE(drift->ppm.has_value(), !qIsNaN(ppm));
    if (drift->ppm) {
        QVERIFY2(qAbs(*drift->ppm - ppm) < 1e-9, qPrintable(QString::number(*drift->ppm)));
    }
}

void tst_History::fleet_marks_unsaved_blocks_data() {
    QTest::addColumn<QStringList>("steps"); // what happened to logger 298, in order
    QTest::addColumn<bool>("all_saved");
    QTest::addColumn<int>("acc_unsaved");

    // Logger 298 holds 6 accelerometer blocks and nothing else at its last read, unless a step
    // says otherwise. "dl FIRST COUNT [tampered|gone]" is a complete accelerometer download.
    QTest::newRow("all saved in one file") << QStringList{"read", "dl 1 6"} << true << 0;
    QTest::newRow("saved in two pieces") << QStringList{"read", "dl 1 2", "dl 3 4"} << true << 0;
    QTest::newRow("pieces saved back to front")
        << QStringList{"read", "dl 4 3", "dl 1 3"} << true << 0;
    QTest::newRow("overlapping pieces") << QStringList{"read", "dl 1 4", "dl 3 4"} << true << 0;
    QTest::newRow("never downloaded") << QStringList{"read"} << false << 6;
    QTest::newRow("cut short") << QStringList{"read", "dl 1 4"} << false << 2;
    QTest::newRow("continued later") << QStringList{"read", "dl 4 3"} << false << 3;
    QTest::newRow("file changed since") << QStringList{"read", "dl 1 6 tampered"} << false << 6;
    QTest::newRow("file deleted since") << QStringList{"read", "dl 1 6 gone"} << false << 6;
    QTest::newRow("saved before an erase") << QStringList{"dl 1 6", "erase", "read"} << false << 6;
    QTest::newRow("erase of another sensor keeps it")
        << QStringList{"dl 1 6", "erase light", "read"} << true << 0;
    QTest::newRow("saved, then more recorded") << QStringList{"dl 1 6", "read 9"} << false << 3;
    QTest::newRow("erased and empty") << QStringList{"erase", "read 0"} << true << 0;
}

void tst_History::fleet_marks_unsaved_blocks() {
    QFETCH(QStringList, steps);
    QFETCH(bool, all_saved);
    QFETCH(int, acc_unsaved);

    QTemporaryDir dir;
    HistoryStore store;
    QVERIFY(!store.open(dir.filePath(QStringLiteral("fleet.sqlite"))));
    // A second logger that is fully saved, so rows cannot leak into each other.
    QVERIFY(!store.record(read_at(500, 305, 0, {0, 0, 0, 0})));

    qint64 now = 1000;
    int files = 0;
    for (const QString &step : steps) {
        const QStringList words = step.split(QLatin1Char(' '));
        now += 1000;
        if (words[0] == QLatin1String("read")) {
            const quint32 acc = words.size() > 1 ? words[1].toUInt() : 6;
            QVERIFY(!store.record(read_at(now, 298, 0, {acc, 0, 0, 0})));
        } else if (words[0] == QLatin1String("erase")) {
            const quint8 mask = words.size() > 1 ? 0x08 : 0xFF;
            QVERIFY(!store.record(make_event(HistoryEventKind::Erase, now, 298,
                                             QStringLiteral("ok"), EraseFacts{mask})));
        } else {
            const quint32 first = words[1].toUInt();
            const quint32 count = words[2].toUInt();
            ++files;
            const SavedFile file = write_file(dir.filePath(QStringLiteral("f%1.bin").arg(files)),
                                              QByteArray(int(count) * 16, char('a' + files)));
            QVERIFY(
                !store.record(download_at(now, 298, QStringLiteral("acc"), first, count, file)));
            if (words.value(3) == QLatin1String("tampered")) {
                QFile f(file.path);
                QVERIFY(f.open(QIODevice::ReadWrite));
                f.seek(3);
                f.write("x");
            } else if (words.value(3) == QLatin1String("gone")) {
                QVERIFY(QFile::remove(file.path));
            }
        }
    }

    QVector<FleetRow> fleet;
    QVERIFY(!store.fleet(fleet));
    QCOMPARE(fleet.size(), 2);
    const FleetRow &row = fleet.at(0);
    QCOMPARE(row.logger_id, 298u);
    QCOMPARE(row.unsaved_blocks[0], std::optional<quint32>(acc_unsaved));
    QCOMPARE(row.all_saved(), all_saved);
    QCOMPARE(row.last_seen_utc_ms, now);
    QCOMPARE(row.firmware, QStringLiteral("1.2.3"));
    QVERIFY(fleet.at(1).all_saved());
}

void tst_History::csv_parses_with_header() {
    const QVector<HistoryEvent> events{
        read_at(1000, 298, 1500, {3, 0, 0, 1}),
        make_event(HistoryEventKind::Download, 2000, 298, "complete",
                   DownloadFacts{"acc", 1, 3, 3, "/home/lab/Documents/a,b \"quoted\"\nname.bin",
                                 QString(64, 'a')}),
        make_event(HistoryEventKind::Activate, 3000, std::nullopt, "silent"),
    };
    const QList<QStringList> rows = parse_csv(events_to_csv(events));
    QCOMPARE(rows.size(), 4);
    const QStringList header = rows.at(0);
    QCOMPARE(header.value(0), QStringLiteral("utc"));
    for (const QStringList &row : rows) {
        QCOMPARE(row.size(), header.size());
    }
    auto cell = [&](int row, const char *column) {
        return rows.at(row).value(header.indexOf(QLatin1String(column)));
    };
    QCOMPARE(cell(1, "utc"), QStringLiteral("1970-01-01T00:00:01.000Z"));
    QCOMPARE(cell(1, "logger_id"), QStringLiteral("298"));
    QCOMPARE(cell(1, "event"), QStringLiteral("config_read"));
    QCOMPARE(cell(1, "clock_offset_s"), QStringLiteral("1.5"));
    QCOMPARE(cell(1, "voltage_v"), QStringLiteral("3.6"));
    QCOMPARE(cell(2, "path"), QStringLiteral("/home/lab/Documents/a,b \"quoted\"\nname.bin"));
    QCOMPARE(cell(2, "blocks"), QStringLiteral("3"));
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
    QCOMPARE(read.value("logger_time_utc").toString(), QStringLiteral("2026-10-14T09:31:40Z"));
    QVERIFY(read.value("written_blocks").toObject().value("mag").isNull());
    QCOMPARE(read.value("written_blocks").toObject().value("temp").toInt(), 1);
    QCOMPARE(read.value("counters").toObject().value("porc").toInt(), 1);
    QCOMPARE(array.at(1).toObject().value("mask").toInt(), 1);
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
    QTest::newRow("locked by another program") << "locked"
                                               << "locked";
    QTest::newRow("from a newer tool") << "newer"
                                       << "newer version";
}

void tst_History::unavailable_history_says_so_once() {
    QFETCH(QString, how);
    QFETCH(QString, words);

    QTemporaryDir dir;
    QString path = dir.filePath(QStringLiteral("history.sqlite"));
    std::unique_ptr<OtherProgram> other;
    if (how == QLatin1String("corrupt")) {
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(QByteArray(4096, '\x5a'));
    } else if (how == QLatin1String("no folder")) {
        QVERIFY(write_file(dir.filePath(QStringLiteral("plain")), "x").path.size());
        path = dir.filePath(QStringLiteral("plain/history.sqlite"));
    } else if (how == QLatin1String("read-only")) {
        // Permissions do not stop root; sysfs takes no new files from anyone.
        if (geteuid() == 0) {
            path = QStringLiteral("/sys/talmur-history.sqlite");
        } else {
            QVERIFY(QFile::setPermissions(dir.path(), QFile::ReadOwner | QFile::ExeOwner));
        }
    } else if (how == QLatin1String("locked")) {
        other = std::make_unique<OtherProgram>(path);
        QVERIFY(other->exec(QStringLiteral("CREATE TABLE theirs (x)")));
        QVERIFY(other->exec(QStringLiteral("BEGIN EXCLUSIVE")));
    } else if (how == QLatin1String("newer")) {
        OtherProgram newer(path);
        QVERIFY(newer.exec(QStringLiteral("PRAGMA user_version = 99")));
    }

    {
        HistoryRecorder recorder(path);
        QSignalSpy off(&recorder, &HistoryRecorder::turned_off);
        for (int i = 0; i < 3; ++i) {
            recorder.record(read_at(1000 + i, 298, 0));
        }
        recorder.wait_idle();
        QVERIFY(recorder.is_off());
        QTRY_COMPARE(off.size(), 1);
        const QString text = off.at(0).at(0).toString();
        QVERIFY2(text.startsWith(QLatin1String("History is off: ")), qPrintable(text));
        QVERIFY2(text.contains(path), qPrintable(text));
        QVERIFY2(text.contains(words), qPrintable(text));
        QCOMPARE(text, history_off_text(*recorder.failure()));

        // More events and questions change nothing and say nothing more.
        recorder.record(read_at(2000, 298, 0));
        recorder.ask_drift(298, 2000, 0);
        QVERIFY(!recorder.run_blocking([](HistoryStore &) {}));
        QTest::qWait(50);
        QCOMPARE(off.size(), 1);
    }
    QFile::setPermissions(dir.path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    if (how == QLatin1String("corrupt")) {
        // The user's file is left as it was, for them to inspect.
        QFile file(path);
        QVERIFY(file.open(QIODevice::ReadOnly));
        QCOMPARE(file.readAll(), QByteArray(4096, '\x5a'));
    }
}

void tst_History::write_failure_after_open_turns_history_off() {
    const QString path = m_dir.filePath(QStringLiteral("later-locked.sqlite"));
    HistoryRecorder recorder(path);
    QSignalSpy off(&recorder, &HistoryRecorder::turned_off);
    QSignalSpy drift(&recorder, &HistoryRecorder::drift_known);
    recorder.record(set_at(kSetUtc, 298));
    recorder.ask_drift(298, kSetUtc * 1000 + 30 * kDayMs, 2592);
    QTRY_COMPARE(drift.size(), 1);
    const auto known = drift.at(0).at(1).value<std::optional<ClockDrift>>();
    QVERIFY(known && known->ppm);
    QVERIFY(qAbs(*known->ppm - 1.0) < 1e-9);
    QVERIFY(!recorder.is_off());

    OtherProgram other(path);
    QVERIFY(other.exec(QStringLiteral("BEGIN EXCLUSIVE")));
    QVERIFY(other.exec(QStringLiteral("INSERT INTO events (recorded_utc_ms, kind, outcome) "
                                      "VALUES (1, 'activate', 'ok')")));
    recorder.record(read_at(kSetUtc * 1000 + 1000, 298, 0));
    recorder.record(read_at(kSetUtc * 1000 + 2000, 298, 0));
    recorder.wait_idle();
    QTRY_COMPARE(off.size(), 1);
    QVERIFY(off.at(0).at(0).toString().contains(QLatin1String("locked")));
    QTest::qWait(50);
    QCOMPARE(off.size(), 1);
}

void tst_History::path_from_environment() {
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

QTEST_GUILESS_MAIN(tst_History)
#include "tst_history.moc"
