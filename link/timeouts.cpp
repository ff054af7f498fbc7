/*
 * Settles the read timeout from the first positive source: the calling thread's override, the
 * process-wide one, then the environment or the product's value. Zero in either override means
 * none, so negative values are stored as 0.
 */
#include "link/timeouts.h"

#include <QtGlobal>

#include <atomic>

namespace {

std::atomic<int> g_override{0};
thread_local int t_override = 0;

int from_environment() {
    bool ok = false;
    const int ms = qEnvironmentVariableIntValue("TALMUR_MOTION_READ_TIMEOUT_MS", &ok);
    return ok && ms > 0 ? ms : kProductReadTimeoutMs;
}

} // namespace

int read_timeout_ms() {
    if (t_override > 0) {
        return t_override;
    }
    const int override_ms = g_override.load(std::memory_order_relaxed);
    if (override_ms > 0) {
        return override_ms;
    }
    // Every read of a download asks; the environment is only consulted the first time.
    static const int configured = from_environment();
    return configured;
}

void set_read_timeout_ms(int ms) {
    g_override.store(ms > 0 ? ms : 0, std::memory_order_relaxed);
}

ThreadReadTimeout::ThreadReadTimeout(int ms) : m_before(t_override) {
    t_override = ms > 0 ? ms : 0;
}

ThreadReadTimeout::~ThreadReadTimeout() {
    // Putting back the saved value lets scopes nest: 500 set inside 100 ends at 100 again.
    t_override = m_before;
}
