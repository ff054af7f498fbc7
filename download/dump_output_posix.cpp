#include "download/dump_output.h"

#include <cerrno>
#include <csignal>
#include <poll.h>
#include <pthread.h>
#include <unistd.h>

namespace {

// A pipe with room for at least this many bytes says so through poll(), and a write of no more
// than that then never blocks: the writer stays free to notice that it was cancelled.
constexpr qint64 kChunk = 4096;
constexpr int kPollMs = 100;

} // namespace

DumpOutput::~DumpOutput() = default;

void DumpOutput::prepare_writer_thread() {
    // A reader that goes away must not take the program with it: the write fails with EPIPE
    // instead of raising the signal, which stays pending on this thread only.
    sigset_t pipe_signal;
    sigemptyset(&pipe_signal);
    sigaddset(&pipe_signal, SIGPIPE);
    pthread_sigmask(SIG_BLOCK, &pipe_signal, nullptr);
}

qint64 DumpOutput::write_some(const char *data, qint64 size) {
    for (;;) {
        if (m_cancelled) {
            return -1;
        }
        pollfd ready{m_fd, POLLOUT, 0};
        const int n = ::poll(&ready, 1, kPollMs);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n < 0 || (ready.revents & (POLLERR | POLLHUP | POLLNVAL))) {
            return -1;
        }
        if (n == 0) {
            continue;
        }
        const ssize_t written = ::write(m_fd, data, static_cast<size_t>(qMin(size, kChunk)));
        if (written < 0) {
            if (errno == EINTR || errno == EAGAIN) {
                continue;
            }
            return -1;
        }
        return written;
    }
}

void DumpOutput::cancel() {
    m_cancelled = true;
}
