#include "download/file_lock.h"

#include <QFile>

#include <io.h>
#include <windows.h>

namespace {

// Windows locks are mandatory for the bytes they cover: the hold is on a byte far past any data
// file's end, so readers and hashes of the file's own bytes go on as before.
constexpr DWORD kHeldOffsetHigh = 0x7FFFFFFF;

bool lock_far_byte(HANDLE handle, DWORD flags) {
    OVERLAPPED place{};
    place.OffsetHigh = kHeldOffsetHigh;
    return LockFileEx(handle, flags | LOCKFILE_FAIL_IMMEDIATELY, 0, 1, 0, &place) != 0;
}

} // namespace

bool hold_data_file(QFile &file) {
    const int fd = file.handle();
    if (fd < 0) {
        return false;
    }
    const auto handle = reinterpret_cast<HANDLE>(::_get_osfhandle(fd));
    return handle != INVALID_HANDLE_VALUE && lock_far_byte(handle, LOCKFILE_EXCLUSIVE_LOCK);
}

bool data_file_in_use(const QString &path) {
    const HANDLE handle = CreateFileW(reinterpret_cast<const wchar_t *>(path.utf16()), GENERIC_READ,
                                      FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                      nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (handle == INVALID_HANDLE_VALUE) {
        return false;
    }
    const bool held = !lock_far_byte(handle, 0);
    if (!held) {
        OVERLAPPED place{};
        place.OffsetHigh = kHeldOffsetHigh;
        UnlockFileEx(handle, 0, 1, 0, &place);
    }
    CloseHandle(handle);
    return held;
}
