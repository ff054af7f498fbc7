#pragma once

#include "history/history_store.h"

#include <QObject>
#include <QThread>

#include <functional>
#include <optional>

class HistoryWorker;

Q_DECLARE_METATYPE(std::optional<ClockDrift>)

// The history as the session uses it: the database lives on a thread of its own and every event
// is queued there, so neither the window nor a download ever waits for a disk, a lock or a
// server. When a file cannot be opened or written (damaged, read-only, a folder that cannot be
// made, a full disk), history turns off for the rest of the run and says so once; events after
// that are dropped and nothing else changes. A file another program holds locked past the wait,
// or a server that cannot be reached or loses the connection, is tried again with a growing
// pause; meanwhile the events wait in order, first in memory, then in a local file (the spool),
// and are sent once the history takes writes again, by this program or the next one, each once.
//
// All public members are called from the thread that made the recorder.
class HistoryRecorder final : public QObject {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(HistoryRecorder)

public:
    // Starts opening the history at path (a file, or a server's postgresql:// address); returns
    // at once. Events that cannot be written yet wait in spool_path when given, else in the
    // history's own spool (history_spool_path()).
    explicit HistoryRecorder(const QString &path, QObject *parent = nullptr);
    HistoryRecorder(const QString &path, const QString &spool_path, QObject *parent = nullptr);
    // Writes what is still queued and can be written at once, keeps the rest for a later run,
    // then stops the thread.
    ~HistoryRecorder() override;

    QString path() const { return m_path; }

    void record(const HistoryEvent &event);
    // The custody judgement's verdict on one sensor, filed under the logger's id at the moment of
    // the judgement (now, when the facts give none).
    void record_custody(const CustodyVerdictFacts &facts);

    // For a configuration read just recorded: the drift against the logger's last set, answered
    // through drift_known() once the history thread reaches it.
    void ask_drift(quint32 logger_id, qint64 read_utc_ms, qint64 offset_ms);

    // The folders that held the logger's downloaded files, for a front end that may not wait:
    // `answer` runs in this recorder's thread once the history thread gets to it, with nothing
    // when history is off or cannot tell. `context` lives in that thread too; once it is gone,
    // `answer` never runs.
    void ask_download_folders(quint32 logger_id, QObject *context,
                              const std::function<void(const QStringList &)> &answer);

    // Runs the function on the history thread with the open store and waits for it, after
    // everything queued before. For front ends that may wait (the command line, tests). False,
    // and the function not called, when history is off or the server is out of reach.
    bool run_blocking(const std::function<void(HistoryStore &)> &work);

    // Returns once everything queued so far is written, dropped or set aside to send later.
    void wait_idle();

    // Known after the thread has tried; empty while history works.
    bool is_off() const { return m_failure.has_value(); }
    std::optional<HistoryFailure> failure() const { return m_failure; }

signals:
    // The one sentence the user hears about a history that cannot be written as things happen:
    // emitted once when it turns off ("History is off: ..."), and once when its server cannot be
    // reached ("History server unreachable: ..."), whose events are kept and sent later.
    void turned_off(const QString &text);
    // Lines of the spool that are no event (damaged, or cut short by a crash): named once each
    // time they are found, and moved aside to a file beside the spool, not lost and not sent.
    void spool_damaged(const QString &text);
    // Answer to ask_drift(); no drift when the logger was never set from this history.
    void drift_known(quint32 logger_id, const std::optional<ClockDrift> &drift);
    // Events reached the history: what reads it may read again.
    void written();

private:
    friend class HistoryWorker;
    void report_failure(const HistoryFailure &failure);
    void report_unreachable(const HistoryFailure &failure);

    QString m_path;
    QThread m_thread;
    HistoryWorker *m_worker = nullptr;
    std::optional<HistoryFailure> m_failure;
    bool m_unreachable_said = false;
};
