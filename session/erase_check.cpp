#include "session/erase_check.h"

#include <QThread>

EraseCheck::Check EraseCheck::default_check() {
    return [](const QStringList &folders, quint32 logger_id, const LoggerNow &now,
              const std::atomic_bool &stop) { return judge_erase(folders, logger_id, now, &stop); };
}

EraseCheck::EraseCheck(Check check, QObject *parent)
    : QObject(parent), m_check(check ? std::move(check) : default_check()) {}

EraseCheck::~EraseCheck() {
    m_stop = true;
    if (m_thread) {
        m_thread->wait();
    }
    // The worker's last write to the result is under the lock; taking it here too orders that
    // write before the result's destruction for tools that cannot see inside QThread::wait().
    const std::lock_guard<std::mutex> lock(m_result_mutex);
    m_result.reset();
}

void EraseCheck::start(const QStringList &folders, quint32 logger_id, const LoggerNow &now) {
    if (m_thread) {
        return;
    }
    // The worker gets its own copies and this object's flag and result slot, both of which
    // outlive it: the destructor waits for it.
    m_thread = QThread::create([this, folders, logger_id, now, check = m_check] {
        std::optional<EraseVerdict> result = check(folders, logger_id, now, m_stop);
        const std::lock_guard<std::mutex> lock(m_result_mutex);
        m_result = std::move(result);
    });
    m_thread->setParent(this);
    m_thread->setObjectName(QStringLiteral("erase check"));
    connect(m_thread, &QThread::finished, this, &EraseCheck::on_worker_finished);
    m_thread->start();
}

void EraseCheck::give_up() {
    m_stop = true;
    if (!m_thread) {
        deleteLater();
    }
}

void EraseCheck::on_worker_finished() {
    std::optional<EraseVerdict> result;
    {
        const std::lock_guard<std::mutex> lock(m_result_mutex);
        result = std::move(m_result);
    }
    if (!m_stop && result) {
        emit answered(*result);
    }
    deleteLater();
}
