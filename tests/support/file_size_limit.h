#pragma once

#ifdef _WIN32

#include <QTest>

// Windows has no limit to a file's size that a test could set, and no other way to fill a disk on
// purpose: a test's full-disk part is skipped there (the Linux build runs it).
class FileSizeLimit final {
public:
    explicit FileSizeLimit(unsigned long long) {}
    FileSizeLimit(const FileSizeLimit &) = delete;
    FileSizeLimit &operator=(const FileSizeLimit &) = delete;

    bool active() const { return false; }
};
#define QVERIFY_FILE_SIZE_LIMIT(limit)                                                             \
    QSKIP("Windows has no file size limit to fill a disk with; the Linux build tests this")

#else

#include <csignal>
#include <sys/resource.h>

// Caps how large a file this process may write, so a write runs out of room as on a full disk.
class FileSizeLimit final {
public:
    explicit FileSizeLimit(rlim_t bytes) {
        getrlimit(RLIMIT_FSIZE, &m_saved);
        m_saved_handler = std::signal(SIGXFSZ, SIG_IGN);
        rlimit limit = m_saved;
        limit.rlim_cur = bytes;
        m_active = setrlimit(RLIMIT_FSIZE, &limit) == 0;
    }
    ~FileSizeLimit() {
        setrlimit(RLIMIT_FSIZE, &m_saved);
        std::signal(SIGXFSZ, m_saved_handler);
    }
    FileSizeLimit(const FileSizeLimit &) = delete;
    FileSizeLimit &operator=(const FileSizeLimit &) = delete;

    bool active() const { return m_active; }

private:
    rlimit m_saved{};
    void (*m_saved_handler)(int) = nullptr;
    bool m_active = false;
};

// In a test function: the limit holds, or the test fails (skips on Windows, which has none).
#define QVERIFY_FILE_SIZE_LIMIT(limit) QVERIFY((limit).active())

#endif
