/*
 * Owns both descriptors of a pipe and forbids copies, so each is closed once, early by the test or
 * at the latest by the destructor.
 */
#pragma once

#include <QByteArray>

#include <unistd.h>

// Both ends of a pipe, closed when the test is done with them.
class Pipe {
public:
    Pipe() {
        int fds[2];
        if (::pipe(fds) == 0) {
            m_read = fds[0];
            m_write = fds[1];
        }
    }
    ~Pipe() {
        close_read();
        close_write();
    }
    Pipe(const Pipe &) = delete;
    Pipe &operator=(const Pipe &) = delete;

    bool ok() const { return m_read >= 0 && m_write >= 0; }
    int read_end() const { return m_read; }
    int write_end() const { return m_write; }
    void close_read() { close_fd(m_read); }
    void close_write() { close_fd(m_write); }

    // Everything until the write end is closed.
    QByteArray read_all() {
        QByteArray all;
        char buffer[65536];
        for (;;) {
            // Blocks while any write descriptor is open, this object's own included, so
            // close_write() must come first; an error ends the loop like end of file.
            const ssize_t n = ::read(m_read, buffer, sizeof buffer);
            if (n <= 0) {
                return all;
            }
            all.append(buffer, static_cast<int>(n));
        }
    }

private:
    static void close_fd(int &fd) {
        if (fd >= 0) {
            ::close(fd);
            // Makes a second close do nothing.
            fd = -1;
        }
    }
    int m_read = -1;
    int m_write = -1;
};
