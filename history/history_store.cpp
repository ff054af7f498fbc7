#include "history/history_store.h"

#include "history/history_export.h"
#include "history/history_schema.h"
#include "logger/sensors.h"

#include <QAtomicInteger>
#include <QDir>
#include <QFileInfo>
#include <QJsonDocument>
#include <QSqlError>
#include <QSqlQuery>
#include <QStandardPaths>
#include <QUuid>
#include <QVariant>

namespace {

QString next_connection_name() {
    static QAtomicInteger<int> counter;
    return QStringLiteral("talmur-history-%1").arg(counter.fetchAndAddRelaxed(1));
}

QVariant optional_value(const std::optional<quint32> &value) {
    return value ? QVariant(static_cast<qint64>(*value)) : QVariant();
}

QVariant optional_value(const std::optional<double> &value) {
    return value ? QVariant(*value) : QVariant();
}

std::optional<quint32> optional_count(const QVariant &value) {
    return value.isNull() ? std::nullopt
                          : std::optional<quint32>(static_cast<quint32>(value.toLongLong()));
}

} // namespace

QString history_problem_text(const HistoryFailure &failure) {
    QString why;
    switch (failure.problem) {
    case HistoryFailure::Problem::CannotCreate:
        why = QStringLiteral("%1 cannot be created there");
        break;
    case HistoryFailure::Problem::ReadOnly:
        why = QStringLiteral("%1 may not be written (a read-only file or folder)");
        break;
    case HistoryFailure::Problem::Locked:
        why = QStringLiteral("%1 is locked by another program");
        break;
    case HistoryFailure::Problem::Corrupt:
        why = QStringLiteral("%1 is damaged or is not a history file");
        break;
    case HistoryFailure::Problem::DiskFull:
        why = QStringLiteral("the disk holding %1 is full");
        break;
    case HistoryFailure::Problem::TooNew:
        why = QStringLiteral("%1 was written by a newer version of this tool");
        break;
    case HistoryFailure::Problem::Failed:
        why = QStringLiteral("%1 could not be used");
        break;
    case HistoryFailure::Problem::Unreachable:
        why = QStringLiteral("%1 cannot be reached");
        break;
    case HistoryFailure::Problem::Conflict:
        why = QStringLiteral("%1 was busy with another station's writes");
        break;
    case HistoryFailure::Problem::LoginRefused:
        why = QStringLiteral("%1 refused the login");
        break;
    }
    // A server's address keeps its slashes; only a file's path is shown the system's way.
    const bool address = failure.path.contains(QLatin1String("://"));
    QString text = why.arg(address ? failure.path : QDir::toNativeSeparators(failure.path));
    if (!failure.detail.isEmpty()) {
        text += QStringLiteral(" (") + failure.detail + QLatin1Char(')');
    }
    return text;
}

QString history_off_text(const HistoryFailure &failure) {
    return QStringLiteral("History is off: ") + history_problem_text(failure) +
           QStringLiteral(". Nothing is recorded until the tool is started again; "
                          "everything else works as before.");
}

QString history_unreachable_text(const HistoryFailure &failure) {
    const bool login = failure.problem == HistoryFailure::Problem::LoginRefused;
    QString text = (login ? QStringLiteral("History server refused the login: ")
                          : QStringLiteral("History server unreachable: ")) +
                   failure.path;
    if (!failure.detail.isEmpty()) {
        text += QStringLiteral(" (") + failure.detail.trimmed() + QLatin1Char(')');
    }
    return text + (login ? QStringLiteral(". Check the user in the history's address and the "
                                          "password (PGPASSWORD or ~/.pgpass); its events are "
                                          "kept here and sent once the login works.")
                         : QStringLiteral("; its events are kept here and sent later."));
}

bool history_switched_off(const QString &path) {
    return path == QLatin1String(kHistoryOff);
}

QString history_path_for(QOperatingSystemVersion::OSType system, const QString &local_app_data,
                         const QString &data_location) {
    // On Windows the history is this machine's record: it lives in %LOCALAPPDATA%, never in the
    // roaming profile, which would copy a live database between machines at every logon.
    QString folder = data_location;
    if (system == QOperatingSystemVersion::Windows && !local_app_data.isEmpty()) {
        folder = local_app_data;
        folder.replace(QLatin1Char('\\'), QLatin1Char('/'));
    }
    while (folder.endsWith(QLatin1Char('/')) && folder.size() > 1) {
        folder.chop(1);
    }
    return folder + QStringLiteral("/talmur-motion/history.sqlite");
}

QString default_history_path() {
    return history_path_for(QOperatingSystemVersion::currentType(),
                            qEnvironmentVariable("LOCALAPPDATA"),
                            QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation));
}

QString history_path_from_environment() {
    const QString named = qEnvironmentVariable("TALMUR_MOTION_HISTORY");
    return named.isEmpty() ? default_history_path() : named;
}

HistoryStore::HistoryStore()
    : m_connection(next_connection_name()), m_station(history_station_name()) {}

HistoryStore::~HistoryStore() {
    close();
}

void HistoryStore::close() {
    if (m_db.isValid()) {
        m_db.close();
        m_db = QSqlDatabase();
        QSqlDatabase::removeDatabase(m_connection);
    }
}

std::optional<HistoryFailure> HistoryStore::failure_of(const QSqlError &error) const {
    if (!error.isValid()) {
        return std::nullopt;
    }
    HistoryFailure failure;
    failure.path = m_path;
    failure.detail = error.driverText().isEmpty() ? error.text() : error.driverText();
    if (!error.databaseText().isEmpty() && error.databaseText() != failure.detail) {
        failure.detail = error.databaseText();
    }
    // The server's messages end in a line break and may run over several lines.
    failure.detail = failure.detail.simplified();
    failure.problem = m_dialect.problem_of(error);
    return failure;
}

std::optional<HistoryFailure> HistoryStore::open(const QString &path, int target_version) {
    const ParsedLocation parsed = parse_history_location(path);
    if (!parsed.location) {
        m_path = parsed.shown;
        return HistoryFailure{HistoryFailure::Problem::Failed, parsed.shown, parsed.problem};
    }
    return open(*parsed.location, target_version);
}

std::optional<HistoryFailure> HistoryStore::open(const HistoryLocation &location,
                                                 int target_version) {
    close();
    m_location = location;
    m_path = location.text;
    m_dialect = SqlDialect(location.kind);
    const QString &path = m_path;
    if (!location.is_server()) {
        const QFileInfo info(location.file);
        if (!QDir().mkpath(info.absolutePath())) {
            return HistoryFailure{HistoryFailure::Problem::CannotCreate, path,
                                  QStringLiteral("the folder %1 cannot be made")
                                      .arg(QDir::toNativeSeparators(info.absolutePath()))};
        }
        // SQLite would open an existing file it may not write read-only and fail only at the
        // first write; saying so now is clearer.
        if (info.exists() && !info.isWritable()) {
            return HistoryFailure{HistoryFailure::Problem::ReadOnly, path, QString()};
        }
        if (!info.exists() && !QFileInfo(info.absolutePath()).isWritable()) {
            return HistoryFailure{HistoryFailure::Problem::ReadOnly, path, QString()};
        }
    }
    m_db = QSqlDatabase::addDatabase(m_dialect.driver(), m_connection);
    if (!m_db.isValid()) {
        close();
        return HistoryFailure{HistoryFailure::Problem::Failed, path,
                              location.is_server()
                                  ? QStringLiteral("the PostgreSQL driver of Qt is not installed "
#ifdef Q_OS_WIN
                                                   "(this build has none: qsqlpsql.dll goes in the "
                                                   "sqldrivers folder beside the program, with "
                                                   "PostgreSQL's libpq.dll beside the program)")
#else
                                                   "(package libqt5sql5-psql)")
#endif
                                  : QStringLiteral("the SQLite driver of Qt is not installed")};
    }
    m_dialect.configure(m_db, location, false);
    if (!m_db.open()) {
        auto failure = failure_of(m_db.lastError());
        if (location.is_server() && failure) {
            failure->problem = server_login_refused(m_db.lastError())
                                   ? HistoryFailure::Problem::LoginRefused
                                   : HistoryFailure::Problem::Unreachable;
        }
        close();
        return failure;
    }
    if (!location.is_server()) {
        // A damaged file is told by its first read, before anything is written to it.
        QSqlError error;
        if (!m_dialect.layout_version(m_db, error)) {
            auto failure = failure_of(error);
            close();
            return failure ? failure : HistoryFailure{HistoryFailure::Problem::Corrupt, path, {}};
        }
        // A write-ahead log lets the command line read the history while the window writes to
        // it, and syncs the disk at checkpoints instead of on every event; a power cut may cost
        // the last events, never the file. Where the file system cannot do it, SQLite stays with
        // its journal.
        QSqlQuery wal(m_db);
        wal.exec(QStringLiteral("PRAGMA journal_mode = WAL"));
        wal.exec(QStringLiteral("PRAGMA synchronous = NORMAL"));
    }
    std::optional<int> too_new;
    if (auto error = migrate_history_schema(m_db, m_dialect, target_version, too_new)) {
        auto failure = failure_of(*error);
        close();
        return failure;
    }
    if (too_new) {
        close();
        return HistoryFailure{HistoryFailure::Problem::TooNew, path,
                              QStringLiteral("layout version %1").arg(*too_new)};
    }
    return std::nullopt;
}

bool HistoryStore::is_open() const {
    return m_db.isValid() && m_db.isOpen();
}

int HistoryStore::schema_version() {
    QSqlError error;
    return m_dialect.layout_version(m_db, error).value_or(-1);
}

std::optional<HistoryFailure> HistoryStore::record(const HistoryEvent &event, bool *added) {
    if (auto error = m_dialect.begin_write(m_db)) {
        return failure_of(*error);
    }
    if (auto failure = insert(event, added)) {
        m_db.rollback();
        return failure;
    }
    if (!m_db.commit()) {
        auto failure = failure_of(m_db.lastError());
        m_db.rollback();
        return failure;
    }
    return std::nullopt;
}

std::optional<HistoryFailure> HistoryStore::insert(const HistoryEvent &event, bool *added) {
    if (added) {
        *added = false;
    }
    auto fail = [this](const QSqlQuery &query) { return failure_of(query.lastError()); };
    QSqlQuery insert(m_db);
    insert.prepare(m_dialect.insert_event());
    insert.bindValue(QStringLiteral(":utc"), event.recorded_utc_ms);
    insert.bindValue(QStringLiteral(":logger"), optional_value(event.logger_id));
    insert.bindValue(QStringLiteral(":kind"), history_kind_name(event.kind));
    insert.bindValue(QStringLiteral(":outcome"), event.outcome);
    insert.bindValue(QStringLiteral(":details"),
                     QString::fromUtf8(
                         QJsonDocument(facts_to_json(event.facts)).toJson(QJsonDocument::Compact)));
    insert.bindValue(QStringLiteral(":station"),
                     event.station.isEmpty() ? m_station : event.station);
    insert.bindValue(QStringLiteral(":key"),
                     event.key.isEmpty() ? QUuid::createUuid().toString(QUuid::WithoutBraces)
                                         : event.key);
    if (!insert.exec()) {
        return fail(insert);
    }
    const std::optional<qint64> inserted = m_dialect.inserted_id(insert);
    if (!inserted) {
        return std::nullopt; // filed before: sent again after a lost answer, or imported again
    }
    const qint64 id = *inserted;

    QSqlQuery facts(m_db);
    bool has_facts = true;
    if (const auto *r = std::get_if<ReadoutFacts>(&event.facts)) {
        facts.prepare(QStringLiteral(
            "INSERT INTO readouts (event_id, logger_time_utc, clock_offset_ms, voltage_v, "
            "firmware, acc_blocks, mag_blocks, light_blocks, temp_blocks) VALUES (:id, :time, "
            ":offset, :voltage, :firmware, :acc, :mag, :light, :temp)"));
        facts.bindValue(QStringLiteral(":time"), r->logger_time_utc);
        facts.bindValue(QStringLiteral(":offset"), r->clock_offset_ms);
        facts.bindValue(QStringLiteral(":voltage"), optional_value(r->voltage_v));
        facts.bindValue(QStringLiteral(":firmware"), r->firmware);
        for (int i = 0; i < kHistorySensorCount; ++i) {
            facts.bindValue(QLatin1Char(':') + QLatin1String(kSensors[i]->key),
                            optional_value(r->written_blocks[i]));
        }
    } else if (const auto *c = std::get_if<ClockSetFacts>(&event.facts)) {
        facts.prepare(
            QStringLiteral("INSERT INTO clock_sets (event_id, sent_utc) VALUES (:id, :sent)"));
        facts.bindValue(QStringLiteral(":sent"), c->sent_utc);
    } else if (const auto *e = std::get_if<EraseFacts>(&event.facts)) {
        facts.prepare(QStringLiteral("INSERT INTO erases (event_id, mask) VALUES (:id, :mask)"));
        facts.bindValue(QStringLiteral(":mask"), e->mask);
    } else if (const auto *d = std::get_if<DownloadFacts>(&event.facts)) {
        facts.prepare(QStringLiteral(
            "INSERT INTO downloads (event_id, sensor, first_block, blocks_saved, "
            "blocks_on_logger, path, sha256, recording) VALUES (:id, :sensor, :first, :saved, "
            ":on_logger, :path, :sha, :recording)"));
        facts.bindValue(QStringLiteral(":sensor"), d->sensor);
        facts.bindValue(QStringLiteral(":first"), static_cast<qint64>(d->first_block));
        facts.bindValue(QStringLiteral(":saved"), static_cast<qint64>(d->blocks_saved));
        facts.bindValue(QStringLiteral(":on_logger"), optional_value(d->blocks_on_logger));
        facts.bindValue(QStringLiteral(":path"), d->path);
        facts.bindValue(QStringLiteral(":sha"), d->sha256);
        facts.bindValue(QStringLiteral(":recording"), d->recording.isEmpty()
                                                          ? QVariant(QVariant::String)
                                                          : QVariant(d->recording));
    } else if (const auto *v = std::get_if<CustodyVerdictFacts>(&event.facts)) {
        facts.prepare(QStringLiteral(
            "INSERT INTO custody_verdicts (event_id, sensor, verdict, blocks_saved, "
            "blocks_on_logger, recording, production_number, production_date) VALUES (:id, "
            ":sensor, :verdict, :saved, :on_logger, :recording, :number, :date)"));
        facts.bindValue(QStringLiteral(":sensor"), v->sensor);
        facts.bindValue(QStringLiteral(":verdict"), custody_verdict_name(v->verdict));
        facts.bindValue(QStringLiteral(":saved"), static_cast<qint64>(v->blocks_saved));
        facts.bindValue(QStringLiteral(":on_logger"), optional_value(v->blocks_on_logger));
        facts.bindValue(QStringLiteral(":recording"), v->recording.isEmpty()
                                                          ? QVariant(QVariant::String)
                                                          : QVariant(v->recording));
        facts.bindValue(QStringLiteral(":number"), optional_value(v->logger.production_number));
        facts.bindValue(QStringLiteral(":date"), v->logger.production_date.isEmpty()
                                                     ? QVariant(QVariant::String)
                                                     : QVariant(v->logger.production_date));
    } else {
        has_facts = false;
    }
    if (has_facts) {
        facts.bindValue(QStringLiteral(":id"), id);
        if (!facts.exec()) {
            return fail(facts);
        }
    }
    if (added) {
        *added = true;
    }
    return std::nullopt;
}

std::optional<HistoryFailure> HistoryStore::import_from(HistoryStore &source, int &added,
                                                        int &present) {
    added = 0;
    present = 0;
    QVector<HistoryEvent> events;
    QStringList damaged;
    if (auto failure = source.events(std::nullopt, events, &damaged)) {
        return failure;
    }
    if (!damaged.isEmpty()) {
        return HistoryFailure{HistoryFailure::Problem::Corrupt, source.path(), damaged.first()};
    }
    // All or nothing: an import cut short is simply run again.
    if (auto error = m_dialect.begin_write(m_db)) {
        return failure_of(*error);
    }
    for (const HistoryEvent &event : events) {
        bool is_new = false;
        if (auto failure = insert(event, &is_new)) {
            m_db.rollback();
            return failure;
        }
        ++(is_new ? added : present);
    }
    if (!m_db.commit()) {
        auto failure = failure_of(m_db.lastError());
        m_db.rollback();
        return failure;
    }
    return std::nullopt;
}

std::optional<HistoryFailure> HistoryStore::events(std::optional<quint32> logger_id,
                                                   QVector<HistoryEvent> &out,
                                                   QStringList *damaged) {
    out.clear();
    QSqlQuery query(m_db);
    query.prepare(QStringLiteral("SELECT recorded_utc_ms, logger_id, kind, outcome, details, "
                                 "station, event_key, id FROM events "
                                 "WHERE :all OR logger_id = :logger ORDER BY recorded_utc_ms, id"));
    query.bindValue(QStringLiteral(":all"), !logger_id.has_value());
    query.bindValue(QStringLiteral(":logger"), optional_value(logger_id));
    if (!query.exec()) {
        return failure_of(query.lastError());
    }
    while (query.next()) {
        const std::optional<HistoryEventKind> kind =
            history_kind_from_name(query.value(2).toString());
        QString problem;
        const std::optional<HistoryFacts> facts =
            kind ? facts_from_details(*kind, query.value(4).toString(), problem) : std::nullopt;
        if (!facts) {
            // A newer tool's kinds come with a newer layout, which is refused at the opening.
            if (damaged) {
                *damaged << QStringLiteral("event %1: %2")
                                .arg(query.value(7).toLongLong())
                                .arg(kind ? problem
                                          : QStringLiteral("'%1' is no kind of event")
                                                .arg(query.value(2).toString()));
            }
            continue;
        }
        HistoryEvent event;
        event.kind = *kind;
        event.recorded_utc_ms = query.value(0).toLongLong();
        event.logger_id = optional_count(query.value(1));
        event.outcome = query.value(3).toString();
        event.facts = *facts;
        event.station = query.value(5).toString();
        event.key = query.value(6).toString();
        complete_facts(event);
        out.append(event);
    }
    return std::nullopt;
}

std::optional<HistoryFailure> HistoryStore::drift(quint32 logger_id, qint64 read_utc_ms,
                                                  qint64 offset_ms,
                                                  std::optional<ClockDrift> &out) {
    out.reset();
    QSqlQuery query(m_db);
    query.prepare(QStringLiteral(
        "SELECT c.sent_utc FROM clock_sets c JOIN events e ON e.id = c.event_id "
        "WHERE e.logger_id = :logger AND e.outcome = 'ok' AND e.recorded_utc_ms <= :read "
        "ORDER BY e.recorded_utc_ms DESC, e.id DESC LIMIT 1"));
    query.bindValue(QStringLiteral(":logger"), static_cast<qint64>(logger_id));
    query.bindValue(QStringLiteral(":read"), read_utc_ms);
    if (!query.exec()) {
        return failure_of(query.lastError());
    }
    if (query.next()) {
        out = clock_drift(query.value(0).toLongLong(), read_utc_ms, offset_ms);
    }
    return std::nullopt;
}

std::optional<HistoryFailure> HistoryStore::download_folders(quint32 logger_id, QStringList &out) {
    out.clear();
    QSqlQuery query(m_db);
    query.prepare(
        QStringLiteral("SELECT d.path FROM downloads d JOIN events e ON e.id = d.event_id "
                       "WHERE e.logger_id = :logger ORDER BY e.recorded_utc_ms DESC, e.id DESC"));
    query.bindValue(QStringLiteral(":logger"), static_cast<qint64>(logger_id));
    if (!query.exec()) {
        return failure_of(query.lastError());
    }
    while (query.next()) {
        const QString folder = QFileInfo(query.value(0).toString()).absolutePath();
        if (!out.contains(folder)) {
            out.append(folder);
        }
    }
    return std::nullopt;
}
