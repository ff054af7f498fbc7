#include "download/stop_signals.h"

#include "download/stop_signals_platform.h"

#include <QMetaObject>

#include <chrono>
#include <condition_variable>
#include <csignal>
#include <mutex>

namespace {

// A closing console is ended by the system a few seconds after its handler was called anyway;
// this only keeps the handler from waiting for ever where the system does not.
constexpr auto kCloseWait = std::chrono::seconds(30);

// The console handler runs on a thread of its own, so the owner is only ever read under the lock.
std::mutex g_mutex;
std::condition_variable g_owner_changed;
StopSignals *g_owner = nullptr;

void post_locked(int signal_number) {
    StopSignals *owner = g_owner;
    if (owner == nullptr) {
        return;
    }
    // A posted call dies with its receiver, so an owner destroyed before it runs is no danger.
    QMetaObject::invokeMethod(
        owner, [owner, signal_number] { emit owner->stop_requested(signal_number); },
        Qt::QueuedConnection);
}

} // namespace

int stop_signal_for_console_event(unsigned long event) {
    switch (event) {
    case kConsoleCtrlC:
        return SIGINT;
    case kConsoleCtrlBreak:
    case kConsoleClose:
    case kConsoleLogoff:
    case kConsoleShutdown:
        return SIGTERM;
    default:
        return 0;
    }
}

void post_stop_request(int signal_number) {
    std::lock_guard<std::mutex> lock(g_mutex);
    post_locked(signal_number);
}

bool console_event_arrived(unsigned long event) {
    const int signal_number = stop_signal_for_console_event(event);
    if (signal_number == 0) {
        return false;
    }
    std::unique_lock<std::mutex> lock(g_mutex);
    StopSignals *const owner = g_owner;
    if (owner == nullptr) {
        return false;
    }
    post_locked(signal_number);
    if (event == kConsoleClose || event == kConsoleLogoff || event == kConsoleShutdown) {
        g_owner_changed.wait_for(lock, kCloseWait, [owner] { return g_owner != owner; });
    }
    return true;
}

StopSignals::StopSignals(QObject *parent) : QObject(parent) {
    std::lock_guard<std::mutex> lock(g_mutex);
    if (g_owner != nullptr || !install_stop_handlers(this)) {
        return;
    }
    g_owner = this;
    m_active = true;
}

StopSignals::~StopSignals() {
    if (!m_active) {
        return;
    }
    // Handlers first: a request that comes after them meets the previous handlers, never a
    // half-destroyed receiver.
    remove_stop_handlers();
    {
        std::lock_guard<std::mutex> lock(g_mutex);
        g_owner = nullptr;
    }
    g_owner_changed.notify_all();
}
