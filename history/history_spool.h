#pragma once

#include "history/history_event.h"

#include <QSet>
#include <QString>
#include <QVector>

// Events for a history server that could not be reached, kept in a local file until it can: one
// JSON object per line, oldest first. Every program of the user that writes to the same server
// shares the file; a lock beside it keeps their appends and removals whole, and the events' keys
// make sending one twice harmless, so two programs may send the same file at once.
class HistorySpool final {
public:
    explicit HistorySpool(const QString &path) : m_path(path) {}

    QString path() const { return m_path; }

    // Adds the events after those already waiting; false when the file cannot be written.
    bool append(const QVector<HistoryEvent> &events);
    // Every event waiting, oldest first. A line cut short by a crash is passed over.
    QVector<HistoryEvent> read() const;
    // Removes the events with these keys (sent); events added meanwhile by others stay.
    bool forget(const QSet<QString> &keys);
    bool has_events() const;

private:
    QString m_path;
};

// An event as one line of the file, and back; nullopt for a line that is not one.
QByteArray spool_line(const HistoryEvent &event);
std::optional<HistoryEvent> event_from_spool_line(const QByteArray &line);
