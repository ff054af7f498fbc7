/*
 * Builds a file's identity from a single stat() call, so all fields describe the same moment.
 */
#include "download/file_identity.h"

#include <QFile>

#include <sys/stat.h>

namespace {

qint64 nanoseconds(const timespec &time) {
    return static_cast<qint64>(time.tv_sec) * 1000000000 + time.tv_nsec;
}

} // namespace

std::optional<FileIdentity> file_identity(const QString &path) {
    struct stat status {};
    // stat() follows links, so a link gives its target's identity; folders and devices give
    // nullopt.
    if (::stat(QFile::encodeName(path).constData(), &status) != 0 || !S_ISREG(status.st_mode)) {
        return std::nullopt;
    }
    FileIdentity identity;
    identity.size = static_cast<qint64>(status.st_size);
#if defined(__APPLE__)
    // Apple's stat structure has other names for the same two times.
    identity.modified_ns = nanoseconds(status.st_mtimespec);
    identity.changed_ns = nanoseconds(status.st_ctimespec);
#else
    identity.modified_ns = nanoseconds(status.st_mtim);
    identity.changed_ns = nanoseconds(status.st_ctim);
#endif
    identity.volume = static_cast<quint64>(status.st_dev);
    identity.file_index = static_cast<quint64>(status.st_ino);
    return identity;
}
