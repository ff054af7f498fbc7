#pragma once

#include "download/custody.h"
#include "download/saved_blocks.h"
#include "logger/sensors.h"
#include "session/worker_result.h"

#include <QByteArray>
#include <QObject>
#include <QString>

#include <memory>
#include <optional>

// What a sensor's download is to fetch, decided from what the folder holds: the same for `sync`,
// `station` and `--continue`; the front ends only word it.
struct FetchPlan {
    enum class Kind {
        Saved,    // every block of the logger's recording is saved: nothing to fetch
        Continue, // `choice`'s file goes on from its next block
        NewFile,  // a new file from `start_block`
    };
    // Why a new file.
    enum class Why {
        NothingHere,   // no file of this logger's sensor to go on in
        RecordedAgain, // the folder holds only another recording; `choice.other_recording` names
                       // its newest file
        Changed,       // the newest file no longer matches its receipt (`choice.mismatches`)
        Gap,           // blocks are missing before the newest file of the recording
    };
    Kind kind = Kind::NewFile;
    Why why = Why::NothingHere;
    qint64 start_block = 1;
    ContinueChoice choice;
};

// `custody` when the whole recording was judged (sync, station); without, the continue rules
// alone (`--continue`).
FetchPlan plan_fetch(const std::optional<Custody> &custody, const ContinueChoice &choice);

// The look at the folder a download makes before it starts: which unfinished file of this
// logger's sensor it may go on in. That file is hashed first (gigabytes for a full accelerometer
// region), so the look runs here on a thread of its own and the answer comes back to the thread
// that started it; a window stays responsive meanwhile.
class DownloadPlanJob final : public QObject {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(DownloadPlanJob)

public:
    struct Request {
        QString folder;
        quint32 logger_id = 0;
        const SensorMemory *sensor = &kAccelerometer;
        // Block 1's SHA-256 as the logger holds it now; empty when not read.
        QByteArray recording;
        // The look's memo of hashed files; a file the record knows unchanged is not read again
        // when it trusts the record (IntactFiles::Mode::Remembered). None: the file is hashed.
        std::shared_ptr<IntactFiles> intact;
    };

    explicit DownloadPlanJob(QObject *parent = nullptr);
    // Gives the look up and waits for the worker, which stops at its next piece of the hash.
    ~DownloadPlanJob() override;

    // Once only; everything is copied.
    void start(const Request &request);
    // No answer comes after this; the object deletes itself once the worker has stopped.
    void give_up();

signals:
    // The answer, unless given up. The object deletes itself afterwards.
    void planned(const ContinueChoice &choice);

private:
    WorkerResult<ContinueChoice> m_worker;
};
