#include "cli/terminal.h"

#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <io.h>
#include <windows.h>

bool is_terminal(std::FILE *stream) {
    if (stream == nullptr) {
        return false;
    }
    // _isatty() also says yes for NUL and other character devices, and "> NUL" is how a batch
    // file silences a command; only a console has a console mode.
    const auto handle = reinterpret_cast<HANDLE>(_get_osfhandle(_fileno(stream)));
    DWORD mode = 0;
    return handle != INVALID_HANDLE_VALUE && GetConsoleMode(handle, &mode) != 0;
}

bool terminal_size(std::FILE *stream, int &columns, int &rows) {
    if (stream == nullptr) {
        return false;
    }
    const auto handle = reinterpret_cast<HANDLE>(_get_osfhandle(_fileno(stream)));
    CONSOLE_SCREEN_BUFFER_INFO info{};
    if (handle == INVALID_HANDLE_VALUE || GetConsoleScreenBufferInfo(handle, &info) == 0) {
        return false;
    }
    // The visible window, not the scroll-back buffer behind it.
    columns = info.srWindow.Right - info.srWindow.Left + 1;
    rows = info.srWindow.Bottom - info.srWindow.Top + 1;
    return columns > 0;
}

void survive_closed_pipes() {
    // A write to a pipe whose reader is gone fails with an error here; no signal ends the tool.
}
