/*
 * Opens the file or folder read-only by its path, has fsync() flush it, and hands back the first
 * failure as text.
 */
#include "download/disk_sync.h"

#include <QFile>

#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <unistd.h>

namespace {

QString sync_path(const QString &path, int flags) {
    const QByteArray name = QFile::encodeName(path);
    // O_CLOEXEC keeps a program started meanwhile from inheriting the descriptor.
    const int fd = ::open(name.constData(), flags | O_CLOEXEC);
    if (fd < 0) {
        return QString::fromLocal8Bit(std::strerror(errno));
    }
    QString error;
    if (::fsync(fd) != 0) {
        // Held until the descriptor is closed, so a failed flush leaks none.
        error = QString::fromLocal8Bit(std::strerror(errno));
    }
    ::close(fd);
    return error;
}

} // namespace

QString sync_file_to_disk(const QString &path) {
    return sync_path(path, O_RDONLY);
}

QString sync_folder_to_disk(const QString &folder) {
    return sync_path(folder, O_RDONLY | O_DIRECTORY);
}
