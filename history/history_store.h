#pragma once

#include "history/clock_drift.h"
#include "history/history_event.h"

#include <QSqlDatabase>
#include <QString>
#include <QVector>

#include <array>
#include <functional>
#include <optional>

class QSqlError;

// Why the history cannot be used. Nothing else depends on it: the tool goes on without it.
struct HistoryFailure {
    enum class Problem {
        CannotCreate, // the folder or the file cannot be made
        ReadOnly,     // the file or its folder may not be written
        Locked,       // another program holds the file
        Corrupt,      // the file is not a history database, or is damaged
        DiskFull,
        TooNew, // written by a newer version of the tool, whose layout this one does not know
        Failed, // any other database error
    };
    Problem problem = Problem::Failed;
    QString path;
    QString detail; // the database's own words, for the curious
};

// What is wrong with the file, in plain words: "/home/lab/.../history.sqlite is locked by another
// program (database is locked)".
QString history_problem_text(const HistoryFailure &failure);
// One sentence for the user: history is off, why, and that nothing else is affected.
QString history_off_text(const HistoryFailure &failure);

// The schema version this build writes. Version 1 is the first released layout; every later one
// has a migration from the one before.
constexpr int kHistorySchemaVersion = 2;

// The database's file when neither the environment nor the caller names one: "history.sqlite" in
// the tool's folder of the user's application data. The folder is named here rather than taken
// from the running program, so the window and the command line share one history.
QString default_history_path();
// TALMUR_MOTION_HISTORY when set, else the default.
QString history_path_from_environment();
// The word that, given as the history path, turns history off on purpose (and silently).
constexpr const char *kHistoryOff = "off";
bool history_switched_off(const QString &path);

// One logger as the fleet overview shows it.
struct FleetRow {
    quint32 logger_id = 0;
    qint64 last_seen_utc_ms = 0;
    std::optional<double> voltage_v;
    QString firmware;
    std::optional<ClockDrift> drift; // at the last read, after the last set before it
    // Per sensor: blocks the last readout found on the logger that no intact saved file holds;
    // unknown when that readout did not report the sensor's count.
    std::array<std::optional<quint32>, kHistorySensorCount> unsaved_blocks;

    // Every block of every sensor is in an intact file: the logger can be erased and redeployed.
    bool all_saved() const;
};

// Whether a downloaded file still holds what its download saved.
using DownloadCheck = std::function<bool(const DownloadFacts &)>;
// The file exists and its SHA-256 is the one recorded.
bool download_file_intact(const DownloadFacts &download);

// The history database on one connection. Used only from the thread that opened it: a SQL
// connection may not change threads. Every statement binds its values.
class HistoryStore final {
public:
    HistoryStore();
    ~HistoryStore();
    HistoryStore(const HistoryStore &) = delete;
    HistoryStore &operator=(const HistoryStore &) = delete;

    // Creates the folder and the file as needed and brings the schema up to target_version (tests
    // stop at an older one to exercise a migration). nullopt on success.
    std::optional<HistoryFailure> open(const QString &path,
                                       int target_version = kHistorySchemaVersion);
    bool is_open() const;
    QString path() const { return m_path; }
    int schema_version();

    std::optional<HistoryFailure> record(const HistoryEvent &event);

    // Every event, or every event of one logger, oldest first.
    std::optional<HistoryFailure> events(std::optional<quint32> logger_id,
                                         QVector<HistoryEvent> &out);

    // The drift a read at read_utc_ms found, against the last successful set of that logger before
    // it. nullopt in `out` when the logger was never set from this history.
    std::optional<HistoryFailure> drift(quint32 logger_id, qint64 read_utc_ms, qint64 offset_ms,
                                        std::optional<ClockDrift> &out);

    // One row per logger ever read, by logger id.
    std::optional<HistoryFailure> fleet(QVector<FleetRow> &out,
                                        const DownloadCheck &intact = &download_file_intact);

private:
    std::optional<HistoryFailure> failure_of(const QSqlError &error) const;
    std::optional<HistoryFailure> migrate(int target_version);

    QString m_connection;
    QString m_path;
    QSqlDatabase m_db;
};
