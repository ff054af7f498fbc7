#pragma once

#include "download/custody.h"
#include "download/download.h"
#include "download/download_events.h"
#include "download/intact_files.h"
#include "logger/sensors.h"
#include "session/download_plan.h"
#include "session/logger_session.h"

#include <QObject>
#include <QPointer>
#include <QString>

#include <functional>
#include <memory>
#include <optional>

class CustodyCheck;
struct CustodyAnswer;
class HexDump;

// One sensor's download, decided the one way every front end decides it: the window's Read
// buttons, `download`, `sync` and the station. The folder is looked at against the logger
// (CustodyCheck: which file to go on in, what is saved already), the plan is made (plan_fetch()),
// the download runs on the session's link thread, and for a sync what the folder holds afterwards
// is judged again. The blocks the look read from the logger serve the download's own check of
// the file it continues, so a continued file costs the logger two looks at its blocks, not four.
struct FetchRequest {
    enum class Mode {
        Fresh,    // a new file from `start_block`
        Continue, // the newest unfinished file of the recording goes on, when intact; else a new
                  // file
        Sync,     // only what the folder lacks of the recording the logger holds
    };
    const SensorMemory *sensor = &kAccelerometer;
    QString folder;
    // Fresh: the first block fetched. Continue: where a new file starts when there is no intact
    // file to go on in, or when the person declines to continue (the window's Start Block; the
    // command line starts such a file from block 1).
    int start_block = 1;
    Mode mode = Mode::Fresh;
    // The command's memo of hashed files, shared with its other questions; what the download
    // writes is vouched for in it. A Remembered one when empty.
    std::shared_ptr<IntactFiles> intact;
    // Asked before an intact unfinished file is taken up (the window's question); false starts a
    // new file from `start_block`. Empty: it is taken up.
    std::function<bool(const ContinueChoice &)> ask_continue;
    // The accelerometer's transfers, when the person asked for them.
    HexDump *dump = nullptr;
};

struct FetchOutcome {
    enum class End {
        Saved,      // a sync found every block of the recording saved: nothing was fetched
        Downloaded, // a download ran; `result` says how it ended
        NoId,       // the logger's id has not been read: no file could be named or headed
        NotStarted, // the session refused the download (`started` says why)
        LookFailed, // the logger could not be asked for the look before (`failed_look`)
        Stopped,    // stopped before the download began: nothing was fetched
    };
    End end = End::Stopped;
    // What was decided; a Fresh download is a new file from its start block.
    FetchPlan plan;
    // The person declined to continue the plan's file.
    bool declined = false;
    std::optional<DownloadResult> result;
    SessionStatus started = SessionStatus::Ok;
    // The look that failed on the link, before the download or after it.
    std::optional<LoggerNowOutcome> failed_look;
    // A sync: what the folder holds of the recording now, after the download when one ran;
    // nullopt when it could not be judged (stopped, or the look after failed: `failed_look`).
    std::optional<Custody> custody;
};

class FetchJob final : public QObject {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(FetchJob)

public:
    // The session must outlive the job and be open with its configuration read.
    FetchJob(LoggerSession &session, FetchRequest request, QObject *parent = nullptr);
    ~FetchJob() override;

    // Once only; planned(), event() and finished() follow from the event loop, finished() last
    // (and perhaps before this returns, when nothing can start).
    void start();
    // The look is given up and a running download ends after the exchange in progress (whole
    // blocks, a receipt that says cancelled); finished() still comes.
    void stop();
    bool stopping() const { return m_stopping; }
    // The memo the job hashes with: a front end shows its progress.
    IntactFiles *intact() const { return m_request.intact.get(); }

signals:
    // The plan, right before its download starts: the front end words why a new file.
    void planned(const FetchPlan &plan);
    // The download's own events, in the session's thread.
    void event(const DownloadEvent &event);
    void finished(const FetchOutcome &outcome);

private:
    enum class Look { Before, After };
    void look(Look which, const LoggerNow &now);
    void on_looked(Look which, const CustodyAnswer &answer);
    void download(const EraseVerdict &verdict, const SensorNow &now);
    void on_download_event(const DownloadEvent &event);
    void finish(FetchOutcome::End end);

    LoggerSession &m_session;
    FetchRequest m_request;
    DownloadRequest m_download;
    FetchOutcome m_outcome;
    // What the logger said of the sensor before the download: its count and the blocks read.
    SensorNow m_now;
    QPointer<CustodyCheck> m_look;
    QMetaObject::Connection m_events;
    bool m_stopping = false;
    bool m_finished = false;
};
