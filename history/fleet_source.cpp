/*
 * Answers the fleet table and one logger's series through two connections: the store's own, and a
 * second one to the place the store settled on. open() has to succeed before table() or series()
 * is called. table() takes the store's overview, runs three statements on the second connection
 * for the figures it lacks, and joins both by logger id; series() needs the store alone. The first
 * failure ends a call and is returned.
 */
#include "history/fleet_source.h"

#include "logger/sensors.h"

#include <QAtomicInteger>
#include <QSqlError>
#include <QSqlQuery>
#include <QVariant>

namespace {

// Qt registers connections by name, and adding one under a name already in use replaces the old
// one, so each source takes a number of its own. The counter is atomic, so sources made on
// different threads still get different names.
QString next_fleet_connection_name() {
    static QAtomicInteger<int> counter;
    return QStringLiteral("talmur-fleet-%1").arg(counter.fetchAndAddRelaxed(1));
}

// The last readout of every logger: for each logger, its newest event that has a readout, found
// backwards along the logger's index.
QString last_readouts_sql() {
    QString blocks;
    // These columns follow the two fixed ones in the order of kSensors. extras() reads them by
    // position, as 2 + i, so a column added before them must move that offset too.
    for (int i = 0; i < kHistorySensorCount; ++i) {
        blocks += QStringLiteral(", r.%1_blocks").arg(QLatin1String(kSensors[i]->key));
    }
    return QStringLiteral("SELECT g.logger_id, r.clock_offset_ms%1 FROM "
                          "(SELECT DISTINCT logger_id FROM events WHERE logger_id IS NOT NULL) g "
                          "JOIN events e ON e.id = (SELECT l.id FROM events l JOIN readouts lr "
                          "ON lr.event_id = l.id WHERE l.logger_id = g.logger_id "
                          "ORDER BY l.recorded_utc_ms DESC, l.id DESC LIMIT 1) "
                          "JOIN readouts r ON r.event_id = e.id")
        .arg(blocks);
}

// Downloads that saved something, oldest first per logger: the last one per logger is its newest
// data file.
const char kSavedDownloadsSql[] =
    "SELECT e.logger_id, d.path FROM downloads d JOIN events e ON e.id = d.event_id "
    "WHERE e.logger_id IS NOT NULL AND d.blocks_saved > 0 "
    "ORDER BY e.logger_id, e.recorded_utc_ms, e.id";

// The station that recorded each logger's newest event.
const char kLastStationsSql[] =
    "SELECT g.logger_id, (SELECT s.station FROM events s WHERE s.logger_id = g.logger_id "
    "ORDER BY s.recorded_utc_ms DESC, s.id DESC LIMIT 1) FROM "
    "(SELECT DISTINCT logger_id FROM events WHERE logger_id IS NOT NULL) g";

} // namespace

FleetSource::FleetSource() : m_connection(next_fleet_connection_name()) {}

FleetSource::~FleetSource() {
    if (m_db.isValid()) {
        m_db.close();
        // removeDatabase() expects no QSqlDatabase to hold the connection any more, so the member
        // lets go of it first. When open() failed at the store, no connection was added and the
        // whole block is skipped.
        m_db = QSqlDatabase();
        QSqlDatabase::removeDatabase(m_connection);
    }
}

HistoryFailure FleetSource::failure(const QString &detail) const {
    return HistoryFailure{HistoryFailure::Problem::Failed, m_path, detail};
}

std::optional<HistoryFailure> FleetSource::open(const QString &path) {
    m_path = path;
    if (auto failure = m_store.open(path)) {
        return failure;
    }
    m_path = m_store.path();
    // Wherever the store went, a file or a server, through the same driver and waits.
    const SqlDialect dialect(m_store.location().kind);
    m_db = QSqlDatabase::addDatabase(dialect.driver(), m_connection);
    dialect.configure(m_db, m_store.location(), true);
    if (!m_db.open()) {
        return failure(m_db.lastError().text());
    }
    return std::nullopt;
}

std::optional<HistoryFailure> FleetSource::extras(QHash<quint32, FleetExtras> &out) {
    out.clear();
    QSqlQuery readouts(m_db);
    readouts.setForwardOnly(true);
    if (!readouts.exec(last_readouts_sql())) {
        return failure(readouts.lastError().text());
    }
    while (readouts.next()) {
        // The [] makes an entry at the first mention of a logger, so one that has downloads but no
        // readout still gets its file and station below, with the other figures at their defaults.
        FleetExtras &extras = out[static_cast<quint32>(readouts.value(0).toLongLong())];
        extras.clock_offset_ms = readouts.value(1).toLongLong();
        for (int i = 0; i < kHistorySensorCount; ++i) {
            const QVariant count = readouts.value(2 + i);
            // NULL is tested first because toLongLong() would turn it into 0, and a count of 0
            // means something else than no count.
            extras.written_blocks[i] =
                count.isNull() ? std::nullopt
                               : std::optional<quint32>(static_cast<quint32>(count.toLongLong()));
        }
    }
    QSqlQuery downloads(m_db);
    downloads.setForwardOnly(true);
    if (!downloads.exec(QString::fromLatin1(kSavedDownloadsSql))) {
        return failure(downloads.lastError().text());
    }
    while (downloads.next()) {
        // The rows come oldest first within a logger, so each later path overwrites the one before
        // and the newest remains.
        out[static_cast<quint32>(downloads.value(0).toLongLong())].newest_file =
            downloads.value(1).toString();
    }
    QSqlQuery stations(m_db);
    stations.setForwardOnly(true);
    if (!stations.exec(QString::fromLatin1(kLastStationsSql))) {
        return failure(stations.lastError().text());
    }
    while (stations.next()) {
        out[static_cast<quint32>(stations.value(0).toLongLong())].station =
            stations.value(1).toString();
    }
    return std::nullopt;
}

std::optional<HistoryFailure> FleetSource::table(QVector<FleetTableRow> &out,
                                                 const DownloadCheck &intact) {
    out.clear();
    QVector<FleetRow> fleet;
    if (auto failure = m_store.fleet(fleet, intact)) {
        return failure;
    }
    QHash<quint32, FleetExtras> more;
    if (auto failure = extras(more)) {
        return failure;
    }
    // Filled only once both reads have succeeded: after a failure the caller finds `out` empty,
    // not half a table.
    out = fleet_table_rows(fleet, more);
    return std::nullopt;
}

std::optional<HistoryFailure> FleetSource::series(quint32 logger_id, LoggerSeries &out) {
    QVector<HistoryEvent> events;
    if (auto failure = m_store.events(logger_id, events)) {
        return failure;
    }
    // Assigned only on success, so a failure leaves the caller's `out` as it was, unlike in
    // table().
    out = logger_series(logger_id, events);
    return std::nullopt;
}
