#include "history/history_schema.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QSqlQuery>
#include <QUuid>
#include <QVariant>
#include <QVector>

#include <array>
#include <functional>

namespace {

using Step = std::function<std::optional<QSqlError>(QSqlDatabase &, const SqlDialect &)>;

std::optional<QSqlError> run_all(QSqlDatabase &db, const SqlDialect &dialect,
                                 std::initializer_list<const char *> statements) {
    for (const char *statement : statements) {
        QSqlQuery query(db);
        if (!query.exec(dialect.sql(statement))) {
            return query.lastError();
        }
    }
    return std::nullopt;
}

// The first layout: every event with its facts as JSON for the export, and beside it the facts
// the fleet queries look at, as columns.
std::optional<QSqlError> create_version_1(QSqlDatabase &db, const SqlDialect &dialect) {
    return run_all(db, dialect,
                   {
                       "CREATE TABLE events ("
                       " id {key},"
                       " recorded_utc_ms {int} NOT NULL,"
                       " logger_id {int},"
                       " kind TEXT NOT NULL,"
                       " outcome TEXT NOT NULL,"
                       " details TEXT NOT NULL DEFAULT '{}')",
                       "CREATE TABLE readouts ("
                       " event_id {int} PRIMARY KEY REFERENCES events(id),"
                       " logger_time_utc {int} NOT NULL,"
                       " clock_offset_ms {int} NOT NULL,"
                       " voltage_v {real},"
                       " firmware TEXT NOT NULL,"
                       " acc_blocks {int}, mag_blocks {int},"
                       " light_blocks {int}, temp_blocks {int})",
                       "CREATE TABLE clock_sets ("
                       " event_id {int} PRIMARY KEY REFERENCES events(id),"
                       " sent_utc {int} NOT NULL)",
                       "CREATE TABLE erases ("
                       " event_id {int} PRIMARY KEY REFERENCES events(id),"
                       " mask {int} NOT NULL)",
                       "CREATE TABLE downloads ("
                       " event_id {int} PRIMARY KEY REFERENCES events(id),"
                       " sensor TEXT NOT NULL,"
                       " blocks {int} NOT NULL,"
                       " path TEXT NOT NULL,"
                       " sha256 TEXT NOT NULL)",
                   });
}

// Version 1 kept where a download started only in the event's details, so a file that began at a
// later block looked as if it held the first ones. The fleet check needs the range as columns;
// rows already written get it from their details.
std::optional<QSqlError> migrate_to_version_2(QSqlDatabase &db, const SqlDialect &dialect) {
    if (auto error =
            run_all(db, dialect,
                    {
                        "ALTER TABLE downloads RENAME COLUMN blocks TO blocks_saved",
                        "ALTER TABLE downloads ADD COLUMN first_block {int} NOT NULL DEFAULT 1",
                        "ALTER TABLE downloads ADD COLUMN blocks_on_logger {int}",
                        "CREATE INDEX events_by_logger ON events(logger_id, recorded_utc_ms)",
                    })) {
        return error;
    }
    struct Row {
        qint64 event_id;
        QJsonObject details;
    };
    QVector<Row> rows;
    QSqlQuery select(db);
    if (!select.exec(QStringLiteral(
            "SELECT d.event_id, e.details FROM downloads d JOIN events e ON e.id = d.event_id"))) {
        return select.lastError();
    }
    while (select.next()) {
        rows.append({select.value(0).toLongLong(),
                     QJsonDocument::fromJson(select.value(1).toString().toUtf8()).object()});
    }
    QSqlQuery update(db);
    update.prepare(QStringLiteral("UPDATE downloads SET first_block = :first, "
                                  "blocks_on_logger = :on_logger WHERE event_id = :id"));
    for (const Row &row : rows) {
        const QJsonValue first = row.details.value(QStringLiteral("first_block"));
        const QJsonValue on_logger = row.details.value(QStringLiteral("blocks_on_logger"));
        update.bindValue(QStringLiteral(":first"), first.isDouble() ? first.toInt() : 1);
        update.bindValue(QStringLiteral(":on_logger"),
                         on_logger.isDouble() ? QVariant(on_logger.toDouble()) : QVariant());
        update.bindValue(QStringLiteral(":id"), row.event_id);
        if (!update.exec()) {
            return update.lastError();
        }
    }
    return std::nullopt;
}

// Stations sharing a server need to know whose computer holds a file, and an event sent again
// after a lost connection, or imported twice, must not count twice: every event gets the station
// that wrote it and a key of its own. Rows from before were all written where the file is, by a
// station whose name was never kept.
std::optional<QSqlError> migrate_to_version_3(QSqlDatabase &db, const SqlDialect &dialect) {
    if (auto error = run_all(db, dialect,
                             {
                                 "ALTER TABLE events ADD COLUMN station TEXT NOT NULL DEFAULT ''",
                                 "ALTER TABLE events ADD COLUMN event_key TEXT",
                             })) {
        return error;
    }
    QVector<qint64> ids;
    QSqlQuery select(db);
    if (!select.exec(QStringLiteral("SELECT id FROM events"))) {
        return select.lastError();
    }
    while (select.next()) {
        ids.append(select.value(0).toLongLong());
    }
    QSqlQuery update(db);
    update.prepare(QStringLiteral("UPDATE events SET event_key = :key WHERE id = :id"));
    for (const qint64 id : ids) {
        update.bindValue(QStringLiteral(":key"),
                         QUuid::createUuid().toString(QUuid::WithoutBraces));
        update.bindValue(QStringLiteral(":id"), id);
        if (!update.exec()) {
            return update.lastError();
        }
    }
    return run_all(db, dialect, {"CREATE UNIQUE INDEX events_by_key ON events(event_key)"});
}

// A download names the recording its blocks belong to, so "all saved" is said of the recording the
// logger holds; rows from before name none.
std::optional<QSqlError> migrate_to_version_4(QSqlDatabase &db, const SqlDialect &dialect) {
    return run_all(db, dialect, {"ALTER TABLE downloads ADD COLUMN recording TEXT"});
}

// The fleet repeats the custody judgement's verdicts instead of judging the downloads again: each
// verdict per sensor, with the identity of the logger it was made for.
std::optional<QSqlError> migrate_to_version_5(QSqlDatabase &db, const SqlDialect &dialect) {
    return run_all(db, dialect,
                   {
                       "CREATE TABLE custody_verdicts ("
                       " event_id {int} PRIMARY KEY REFERENCES events(id),"
                       " sensor TEXT NOT NULL,"
                       " verdict TEXT NOT NULL,"
                       " blocks_saved {int} NOT NULL,"
                       " blocks_on_logger {int},"
                       " recording TEXT,"
                       " production_number {int},"
                       " production_date TEXT)",
                   });
}

// Index i takes the database from version i to version i + 1.
const std::array<Step, 5> kMigrations{create_version_1, migrate_to_version_2, migrate_to_version_3,
                                      migrate_to_version_4, migrate_to_version_5};

} // namespace

namespace {

// What one pass of the migration did: brought the layout one version up, found nothing to do, or
// failed.
struct Pass {
    bool more = false;
    std::optional<QSqlError> error;
};

// One migration step in its transaction, under the migration lock.
Pass migrate_once(QSqlDatabase &db, const SqlDialect &dialect, int target_version,
                  std::optional<int> &too_new) {
    if (auto error = dialect.begin_write(db)) {
        return {false, error};
    }
    auto abandon = [&db](const QSqlError &error) {
        db.rollback();
        return Pass{false, error};
    };
    QSqlError read_error;
    const std::optional<int> version = dialect.layout_version(db, read_error);
    if (!version) {
        return abandon(read_error);
    }
    if (*version > static_cast<int>(kMigrations.size()) || *version >= target_version) {
        if (*version > static_cast<int>(kMigrations.size())) {
            too_new = *version;
        }
        db.rollback();
        return {false, std::nullopt};
    }
    if (auto error = kMigrations.at(static_cast<size_t>(*version))(db, dialect)) {
        return abandon(*error);
    }
    if (auto error = dialect.set_layout_version(db, *version + 1)) {
        return abandon(*error);
    }
    if (!db.commit()) {
        return abandon(db.lastError());
    }
    return {true, std::nullopt};
}

} // namespace

std::optional<QSqlError> migrate_history_schema(QSqlDatabase &db, const SqlDialect &dialect,
                                                int target_version, std::optional<int> &too_new) {
    too_new.reset();
    // A history already at this layout needs no lock: opening it for a look must not wait for
    // another program's writes.
    QSqlError first_error;
    if (const std::optional<int> version = dialect.layout_version(db, first_error)) {
        if (*version > static_cast<int>(kMigrations.size())) {
            too_new = *version;
            return std::nullopt;
        }
        if (*version >= target_version) {
            return std::nullopt;
        }
    }
    for (;;) {
        if (auto error = dialect.lock_for_migration(db)) {
            return error;
        }
        const Pass pass = migrate_once(db, dialect, target_version, too_new);
        dialect.unlock_after_migration(db);
        if (pass.error || !pass.more) {
            return pass.error;
        }
    }
}
