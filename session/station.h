#pragma once

#include "config/profile.h"
#include "download/custody.h"
#include "download/download_events.h"
#include "download/intact_files.h"
#include "logger/logger_identity.h"
#include "logger/logger_model.h"
#include "logger/sensors.h"
#include "session/fetch_job.h"
#include "session/logger_setup.h"
#include "session/outcomes.h"

#include <QJsonObject>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QTimer>

#include <map>
#include <memory>
#include <optional>
#include <vector>

class HistoryRecorder;
class StationLogger;
struct PortProbe;

// A station at a hub: every logger plugged in is synced into one folder and then, as asked,
// erased once everything is saved, configured from a profile or plan, given the time and set
// recording; then its port is left alone until it is unplugged. A logger pulled out on the way
// goes on where it stopped when it is plugged in again.

struct StationRequest {
    QStringList port_globs; // "/dev/ttyUSB*"; empty: every serial port
    QString folder;         // absolute; checked before any logger is touched (folder_problem())
    bool erase_when_saved = false;
    // The configuration of every logger (a profile is a plan of one '*' row); none: left as is.
    std::shared_ptr<const DeploymentPlan> plan;
    bool set_time = false;
    bool activate = false;
    // The loggers present at start() only, then finished(); otherwise until stop().
    bool once = false;
    QString history_file; // empty: no history
    // How long a silent port may take to answer a probe; 0: probe_timeout_ms().
    int probe_ms = 0;
};

// How a logger's turn ended, from the mildest to the gravest; the run's is its rows' gravest.
// The same order as the command line's exit statuses, which are made from it.
enum class StationStatus {
    Ok,
    LoggerFailed, // the logger answered badly, or holds what its profile does not say
    // Something to mend on this computer first (the folder, the plan): the logger keeps its data
    NeedsFixing,
    Refused,    // not erased to keep data safe, or left alone
    PortFailed, // the port could not be opened or went away
    Stopped,    // stop() came first
};

// Why a turn did not end well, for the front ends to word.
enum class StationFailure {
    None,
    Unreached,      // the port could not be opened, or the logger did not answer the read
    Pulled,         // the port went away during the turn: plugged in again, it goes on
    FolderUnusable, // a file could not be made or written (folder full or not writable)
    LoggerFailed,   // damaged blocks, a refused command, a sync that left blocks unsaved
    NotSaved,       // the erase was refused: not everything is saved, or the logger changed
    NotInPlan,      // the plan has no row for the logger: it was left as it is
    Differs,        // after the setup the logger does not hold what its profile says
    Stopped,        // stop() came first: no erase, configuration, clock or activation went out
};

// A row of the run's summary: one per logger, its last state. A logger lost on one port and
// finished on another (or on the same one again) keeps only how it ended.
struct StationRow {
    QString port;
    std::optional<quint32> logger_id;
    std::optional<LoggerIdentity> identity; // when the logger told its id
    StationStatus status = StationStatus::Ok;
    StationFailure failure = StationFailure::None;
    bool left_alone = false; // another logger answers with its id: not handled at all
    QString handled_on;      // left alone: the port of that other logger
    // What was done, in the summary's few words: "acc 220/220, mag 0/0, light 3/3, temp 3/3
    // saved, erased, config ok, clock +0 s (was -95 s), active".
    QStringList words;
    // The facts a script reads: "files", "sensors" {key: saved, on_logger, fetched, files},
    // "erased", "config_differences", "clock_offset_s", "clock_offset_before_s", "state".
    QJsonObject details;
};

// What the station tells of each logger as it goes. Every event names the port and what is known
// of the logger on it; the fields after those belong to the kinds that name them.
struct StationEvent {
    enum class Kind {
        Watching,    // start() without `once`: the ports are watched (`request.port_globs`)
        NoLogger,    // once: no logger answered on any of `ports_looked_at` ports
        Plugged,     // a logger answered on a port not handled now: its turn begins (`model`)
        Reading,     // its configuration was read (`read`; when ok: `model`, `clock_offset_s`)
        Planned,     // a sensor's plan, right before its download (`sensor`, `plan`)
        Fetching,    // a sensor's download went on (`sensor`, `download`, `blocks_saved`,
                     // `blocks_on_logger`, `bytes`)
        Fetched,     // a sensor's fetch ended (`sensor`, `fetched`)
        Checking,    // saved files being hashed (`checking`: bytes done and in all)
        Erasing,     // the setup begins with the guarded erase (with --erase-when-saved)
        Configuring, // the setup begins without an erase; and, `ended`, the setup (erase, profile
                     // or plan, clock, activation) ended: `setup`, or how the setup's own
                     // connection failed (`open`, `read`); `model` as the logger said it last
        Done,        // the turn ended well (`row`); the logger may be unplugged. `text`: the
                     // lines of the memo of hashed files (passed over, not saved), if any
        Failed,      // the turn ended otherwise (`failure`, `row`, `text` as for Done)
        Unplugged,   // a handled logger's port went, or another logger answers on it now
        LeftAlone,   // not handled: `handled_on` handles its id already (`row`), or the port is
                     // another name of `handled_on`'s device (`same_device`, no row)
        Stopping,    // stop(): each logger ends after its current block
        HistoryOff,  // the history could not be written and was turned off (`text`)
    };
    Kind kind = Kind::Plugged;
    QString port;
    // Who the logger on `port` is, once it told its id.
    std::optional<LoggerIdentity> logger;

    LoggerModel model; // Plugged, Reading, Configuring: what the logger reported
    std::optional<ConfigReadOutcome> read; // none: the port could not be opened (`open`)
    OpenOutcome open;
    std::optional<qint64> clock_offset_s;

    const SensorMemory *sensor = nullptr;
    FetchPlan plan;
    DownloadEvent download;
    std::optional<FetchOutcome> fetched;
    qint64 blocks_saved = 0;     // of the sensor, in the folder
    qint64 blocks_on_logger = 0; // what the logger holds of it
    qint64 bytes = 0;            // stored by the running download so far

    IntactFiles::Progress checking;

    std::optional<SetupOutcome> setup;
    bool ended = false; // Erasing, Configuring: the steps have ended (else they begin)

    StationFailure failure = StationFailure::None;
    std::optional<StationRow> row;

    QString handled_on;
    bool same_device = false;
    int ports_looked_at = 0;
    QString text;
};

Q_DECLARE_METATYPE(StationEvent)

// Lives in the thread that made it, which needs an event loop; every exchange with a logger runs
// off that thread (the session's link thread, a probe's thread, a setup's thread).
class Station final : public QObject {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(Station)

public:
    explicit Station(StationRequest request, QObject *parent = nullptr);
    ~Station() override;

    // Why no file can be made in the request's folder, in folder_problem()'s words; empty when
    // the folder is usable. start() refuses to touch any logger otherwise.
    QString folder_problem() const;

    // Once only. False when the folder is unusable (nothing was touched; finished() does not
    // come); otherwise the watch begins and events follow from the event loop.
    bool start();
    // Each logger ends after its current block; after this no erase, configuration, clock or
    // activation is sent. finished() follows once every logger has ended.
    void stop();
    bool stopping() const { return m_stopping; }
    bool running() const { return m_started && !m_finished; }

    // One row per logger handled or left alone, in the order they ended; kept after finished().
    const std::vector<StationRow> &rows() const { return m_rows; }
    // The gravest status of the rows (Ok for none).
    StationStatus status() const;

signals:
    void event(const StationEvent &event);
    // Once: every logger present at start() ended (once), or every logger ended after stop().
    void finished();

private:
    struct Watched;
    struct Probe;
    void rescan();
    void take_probe(const PortProbe &probe);
    void on_logger_event(const StationEvent &event);
    void on_logger_finished(StationLogger *logger);
    void add_row(const StationRow &row);
    const Watched *handling(const QString &port, const QString &device,
                            const std::optional<quint32> &logger_id) const;
    void left_alone(const QString &port, const std::optional<LoggerIdentity> &logger,
                    const QString &handled_on, bool same_device, bool with_row);
    void emit_event(StationEvent event);
    void maybe_finish();

    StationRequest m_request;
    std::unique_ptr<HistoryRecorder> m_history;
    QTimer m_rescan;
    std::map<QString, std::unique_ptr<Probe>> m_probes; // the ports being asked now
    std::map<QString, std::unique_ptr<Watched>> m_loggers;
    QStringList m_said_elsewhere; // ports told already that their logger is handled elsewhere
    std::vector<StationRow> m_rows;
    bool m_started = false;
    bool m_stopping = false;
    bool m_finished = false;
};

// A status's place in the order above: the gravest of two.
StationStatus graver(StationStatus a, StationStatus b);
