/*
 * Carries SIGTERM and SIGINT out of the signal handler to the owner's event loop. on_signal()
 * writes the signal's number as one byte into a socket pair; the notifier then wakes drain(),
 * which hands each byte to post_stop_request(). The detour is needed because that function takes a
 * mutex, which a signal handler must not do.
 */
#include "download/stop_signals.h"
#include "download/stop_signals_platform.h"

#include <QSocketNotifier>

#include <cerrno>
#include <csignal>
#include <sys/socket.h>
#include <unistd.h>

namespace {

constexpr int kSignals[] = {SIGTERM, SIGINT};

// Written by the handler, read by the notifier; a signal handler can only use plain ints.
int g_sockets[2] = {-1, -1};
struct sigaction g_previous[2];
QSocketNotifier *g_notifier = nullptr;

void on_signal(int signal_number) {
    const int saved_errno = errno;
    const unsigned char byte = static_cast<unsigned char>(signal_number);
    // A full socket means a stop is already pending; losing the byte loses nothing.
    [[maybe_unused]] const ssize_t written = ::write(g_sockets[0], &byte, 1);
    errno = saved_errno;
}

void drain() {
    unsigned char bytes[16];
    ssize_t count = 0;
    while ((count = ::read(g_sockets[1], bytes, sizeof bytes)) > 0) {
        for (ssize_t i = 0; i < count; ++i) {
            post_stop_request(bytes[i]);
        }
    }
}

} // namespace

bool install_stop_handlers(StopSignals *owner) {
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0, g_sockets) != 0) {
        return false;
    }
    // The sockets come before the handlers, so a signal that arrives before the notifier exists
    // waits in the pair and is read later.
    struct sigaction action {};
    action.sa_handler = on_signal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    for (int i = 0; i < 2; ++i) {
        sigaction(kSignals[i], &action, &g_previous[i]);
    }
    g_notifier = new QSocketNotifier(g_sockets[1], QSocketNotifier::Read, owner);
    QObject::connect(g_notifier, &QSocketNotifier::activated, owner, &drain);
    return true;
}

void remove_stop_handlers() {
    // Handlers go before the sockets, so that a later signal does not write to a closed
    // descriptor.
    for (int i = 0; i < 2; ++i) {
        sigaction(kSignals[i], &g_previous[i], nullptr);
    }
    delete g_notifier;
    g_notifier = nullptr;
    ::close(g_sockets[0]);
    ::close(g_sockets[1]);
    g_sockets[0] = g_sockets[1] = -1;
}
