#pragma once

#include <QObject>
#include <QString>
#include <QThread>

#include <atomic>
#include <mutex>
#include <optional>
#include <utility>

// One piece of work that reads files for seconds to minutes, run on a thread of its own so the
// thread that asked stays responsive; its answer is handed back to that thread. The jobs that
// span the link and such a worker keep one of these as a member: the destructor gives the work up
// and waits for it, so the worker may use this object (its flag and its result slot) to the end.
template <typename T> class WorkerResult final {
public:
    WorkerResult() = default;
    WorkerResult(const WorkerResult &) = delete;
    WorkerResult &operator=(const WorkerResult &) = delete;
    WorkerResult(WorkerResult &&) = delete;
    WorkerResult &operator=(WorkerResult &&) = delete;

    // The work looks at the flag before every piece it reads: this waits a moment, not the rest of
    // the work.
    ~WorkerResult() {
        m_stop = true;
        if (m_thread) {
            m_thread->wait();
        }
        // The worker's last write to the result is under the lock; taking it here too orders that
        // write before the result's destruction for tools that cannot see inside QThread::wait().
        const std::lock_guard<std::mutex> lock(m_result_mutex);
        m_result.reset();
    }

    bool started() const { return m_thread != nullptr; }

    // Once only. `work(const std::atomic_bool &stop)` runs on the worker and must touch nothing
    // but what it holds itself (give it copies); it returns a T, or nullopt when it has none.
    // `finished(std::optional<T>)` runs on `owner`'s thread once the worker has ended, with
    // nullopt when the work was given up: its answer is then worthless. The worker thread is a
    // child of `owner`, which must own this object too.
    template <typename Work, typename Finished>
    void start(QObject *owner, const QString &name, Work work, Finished finished) {
        if (m_thread) {
            return;
        }
        m_thread = QThread::create([this, work = std::move(work)] {
            std::optional<T> result = work(std::as_const(m_stop));
            const std::lock_guard<std::mutex> lock(m_result_mutex);
            m_result = std::move(result);
        });
        m_thread->setParent(owner);
        m_thread->setObjectName(name);
        QObject::connect(m_thread, &QThread::finished, owner,
                         [this, finished = std::move(finished)] { finished(take()); });
        m_thread->start();
    }

    // No answer is handed back after this; the worker stops at its next look at the flag.
    void give_up() { m_stop = true; }

private:
    std::optional<T> take() {
        std::optional<T> result;
        {
            const std::lock_guard<std::mutex> lock(m_result_mutex);
            result = std::move(m_result);
        }
        if (m_stop) {
            return std::nullopt;
        }
        return result;
    }

    std::atomic_bool m_stop{false};
    QThread *m_thread = nullptr;
    // Written by the worker, read here once it has finished.
    std::mutex m_result_mutex;
    std::optional<T> m_result;
};
