/*
 * Collects messages under one mutex until a reader swaps out the whole batch; folding a batch into
 * one terminal edit works on a plain list and needs no lock.
 */
#include "app/log_queue.h"

void LogQueue::append(const QString &message) {
    const std::lock_guard<std::mutex> lock(m_mutex);
    m_messages.append(message);
}

QStringList LogQueue::take_all() {
    const std::lock_guard<std::mutex> lock(m_mutex);
    QStringList taken;
    taken.swap(m_messages);
    return taken;
}

bool LogQueue::empty() const {
    const std::lock_guard<std::mutex> lock(m_mutex);
    return m_messages.isEmpty();
}

TerminalEdit fold_terminal_messages(const QStringList &messages) {
    TerminalEdit edit;
    // Without a marker this is -1, so the loop starts at 0.
    const int last_clear = messages.lastIndexOf(QString::fromLatin1(LogQueue::kClearMarker));
    edit.clear = last_clear >= 0;
    for (int i = last_clear + 1; i < messages.size(); ++i) {
        edit.text += messages.at(i);
    }
    return edit;
}
