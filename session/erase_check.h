#pragma once

#include "download/erase_guard.h"
#include "session/worker_result.h"

#include <QObject>
#include <QString>
#include <QStringList>

#include <atomic>
#include <functional>
#include <memory>
#include <optional>

// The question an erase asks first (is everything the logger holds saved on this computer?) takes
// reading every data file that could hold its blocks: gigabytes for a full accelerometer region,
// seconds to minutes. It runs here on a thread of its own, with copies of what it needs, and the
// answer comes back to the thread that started it.
class EraseCheck final : public QObject {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(EraseCheck)

public:
    // The check itself: the verdict on the saved files against what the logger holds now, or
    // nullopt once `stop` is set. It runs on the worker thread and must touch nothing but its
    // arguments.
    using Check = std::function<std::optional<EraseVerdict>(
        const QStringList &folders, const LoggerIdentity &logger, const LoggerNow &now,
        IntactFiles &intact, const std::atomic_bool &stop)>;
    // The erase guard's own check.
    static Check default_check();
    // The same for a look that erases nothing (scan): the copies are not put on the disk first.
    static Check look_check();

    explicit EraseCheck(Check check, QObject *parent = nullptr);
    // Gives the check up and waits for the worker, which looks at the flag before every piece it
    // reads: a moment, not the rest of the check.
    ~EraseCheck() override;

    // Once only. Everything is copied: the window's model may change while the check runs.
    // `intact` is the command's memo of hashed files; only this check uses it until it answers.
    void start(const QStringList &folders, const LoggerIdentity &logger, const LoggerNow &now,
               std::shared_ptr<IntactFiles> intact);
    // No answer comes after this; the worker stops at its next look at the flag and the object
    // then deletes itself.
    void give_up();

signals:
    // The check's answer, unless it was given up. The object deletes itself afterwards.
    void answered(const EraseVerdict &verdict);

private:
    Check m_check;
    WorkerResult<EraseVerdict> m_worker;
};
