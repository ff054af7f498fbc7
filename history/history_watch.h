#pragma once

#include <QFileSystemWatcher>
#include <QObject>
#include <QString>
#include <QTimer>

// Tells when the history file was written, by this program or by another one (the command line
// in a terminal beside the window). A burst of writes, a download's events or a checkpoint, comes
// out as one changed() after it settled.
class HistoryWatch final : public QObject {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(HistoryWatch)

public:
    explicit HistoryWatch(const QString &path, QObject *parent = nullptr);

    static constexpr int kSettleMs = 250;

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
};
