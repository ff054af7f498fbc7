#include "history/history_schema.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QSqlQuery>
#include <QVariant>
#include <QVector>

#include <array>
#include <functional>

namespace {

using Step = std::function<std::optional<QSqlError>(QSqlDatabase &)>;

std::optional<QSqlError> run_all(QSqlDatabase &db, std::initializer_list<const char *> statements) {
    for (const char *statement : statements) {
        QSqlQuery query(db);
        if (!query.exec(QString::fromLatin1(statement))) {
            return query.lastError();
        }
    }
    return std::nullopt;
}

// The first layout: every event with its facts as JSON for the export, and beside it the facts
// the fleet queries look at, as columns.
std::optional<QSqlError> create_version_1(QSqlDatabase &db) {
    return run_all(db, {
                           "CREATE TABLE events ("
                           " id INTEGER PRIMARY KEY AUTOINCREMENT,"
                           " recorded_utc_ms INTEGER NOT NULL,"
                           " logger_id INTEGER,"
                           " kind TEXT NOT NULL,"
                           " outcome TEXT NOT NULL,"
                           " details TEXT NOT NULL DEFAULT '{}')",
                           "CREATE TABLE readouts ("
                           " event_id INTEGER PRIMARY KEY REFERENCES events(id),"
                           " logger_time_utc INTEGER NOT NULL,"
                           " clock_offset_ms INTEGER NOT NULL,"
                           " voltage_v REAL,"
                           " firmware TEXT NOT NULL,"
                           " acc_blocks INTEGER, mag_blocks INTEGER,"
                           " light_blocks INTEGER, temp_blocks INTEGER)",
                           "CREATE TABLE clock_sets ("
                           " event_id INTEGER PRIMARY KEY REFERENCES events(id),"
                           " sent_utc INTEGER NOT NULL)",
                           "CREATE TABLE erases ("
                           " event_id INTEGER PRIMARY KEY REFERENCES events(id),"
                           " mask INTEGER NOT NULL)",
                           "CREATE TABLE downloads ("
                           " event_id INTEGER PRIMARY KEY REFERENCES events(id),"
                           " sensor TEXT NOT NULL,"
                           " blocks INTEGER NOT NULL,"
                           " path TEXT NOT NULL,"
                           " sha256 TEXT NOT NULL)",
                       });
}

// Version 1 kept where a download started only in the event's details, so a file that began at a
// later block looked as if it held the first ones. The fleet check needs the range as columns;
// rows already written get it from their details.
std::optional<QSqlError> migrate_to_version_2(QSqlDatabase &db) {
    if (auto error = run_all(
            db, {
                    "ALTER TABLE downloads RENAME COLUMN blocks TO blocks_saved",
                    "ALTER TABLE downloads ADD COLUMN first_block INTEGER NOT NULL DEFAULT 1",
                    "ALTER TABLE downloads ADD COLUMN blocks_on_logger INTEGER",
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

// Index i takes the database from version i to version i + 1.
const std::array<Step, 2> kMigrations{create_version_1, migrate_to_version_2};

} // namespace

std::optional<QSqlError> migrate_history_schema(QSqlDatabase &db, int from_version,
                                                int target_version) {
    for (int version = from_version; version < target_version; ++version) {
        if (!db.transaction()) {
            return db.lastError();
        }
        std::optional<QSqlError> error = kMigrations.at(static_cast<size_t>(version))(db);
        if (!error) {
            // PRAGMA takes no bound values; the number is ours, not the user's.
            QSqlQuery pragma(db);
            if (!pragma.exec(QStringLiteral("PRAGMA user_version = %1").arg(version + 1))) {
                error = pragma.lastError();
            }
        }
        if (error) {
            db.rollback();
            return error;
        }
        if (!db.commit()) {
            const QSqlError commit_error = db.lastError();
            db.rollback();
            return commit_error;
        }
    }
    return std::nullopt;
}
