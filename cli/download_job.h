#pragma once

#include "cli/cli_streams.h"
#include "cli/exit_status.h"
#include "cli/summary.h"
#include "download/custody.h"
#include "download/saved_blocks.h"

#include <QJsonObject>
#include <QObject>
#include <QString>
#include <QStringList>

#include <atomic>
#include <functional>
#include <memory>
#include <optional>
#include <thread>
#include <vector>

class HistoryRecorder;
class LoggerSession;
class ProgressRenderer;
struct DownloadEvent;
struct DownloadRequest;
struct DownloadResult;
struct FetchPlan;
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
    void on_download_finished(const DownloadResult &result);
    // What the folder holds of the current sensor, looked at before its download starts: for a
    // sync what is saved of the recording the logger holds, and the newest file of that
    // recording to continue unless all of it is.
    struct FolderCheck {
        SensorNow now;
        std::optional<Custody> custody;
        ContinueChoice choice;
        // The logger's blocks to read before the answer is whole.
        std::vector<qint64> needed;
    };
    // Looks at the folder on a thread of its own (the files may be gigabytes to hash, and the
    // other loggers go on meanwhile), with the logger's block 1 read first when there are files
    // to tell apart by it; download_next() comes again once the answer is in. False when the
    // logger could not be asked, which has been said.
    bool check_folder(const SensorMemory &sensor, quint32 logger_id);
    // The look itself, again with the logger's blocks it asks for until it needs none; `done`
    // runs here with the answer. `intact` keeps the hashes across the rounds.
    void judge_folder(const SensorMemory &sensor, quint32 logger_id, SensorNow now, bool choose,
                      std::shared_ptr<IntactFiles> intact,
                      std::function<void(const FolderCheck &)> done);
    // Fills in the request as the plan says, and words why a new file is started.
    bool follow_plan(const SensorMemory &sensor, DownloadRequest &request, const FetchPlan &plan);
    ExitStatus report_result(const SensorMemory &sensor, const DownloadResult &result);
    // For a sync: false when the folder already holds the sensor's blocks completely; otherwise
    // the request continues the unfinished file or starts anew.
    bool prepare_sync(const SensorMemory &sensor, DownloadRequest &request,
                      const FolderCheck &check);
    // What follows a sensor's download: the next sensor, or the end of this logger's turn.
    void after_download(ExitStatus status);
    // For a sync: how much of the recording the folder holds now, after the download, checked
    // against the receipts and the logger, on a thread of its own (a full region is gigabytes to
    // hash, and the other loggers' progress and a Ctrl+C must not wait for it); `then` runs here
    // once the answer is in.
    void check_saved(const SensorMemory &sensor, const DownloadResult &result,
                     std::function<void()> then);
    // A start block past the logger's count is a mistake of the command line; said when so.
    bool beyond_count(const SensorMemory &sensor);
    // Ends this logger's turn: the sensors left are not tried.
    void give_up(ExitStatus status);
    void note(ExitStatus status) { m_status = worse(m_status, status); }
    // The sensor's numbers for the JSON line: blocks saved of those on the logger, as checked.
    void note_saved(const SensorMemory &sensor, const Custody &custody);
    // ...and what its download fetched now, into which file.
    void note_fetched(const SensorMemory &sensor, const DownloadResult &result);
    // "/dev/ttyUSB0 (logger 298, accelerometer)"
    QString who(const SensorMemory &sensor) const;

    QString m_port;
    std::vector<const SensorMemory *> m_sensors;
    size_t m_next = 0; // the sensor whose download runs or starts next
    Plan m_plan;
    ProgressRenderer &m_progress;
    CliStreams m_io;
    std::unique_ptr<LoggerSession> m_session;
    ExitStatus m_status = ExitStatus::Ok;
    // Where the running download started: the blocks to fetch are counted from there.
    qint64 m_first_block = 1;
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
    // The current sensor's folder check, once it is in.
    std::optional<FolderCheck> m_folder_check;
    // What the logger said of the current sensor before its download: its count and block 1.
    SensorNow m_sensor_now;
    // The look at the folder before or after a sensor's download; stop() gives it up.
    std::thread m_check;
    std::atomic_bool m_check_stop{false};
};
