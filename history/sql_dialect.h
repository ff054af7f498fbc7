#pragma once

#include "history/history_failure.h"
#include "history/history_location.h"

#include <QSqlDatabase>
#include <QSqlError>
#include <QString>

#include <optional>

class QSqlQuery;

// Everything that differs between the SQLite file and the PostgreSQL server, in one place; the
// layout, the migrations and the queries are written once, for both.
class SqlDialect final {
public:
    explicit SqlDialect(HistoryLocation::Kind kind) : m_kind(kind) {}

    bool is_server() const { return m_kind == HistoryLocation::Kind::PostgreSql; }
    QString driver() const;
    // Points a connection made with driver() at the location, with the waits the history keeps
    // everywhere. A reading connection can change nothing: the file opens read-only, the server's
    // session refuses writes.
    void configure(QSqlDatabase &db, const HistoryLocation &location, bool read_only) const;

    // The statement with the layout's type words in this database's terms: {key} an event's own
    // number, {int} a 64-bit integer, {real} a double.
    QString sql(const char *statement) const;

    // How an event row goes in: only when no row has its key yet (a resent event is no second
    // one), and telling its number back.
    QString insert_event() const;
    // The new event's number after insert_event(); nullopt when the key was there already.
    std::optional<qint64> inserted_id(QSqlQuery &insert) const;

    // The layout version the database holds (0 when empty); nullopt and the error when it cannot
    // be read.
    std::optional<int> layout_version(QSqlDatabase &db, QSqlError &error) const;
    // Within a migration's transaction.
    std::optional<QSqlError> set_layout_version(QSqlDatabase &db, int version) const;
    // Starts a transaction that writes. SQLite's takes the file's write lock at once, waiting its
    // turn: a transaction that read first and wrote later would be refused at once, without any
    // wait, whenever another program wrote in between.
    std::optional<QSqlError> begin_write(QSqlDatabase &db) const;
    // Taken before a migration's transaction and given back after it ends, so that two stations
    // starting at once migrate one after the other instead of both creating the same tables. Taken
    // before the transaction begins, so that the transaction sees the tables the other made: a
    // server's transaction may keep the catalog as it found it at its first statement.
    std::optional<QSqlError> lock_for_migration(QSqlDatabase &db) const;
    void unlock_after_migration(QSqlDatabase &db) const;

    // What an error means for the history: a server's lost connection or a write that lost a
    // race is worth another try; the rest is what it is.
    HistoryFailure::Problem problem_of(const QSqlError &error) const;

private:
    HistoryLocation::Kind m_kind;
};

// True when a server refused the connection's user or password (rather than not answering): the
// driver gives no SQLSTATE for a failed connection, so the server's words tell.
bool server_login_refused(const QSqlError &error);
