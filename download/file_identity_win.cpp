/*
 * Builds a file's identity from two queries on one open handle, so both describe the same file
 * even if the path is replaced meanwhile. Times are converted to nanoseconds since 1970 to fit
 * FileIdentity.
 */
#include "download/file_identity.h"

#include <QDir>

#include <windows.h>

namespace {

// 100 ns intervals from 1601 to 1970.
constexpr qint64 kUnixEpochIn100ns = 116444736000000000LL;

qint64 nanoseconds(qint64 since_1601_in_100ns) {
    // Zero means that no time is kept and must stay zero instead of becoming a date in 1601. One
    // second past 1970 is 116444736010000000, which gives 10000000 * 100 = 1000000000 ns.
    return since_1601_in_100ns == 0 ? 0 : (since_1601_in_100ns - kUnixEpochIn100ns) * 100;
}

qint64 nanoseconds(const FILETIME &time) {
    return nanoseconds(static_cast<qint64>((static_cast<quint64>(time.dwHighDateTime) << 32) |
                                           time.dwLowDateTime));
}

} // namespace

std::optional<FileIdentity> file_identity(const QString &path) {
    const std::wstring native = QDir::toNativeSeparators(path).toStdWString();
    // Attributes only: the file may be open for writing elsewhere.
    HANDLE handle = CreateFileW(native.c_str(), FILE_READ_ATTRIBUTES,
                                FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (handle == INVALID_HANDLE_VALUE) {
        return std::nullopt;
    }
    BY_HANDLE_FILE_INFORMATION information{};
    FILE_BASIC_INFO basic{};
    const bool known = GetFileInformationByHandle(handle, &information) != 0 &&
                       (information.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0;
    // Failing to get the change time is not fatal: the field stays 0 and the other fields still
    // identify the file.
    const bool changed_known =
        known && GetFileInformationByHandleEx(handle, FileBasicInfo, &basic, sizeof basic) != 0;
    // Closed before the check below, so that neither way out leaks the handle.
    CloseHandle(handle);
    if (!known) {
        return std::nullopt;
    }
    FileIdentity identity;
    identity.size = static_cast<qint64>((static_cast<quint64>(information.nFileSizeHigh) << 32) |
                                        information.nFileSizeLow);
    identity.modified_ns = nanoseconds(information.ftLastWriteTime);
    identity.changed_ns = changed_known ? nanoseconds(basic.ChangeTime.QuadPart) : 0;
    identity.volume = information.dwVolumeSerialNumber;
    identity.file_index =
        (static_cast<quint64>(information.nFileIndexHigh) << 32) | information.nFileIndexLow;
    return identity;
}
