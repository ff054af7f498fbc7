/*
 * Answers the terminal questions with POSIX calls on the stream's file descriptor.
 */
#include "cli/terminal.h"

#include <csignal>

#include <sys/ioctl.h>
#include <unistd.h>

bool is_terminal(std::FILE *stream) {
    return stream != nullptr && ::isatty(::fileno(stream)) == 1;
}

bool terminal_size(std::FILE *stream, int &columns, int &rows) {
    struct winsize size {};
    // Zero columns counts as a size not known, so callers never get a width of 0.
    if (stream == nullptr || ::ioctl(::fileno(stream), TIOCGWINSZ, &size) != 0 ||
        size.ws_col == 0) {
        return false;
    }
    columns = size.ws_col;
    rows = size.ws_row;
    return true;
}

void survive_closed_pipes() {
    // With the signal ignored, such a write returns EPIPE.
    std::signal(SIGPIPE, SIG_IGN);
}
