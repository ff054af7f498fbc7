/*
 * Flushes by path through a handle opened just for the call, which also covers bytes written
 * earlier through another handle, once that one has passed them to the system.
 */
#include "download/disk_sync.h"

#include <QFile>

#include <cerrno>
#include <cstring>

#ifdef Q_OS_WIN
#include <io.h>
#else
#include <fcntl.h>
#include <unistd.h>
#endif

namespace {

QString system_reason(int error) {
    return QString::fromLocal8Bit(std::strerror(error));
}

#ifndef Q_OS_WIN
QString sync_path(const QString &path, int flags) {
    const QByteArray name = QFile::encodeName(path);
    const int fd = ::open(name.constData(), flags | O_CLOEXEC);
    if (fd < 0) {
        return system_reason(errno);
    }
    QString error;
    if (::fsync(fd) != 0) {
        // Taken before close(), which may overwrite errno.
        error = system_reason(errno);
    }
    ::close(fd);
    return error;
}
#endif

} // namespace

QString sync_file_to_disk(const QString &path) {
#ifdef Q_OS_WIN
    // Windows flushes a file only through a handle that may write it.
    QFile file(path);
    if (!file.open(QIODevice::ReadWrite)) {
        return file.errorString();
    }
    if (::_commit(file.handle()) != 0) {
        return system_reason(errno);
    }
    return QString();
#else
    // fsync() needs no write access, so a read-only file can be synced too.
    return sync_path(path, O_RDONLY);
#endif
}

QString sync_folder_to_disk(const QString &folder) {
#ifdef Q_OS_WIN
    Q_UNUSED(folder);
    return QString();
#else
    // With O_DIRECTORY a path that is no folder fails with ENOTDIR.
    return sync_path(folder, O_RDONLY | O_DIRECTORY);
#endif
}
