// What the Fleet view shows, without a window: the table's rows and cells from a small history,
// its CSV, and the plot series of one logger from its events.
#include "history/fleet_series.h"
#include "history/fleet_source.h"
#include "history/history_location.h"
#include "support/fleet_history.h"
#include "support/pg_server.h"

#include <QFileInfo>
#include <QPointF>
#include <QTemporaryDir>
#include <QTest>

namespace {

using H = FleetHistory;

// The result points into the given vector, so it is valid only until that vector is refilled or
// changed. A logger without a row gives null, which callers check with QVERIFY before they read a
// cell.
const FleetTableRow *row_of(const QVector<FleetTableRow> &rows, quint32 logger_id) {
    for (const FleetTableRow &row : rows) {
        if (row.fleet.logger_id == logger_id) {
            return &row;
        }
    }
    return nullptr;
}

// The match is on the CSV name, not on a table heading, so the same names serve the cell tests and
// the CSV test. The pointer outlives the loop, which relies on fleet_columns() handing out a
// reference to lasting storage and not a temporary.
const FleetColumn *column_named(const QString &csv_name) {
    for (const FleetColumn &column : fleet_columns()) {
        if (column.csv_name == csv_name) {
            return &column;
        }
    }
    return nullptr;
}

// One CSV line's fields, quotes undone.
QStringList csv_fields(const QString &line) {
    // Starting with one empty field means n separating commas give n + 1 fields, and an empty line
    // gives one empty field. For example 7,"a,b", comes back as 7, then a,b, then an empty field.
    QStringList fields{QString()};
    bool quoted = false;
    for (int i = 0; i < line.size(); ++i) {
        const QChar c = line.at(i);
        // A doubled quote has to be tested before the single one, or the first of the pair would
        // close the field. The text "a""b" yields a"b: the pair adds one quote and the extra step
        // of i skips its second half. The test applies only inside quotes, so an empty quoted
        // field still opens and closes normally.
        if (quoted && c == QLatin1Char('"') && i + 1 < line.size() &&
            line.at(i + 1) == QLatin1Char('"')) {
            fields.last() += c;
            ++i;
        } else if (c == QLatin1Char('"')) {
            quoted = !quoted;
        } else if (c == QLatin1Char(',') && !quoted) {
            fields.append(QString());
        } else {
            fields.last() += c;
        }
    }
    return fields;
}

// QPointF already compares in QCOMPARE and fits in a data column, so the expected series can be
// written as plain pairs. Millisecond times of this size are far below 2^53, so the conversion to
// double loses nothing.
QVector<QPointF> points(const QVector<SeriesPoint> &series) {
    QVector<QPointF> out;
    for (const SeriesPoint &p : series) {
        out.append(QPointF(double(p.utc_ms), p.value));
    }
    return out;
}

// Each marker becomes "time value label", so a failed comparison shows all three at once. The
// label is filled in last, so a percent sign in it cannot be taken for one of the other places.
QStringList marks(const QVector<SeriesMarker> &markers) {
    QStringList out;
    for (const SeriesMarker &m : markers) {
        out << QStringLiteral("%1 %2 %3").arg(m.utc_ms).arg(m.value).arg(m.label);
    }
    return out;
}

} // namespace

// QTest columns and QFETCH carry their values through Qt's metatype system, which has to know this
// enum before custody_words_data() uses it as a column. The macro must stand at global scope,
// outside the unnamed namespace.
Q_DECLARE_METATYPE(SensorCustody::State)

class TestFleetData : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void loggers_read_at_least_once_in_id_order();
    void cells_data();
    void cells();
    void csv_holds_the_table();
    void custody_words_data();
    void custody_words();
    void server_history_reads_the_same_table();
    void series_points_data();
    void series_points();
    void series_markers_data();
    void series_markers();

private:
    // Declared before m_history because members are destroyed in reverse order: the folder is
    // removed only after the history object that works in it is gone.
    QTemporaryDir m_dir;
    std::unique_ptr<FleetHistory> m_history;
    // Filled once in initTestCase() and only read afterwards. A test that changed the rows or the
    // events would alter what the later tests see.
    QVector<FleetTableRow> m_rows;
    QVector<HistoryEvent> m_events;
};

// QTest runs this before the other slots and skips them if it fails, so they can rely on filled
// rows and events. The open, table and events calls return a failure when something went wrong,
// which is why success is checked with a negation.
void TestFleetData::initTestCase() {
    QVERIFY(m_dir.isValid());
    m_history = std::make_unique<FleetHistory>(m_dir.path());
    QVERIFY2(m_history->write(), qPrintable(m_history->error()));
    FleetSource source;
    QVERIFY(!source.open(m_history->path()));
    QVERIFY(!source.table(m_rows));
    // The verdicts' ages are counted to a fixed moment, not to whenever the test runs.
    for (FleetTableRow &row : m_rows) {
        // Without this the age in "checked 47 h ago" would grow with the calendar. Only the moment
        // of the look is replaced; the verdicts keep their recorded times.
        row.fleet.read_utc_ms = H::kNowMs;
    }
    HistoryStore store;
    QVERIFY(!store.open(m_history->path()));
    // One list serves the series tests of both 298 and 305, so logger_series() itself has to pick
    // out the events of the logger it is asked for.
    QVERIFY(!store.events(std::nullopt, m_events));
}

void TestFleetData::loggers_read_at_least_once_in_id_order() {
    QVector<quint32> ids;
    for (const FleetTableRow &row : m_rows) {
        ids << row.fleet.logger_id;
    }
    // The order is numeric: sorted as text, 1200 would come before 298. The CSV test depends on it
    // too, since it finds each logger by its line number.
    QCOMPARE(ids, (QVector<quint32>{298, 305, 1200}));
}

void TestFleetData::cells_data() {
    QTest::addColumn<quint32>("logger");
    QTest::addColumn<QString>("column");
    QTest::addColumn<QString>("text");

    QTest::newRow("last seen: the latest event of any kind") << 298u << "last_seen_utc"
                                                             << "2026-10-16 09:32:00";
    QTest::newRow("voltage of the last readout") << 298u << "voltage_v"
                                                 << "3.58";
    QTest::newRow("voltage unknown") << 305u << "voltage_v"
                                     << "";
    QTest::newRow("clock offset of the last readout") << 298u << "clock_offset_s"
                                                      << "+3.5";
    QTest::newRow("clock offset behind") << 305u << "clock_offset_s"
                                         << "-1.3";
    // The offset of 3.456 s built up from the accepted set, 5 s after the first readout, to the
    // readout two days after it: 3456 ms / 172795000 ms * 1e6 is about 20.0 ppm.
    QTest::newRow("drift since the accepted set") << 298u << "drift_ppm"
                                                  << "+20.0";
    QTest::newRow("drift of a logger never set") << 305u << "drift_ppm"
                                                 << "";
    QTest::newRow("blocks at the last readout") << 298u << "acc_blocks"
                                                << "12";
    QTest::newRow("blocks not reported") << 305u << "mag_blocks"
                                         << "";
    QTest::newRow("saved: the newest verdict and its age") << 298u << "all_saved"
                                                           << "saved, checked 47 h ago";
    // The two sensors differ, so each is named with its own words and age. When all are saved, as
    // for 298, one phrase stands for the whole logger.
    QTest::newRow("not saved and count unknown, each sensor's words")
        << 305u << "all_saved"
        << "acc not saved (5 blocks unsaved), checked 2 days ago; mag count unknown, checked 2 "
           "days ago";
    QTest::newRow("a readout with other counts after the verdict")
        << 1200u << "all_saved"
        << "acc not checked since 2026-10-16 09:30 UTC";
    // The column shows the time up to which every checked sensor is covered, so one recent check
    // cannot hide an older one on another sensor.
    QTest::newRow("checked: the oldest of the newest verdicts") << 305u << "checked_utc"
                                                                << "2026-10-15 09:30:01";
    // The comma in this file name is deliberate: the CSV test uses the same file to check quoting.
    QTest::newRow("newest file: a download that saved nothing does not count")
        << 298u << "newest_file"
        << "acc,298.bin";
    QTest::newRow("newest file, changed or not") << 1200u << "newest_file"
                                                 << "acc-1200.bin";
    QTest::newRow("no download") << 305u << "newest_file"
                                 << "";
    QTest::newRow("station: the one that recorded the events") << 298u << "station"
                                                               << "<this station>";
}

void TestFleetData::cells() {
    QFETCH(quint32, logger);
    QFETCH(QString, column);
    QFETCH(QString, text);
    const FleetTableRow *row = row_of(m_rows, logger);
    QVERIFY(row);
    const FleetColumn *c = column_named(column);
    QVERIFY(c);
    // The station name is only known at run time, so the data row carries a marker that is
    // exchanged for it here.
    if (text == QLatin1String("<this station>")) {
        text = history_station_name();
    }
    QString shown = fleet_cell_text(*row, *c);
    // The cell holds a path inside the temporary folder, which differs on each run, so only the
    // file name is compared. The CSV test compares the full path.
    if (column == QLatin1String("newest_file")) {
        shown = QFileInfo(shown).fileName();
    }
    QCOMPARE(shown, text);
}

void TestFleetData::csv_holds_the_table() {
    const QStringList lines =
        QString::fromUtf8(fleet_table_csv(m_rows)).split(QStringLiteral("\r\n"));
    // The last row also ends with a line break, so the split leaves an empty fifth element.
    QCOMPARE(lines.size(), 1 + 3 + 1); // header, three loggers, the empty rest after the last
    QCOMPARE(lines.at(0),
             QStringLiteral("logger_id,last_seen_utc,station,voltage_v,clock_offset_s,drift_ppm,"
                            "firmware,acc_blocks,mag_blocks,light_blocks,temp_blocks,all_saved,"
                            "newest_file,checked_utc"));
    const QStringList header = lines.at(0).split(QLatin1Char(','));
    auto field = [&](int line, const char *name) {
        return csv_fields(lines.at(line)).value(header.indexOf(QLatin1String(name)));
    };
    for (int line = 1; line <= 3; ++line) {
        QCOMPARE(csv_fields(lines.at(line)).size(), header.size());
    }
    // A spreadsheet reads numbers, ISO times and a plain yes or no, whatever the table shows.
    QCOMPARE(field(1, "logger_id"), QStringLiteral("298"));
    QCOMPARE(field(1, "last_seen_utc"), QStringLiteral("2026-10-16T09:32:00.000Z"));
    QCOMPARE(field(1, "clock_offset_s"), QStringLiteral("3.456"));
    // QCOMPARE allows doubles a relative difference of only about 1e-12, so the CSV must carry the
    // drift nearly in full, not the single decimal of the table.
    QCOMPARE(field(1, "drift_ppm").toDouble(), 3456.0 / (2 * H::kDayMs - 5000) * 1e6);
    QCOMPARE(field(1, "all_saved"), QStringLiteral("yes"));
    QCOMPARE(field(1, "newest_file"), m_history->file_298()); // its comma quoted
    QCOMPARE(field(2, "voltage_v"), QString());
    QCOMPARE(field(2, "mag_blocks"), QString());
    QCOMPARE(field(2, "all_saved"), QStringLiteral("no"));
    QCOMPARE(field(1, "checked_utc"), QStringLiteral("2026-10-16T09:31:59.000Z"));
    // The verdict of 1200 was overtaken by a later readout with other counts. That is not the same
    // as unsaved blocks, but the plain answer is still no: yes needs a verdict that holds for the
    // present counts.
    QCOMPARE(field(3, "all_saved"), QStringLiteral("no"));
    QCOMPARE(field(3, "logger_id"), QStringLiteral("1200"));
}

// The rows sit on the edges where the wording changes. Ages are rounded down and hours run on to
// 48, so one millisecond short of 48 h reads 47 h and exactly 48 h reads 2 days; there is no "1
// day".
void TestFleetData::custody_words_data() {
    QTest::addColumn<SensorCustody::State>("state");
    QTest::addColumn<QString>("verdict"); // "saved 6/6", "not_saved 4/6", "count_unknown", or none
    QTest::addColumn<qint64>("age_ms");   // from the verdict to the moment of the look
    QTest::addColumn<QString>("text");

    using State = SensorCustody::State;
    constexpr qint64 kMinute = 60 * 1000;
    QTest::newRow("saved a moment ago")
        << State::Saved << "saved 6/6" << 59 * 1000LL << "saved, checked just now";
    QTest::newRow("a minute") << State::Saved << "saved 6/6" << kMinute
                              << "saved, checked 1 min ago";
    QTest::newRow("minutes below the hour")
        << State::Saved << "saved 6/6" << 60 * kMinute - 1 << "saved, checked 59 min ago";
    QTest::newRow("hours up to two days")
        << State::Saved << "saved 6/6" << 48 * 60 * kMinute - 1 << "saved, checked 47 h ago";
    QTest::newRow("days from two days on")
        << State::Saved << "saved 6/6" << 48 * 60 * kMinute << "saved, checked 2 days ago";
    // The clock of the recording computer may run ahead, which makes the age negative; that must
    // not show as a negative number of minutes.
    QTest::newRow("a verdict from this computer's future")
        << State::Saved << "saved 6/6" << -5000LL << "saved, checked just now";
    // The number in brackets is blocks on the logger minus blocks saved, 6 - 4 = 2. With 6 of 6 in
    // the next row the difference is zero and the brackets are dropped.
    QTest::newRow("not saved, with the blocks missing")
        << State::NotSaved << "not_saved 4/6" << 2 * 60 * kMinute
        << "not saved (2 blocks unsaved), checked 2 h ago";
    QTest::newRow("not saved, every block counted")
        << State::NotSaved << "not_saved 6/6" << 2 * 60 * kMinute << "not saved, checked 2 h ago";
    QTest::newRow("count unknown") << State::CountUnknown << "count_unknown" << 3 * kMinute
                                   << "count unknown, checked 3 min ago";
    QTest::newRow("overtaken: the verdict's moment, not its age")
        << State::NotCheckedSince << "saved 6/6" << 5 * kMinute
        << "not checked since 2026-10-14 09:30 UTC";
    // Without a verdict there is no time to count from, so the age in this row and the next has no
    // effect on the text.
    QTest::newRow("never checked") << State::NeverChecked << "" << 0LL << "never checked";
    QTest::newRow("empty") << State::Empty << "" << 0LL << "empty";
}

void TestFleetData::custody_words() {
    QFETCH(SensorCustody::State, state);
    QFETCH(QString, verdict);
    QFETCH(qint64, age_ms);
    QFETCH(QString, text);

    SensorCustody custody;
    custody.state = state;
    // An empty text leaves custody.verdict unset, which is how a sensor that was never checked or
    // is empty reaches the function under test.
    if (!verdict.isEmpty()) {
        CustodyVerdictFacts facts;
        // "not_saved 4/6" splits at the space into the verdict's name and its counts. The name is
        // dereferenced unchecked, so a new data row must use one that custody_verdict_from_name()
        // knows.
        facts.verdict = *custody_verdict_from_name(verdict.section(QLatin1Char(' '), 0, 0));
        const QString counts = verdict.section(QLatin1Char(' '), 1);
        // "count_unknown" has no second part, so both block counts keep their defaults.
        if (!counts.isEmpty()) {
            facts.blocks_saved = counts.section(QLatin1Char('/'), 0, 0).toUInt();
            facts.blocks_on_logger = counts.section(QLatin1Char('/'), 1).toUInt();
        }
        // The verdict is always placed at kT0, which is 2026-10-14 09:30 UTC, the date the
        // overtaken row expects; the age is added to the moment of the look instead.
        facts.checked_utc_ms = H::kT0;
        custody.verdict = facts;
    }
    QCOMPARE(sensor_custody_text(custody, H::kT0 + age_ms), text);
}

// The same fleet recorded on a shared server: the table, every figure the second connection fetches
// included, comes out as from the file.
void TestFleetData::server_history_reads_the_same_table() {
    // The macro brings location, the address of an empty database, into scope for the rest of the
    // test.
    PG_TEST_FRESH_DATABASE(location);
    // The same folder: the data files are written again as they were, so the saved answers match.
    FleetHistory history(m_dir.path(), location);
    QVERIFY2(history.write(), qPrintable(history.error()));
    FleetSource source;
    const auto failure = source.open(location);
    QVERIFY2(!failure, failure ? qPrintable(history_problem_text(*failure)) : "");
    QVector<FleetTableRow> rows;
    QVERIFY(!source.table(rows));
    // These rows keep their real reading time while m_rows had it replaced, yet the texts can be
    // equal because the CSV says yes or no where the table shows an age.
    QCOMPARE(QString::fromUtf8(fleet_table_csv(rows)), QString::fromUtf8(fleet_table_csv(m_rows)));

    // A later readout, recorded by another connection, is in the next read.
    QVERIFY2(history.read_298_again(3.40), qPrintable(history.error()));
    // The source is not opened again, so this shows that a source kept open sees new events. The
    // row is looked up only after this call, since refilling the vector would invalidate an
    // earlier pointer.
    QVERIFY(!source.table(rows));
    const FleetTableRow *row = row_of(rows, 298);
    QVERIFY(row);
    QCOMPARE(fleet_cell_text(*row, *column_named(QStringLiteral("voltage_v"))),
             QStringLiteral("3.40"));
    QCOMPARE(fleet_cell_text(*row, *column_named(QStringLiteral("clock_offset_s"))),
             QStringLiteral("+4.0"));
}

void TestFleetData::series_points_data() {
    QTest::addColumn<quint32>("logger");
    QTest::addColumn<QString>("series");
    QTest::addColumn<QVector<QPointF>>("expected");

    // Readouts of 298 lie at t0 and two days later; the one of 305 lies a day after t0, between
    // them, so a point from the wrong logger would show by its time as well as its value.
    const double t0 = H::kT0;
    const double t2 = H::kT0 + 2 * H::kDayMs;
    QTest::newRow("voltage") << 298u << "voltage" << QVector<QPointF>{{t0, 3.61}, {t2, 3.58}};
    QTest::newRow("clock offset in seconds")
        << 298u << "offset" << QVector<QPointF>{{t0, 1.5}, {t2, 3.456}};
    QTest::newRow("acc blocks") << 298u << "acc" << QVector<QPointF>{{t0, 10}, {t2, 12}};
    // A reported count of zero is a real value and gets a point. It differs from the unknown count
    // of 305 below, which must leave a gap and not a drop to zero.
    QTest::newRow("mag blocks") << 298u << "mag" << QVector<QPointF>{{t0, 0}, {t2, 0}};
    QTest::newRow("no voltage reported: no point") << 305u << "voltage" << QVector<QPointF>{};
    QTest::newRow("unknown count: no point") << 305u << "mag" << QVector<QPointF>{};
    QTest::newRow("another logger's readouts left out")
        << 305u << "offset" << QVector<QPointF>{{t0 + H::kDayMs, -1.3}};
}

void TestFleetData::series_points() {
    QFETCH(quint32, logger);
    QFETCH(QString, series);
    QFETCH(QVector<QPointF>, expected);
    // The name selects one series of the result, with acc at index 0 of written_blocks and mag at
    // index 1. Any other name falls through to mag, so a new series needs a branch of its own.
    const LoggerSeries s = logger_series(logger, m_events);
    QCOMPARE(s.logger_id, logger);
    const QVector<SeriesPoint> *found = series == QLatin1String("voltage")  ? &s.voltage_v
                                        : series == QLatin1String("offset") ? &s.clock_offset_s
                                        : series == QLatin1String("acc")    ? &s.written_blocks[0]
                                                                            : &s.written_blocks[1];
    QCOMPARE(points(*found), expected);
}

void TestFleetData::series_markers_data() {
    QTest::addColumn<quint32>("logger");
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QStringList>("expected");

    // A marker's height is in the unit of the curve it belongs to: a set brings the offset to 0 s,
    // an erase the count to 0 blocks, and a download of blocks 1-12 sits at 12.
    QTest::newRow("accepted clock set at 0 s, the refused one left out")
        << 298u << "sets" << QStringList{QStringLiteral("%1 0 set").arg(H::kT0 + 5000)};
    QTest::newRow("accepted erase at 0 blocks, the refused one left out")
        << 298u << "erases" << QStringList{QStringLiteral("%1 0 erase acc").arg(H::kT0 + 1000)};
    QTest::newRow("download at its last block; one that saved nothing left out")
        << 298u << "downloads"
        << QStringList{
               QStringLiteral("%1 12 acc 1-12 complete").arg(H::kT0 + 2 * H::kDayMs + 60000)};
    // The history holds a download with no logger id. It must not be handed to whichever logger is
    // being plotted, so 305, with no download of its own, gets an empty list.
    QTest::newRow("a download without a logger belongs to none")
        << 305u << "downloads" << QStringList{};
}

void TestFleetData::series_markers() {
    QFETCH(quint32, logger);
    QFETCH(QString, kind);
    QFETCH(QStringList, expected);
    const LoggerSeries s = logger_series(logger, m_events);
    // As with the points, the last branch takes any name that is not listed, here as downloads.
    const QVector<SeriesMarker> &found = kind == QLatin1String("sets")     ? s.clock_sets
                                         : kind == QLatin1String("erases") ? s.erases
                                                                           : s.downloads;
    QCOMPARE(marks(found), expected);
}

// This main creates only a core application, so the test runs on a machine without a display.
QTEST_GUILESS_MAIN(TestFleetData)
#include "tst_fleet_data.moc"
