#pragma once

#include <QString>
#include <QStringList>

#include <mutex>

// The message channel to the log terminal: any thread appends, the GUI thread drains.
class LogQueue {
public:
    static constexpr const char *kClearMarker = "!!CLEAR!!";

    void append(const QString &message);
    // Takes every queued message, oldest first.
    QStringList take_all();
    bool empty() const;

private:
    // ThreadSanitizer sees a std::mutex on every path; a contended QMutex it does not.
    mutable std::mutex m_mutex;
    QStringList m_messages;
};

// One edit of the terminal that leaves it as showing a batch of messages one by one would: start
// empty when a clear marker came, then add every message after the last marker.
struct TerminalEdit {
    bool clear = false;
    QString text;
};

TerminalEdit fold_terminal_messages(const QStringList &messages);
