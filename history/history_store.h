#pragma once

#include "history/clock_drift.h"
#include "history/history_event.h"
#include "history/history_failure.h"
#include "history/history_location.h"
#include "history/sql_dialect.h"

#include <QOperatingSystemVersion>
#include <QSqlDatabase>
#include <QString>
#include <QStringList>
#include <QVector>

#include <array>
#include <atomic>
#include <functional>
#include <optional>

class QSqlError;

// What is wrong with the file, in plain words: "/home/lab/.../history.sqlite is locked by another
// program (database is locked)".
QString history_problem_text(const HistoryFailure &failure);
// One sentence for the user: history is off, why, and that nothing else is affected.
QString history_off_text(const HistoryFailure &failure);
// One sentence for the user when the history's server cannot be reached: nothing is lost.
QString history_unreachable_text(const HistoryFailure &failure);

// The schema version this build writes. Version 1 is the first released layout; every later one
// has a migration from the one before.
constexpr int kHistorySchemaVersion = 5;

// The database's file when neither the environment nor the caller names one: "history.sqlite" in
// the tool's folder of the user's application data. The folder is named here rather than taken
// from the running program, so the window and the command line share one history.
QString default_history_path();
// The same for the given system, its %LOCALAPPDATA% and the user's data folder as Qt names it:
// %LOCALAPPDATA% on Windows where it is set, the data folder otherwise (~/.local/share).
QString history_path_for(QOperatingSystemVersion::OSType system, const QString &local_app_data,
                         const QString &data_location);
// TALMUR_MOTION_HISTORY when set, else the default.
QString history_path_from_environment();
// The word that, given as the history path, turns history off on purpose (and silently).
constexpr const char *kHistoryOff = "off";
bool history_switched_off(const QString &path);

// Some of a logger's blocks saved in one data file, and where that file is.
struct SavedCopy {
    QString sensor; // "acc", "mag", "light" or "temp"
    quint32 first_block = 1;
    quint32 last_block = 0;
    QString station; // the computer that holds the file; empty when not known
    QString path;    // on that computer
    // On this computer, where its SHA-256 was checked; elsewhere the download's record is trusted.
    bool here = false;
};

// What the history last heard of one sensor's custody: the newest verdict, unless something the
// history saw since (a readout with other counts, a download of another recording, an erase)
// says it no longer describes the logger.
struct SensorCustody {
    enum class State {
        NeverChecked,    // no verdict recorded
        Saved,           // the newest verdict says saved, and nothing seen since contradicts it
        NotSaved,        // the newest verdict says not saved
        CountUnknown,    // the newest verdict could not count the logger's blocks
        NotCheckedSince, // the logger changed after the newest verdict
        Empty,           // the last readout, after any verdict, found no block to save
    };
    State state = State::NeverChecked;
    // The newest verdict, the one State describes or the one it overtook.
    std::optional<CustodyVerdictFacts> verdict;

    // Nothing of this sensor would be lost by an erase, as far as the history heard.
    bool saved() const { return state == State::Saved || state == State::Empty; }
};

// One logger as the fleet overview shows it.
struct FleetRow {
    quint32 logger_id = 0;
    qint64 last_seen_utc_ms = 0;
    std::optional<double> voltage_v;
    QString firmware;
    std::optional<ClockDrift> drift; // at the last read, after the last set before it
    // Per sensor, in the table's order: the custody verdict that stands.
    std::array<SensorCustody, kHistorySensorCount> custody;
    // Per sensor: the blocks the standing verdict found unsaved; 0 where it says saved (or the
    // logger is empty), unknown where no verdict stands or it could not count them.
    std::array<std::optional<quint32>, kHistorySensorCount> unsaved_blocks;
    // When the history was read: the verdicts' ages are counted to it.
    qint64 read_utc_ms = 0;
    // The copies of the data the logger holds now, by sensor (in the table's order) and block.
    QVector<SavedCopy> files;

    // The standing verdict of every sensor says saved (or it is empty): the logger can be erased
    // and redeployed. Nothing else makes it so.
    bool all_saved() const;
};

// Whether a downloaded file on this computer still holds what its download saved.
using DownloadCheck = std::function<bool(const DownloadFacts &)>;
// The file exists and its SHA-256 is the one recorded.
bool download_file_intact(const DownloadFacts &download);
// The same for one look at the fleet, which changes nothing: a file whose receipt names the
// recorded hash and which is unchanged since it was last hashed (the folder's record of verified
// files) is taken at that hash without reading it; any other is hashed, and what was hashed is
// recorded for the next look. Once `stop` is set, a file being hashed counts for nothing.
DownloadCheck remembered_download_check(const std::atomic_bool *stop = nullptr);

// The history database on one connection: an SQLite file or a PostgreSQL database. Used only from
// the thread that opened it: a SQL connection may not change threads. Every statement binds its
// values.
class HistoryStore final {
public:
    HistoryStore();
    ~HistoryStore();
    HistoryStore(const HistoryStore &) = delete;
    HistoryStore &operator=(const HistoryStore &) = delete;

    // Creates the folder and the file as needed, or connects to the server, and brings the schema
    // up to target_version (tests stop at an older one to exercise a migration). nullopt on
    // success. A path is a file unless it is a server's address (postgresql://...).
    std::optional<HistoryFailure> open(const QString &path,
                                       int target_version = kHistorySchemaVersion);
    std::optional<HistoryFailure> open(const HistoryLocation &location,
                                       int target_version = kHistorySchemaVersion);
    bool is_open() const;
    QString path() const { return m_path; }
    const HistoryLocation &location() const { return m_location; }
    int schema_version();

    // The station events without one are filed under, and whose files fleet() checks itself;
    // history_station_name() unless set.
    QString station() const { return m_station; }
    void set_station(const QString &station) { m_station = station; }

    // Files the event unless one with its key is there already (then `added` is false).
    std::optional<HistoryFailure> record(const HistoryEvent &event, bool *added = nullptr);

    // Copies every event of another history in, in one transaction; events already here (by their
    // key) are left out, so importing twice adds nothing. Events that name no station are filed
    // under this store's station. A source with a row it cannot read is refused whole, the row
    // named, and nothing is copied.
    std::optional<HistoryFailure> import_from(HistoryStore &source, int &added, int &present);

    // Every event, or every event of one logger, oldest first. A row this version cannot read (a
    // kind it does not know, details that are not JSON) is passed over; `damaged`, when given,
    // gets a line for each: "event 12: its details are not JSON (...)".
    std::optional<HistoryFailure> events(std::optional<quint32> logger_id,
                                         QVector<HistoryEvent> &out,
                                         QStringList *damaged = nullptr);

    // The drift a read at read_utc_ms found, against the last successful set of that logger before
    // it. nullopt in `out` when the logger was never set from this history.
    std::optional<HistoryFailure> drift(quint32 logger_id, qint64 read_utc_ms, qint64 offset_ms,
                                        std::optional<ClockDrift> &out);

    // The folders that held this logger's downloaded files, each once, most recent first.
    std::optional<HistoryFailure> download_folders(quint32 logger_id, QStringList &out);

    // One row per logger ever read, by logger id, with each sensor's standing custody verdict.
    // The copies listed are the downloads of the recording last named since the last erase:
    // files on this station are checked with `intact`; a complete download on another station
    // counts as its record says. They say where the data is, not whether it is all saved.
    std::optional<HistoryFailure> fleet(QVector<FleetRow> &out,
                                        const DownloadCheck &intact = &download_file_intact);

private:
    std::optional<HistoryFailure> failure_of(const QSqlError &error) const;
    std::optional<HistoryFailure> insert(const HistoryEvent &event, bool *added);
    void close();

    QString m_connection;
    QString m_path;
    HistoryLocation m_location;
    SqlDialect m_dialect{HistoryLocation::Kind::SqliteFile};
    QString m_station;
    QSqlDatabase m_db;
};
