#pragma once

// Qt 5 hands a blocking cross-thread call over with a semaphore that ThreadSanitizer cannot see
// (futexes inside Qt, which is not built for it), so everything the two threads share through such
// a call looks like a race to it. These marks tell it what the semaphore guarantees: what one side
// did before handoff_release() on a token happens before what the other does after
// handoff_acquire() on the same token. Outside a ThreadSanitizer build they compile to nothing.

#if defined(__SANITIZE_THREAD__)
#define TALMUR_TSAN 1
#elif defined(__has_feature)
#if __has_feature(thread_sanitizer)
#define TALMUR_TSAN 1
#endif
#endif

#ifdef TALMUR_TSAN
#include <sanitizer/tsan_interface.h>

inline void handoff_release(void *token) {
    __tsan_release(token);
}
inline void handoff_acquire(void *token) {
    __tsan_acquire(token);
}
#else
inline void handoff_release(void *) {}
inline void handoff_acquire(void *) {}
#endif

#include <QMetaObject>
#include <QObject>

#include <memory>
#include <utility>

// Queues `call` to the receiver's thread, with everything the caller did before it (the call's own
// captures included) ordered before the call for ThreadSanitizer too.
template <typename Call> void post_call(QObject *receiver, Call call) {
    auto token = std::make_shared<char>(0);
    auto marked = [token, call = std::move(call)]() mutable {
        handoff_acquire(token.get());
        call();
    };
    handoff_release(token.get());
    QMetaObject::invokeMethod(receiver, std::move(marked), Qt::QueuedConnection);
}

// Runs `call` in the receiver's thread and waits for it: what the caller did before is ordered
// before the call, and what the call did before the caller goes on, for ThreadSanitizer too.
template <typename Call> void block_call(QObject *receiver, Call call) {
    char token = 0;
    auto marked = [&token, &call] {
        handoff_acquire(&token);
        call();
        handoff_release(&token);
    };
    handoff_release(&token);
    QMetaObject::invokeMethod(receiver, marked, Qt::BlockingQueuedConnection);
    handoff_acquire(&token);
}
