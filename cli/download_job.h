#pragma once

#include "cli/cli_streams.h"
#include "cli/exit_status.h"
#include "cli/fetch_words.h"
#include "cli/summary.h"
#include "download/custody.h"
#include "download/saved_blocks.h"
#include "session/fetch_job.h"

#include <QJsonObject>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>

#include <memory>
#include <optional>
#include <vector>

class HistoryRecorder;
class LoggerSession;
class ProgressRenderer;
struct SensorMemory;

// One logger's share of a download command: its own session (so its own port and link thread)
// and its sensors one after the other. It words whatever happens on the command's streams and
// progress line, and keeps the worst outcome for the exit status. Several jobs run side by side
// in one event loop, one per logger.
class DownloadJob final : public QObject {
    Q_OBJECT

public:
    struct Plan {
        QString folder;
        int start_block = 1;
        // Each sensor goes on in its newest file (after checking the logger still holds its
        // blocks), or starts a new one from block 1 when there is none.
        bool continue_unfinished = false;
        // Each sensor fetches only what the folder lacks (skipped when saved completely, else
        // continued or downloaded anew), and what it holds afterwards is checked.
        bool sync = false;
        // What the person does to fetch the rest after a stop or a failure ("run sync again");
        // empty when the caller says it in its own words.
        QString again;
        // A sync that fetched nothing says so first ("nothing new: acc 4000/4000, ...").
        bool say_nothing_new = false;
        // The command's memo of hashed files, shared by its loggers and by an erase after the
        // sync; what a download writes is vouched for in it. A Remembered one when empty.
        std::shared_ptr<IntactFiles> intact;
    };

    // The progress line is shared with the other jobs of the command and must outlive this one.
    DownloadJob(const QString &port, std::vector<const SensorMemory *> sensors, Plan plan,
                HistoryRecorder *history, ProgressRenderer &progress, const CliStreams &io);
    ~DownloadJob() override;
    Q_DISABLE_COPY_MOVE(DownloadJob)

    // Opens the port and reads the configuration; false when the logger cannot be reached, which
    // has been said. The downloads need the logger's id and firmware mode from that read.
    bool open_and_read();
    // Starts the first download that can start; finished() follows the last one's end, or comes
    // at once when none could start.
    void start();
    // Stops the running download after the exchange in progress (whole blocks, a receipt that
    // says cancelled) and starts no other.
    void stop();

    bool done() const { return m_done; }
    // The logger was found handled on another port of this process already (said): it has no
    // row of its own.
    bool elsewhere() const { return m_elsewhere; }
    ExitStatus status() const { return m_status; }
    // This logger's row of the summary, once done.
    LoggerResult result() const;

signals:
    void finished();

private:
    // Starts the current sensor's download, or the next one's when this one is skipped.
    void download_next();
    void on_download_event(const DownloadEvent &event);
    // Words why a new file is started, as the plan says.
    void on_planned(const FetchPlan &plan);
    // The current sensor's fetch has ended: its words, its numbers, and the next sensor.
    void on_fetched(const FetchOutcome &outcome);
    // What follows a sensor's download: the next sensor, or the end of this logger's turn.
    void after_download(ExitStatus status);
    // A start block past the logger's count is a mistake of the command line; said when so.
    bool beyond_count(const SensorMemory &sensor);
    // Ends this logger's turn: the sensors left are not tried.
    void give_up(ExitStatus status);
    void note(ExitStatus status) { m_status = worse(m_status, status); }
    // The sensor's numbers for the JSON line: blocks saved of those on the logger, as checked.
    void note_saved(const SensorMemory &sensor, const Custody &custody);
    // ...and what its download fetched now, into which file.
    void note_fetched(const SensorMemory &sensor, const DownloadResult &result);

    QString m_port;
    std::vector<const SensorMemory *> m_sensors;
    size_t m_next = 0; // the sensor whose download runs or starts next
    Plan m_plan;
    ProgressRenderer &m_progress;
    CliStreams m_io;
    std::unique_ptr<LoggerSession> m_session;
    FetchWords m_words;
    ExitStatus m_status = ExitStatus::Ok;
    bool m_stopping = false;
    bool m_done = false;
    bool m_elsewhere = false;
    std::optional<quint32> m_claimed; // the logger id this job holds in logger_claims()
    // Per sensor handled, for the summary: "acc 220/220" (blocks saved of those on the logger)
    // or what its download came to.
    QStringList m_sensor_words;
    QStringList m_files;
    QJsonObject m_sensor_facts; // by sensor key: saved, on_logger, fetched, files
    QString m_failure;          // why this logger's turn ended early, in a few words
    // The current sensor's fetch; stop() stops it.
    QPointer<FetchJob> m_fetch;
};
