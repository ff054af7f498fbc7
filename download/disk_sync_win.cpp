#include "download/disk_sync.h"

#include <QFile>

#include <cerrno>
#include <cstring>

#include <io.h>

QString sync_file_to_disk(const QString &path) {
    // Windows flushes a file only through a handle that may write it; opened so, a missing file
    // would be made, empty, and then reported as synced.
    QFile file(path);
    if (!file.open(QIODevice::ReadWrite | QIODevice::ExistingOnly)) {
        return file.errorString();
    }
    if (::_commit(file.handle()) != 0) {
        return QString::fromLocal8Bit(std::strerror(errno));
    }
    return QString();
}

QString sync_folder_to_disk(const QString &folder) {
    // NTFS keeps a folder's entries in its own journal; there is no call to flush a folder.
    Q_UNUSED(folder);
    return QString();
}
