#pragma once

#include "config/overview.h"
#include "download/download.h"
#include "download/download_events.h"
#include "download/erase_guard.h"
#include "link/serial_link.h"
#include "logger/clock_offset.h"
#include "logger/logger_model.h"
#include "session/outcomes.h"

#include <QElapsedTimer>
#include <QObject>
#include <QString>
#include <QTimer>

#include "history/history_event.h"

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

// One logger on one port: the link thread that owns the port, what the logger last reported, and
// every workflow the tool runs with it. Nothing here touches a widget or process-wide state, so a
// program may hold several sessions at once, one per logger.
//
// A session is used from the thread that created it. The workflows other than the download block
// that thread until their exchanges are done and need no event loop; a download runs on the link
// thread and reports through download_event(), which is delivered in the session's thread (so
// that thread needs an event loop while a download runs).
//
// Never delete a session (or let it go out of scope) from inside a slot of its own signal: hand
// it to deleteLater() or tear it down from a queued call once the signal has returned.
class HistoryRecorder;

// What the logger holds now of the sensors an erase would touch (see read_logger_now()).
struct LoggerNowOutcome {
    SessionStatus status = SessionStatus::NotConnected;
    QString port_error;
    LoggerNow now;

    bool ok() const { return status == SessionStatus::Ok; }
};

// An erase sent only if the logger on the port is still the one checked, holding what was checked.
struct CheckedEraseOutcome {
    // Why nothing was sent: another logger on the port, the counts that moved since the check, or
    // that the logger no longer tells.
    std::vector<EraseProblem> changed;
    // The erase and its read back; when nothing was sent, how the recount went on the link.
    CommandOutcome command;
    bool erase_sent = false;
    // A stop came before the erase could go out.
    bool stopped = false;
};

class LoggerSession final : public QObject {
    Q_OBJECT

public:
    LoggerSession();
    ~LoggerSession() override;
    Q_DISABLE_COPY_MOVE(LoggerSession)

    // Opens the port by device name with the logger's settings. Sends nothing.
    OpenOutcome open(const QString &port_name);
    // Waits for a running download to end (its file closed), then closes the port.
    void close();

    bool is_open() const;
    // A download holds the port.
    bool busy() const;
    QString port_name() const;

    // Every workflow from now on leaves its event in this history; none (the default) records
    // nothing. After each whole read the history answers with the clock drift (drift_known).
    void set_history(HistoryRecorder *history) { m_history = history; }
    HistoryRecorder *history() const { return m_history; }
    // This computer's clock in the middle of the last whole read, in Unix milliseconds.
    std::optional<qint64> read_at_ms() const { return m_read_ms; }
    // The logger's clock against this computer's at the last whole read; nothing before one, or
    // when the logger did not report its clock.
    std::optional<ClockOffset> clock_offset() const;

    // What the logger reported, from the last whole configuration read of this connection.
    const LoggerModel &model() const { return m_model; }

    // Flush, read every parameter record, decode them into the model.
    ConfigReadOutcome read_configuration();

    // Writes the 20-byte user configuration of these values, then reads back.
    CommandOutcome write_configuration(const RecordingParameters &wanted,
                                       ReadBack read_back = ReadBack::Yes);

    // Switches recording on (true) or off, then reads back.
    CommandOutcome set_logger_state(bool active, ReadBack read_back = ReadBack::Yes);

    // Sets the logger clock to unix_now(), asked once the handshake is acknowledged, then reads
    // back when both acknowledges report success. The information file is the front end's call
    // (write_info_file() with model()).
    CommandOutcome set_time(const std::function<qint64()> &unix_now = &current_unix_seconds,
                            ReadBack read_back = ReadBack::Yes);

    // The same, aimed at the start of unix_second of this computer's clock: whatever is left of
    // the wait is spent on the link thread before the handshake, so a front end that must stay
    // responsive waits most of it with a timer first.
    CommandOutcome set_time_at(qint64 unix_second, ReadBack read_back = ReadBack::Yes);

    // Erases the data of the sensors in the sensor-bit mask (0xFF for all), then reads back when
    // both acknowledges report success. Bare: nothing is checked and no receipt is marked; the
    // front ends erase through EraseJob.
    CommandOutcome erase(quint8 mask, ReadBack read_back = ReadBack::Yes);

    // Asks the logger for the block count of each sensor in the mask and reads its block 1, for
    // the check an erase makes first (judge_erase()).
    LoggerNowOutcome read_logger_now(quint8 mask);

    // Reads the blocks an erase verdict asked for into `now` (see judge_erase()): Ok, or how
    // the link failed.
    LoggerNowOutcome read_needed_blocks(const LoggerNow &now,
                                        const std::map<int, std::vector<qint64>> &needed);

    // The erase of `mask` as one step on the link, nothing else reaching the port between: the
    // logger's identity, counts and block 1 are asked again right before it
    // (last_moment_check()), and it is sent only when the logger is the one this session read and
    // holds what `checked` says; then `before_send` (the marks on the receipts) runs, and its
    // false sends nothing. A stop (set_stop()) sends nothing either.
    CheckedEraseOutcome erase_if_unchanged(quint8 mask, const LoggerNow &checked,
                                           const std::function<bool()> &before_send = {},
                                           ReadBack read_back = ReadBack::Yes);

    // Once `stop` is set, nothing that changes the logger (an erase, a configuration, its clock,
    // its state) is sent from this session: a stop (Ctrl+C, SIGTERM, a window closed) ends what
    // runs and starts no such step. Those calls then answer Stopped. The flag is the caller's
    // and must outlive the session; null: never stopped.
    void set_stop(const std::atomic_bool *stop) { m_stop = stop; }
    bool stopped() const { return m_stop && m_stop->load(); }

    // A download of the sensor's blocks from start_block into `folder`, with the logger id and the
    // firmware mode this connection read; nothing when the logger id has not been read.
    std::optional<DownloadRequest> download_request(const SensorMemory &sensor, int start_block,
                                                    const QString &folder) const {
        return ::download_request(m_model, sensor, start_block, folder);
    }

    // Starts the download on the link thread and returns at once: Ok, NotConnected or Busy.
    // download_event() reports each step; the Finished event comes last, once the port is free
    // again. The accelerometer's transfers go to the hex dump when there is one.
    SessionStatus start_download(const DownloadRequest &request, HexDump *dump = nullptr);

    // How often a running download's progress reaches this thread at most (kProgressBatchMs
    // unless set): a program that watches many loggers at once is woken less often per logger.
    // Started, the count and Finished are never held back longer than this either.
    void set_progress_interval(int ms) { m_progress_batch_ms = ms; }

    // Asks a running download to stop before its next exchange; it ends as Cancelled.
    void request_cancel();

    // Blocks until a running download has ended; its Finished event is still delivered later.
    void wait_for_download();

    // The link itself, for exchanges no workflow covers (tests look at the port with it).
    SerialLink &link() { return *m_link; }

    // While on, looks every kPortWatchMs whether the open port has gone between exchanges (the
    // device removed, the line hung up) and says so with port_gone(); the session's thread needs
    // an event loop. Off by default: a script's run ends with its exchanges anyway.
    void watch_port(bool on);
    static constexpr int kPortWatchMs = 500;

signals:
    void download_event(const DownloadEvent &event);
    // The open port went while no exchange used it; the reason in the system's words. It stays
    // open (and locked) until close().
    void port_gone(const QString &reason);

private:
    // Runs one exchange; Ok, NotConnected, Busy or PortLost (with the reason in port_error).
    SessionStatus run(const SerialLink::Exchange &exchange, QString &port_error);
    // The same for an exchange that changes the logger: Stopped, and nothing sent, after a stop.
    SessionStatus run_change(const SerialLink::Exchange &exchange, QString &port_error);
    CommandOutcome finish_command(CommandOutcome outcome, bool judge_acks, ReadBack read_back,
                                  HistoryEventKind kind, HistoryFacts facts = std::monostate{});
    void on_job_finished(bool port_failed);
    // Progress from the link thread reaches the receivers in batches, at most one every
    // m_progress_batch_ms (the first at once).
    void queue_progress(const DownloadEvent &event);
    void schedule_progress();
    void deliver_progress();

    std::unique_ptr<SerialLink> m_link;
    LoggerModel m_model;
    HistoryRecorder *m_history = nullptr;
    const std::atomic_bool *m_stop = nullptr;
    // This computer's clock in the middle of the last whole read, in Unix milliseconds.
    std::optional<qint64> m_read_ms;
    std::atomic_bool m_cancel{false};
    // Written on the link thread by the running download, read here once its job has ended.
    std::shared_ptr<DownloadEvent> m_finished;

    static constexpr int kProgressBatchMs = 20;
    int m_progress_batch_ms = kProgressBatchMs;
    // A std::mutex, not a QMutex: ThreadSanitizer does not see a contended QMutex, and this is
    // the one hand-off between the link thread and the session's.
    std::mutex m_progress_mutex;
    std::vector<DownloadEvent> m_progress; // guarded by m_progress_mutex
    bool m_progress_posted = false;        // guarded: a delivery is on its way or waiting
    QTimer m_progress_timer;               // waits out the rest of the interval
    QElapsedTimer m_since_progress;        // since the last delivery
    QTimer m_port_watch;
};
