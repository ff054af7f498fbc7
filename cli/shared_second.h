#pragma once

#include "config/commands.h"

#include <condition_variable>
#include <mutex>
#include <optional>

// Loggers whose clocks are set together wait here until each has got as far as the clock (or
// dropped out on the way), then all aim at the same whole second: a study compares their records
// to the second.
class SharedSecond final {
public:
    explicit SharedSecond(int loggers) : m_pending(loggers) {}
    SharedSecond(const SharedSecond &) = delete;
    SharedSecond &operator=(const SharedSecond &) = delete;

    // One logger's place in the wait: it arrives once, or drops out when it is let go unused.
    class Turn final {
    public:
        explicit Turn(SharedSecond *shared) : m_shared(shared) {}
        ~Turn() {
            if (m_shared) {
                m_shared->leave();
            }
        }
        Turn(const Turn &) = delete;
        Turn &operator=(const Turn &) = delete;

        // Blocks until every logger has arrived or dropped out; the second all of them set.
        // Without a shared second, the next whole second.
        qint64 arrive() {
            if (!m_shared) {
                return next_whole_second(current_unix_ms());
            }
            SharedSecond *shared = m_shared;
            m_shared = nullptr;
            return shared->arrive();
        }

    private:
        SharedSecond *m_shared;
    };

private:
    // Room for the last logger's thread to reach its port before the second begins.
    static constexpr qint64 kLeadMs = 300;

    qint64 arrive() {
        std::unique_lock<std::mutex> lock(m_mutex);
        leave_locked();
        m_settled.wait(lock, [this] { return m_second.has_value(); });
        return *m_second;
    }

    void leave() {
        std::lock_guard<std::mutex> lock(m_mutex);
        leave_locked();
    }

    void leave_locked() {
        if (--m_pending == 0) {
            m_second = next_whole_second(current_unix_ms() + kLeadMs);
            m_settled.notify_all();
        }
    }

    std::mutex m_mutex;
    std::condition_variable m_settled;
    int m_pending;
    std::optional<qint64> m_second;
};
