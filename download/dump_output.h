#pragma once

#include <QtGlobal>

#include <atomic>

// Where the hex dump's lines leave the process: a file descriptor that stays open and is never
// closed here (1 for standard output). Writing there is the one thing each platform does its own
// way (dump_output_posix.cpp, dump_output_win.cpp): a reader that stops reading must not be able
// to hold the writer for ever, and a reader that goes away must not take the process with it.
class DumpOutput final {
public:
    explicit DumpOutput(int fd) : m_fd(fd) {}
    ~DumpOutput();
    DumpOutput(const DumpOutput &) = delete;
    DumpOutput &operator=(const DumpOutput &) = delete;

    // Once, on the thread that is going to write, before its first write.
    void prepare_writer_thread();

    // Writes the start of the bytes, waiting for as long as the reader takes nothing. Returns how
    // many were written, or -1 when the reader has gone or cancel() was called.
    qint64 write_some(const char *data, qint64 size);

    // From any other thread: a write that is waiting, and every later one, return -1. A write that
    // had not yet begun to wait may miss it, so whoever waits for the writer calls this again
    // until the writer is done.
    void cancel();

private:
    const int m_fd;
    std::atomic_bool m_cancelled{false};
    // The writing thread, where cancelling means interrupting its write.
    std::atomic<void *> m_thread{nullptr};
};
