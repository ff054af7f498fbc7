// The fleet history as the command line keeps and shows it: the real executable against simulated
// loggers, every command's event, the exports, the fleet overview and its CSV, drift in info, a
// history file that cannot be used, and stations sharing a PostgreSQL server.
#include "history/fleet_source.h"
#include "history/history_store.h"
#include "logger/sensors.h"
#include "support/cli_fixture.h"
#include "support/pg_server.h"

#include <QCryptographicHash>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QTest>

namespace {

constexpr qint64 kLoggerEpoch = 946684800;
constexpr qint64 kDaySeconds = 86400;

QStringList args(std::initializer_list<const char *> words) {
    QStringList list;
    for (const char *word : words) {
        list.append(QString::fromUtf8(word));
    }
    return list;
}

QJsonArray json_array(const CliResult &result) {
    return QJsonDocument::fromJson(result.out).array();
}

QStringList kinds(const QJsonArray &events) {
    QStringList list;
    for (const QJsonValue &event : events) {
        list << event.toObject().value(QStringLiteral("event")).toString();
    }
    return list;
}

QString sha256_of(const QString &path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        return QString();
    }
    return QString::fromLatin1(
        QCryptographicHash::hash(file.readAll(), QCryptographicHash::Sha256).toHex());
}

// The custody check's verdicts on every sensor of one logger, recorded as the check records them,
// now: "S/N" per sensor in the table's order, S of the N blocks on the logger saved.
bool record_verdicts(const QString &history, quint32 logger, const QStringList &counts) {
    HistoryStore store;
    if (store.open(history)) {
        return false;
    }
    for (int i = 0; i < counts.size() && i < kHistorySensorCount; ++i) {
        CustodyVerdictFacts facts;
        facts.logger.logger_id = logger;
        facts.sensor = QString::fromLatin1(kSensors[i]->key);
        facts.blocks_saved = counts.at(i).section(QLatin1Char('/'), 0, 0).toUInt();
        facts.blocks_on_logger = counts.at(i).section(QLatin1Char('/'), 1, 1).toUInt();
        facts.verdict = facts.blocks_saved == facts.blocks_on_logger ? CustodyVerdict::Saved
                                                                     : CustodyVerdict::NotSaved;
        facts.checked_utc_ms = QDateTime::currentMSecsSinceEpoch();
        HistoryEvent event;
        event.kind = HistoryEventKind::Custody;
        event.recorded_utc_ms = facts.checked_utc_ms;
        event.logger_id = logger;
        event.outcome = custody_verdict_name(facts.verdict);
        event.facts = facts;
        if (store.record(event)) {
            return false;
        }
    }
    return true;
}

} // namespace

class TestCliHistory : public QObject {
    Q_OBJECT

private slots:
    void every_command_leaves_its_event();
    void relative_out_is_recorded_as_absolute();
    void history_csv_parses_with_header();
    void fleet_repeats_the_verdict_of_a_sync();
    void fleet_marks_unsaved_blocks();
    void fleet_csv_is_the_windows_table();
    void info_reports_drift_since_the_last_set();
    void unusable_history_is_said_once_and_changes_nothing_data();
    void unusable_history_is_said_once_and_changes_nothing();
    void two_stations_share_one_fleet();
    void unreachable_server_is_said_once_and_sent_later();
    void import_a_station_file_twice();
};

namespace {

// The lines of `fleet` for one logger: its own line and the saved files under it.
QStringList fleet_lines(const QByteArray &out, const QString &logger) {
    QStringList found;
    bool inside = false;
    for (const QString &line : QString::fromUtf8(out).split(QLatin1Char('\n'))) {
        if (!line.startsWith(QLatin1Char(' '))) {
            inside = line.startsWith(logger + QLatin1Char(' '));
        }
        if (inside && !line.isEmpty()) {
            found << line;
        }
    }
    return found;
}

} // namespace

void TestCliHistory::every_command_leaves_its_event() {
    CliFixture cli;
    QVERIFY2(cli.ok(), qPrintable(cli.error()));
    const QString port = cli.port();
    const QString history = QDir(cli.home_dir()).filePath(QStringLiteral("h/history.sqlite"));
    const auto run = [&](QStringList words) {
        words << QStringLiteral("--history") << history << QStringLiteral("-p") << port;
        return cli.run(words);
    };

    QCOMPARE(run(args({"info"})).exit_code, 0);
    QCOMPARE(run(args({"configure", "--light", "off"})).exit_code, 0);
    QCOMPARE(run(args({"activate"})).exit_code, 0);
    QCOMPARE(run(args({"deactivate"})).exit_code, 0);
    const CliResult set = run(args({"set-time"}));
    QVERIFY2(set.exit_code == 0, set.describe().constData());
    const CliResult download = run(args({"download", "acc"}));
    QVERIFY2(download.exit_code == 0, download.describe().constData());
    const QString data_file = download.out_lines().value(0);
    const CliResult erase = run(args({"erase", "acc", "--yes"}));
    QVERIFY2(erase.exit_code == 0, erase.describe().constData());

    const CliResult listed = cli.run(args({"history", "298", "--json", "--history"}) << history);
    QVERIFY2(listed.exit_code == 0, listed.describe().constData());
    const QJsonArray events = json_array(listed);
    // Every command reads first; the commands then leave their own event and the read back.
    QCOMPARE(kinds(events),
             (QStringList{"config_read",                                       // info
                          "config_read", "config_write", "config_read",        // configure
                          "config_read", "activate", "config_read",            // activate
                          "config_read", "deactivate", "config_read",          // deactivate
                          "config_read", "set_time", "config_read",            // set-time
                          "config_read", "download",                           // download
                          "config_read", "custody", "erase", "config_read"})); // erase
    for (const QJsonValue &value : events) {
        const QJsonObject event = value.toObject();
        QCOMPARE(event.value("logger_id").toInt(), 298);
        QVERIFY(event.value("outcome").toString() == QLatin1String("ok") ||
                event.value("event").toString() == QLatin1String("download") ||
                event.value("event").toString() == QLatin1String("custody"));
    }
    const QJsonObject read = events.at(0).toObject();
    QCOMPARE(read.value("voltage_v").toDouble(), 3.6);
    QCOMPARE(read.value("firmware").toString(), QStringLiteral("1.2.3"));
    QCOMPARE(read.value("written_blocks").toObject().value("acc").toInt(), 2);

    // The second the logger was set to is the one recorded, and it began before the command
    // arrived: the clock starts on this computer's second, not up to one behind.
    const std::optional<SimClockSet> clock = cli.sim().last_clock_set();
    QVERIFY(clock);
    const qint64 sent =
        QDateTime::fromString(events.at(11).toObject().value("sent_utc").toString(), Qt::ISODate)
            .toSecsSinceEpoch();
    QCOMPARE(sent, qint64(clock->logger_time) + kLoggerEpoch);
    const qint64 late_us = clock->arrival_utc_us - sent * 1000000;
    QVERIFY2(late_us >= 0 && late_us < 250000, qPrintable(QString::number(late_us)));
    QVERIFY(events.at(11).toObject().value("replaced_offset_s").isDouble());

    const QJsonObject saved = events.at(14).toObject();
    QCOMPARE(saved.value("outcome").toString(), QStringLiteral("complete"));
    QCOMPARE(saved.value("sensor").toString(), QStringLiteral("acc"));
    QCOMPARE(saved.value("blocks_saved").toInt(), 2);
    QCOMPARE(saved.value("path").toString(), data_file);
    QCOMPARE(saved.value("sha256").toString(), sha256_of(data_file));
    // The check before the erase filed its verdict: the download just made holds every block.
    QCOMPARE(events.at(16).toObject().value("outcome").toString(), QStringLiteral("saved"));
    QCOMPARE(events.at(17).toObject().value("mask").toInt(), 1);
    QCOMPARE(events.at(18).toObject().value("written_blocks").toObject().value("acc").toInt(), 0);
}

// The history outlives the folder the command ran in: the window, a script elsewhere and the erase
// check look for the saved files by the path recorded.
void TestCliHistory::relative_out_is_recorded_as_absolute() {
    CliFixture cli;
    QVERIFY2(cli.ok(), qPrintable(cli.error()));
    const QString history = QDir(cli.home_dir()).filePath(QStringLiteral("history.sqlite"));
    QVERIFY(QDir(cli.home_dir()).mkdir(QStringLiteral("data")));
    // The tool runs in the home folder, so "data" is the folder just made.
    const CliResult download = cli.run(args({"download", "acc", "--out", "data", "--history"})
                                       << history << QStringLiteral("-p") << cli.port());
    QVERIFY2(download.exit_code == 0, download.describe().constData());
    const QString data_file = download.out_lines().value(0);
    QVERIFY2(QDir::isAbsolutePath(data_file), qPrintable(data_file));
    QCOMPARE(QFileInfo(data_file).absolutePath(),
             QFileInfo(QDir(cli.home_dir()).filePath(QStringLiteral("data"))).absoluteFilePath());

    const CliResult listed = cli.run(args({"history", "298", "--json", "--history"}) << history);
    QVERIFY2(listed.exit_code == 0, listed.describe().constData());
    QStringList recorded;
    for (const QJsonValue &event : json_array(listed)) {
        const QString path = event.toObject().value("path").toString();
        if (!path.isEmpty()) {
            recorded << path;
        }
    }
    QCOMPARE(recorded, QStringList{data_file});
}

void TestCliHistory::history_csv_parses_with_header() {
    CliFixture cli;
    QVERIFY2(cli.ok(), qPrintable(cli.error()));
    const QString history = QDir(cli.home_dir()).filePath(QStringLiteral("history.sqlite"));
    cli.set_env(QStringLiteral("TALMUR_MOTION_HISTORY"), history);
    QCOMPARE(cli.run(args({"info"}) << QStringLiteral("-p") << cli.port()).exit_code, 0);
    QCOMPARE(cli.run(args({"activate"}) << QStringLiteral("-p") << cli.port()).exit_code, 0);

    const CliResult csv = cli.run(args({"history", "--csv"}));
    QVERIFY2(csv.exit_code == 0, csv.describe().constData());
    const QList<QByteArray> lines = csv.out.split('\n');
    // The header, four events (info's read; activate's read, command and read back), and the
    // empty rest after the last line end.
    QCOMPARE(lines.size(), 6);
    QVERIFY(lines.at(0).startsWith("utc,logger_id,event,outcome,"));
    const int columns = lines.at(0).count(',');
    // The details column is quoted JSON: its commas sit inside the quotes.
    QVERIFY(lines.at(1).contains(",\"{"));
    QCOMPARE(lines.at(3).split(',').value(2), QByteArray("activate"));
    QCOMPARE(lines.at(3).count(','), columns);

    const CliResult none = cli.run(args({"history", "305", "--csv"}));
    QCOMPARE(none.exit_code, 0);
    QCOMPARE(none.out.count('\n'), 1); // the header alone
}

void TestCliHistory::fleet_repeats_the_verdict_of_a_sync() {
    CliFixture cli({SimState()});
    QVERIFY2(cli.ok(), qPrintable(cli.error()));
    const QString history = QDir(cli.home_dir()).filePath(QStringLiteral("history.sqlite"));
    cli.set_env(QStringLiteral("TALMUR_MOTION_HISTORY"), history);
    const CliResult sync = cli.run(args({"sync"}) << QStringLiteral("-p") << cli.port());
    QVERIFY2(sync.exit_code == 0, sync.describe().constData());
    const CliResult saved = cli.run(args({"fleet", "--json"}));
    QVERIFY2(saved.exit_code == 0, saved.describe().constData());
    QCOMPARE(json_array(saved).size(), 1);
    const QJsonObject row = json_array(saved).at(0).toObject();
    QCOMPARE(row.value("all_saved").toBool(), true);
    QVERIFY2(row.value("saved_text").toString().startsWith(QStringLiteral("saved, checked")),
             saved.describe().constData());

    // Erased and refilled where the history did not hear of it: the next readout shows other
    // counts, and the fleet no longer says yes on the word of the old check.
    cli.sim().update_state([](SimState &state) {
        state.seed = 0xBEEF;
        state.written_acc = 5;
    });
    QCOMPARE(cli.run(args({"info"}) << QStringLiteral("-p") << cli.port()).exit_code, 0);
    const CliResult stale = cli.run(args({"fleet", "--json"}));
    const QJsonObject after = json_array(stale).at(0).toObject();
    QCOMPARE(after.value("all_saved").toBool(), false);
    QVERIFY2(after.value("saved_text").toString().contains(QStringLiteral("not checked since")),
             qPrintable(after.value("saved_text").toString()));
    QCOMPARE(after.value("custody").toObject().value("acc").toObject().value("state"),
             QJsonValue(QStringLiteral("not_checked_since")));
}

void TestCliHistory::fleet_marks_unsaved_blocks() {
    SimState saved;
    saved.logger_id = 305;
    CliFixture cli({SimState(), saved});
    QVERIFY2(cli.ok(), qPrintable(cli.error()));
    const QString history = QDir(cli.home_dir()).filePath(QStringLiteral("history.sqlite"));
    cli.set_env(QStringLiteral("TALMUR_MOTION_HISTORY"), history);
    QCOMPARE(cli.run(args({"info"}) << QStringLiteral("-p") << cli.port(0)).exit_code, 0);
    QCOMPARE(cli.run(args({"download", "acc"}) << QStringLiteral("-p") << cli.port(0)).exit_code,
             0);
    const CliResult all = cli.run(args({"download", "all"}) << QStringLiteral("-p") << cli.port(1));
    QVERIFY2(all.exit_code == 0, all.describe().constData());

    // Downloads alone are no verdict: until the saved files are checked, nothing is "saved".
    const CliResult unchecked = cli.run(args({"fleet", "--json"}));
    QVERIFY2(unchecked.exit_code == 0, unchecked.describe().constData());
    for (const QJsonValue &row : json_array(unchecked)) {
        QCOMPARE(row.toObject().value("all_saved").toBool(), false);
        QCOMPARE(row.toObject().value("saved_text").toString(), QStringLiteral("never checked"));
    }

    QVERIFY(record_verdicts(history, 298, {"2/2", "0/2", "0/3", "0/3"}));
    QVERIFY(record_verdicts(history, 305, {"2/2", "2/2", "3/3", "3/3"}));
    const CliResult fleet = cli.run(args({"fleet", "--json"}));
    QVERIFY2(fleet.exit_code == 0, fleet.describe().constData());
    const QJsonArray rows = json_array(fleet);
    QCOMPARE(rows.size(), 2);
    const QJsonObject unsaved = rows.at(0).toObject();
    QCOMPARE(unsaved.value("logger_id").toInt(), 298);
    QCOMPARE(unsaved.value("all_saved").toBool(), false);
    QCOMPARE(unsaved.value("unsaved_blocks").toObject().value("acc").toInt(), 0);
    QCOMPARE(unsaved.value("unsaved_blocks").toObject().value("light").toInt(), 3);
    QCOMPARE(rows.at(1).toObject().value("logger_id").toInt(), 305);
    QCOMPARE(rows.at(1).toObject().value("all_saved").toBool(), true);
    const QJsonObject acc = unsaved.value("custody").toObject().value("acc").toObject();
    QCOMPARE(acc.value("state").toString(), QStringLiteral("saved"));
    QCOMPARE(acc.value("blocks_on_logger").toInt(), 2);
    QCOMPARE(unsaved.value("custody").toObject().value("light").toObject().value("state"),
             QJsonValue(QStringLiteral("not_saved")));
    // What the CSV has besides: the blocks and the clock offset at the last readout.
    QCOMPARE(unsaved.value("blocks").toObject(),
             (QJsonObject{{"acc", 2}, {"mag", 2}, {"light", 3}, {"temp", 3}}));
    QVERIFY2(unsaved.value("clock_offset_s").isDouble(), fleet.describe().constData());
    QVERIFY2(rows.at(1).toObject().value("newest_file").toString().endsWith(".bin"),
             fleet.describe().constData());

    // A changed data file no longer counts as a copy; the verdict stands as it was given, with
    // its age, until a check says otherwise.
    QFile file(all.out_lines().value(0));
    QVERIFY(file.open(QIODevice::ReadWrite));
    file.seek(600);
    file.write("x");
    file.close();
    // At a terminal's 80 columns the verdict wraps in its own column and the places of the
    // copies below the row; nothing runs past the edge.
    const CliResult narrow = cli.run(args({"fleet"}));
    QCOMPARE(narrow.exit_code, 0);
    for (const QString &line : QString::fromUtf8(narrow.out).split(QLatin1Char('\n'))) {
        QVERIFY2(line.size() <= 80, qPrintable(line));
    }
    QVERIFY2(QString::fromUtf8(narrow.out)
                 .simplified()
                 .contains(QLatin1String(
                     "NO: mag not saved (2 blocks unsaved), checked just now; light not saved")),
             narrow.describe().constData());
    // Wide enough, each logger's verdict is one line.
    cli.set_env(QStringLiteral("COLUMNS"), QStringLiteral("400"));
    const CliResult text = cli.run(args({"fleet"}));
    QCOMPARE(text.exit_code, 0);
    const QStringList first = fleet_lines(text.out, QStringLiteral("298"));
    QVERIFY2(first.value(0).endsWith(QLatin1String(
                 "NO: mag not saved (2 blocks unsaved), checked just now; light not saved (3 "
                 "blocks unsaved), checked just now; temp not saved (3 blocks unsaved), checked "
                 "just now")),
             text.describe().constData());
    // Where the blocks that are saved are.
    QVERIFY2(first.value(1).trimmed().startsWith(QStringLiteral("acc 1\u20132 saved on ")),
             text.describe().constData());
    const QStringList second = fleet_lines(text.out, QStringLiteral("305"));
    QVERIFY2(second.value(0).endsWith(QLatin1String("saved, checked just now")),
             text.describe().constData());
    QCOMPARE(second.size(), 4); // mag, light and temp; the changed acc file is not one
}

void TestCliHistory::fleet_csv_is_the_windows_table() {
    CliFixture cli({SimState()});
    QVERIFY2(cli.ok(), qPrintable(cli.error()));
    const QString history = QDir(cli.home_dir()).filePath(QStringLiteral("history.sqlite"));
    cli.set_env(QStringLiteral("TALMUR_MOTION_HISTORY"), history);
    const CliResult download =
        cli.run(args({"download", "acc"}) << QStringLiteral("-p") << cli.port(0));
    QVERIFY2(download.exit_code == 0, download.describe().constData());

    const CliResult csv = cli.run(args({"fleet", "--csv"}));
    QVERIFY2(csv.exit_code == 0, csv.describe().constData());
    // What the Fleet window's Export writes of the same history, byte for byte.
    FleetSource source;
    QVERIFY(!source.open(history));
    QVector<FleetTableRow> rows;
    QVERIFY(!source.table(rows));
    QCOMPARE(rows.size(), 1);
    QCOMPARE(csv.out, fleet_table_csv(rows));
    const QList<QByteArray> lines = csv.out.split('\n');
    QVERIFY(lines.value(1).startsWith("298,"));
    QVERIFY2(lines.value(1).contains(QFile::encodeName(download.out_lines().value(0))),
             csv.out.constData()); // the newest data file

    QVERIFY(cli.run(args({"fleet", "--csv", "--json"})).exit_code != 0);
}

void TestCliHistory::info_reports_drift_since_the_last_set() {
    // Set 30 days ago; the logger now runs 26 s ahead: about +10 ppm.
    const qint64 now = QDateTime::currentSecsSinceEpoch();
    const qint64 set_at = now - 30 * kDaySeconds;
    SimState state;
    state.clock = static_cast<quint32>(now + 26 - kLoggerEpoch);
    CliFixture cli({state});
    QVERIFY2(cli.ok(), qPrintable(cli.error()));
    const QString history = QDir(cli.home_dir()).filePath(QStringLiteral("history.sqlite"));
    {
        HistoryStore store;
        QVERIFY(!store.open(history));
        HistoryEvent event;
        event.kind = HistoryEventKind::SetTime;
        event.recorded_utc_ms = set_at * 1000;
        event.logger_id = 298;
        event.outcome = QStringLiteral("ok");
        event.facts = ClockSetFacts{set_at, std::nullopt};
        QVERIFY(!store.record(event));
    }
    const CliResult info = cli.run(args({"info", "--json", "--history"})
                                   << history << QStringLiteral("-p") << cli.port());
    QVERIFY2(info.exit_code == 0, info.describe().constData());
    const QJsonObject object = QJsonDocument::fromJson(info.out).object();
    // The logger counts whole seconds from a start that was up to a second before `now`, and a
    // slow run adds its own seconds: the offset read is 24 to 26 s, 9.3 to 10.0 ppm.
    const double ppm = object.value("drift_ppm").toDouble();
    QVERIFY2(ppm > 9.2 && ppm < 10.2, info.out.constData());
    QCOMPARE(object.value("last_set_utc").toString(),
             QDateTime::fromSecsSinceEpoch(set_at, Qt::UTC).toString(Qt::ISODate));

    const CliResult overview =
        cli.run(args({"info", "--history"}) << history << QStringLiteral("-p") << cli.port());
    const QRegularExpression drift(
        QStringLiteral("Clock +drift \\+(9\\.[2-9]|10\\.[01]) ppm since %1\n")
            .arg(QDateTime::fromSecsSinceEpoch(set_at, Qt::UTC)
                     .toString(QStringLiteral("dd.MM.yyyy"))));
    QVERIFY2(drift.match(QString::fromUtf8(overview.out)).hasMatch(),
             overview.describe().constData());

    // Another history, where this logger was never set: both are null.
    const CliResult unknown = cli.run(args({"info", "--json", "--history"})
                                      << QDir(cli.home_dir()).filePath(QStringLiteral("new.sqlite"))
                                      << QStringLiteral("-p") << cli.port());
    const QJsonObject fresh = QJsonDocument::fromJson(unknown.out).object();
    QVERIFY(fresh.contains("drift_ppm") && fresh.value("drift_ppm").isNull());
    QVERIFY(fresh.contains("last_set_utc") && fresh.value("last_set_utc").isNull());
}

void TestCliHistory::unusable_history_is_said_once_and_changes_nothing_data() {
    QTest::addColumn<QString>("how");
    QTest::addColumn<bool>("said");
    QTest::newRow("corrupt file") << "corrupt" << true;
    QTest::newRow("folder is a file") << "no folder" << true;
    QTest::newRow("switched off") << "off" << false;
    QTest::newRow("a password in the server's address") << "password" << true;
}

void TestCliHistory::unusable_history_is_said_once_and_changes_nothing() {
    QFETCH(QString, how);
    QFETCH(bool, said);
    CliFixture cli;
    QVERIFY2(cli.ok(), qPrintable(cli.error()));
    QString history = QDir(cli.home_dir()).filePath(QStringLiteral("history.sqlite"));
    if (how == QLatin1String("corrupt")) {
        QFile file(history);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(QByteArray(2048, 'z'));
    } else if (how == QLatin1String("no folder")) {
        QFile file(history);
        QVERIFY(file.open(QIODevice::WriteOnly));
        history += QStringLiteral("/history.sqlite");
    } else if (how == QLatin1String("password")) {
        history = QStringLiteral("postgresql://talmur:secret@127.0.0.1:5432/talmur");
    } else {
        history = QStringLiteral("off");
    }

    const CliResult info = cli.run(args({"info", "--json", "--history"})
                                   << history << QStringLiteral("-p") << cli.port());
    QVERIFY2(info.exit_code == 0, info.describe().constData());
    QCOMPARE(QJsonDocument::fromJson(info.out).object().value("logger_id").toInt(), 298);
    QCOMPARE(info.err.count("History is off: "), said ? 1 : 0);
    const CliResult download = cli.run(args({"download", "all", "--history"})
                                       << history << QStringLiteral("-p") << cli.port());
    QVERIFY2(download.exit_code == 0, download.describe().constData());
    QCOMPARE(download.out_lines().size(), 4);
    QCOMPARE(download.err.count("History is off: "), said ? 1 : 0);
    QVERIFY2(!download.err.contains("secret"), download.describe().constData());
    if (how == QLatin1String("corrupt")) {
        QFile file(history);
        QVERIFY(file.open(QIODevice::ReadOnly));
        QCOMPARE(file.readAll(), QByteArray(2048, 'z'));
    }
}

void TestCliHistory::two_stations_share_one_fleet() {
    PG_TEST_FRESH_DATABASE(server);
    SimState other;
    other.logger_id = 305;
    CliFixture cli({SimState(), other});
    QVERIFY2(cli.ok(), qPrintable(cli.error()));
    cli.set_env(QStringLiteral("TALMUR_MOTION_HISTORY"), server);
    // Each station downloads into a folder of its own, at the same time.
    const QString first_out = QDir(cli.home_dir()).filePath(QStringLiteral("fieldpc-1"));
    const QString second_out = QDir(cli.home_dir()).filePath(QStringLiteral("fieldpc-2"));
    QVERIFY(QDir().mkpath(first_out) && QDir().mkpath(second_out));
    const std::vector<CliResult> downloads = cli.run_at_once({
        {args({"download", "all", "--out"}) << first_out << QStringLiteral("-p") << cli.port(0),
         {QStringLiteral("TALMUR_MOTION_STATION=fieldpc-1")}},
        {args({"download", "all", "--out"}) << second_out << QStringLiteral("-p") << cli.port(1),
         {QStringLiteral("TALMUR_MOTION_STATION=fieldpc-2")}},
    });
    for (const CliResult &download : downloads) {
        QVERIFY2(download.exit_code == 0, download.describe().constData());
        QVERIFY2(!download.err.contains("History"), download.describe().constData());
    }

    // Each station's check found its logger saved.
    QVERIFY(record_verdicts(server, 298, {"2/2", "2/2", "3/3", "3/3"}));
    QVERIFY(record_verdicts(server, 305, {"2/2", "2/2", "3/3", "3/3"}));
    // Asked on a third computer, which can read neither station's files.
    cli.set_env(QStringLiteral("TALMUR_MOTION_STATION"), QStringLiteral("lab"));
    cli.set_env(QStringLiteral("COLUMNS"), QStringLiteral("400"));
    const CliResult fleet = cli.run(args({"fleet"}));
    QVERIFY2(fleet.exit_code == 0, fleet.describe().constData());
    const struct {
        const char *logger;
        const char *station;
        const QStringList &files;
    } expected[] = {{"298", "fieldpc-1", downloads.at(0).out_lines()},
                    {"305", "fieldpc-2", downloads.at(1).out_lines()}};
    for (const auto &logger : expected) {
        const QStringList lines = fleet_lines(fleet.out, QString::fromLatin1(logger.logger));
        QVERIFY2(lines.value(0).endsWith(QLatin1String("saved, checked just now")),
                 fleet.describe().constData());
        QCOMPARE(lines.size(), 5);
        const QStringList sensors{"acc 1\u20132", "mag 1\u20132", "light 1\u20133",
                                  "temp 1\u20133"};
        for (int i = 0; i < sensors.size(); ++i) {
            QCOMPARE(lines.value(i + 1).trimmed(),
                     QStringLiteral("%1 saved on %2: %3")
                         .arg(sensors.at(i), QString::fromLatin1(logger.station),
                              logger.files.value(i)));
        }
    }
    // history says the same of each download.
    const CliResult history = cli.run(args({"history", "305"}));
    QVERIFY2(history.out.contains(QStringLiteral("acc 1\u20132 saved on fieldpc-2: %1")
                                      .arg(downloads.at(1).out_lines().value(0))
                                      .toUtf8()),
             history.describe().constData());
}

void TestCliHistory::unreachable_server_is_said_once_and_sent_later() {
    if (pg_test::server_bin_dir().isEmpty()) {
        QSKIP(qPrintable(pg_test::not_installed_text()));
    }
    pg_test::Server own;
    QVERIFY2(own.create(), qPrintable(own.error()));
    qputenv("PGPASSWORD", own.password().toUtf8());
    QString problem;
    const QString server = pg_test::fresh_database(own.location(), &problem);
    QVERIFY2(!server.isEmpty(), qPrintable(problem));
    QVERIFY(own.stop());

    CliFixture cli;
    QVERIFY2(cli.ok(), qPrintable(cli.error()));
    cli.set_env(QStringLiteral("TALMUR_MOTION_HISTORY"), server);
    const CliResult away = cli.run(args({"activate"}) << QStringLiteral("-p") << cli.port());
    QVERIFY2(away.exit_code == 0, away.describe().constData());
    QCOMPARE(away.err.count("History server unreachable: " + server.toUtf8()), 1);
    QVERIFY2(away.err.contains("events are kept here and sent later"), away.describe().constData());

    QVERIFY(own.start());
    const CliResult back = cli.run(args({"info"}) << QStringLiteral("-p") << cli.port());
    QVERIFY2(back.exit_code == 0 && back.err.isEmpty(), back.describe().constData());
    const CliResult listed = cli.run(args({"history", "--json"}));
    QVERIFY2(listed.exit_code == 0, listed.describe().constData());
    // activate's read, command and read back, sent by info's run before its own read.
    QCOMPARE(kinds(json_array(listed)),
             (QStringList{"config_read", "activate", "config_read", "config_read"}));
}

void TestCliHistory::import_a_station_file_twice() {
    PG_TEST_FRESH_DATABASE(server);
    CliFixture cli;
    QVERIFY2(cli.ok(), qPrintable(cli.error()));
    const QString file = QDir(cli.home_dir()).filePath(QStringLiteral("station.sqlite"));
    QCOMPARE(cli.run(args({"activate", "--history"}) << file << QStringLiteral("-p") << cli.port())
                 .exit_code,
             0);

    cli.set_env(QStringLiteral("TALMUR_MOTION_HISTORY"), server);
    const QStringList outcomes{"3 events added, 0 already there",
                               "0 events added, 3 already there"};
    for (const QString &outcome : outcomes) {
        const CliResult imported = cli.run(args({"history-import"}) << file);
        QVERIFY2(imported.exit_code == 0, imported.describe().constData());
        QCOMPARE(QString::fromUtf8(imported.out), file + QStringLiteral(": ") + outcome + '\n');
    }
    const CliResult listed = cli.run(args({"history", "--json"}));
    QCOMPARE(kinds(json_array(listed)), (QStringList{"config_read", "activate", "config_read"}));

    const CliResult missing = cli.run(args({"history-import", "/nowhere/history.sqlite"}));
    QCOMPARE(missing.exit_code, 2);
}

QTEST_GUILESS_MAIN(TestCliHistory)
#include "tst_cli_history.moc"
