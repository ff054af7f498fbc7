#pragma once

#include <QDir>
#include <QFile>
#include <QString>
#include <QTemporaryDir>

// A folder of ports as a lab's hub shows them: one symbolic link per plugged logger (a cable
// plugged is a link made, a cable pulled a link removed). `--ports` looks in it with glob().
class Hub final {
public:
    // Under a folder of this name inside the temporary one, for names as long as a system's
    // by-id paths.
    explicit Hub(const QString &subfolder = QString()) {
        if (!subfolder.isEmpty() && m_dir.isValid()) {
            m_folder = m_dir.filePath(subfolder);
            m_ok = QDir().mkpath(m_folder);
        } else {
            m_folder = m_dir.path();
            m_ok = m_dir.isValid();
        }
    }
    bool ok() const { return m_ok; }
    QString glob() const { return m_folder + QStringLiteral("/*"); }
    QString path(const QString &name) const { return QDir(m_folder).filePath(name); }
    bool plug(const QString &name, const QString &device) const {
        return QFile::link(device, path(name));
    }
    bool pull(const QString &name) const { return QFile::remove(path(name)); }

private:
    QTemporaryDir m_dir;
    QString m_folder;
    bool m_ok = false;
};
