#include "app/log_queue.h"

#include <QMutexLocker>

void LogQueue::append(const QString &message) {
    QMutexLocker lock(&m_mutex);
    m_messages.append(message);
}

QStringList LogQueue::take_all() {
    QMutexLocker lock(&m_mutex);
    QStringList taken;
    taken.swap(m_messages);
    return taken;
}

bool LogQueue::empty() const {
    QMutexLocker lock(&m_mutex);
    return m_messages.isEmpty();
}
