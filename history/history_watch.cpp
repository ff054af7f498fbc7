/*
 * Turns several signs of a write into changed(). For a file, watcher events and written() both
 * pass through on_change(), which renews the watches and starts a single-shot settle timer. For a
 * server, m_path stays empty, a repeating poll timer emits changed() directly, and written() still
 * goes through the settle timer.
 */
#include "history/history_watch.h"

#include "history/history_location.h"

#include <QFileInfo>

HistoryWatch::HistoryWatch(const QString &path, QObject *parent) : QObject(parent) {
    m_settle.setSingleShot(true);
    m_settle.setInterval(kSettleMs);
    connect(&m_settle, &QTimer::timeout, this, &HistoryWatch::changed);
    const ParsedLocation parsed = parse_history_location(path);
    if (parsed.location && parsed.location->is_server()) {
        m_poll.setInterval(kServerPollMs);
        connect(&m_poll, &QTimer::timeout, this, &HistoryWatch::changed);
        m_poll.start();
        return;
    }
    m_path = QFileInfo(path).absoluteFilePath();
    connect(&m_watcher, &QFileSystemWatcher::fileChanged, this, &HistoryWatch::on_change);
    connect(&m_watcher, &QFileSystemWatcher::directoryChanged, this, &HistoryWatch::on_change);
    const QString folder = QFileInfo(m_path).absolutePath();
    // The folder is watched as well, so that a history file or log created later raises
    // directoryChanged, upon which on_change() adds it to the watcher.
    if (QFileInfo(folder).isDir()) {
        m_watcher.addPath(folder);
    }
    watch_what_exists();
}

void HistoryWatch::written() {
    on_change();
}

void HistoryWatch::watch_what_exists() {
    if (m_path.isEmpty()) {
        return;
    }
    const QStringList watched = m_watcher.files();
    for (const QString &file : {m_path, m_path + QStringLiteral("-wal")}) {
        if (!watched.contains(file) && QFileInfo::exists(file)) {
            m_watcher.addPath(file);
        }
    }
}

void HistoryWatch::on_change() {
    watch_what_exists();
    // Not restarted by later writes: a steady stream of them still refreshes the view.
    if (!m_settle.isActive()) {
        m_settle.start();
    }
}
