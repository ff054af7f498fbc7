#pragma once

#include "session/station.h"

#include <QJsonObject>
#include <QObject>
#include <QPointer>
#include <QStringList>
#include <QThread>
#include <QTimer>

#include <atomic>
#include <memory>
#include <optional>

class HistoryRecorder;
class LoggerSession;

// What the setup on its thread came to, read once the thread has finished.
struct SetupResult {
    StationStatus status = StationStatus::Ok;
    StationFailure failure = StationFailure::None;
    std::optional<SetupOutcome> outcome;
    // The setup's own connection: how it opened and read, and what the logger said last.
    OpenOutcome open;
    std::optional<ConfigReadOutcome> read;
    LoggerModel model;
    QStringList words;
    QJsonObject details;
};

// One logger plugged in: its sync on the station's thread (the downloads run on the session's
// link thread), then the other steps on a thread of their own, since they wait on the port.
class StationLogger final : public QObject {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(StationLogger)

public:
    enum class Stage { Syncing, Preparing, Finished };

    StationLogger(const QString &port, const StationRequest &request, HistoryRecorder *history,
                  QObject *parent);
    ~StationLogger() override;

    // Opens the port, reads the logger and claims it, then syncs its sensors one after the
    // other; finished() once its turn ended (the setup too, when there is one).
    void start();
    // The running download ends after its current block; nothing that changes the logger is
    // sent after this.
    void stop();

    Stage stage() const { return m_stage; }
    QString port() const { return m_port; }
    const StationRow &row() const { return m_row; }
    // Reached under another name already handled: no row of its own.
    const QString &elsewhere() const { return m_elsewhere; }
    QStringList intact_warnings() const { return m_intact->warnings(); }

signals:
    void event(const StationEvent &event);
    void finished();

public:
    // A front end redraws at most this often anyway.
    static constexpr int kFetchingEveryMs = 100;

private:
    // Every event goes out here, after any progress still held.
    void tell(const StationEvent &event);
    void let_progress_go();

    // An event of this port, with what is known of the logger on it.
    StationEvent event_of(StationEvent::Kind kind) const;
    void fetch_next();
    void on_fetched(const FetchOutcome &outcome);
    // A download ran: its words and numbers for the row, and how it weighs on the turn.
    StationStatus on_downloaded(const SensorMemory &sensor, const FetchOutcome &outcome);
    void note_saved(const SensorMemory &sensor, const Custody &custody);

    // Ends the sync: the sensors left are not tried.
    void give_up(StationStatus status);

    // Any step after the sync was asked for.
    bool prepares() const;
    void after_sync();
    // On the thread: its own session and history connection.
    void prepare();

    // The setup's share of the row, in the words `deploy` uses for it.
    void word_setup(const SetupOutcome &outcome, const LoggerModel &model);
    void after_prepare();
    void finish();

    QString m_port;
    const StationRequest &m_request;
    std::unique_ptr<LoggerSession> m_session;
    std::shared_ptr<IntactFiles> m_intact;
    QPointer<FetchJob> m_fetch;
    size_t m_next = 0;
    qint64 m_first_block = 1; // where the running download started
    qint64 m_stored = 0;      // the running download's sensor: blocks 1 to this are in the file
    // The newest progress of the running download not yet told, and when it goes.
    std::optional<StationEvent> m_held_progress;
    QTimer m_progress_timer;
    StationStatus m_status = StationStatus::Ok;
    StationFailure m_failure = StationFailure::None;
    QString m_failure_words;
    QStringList m_sensor_words;
    QStringList m_files;
    QJsonObject m_sensor_facts;
    std::optional<quint32> m_claimed;
    QString m_elsewhere;
    std::unique_ptr<QThread> m_thread;
    SetupResult m_prepared; // written on the thread, read once it has finished
    StationRow m_row;
    Stage m_stage = Stage::Syncing;
    // Read by the setup thread's session before each step that changes the logger.
    std::atomic_bool m_stopping{false};
};
