#include "history/sql_dialect.h"

#include <QSqlQuery>
#include <QVariant>

namespace {

// A write waits this long for another program's lock. With the write-ahead log only writers wait
// for each other, and an event takes milliseconds; what holds the file longer (an import, a
// program stopped in a debugger) costs this wait per try, after which the event goes to the spool.
constexpr int kBusyTimeoutMs = 5000;
// A server that does not answer the connection within this is taken for unreachable; the events
// wait here meanwhile.
constexpr int kServerConnectTimeoutS = 3;
constexpr int kKeepaliveIdleS = 10;
constexpr int kKeepaliveIntervalS = 3;
constexpr int kKeepaliveCount = 3;

// SQLite's primary result codes, which the driver reports as the native error code.
constexpr int kSqliteBusy = 5;
constexpr int kSqliteLocked = 6;
constexpr int kSqliteReadOnly = 8;
constexpr int kSqliteCorrupt = 11;
constexpr int kSqliteFull = 13;
constexpr int kSqliteCantOpen = 14;
constexpr int kSqliteNotADatabase = 26;

HistoryFailure::Problem sqlite_problem(const QSqlError &error) {
    switch (error.nativeErrorCode().toInt()) {
    case kSqliteBusy:
    case kSqliteLocked:
        return HistoryFailure::Problem::Locked;
    case kSqliteReadOnly:
        return HistoryFailure::Problem::ReadOnly;
    case kSqliteCorrupt:
    case kSqliteNotADatabase:
        return HistoryFailure::Problem::Corrupt;
    case kSqliteFull:
        return HistoryFailure::Problem::DiskFull;
    case kSqliteCantOpen:
        return HistoryFailure::Problem::CannotCreate;
    default:
        return HistoryFailure::Problem::Failed;
    }
}

// The server's SQLSTATE. The driver has none for what happens to the connection itself (refused,
// timed out, closed by a restart), which is therefore taken for a lost connection.
HistoryFailure::Problem server_problem(const QSqlError &error) {
    const QString state = error.nativeErrorCode();
    if (state.isEmpty() || state.startsWith(QLatin1String("08")) ||
        state.startsWith(QLatin1String("57P")) || state == QLatin1String("53300")) {
        return HistoryFailure::Problem::Unreachable;
    }
    if (state == QLatin1String("40001") || state == QLatin1String("40P01")) {
        return HistoryFailure::Problem::Conflict;
    }
    if (state == QLatin1String("53100")) {
        return HistoryFailure::Problem::DiskFull;
    }
    if (state == QLatin1String("42501") || state == QLatin1String("25006")) {
        return HistoryFailure::Problem::ReadOnly;
    }
    if (state == QLatin1String("55P03")) {
        return HistoryFailure::Problem::Locked;
    }
    if (state.startsWith(QLatin1String("XX"))) {
        return HistoryFailure::Problem::Corrupt;
    }
    return HistoryFailure::Problem::Failed;
}

std::optional<QSqlError> exec(QSqlDatabase &db, const QString &statement) {
    QSqlQuery query(db);
    if (!query.exec(statement)) {
        return query.lastError();
    }
    return std::nullopt;
}

// Any number will do as long as nothing else on the server takes the same lock.
constexpr qint64 kMigrationLock = 0x54414c4d48; // "TALMH"

} // namespace

QString SqlDialect::driver() const {
    return is_server() ? QStringLiteral("QPSQL") : QStringLiteral("QSQLITE");
}

void SqlDialect::configure(QSqlDatabase &db, const HistoryLocation &location,
                           bool read_only) const {
    if (!is_server()) {
        db.setDatabaseName(location.file);
        db.setConnectOptions(
            QStringLiteral("%1QSQLITE_BUSY_TIMEOUT=%2")
                .arg(read_only ? QStringLiteral("QSQLITE_OPEN_READONLY;") : QString())
                .arg(kBusyTimeoutMs));
        return;
    }
    db.setHostName(location.host);
    db.setPort(location.port);
    db.setUserName(location.user);
    db.setDatabaseName(location.database);
    // The password comes from PGPASSWORD or ~/.pgpass, read by the server's client library
    // itself. A server that went away is noticed within seconds, not at the next TCP timeout.
    db.setConnectOptions(
        QStringLiteral("connect_timeout=%1;keepalives_idle=%2;keepalives_interval=%3;"
                       "keepalives_count=%4;application_name=talmur-motion%5")
            .arg(kServerConnectTimeoutS)
            .arg(kKeepaliveIdleS)
            .arg(kKeepaliveIntervalS)
            .arg(kKeepaliveCount)
            .arg(read_only ? QStringLiteral(";options='-c default_transaction_read_only=on'")
                           : QString()));
}

QString SqlDialect::sql(const char *statement) const {
    QString text = QString::fromLatin1(statement);
    if (is_server()) {
        text.replace(QLatin1String("{key}"), QLatin1String("BIGSERIAL PRIMARY KEY"));
        text.replace(QLatin1String("{int}"), QLatin1String("BIGINT"));
        text.replace(QLatin1String("{real}"), QLatin1String("DOUBLE PRECISION"));
    } else {
        text.replace(QLatin1String("{key}"), QLatin1String("INTEGER PRIMARY KEY AUTOINCREMENT"));
        text.replace(QLatin1String("{int}"), QLatin1String("INTEGER"));
        text.replace(QLatin1String("{real}"), QLatin1String("REAL"));
    }
    return text;
}

QString SqlDialect::insert_event() const {
    QString text = QStringLiteral(
        "INSERT INTO events (recorded_utc_ms, logger_id, kind, outcome, details, station, "
        "event_key) VALUES (:utc, :logger, :kind, :outcome, :details, :station, :key) "
        "ON CONFLICT (event_key) DO NOTHING");
    // The server's driver cannot tell a new row's number otherwise.
    if (is_server()) {
        text += QStringLiteral(" RETURNING id");
    }
    return text;
}

std::optional<qint64> SqlDialect::inserted_id(QSqlQuery &insert) const {
    if (is_server()) {
        return insert.next() ? std::optional<qint64>(insert.value(0).toLongLong()) : std::nullopt;
    }
    return insert.numRowsAffected() > 0 ? std::optional<qint64>(insert.lastInsertId().toLongLong())
                                        : std::nullopt;
}

std::optional<int> SqlDialect::layout_version(QSqlDatabase &db, QSqlError &error) const {
    QSqlQuery query(db);
    if (!is_server()) {
        if (!query.exec(QStringLiteral("PRAGMA user_version")) || !query.next()) {
            error = query.lastError();
            return std::nullopt;
        }
        return query.value(0).toInt();
    }
    if (!query.exec(QStringLiteral("SELECT to_regclass('history_layout') IS NOT NULL")) ||
        !query.next()) {
        error = query.lastError();
        return std::nullopt;
    }
    if (!query.value(0).toBool()) {
        return 0;
    }
    if (!query.exec(QStringLiteral("SELECT MAX(version) FROM history_layout")) || !query.next()) {
        error = query.lastError();
        return std::nullopt;
    }
    return query.value(0).toInt();
}

std::optional<QSqlError> SqlDialect::set_layout_version(QSqlDatabase &db, int version) const {
    // The number is ours, not the user's: PRAGMA takes no bound values.
    if (!is_server()) {
        return exec(db, QStringLiteral("PRAGMA user_version = %1").arg(version));
    }
    // The table comes with the first layout.
    if (version == 1) {
        if (auto error = exec(
                db, QStringLiteral("CREATE TABLE history_layout (version INTEGER NOT NULL)"))) {
            return error;
        }
    }
    for (const QString &statement :
         {QStringLiteral("DELETE FROM history_layout"),
          QStringLiteral("INSERT INTO history_layout (version) VALUES (%1)").arg(version)}) {
        if (auto error = exec(db, statement)) {
            return error;
        }
    }
    return std::nullopt;
}

std::optional<QSqlError> SqlDialect::begin_write(QSqlDatabase &db) const {
    if (is_server()) {
        return db.transaction() ? std::nullopt : std::optional<QSqlError>(db.lastError());
    }
    // The driver's own commit and rollback end it as they end one it began.
    return exec(db, QStringLiteral("BEGIN IMMEDIATE"));
}

std::optional<QSqlError> SqlDialect::lock_for_migration(QSqlDatabase &db) const {
    if (!is_server()) {
        return std::nullopt; // a writing transaction locks the whole file anyway
    }
    return exec(db, QStringLiteral("SELECT pg_advisory_lock(%1)").arg(kMigrationLock));
}

void SqlDialect::unlock_after_migration(QSqlDatabase &db) const {
    if (is_server()) {
        // A connection that is gone has let go of it anyway.
        exec(db, QStringLiteral("SELECT pg_advisory_unlock(%1)").arg(kMigrationLock));
    }
}

HistoryFailure::Problem SqlDialect::problem_of(const QSqlError &error) const {
    return is_server() ? server_problem(error) : sqlite_problem(error);
}

bool server_login_refused(const QSqlError &error) {
    const QString state = error.nativeErrorCode();
    if (state.startsWith(QLatin1String("28"))) {
        return true;
    }
    const QString text = error.databaseText() + QLatin1Char(' ') + error.driverText();
    static const char *const kSigns[] = {"authentication failed", "pg_hba.conf",
                                         "no password supplied", "password is required"};
    for (const char *sign : kSigns) {
        if (text.contains(QLatin1String(sign), Qt::CaseInsensitive)) {
            return true;
        }
    }
    return text.contains(QLatin1String("role \""), Qt::CaseInsensitive) &&
           text.contains(QLatin1String("does not exist"), Qt::CaseInsensitive);
}
