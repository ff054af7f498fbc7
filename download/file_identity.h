#pragma once

#include <QString>
#include <QtGlobal>

#include <optional>

// What the system says of a file without reading it: enough to tell that it was written, replaced
// or put back since it was last hashed. Every field must be equal for the file to count as the same
// one; any difference means hashing it again.
//
// POSIX: st_dev and st_ino, the size, and the modification and status change times in ns. The
// change time cannot be set by a program, so a file edited in place whose modification time was put
// back still shows a new one.
// Windows: the volume's serial number and the file index, the size, the last write time and the
// change time of FILE_BASIC_INFO. A program with write access may set that change time as it sets
// the write time, so on Windows an edit whose times were both put back on purpose is not seen; on
// FAT volumes there is no change time at all. Only the questions that send nothing to a logger rely
// on it: an erase hashes its copies afresh.
struct FileIdentity {
    qint64 size = -1;
    qint64 modified_ns = 0; // since 1970 UTC
    qint64 changed_ns = 0;  // 0 where the file system keeps none
    quint64 volume = 0;
    quint64 file_index = 0;

    bool operator==(const FileIdentity &other) const {
        return size == other.size && modified_ns == other.modified_ns &&
               changed_ns == other.changed_ns && volume == other.volume &&
               file_index == other.file_index;
    }
    bool operator!=(const FileIdentity &other) const { return !(*this == other); }
};

// nullopt when the file does not exist or its attributes cannot be read.
std::optional<FileIdentity> file_identity(const QString &path);
