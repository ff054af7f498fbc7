#pragma once

// Between the stop requests' portable half (stop_signals.cpp) and the half each platform has
// (stop_signals_posix.cpp, stop_signals_win.cpp).

class StopSignals;

// The events a Windows console sends its processes, by the numbers that system gives them; the
// Windows half checks that they match.
enum ConsoleEvent : unsigned long {
    kConsoleCtrlC = 0,
    kConsoleCtrlBreak = 1,
    kConsoleClose = 2,
    kConsoleLogoff = 5,
    kConsoleShutdown = 6,
};

// The signal number a console event stands for (what the command line's exit status reports):
// SIGINT for Ctrl+C, SIGTERM for the others, 0 for an event that is no request to stop.
int stop_signal_for_console_event(unsigned long event);

// From any thread: has the current StopSignals emit stop_requested(signal_number) on its own
// thread. Nothing happens when there is none.
void post_stop_request(int signal_number);

// What the console handler does with an event, on the thread the system calls it on. False when
// the event is not taken (no StopSignals, or not a request to stop), so that the system's default
// applies. The system ends the process as soon as the handler returns from a close, logoff or
// shutdown event, so for those it returns only once the StopSignals is gone (the stop has run its
// course) or after a while.
bool console_event_arrived(unsigned long event);

// The platform's half: catch the requests and pass them to post_stop_request. Called with the
// owner known to be the only one; install returns false when the system refuses.
bool install_stop_handlers(StopSignals *owner);
void remove_stop_handlers();
