#include "download/file_lock.h"

#include <QFile>

#include <cerrno>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

// flock() holds per open file description: a second open of the same file is refused even in
// the same process, so one station's own loggers keep off each other's files too.

bool hold_data_file(QFile &file) {
    const int fd = file.handle();
    return fd >= 0 && ::flock(fd, LOCK_EX | LOCK_NB) == 0;
}

bool data_file_in_use(const QString &path) {
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        return false;
    }
    const bool held = ::flock(fd, LOCK_SH | LOCK_NB) != 0 && errno == EWOULDBLOCK;
    ::close(fd);
    return held;
}
