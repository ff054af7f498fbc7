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

TerminalEdit fold_terminal_messages(const QStringList &messages) {
    TerminalEdit edit;
    const int last_clear = messages.lastIndexOf(QString::fromLatin1(LogQueue::kClearMarker));
    edit.clear = last_clear >= 0;
    for (int i = last_clear + 1; i < messages.size(); ++i) {
        edit.text += messages.at(i);
    }
    return edit;
}
