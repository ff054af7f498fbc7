#include "download/stop_signals.h"
#include "download/stop_signals_platform.h"

#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

static_assert(kConsoleCtrlC == CTRL_C_EVENT && kConsoleCtrlBreak == CTRL_BREAK_EVENT &&
                  kConsoleClose == CTRL_CLOSE_EVENT && kConsoleLogoff == CTRL_LOGOFF_EVENT &&
                  kConsoleShutdown == CTRL_SHUTDOWN_EVENT,
              "console events as the system numbers them");

namespace {

// The system calls this on a thread it makes for the purpose. A window program without a console
// never hears from it; the window's own close handling stops its downloads.
BOOL WINAPI on_console_event(DWORD event) {
    return console_event_arrived(event) ? TRUE : FALSE;
}

} // namespace

bool install_stop_handlers(StopSignals *) {
    return SetConsoleCtrlHandler(on_console_event, TRUE) != 0;
}

void remove_stop_handlers() {
    SetConsoleCtrlHandler(on_console_event, FALSE);
}
