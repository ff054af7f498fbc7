#pragma once

#include <QFileSystemWatcher>
#include <QObject>
#include <QString>
#include <QTimer>

// Tells when the history was written, by this program or by another one (the command line in a
// terminal beside the window, another station sharing the server). A burst of writes, a
// download's events or a checkpoint, comes out as one changed() after it settled.
//
// A file is watched. A server tells no one about its writes: this program's own are announced
// through written(), and other stations' are caught by asking again every kServerPollMs.
class HistoryWatch final : public QObject {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(HistoryWatch)

public:
    explicit HistoryWatch(const QString &path, QObject *parent = nullptr);

    static constexpr int kSettleMs = 250;
    // Often enough that a download at another station shows within the minute; rarely enough
    // that a window left open costs the server nothing worth counting.
    static constexpr int kServerPollMs = 30000;

    // This program wrote to the history.
    void written();

signals:
    void changed();

private:
    // The write-ahead log comes and goes with the connections, and a file that was replaced is
    // no longer watched: whatever of them exists now is watched again.
    void watch_what_exists();
    void on_change();

    QString m_path;
    QFileSystemWatcher m_watcher;
    QTimer m_settle;
    QTimer m_poll;
};
