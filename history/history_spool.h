#pragma once

#include "history/history_event.h"

#include <QSet>
#include <QString>
#include <QStringList>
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
    // Every event waiting, oldest first. A line that is no event (cut short by a crash, or
    // damaged) is passed over; `damaged`, when given, gets a line naming each: "PATH line 3: ...".
    QVector<HistoryEvent> read(QStringList *damaged = nullptr) const;
    // Removes the events with these keys (sent); events added meanwhile by others stay. Lines
    // that are no event move, as they are, to damaged_path(), so that they neither wait forever
    // nor are lost.
    bool forget(const QSet<QString> &keys);
    QString damaged_path() const { return m_path + QStringLiteral(".damaged"); }
    bool has_events() const;

private:
    QString m_path;
};

// An event as one line of the file, and back; nullopt, and the reason when asked, for a line that
// is not one.
QByteArray spool_line(const HistoryEvent &event);
std::optional<HistoryEvent> event_from_spool_line(const QByteArray &line,
                                                  QString *problem = nullptr);
