#pragma once

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QString>

#ifndef _WIN32
#include <unistd.h>
#endif

// A folder no file can be made in, whoever runs the test: root ignores permissions, so there
// the folder is made immutable (and made mutable again at the end, so it can be removed).
class LockedFolder final {
public:
    explicit LockedFolder(const QString &path) : m_path(path) {
        if (!QDir().mkpath(path)) {
            return;
        }
#ifndef _WIN32
        if (geteuid() == 0) {
            m_immutable =
                QProcess::execute(QStringLiteral("chattr"), {QStringLiteral("+i"), path}) == 0;
            m_ok = m_immutable;
            return;
        }
#endif
        m_ok = QFile::setPermissions(path, QFile::ReadOwner | QFile::ExeOwner);
    }
    ~LockedFolder() {
        if (m_immutable) {
            QProcess::execute(QStringLiteral("chattr"), {QStringLiteral("-i"), m_path});
        } else {
            QFile::setPermissions(m_path, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        }
    }
    LockedFolder(const LockedFolder &) = delete;
    LockedFolder &operator=(const LockedFolder &) = delete;

    bool ok() const {
        return m_ok;
    }

private:
    QString m_path;
    bool m_immutable = false;
    bool m_ok = false;
};
