#include "history/history_recorder.h"

#include "download/receipt.h"

#include <QMetaObject>

#include <memory>

// Lives on the history thread and owns the store (and so the SQL connection) there.
class HistoryWorker final : public QObject {
public:
    std::unique_ptr<HistoryStore> store;
    bool off = false;
    std::optional<HistoryFailure> failure;

    void turn_off(const HistoryFailure &why) {
        off = true;
        failure = why;
        store.reset();
    }
};

HistoryRecorder::HistoryRecorder(const QString &path, QObject *parent)
    : QObject(parent), m_path(path) {
    qRegisterMetaType<std::optional<ClockDrift>>();
    m_thread.setObjectName(QStringLiteral("history"));
    m_worker = new HistoryWorker;
    m_worker->moveToThread(&m_thread);
    m_thread.start();
    HistoryWorker *worker = m_worker;
    QMetaObject::invokeMethod(
        m_worker,
        [this, worker, path] {
            worker->store = std::make_unique<HistoryStore>();
            if (auto failure = worker->store->open(path)) {
                worker->turn_off(*failure);
                QMetaObject::invokeMethod(
                    this, [this, f = *failure] { report_failure(f); }, Qt::QueuedConnection);
            }
        },
        Qt::QueuedConnection);
}

HistoryRecorder::~HistoryRecorder() {
    HistoryWorker *worker = m_worker;
    // The connection is closed on the thread that opened it, after the queued writes.
    QMetaObject::invokeMethod(
        m_worker, [worker] { worker->store.reset(); }, Qt::BlockingQueuedConnection);
    m_thread.quit();
    m_thread.wait();
    delete m_worker;
}

void HistoryRecorder::record(const HistoryEvent &event) {
    if (m_failure) {
        return;
    }
    HistoryWorker *worker = m_worker;
    QMetaObject::invokeMethod(
        m_worker,
        [this, worker, event] {
            if (worker->off) {
                return;
            }
            HistoryEvent complete = event;
            // Hashing a data file of gigabytes belongs here, where nobody waits for it.
            auto *download = std::get_if<DownloadFacts>(&complete.facts);
            if (download && download->sha256.isEmpty() && !download->path.isEmpty()) {
                download->sha256 =
                    QString::fromLatin1(file_sha256(download->path).value_or(QByteArray()));
            }
            if (auto failure = worker->store->record(complete)) {
                worker->turn_off(*failure);
                QMetaObject::invokeMethod(
                    this, [this, f = *failure] { report_failure(f); }, Qt::QueuedConnection);
            }
        },
        Qt::QueuedConnection);
}

void HistoryRecorder::ask_drift(quint32 logger_id, qint64 read_utc_ms, qint64 offset_ms) {
    if (m_failure) {
        return;
    }
    HistoryWorker *worker = m_worker;
    QMetaObject::invokeMethod(
        m_worker,
        [this, worker, logger_id, read_utc_ms, offset_ms] {
            if (worker->off) {
                return;
            }
            std::optional<ClockDrift> drift;
            // A failed look-up only costs the figure; the writes decide whether history is off.
            if (worker->store->drift(logger_id, read_utc_ms, offset_ms, drift)) {
                drift.reset();
            }
            QMetaObject::invokeMethod(
                this, [this, logger_id, drift] { emit drift_known(logger_id, drift); },
                Qt::QueuedConnection);
        },
        Qt::QueuedConnection);
}

bool HistoryRecorder::run_blocking(const std::function<void(HistoryStore &)> &work) {
    bool ran = false;
    std::optional<HistoryFailure> failure;
    HistoryWorker *worker = m_worker;
    QMetaObject::invokeMethod(
        m_worker,
        [worker, &work, &ran, &failure] {
            if (!worker->off) {
                work(*worker->store);
                ran = true;
            }
            failure = worker->failure;
        },
        Qt::BlockingQueuedConnection);
    // The queued report may still be on its way; whoever waited learns it now.
    if (failure) {
        report_failure(*failure);
    }
    return ran;
}

void HistoryRecorder::wait_idle() {
    // Returns only once everything queued before it has run.
    run_blocking([](HistoryStore &) {});
}

void HistoryRecorder::report_failure(const HistoryFailure &failure) {
    if (m_failure) {
        return;
    }
    m_failure = failure;
    emit turned_off(history_off_text(failure));
}
