/*
 * Runs a check of the saved files against the logger on a worker and emits the verdict back
 * through a signal. One start() leads to at most one answer, after which the object deletes
 * itself, so it must be created with new.
 */
#include "session/erase_check.h"

EraseCheck::Check EraseCheck::default_check() {
    return [](const QStringList &folders, const LoggerIdentity &logger, const LoggerNow &now,
              IntactFiles &intact, const std::atomic_bool &stop) {
        return judge_erase(folders, logger, now, intact, &stop);
    };
}

EraseCheck::Check EraseCheck::look_check() {
    return [](const QStringList &folders, const LoggerIdentity &logger, const LoggerNow &now,
              IntactFiles &intact, const std::atomic_bool &stop) {
        return judge_erase(folders, logger, now, intact, &stop, CopiesOnDisk::AsTheyAre);
    };
}

// An empty check falls back to the guard's own, since calling an empty std::function would throw
// on the worker.
EraseCheck::EraseCheck(Check check, QObject *parent)
    : QObject(parent), m_check(check ? std::move(check) : default_check()) {}

// The worker's member gives the check up and waits for it.
EraseCheck::~EraseCheck() = default;

void EraseCheck::start(const QStringList &folders, const LoggerIdentity &logger,
                       const LoggerNow &now, std::shared_ptr<IntactFiles> intact) {
    // The worker gets its own copies: the window's model may change while the check runs.
    m_worker.start(
        this, QStringLiteral("custody check"),
        [folders, logger, now, intact, check = m_check](const std::atomic_bool &stop) {
            // The captured shared_ptr keeps the memo alive for the worker; it is dereferenced
            // here, so it must not be null.
            return check(folders, logger, now, *intact, stop);
        },
        [this](const std::optional<EraseVerdict> &verdict) {
            if (verdict) {
                emit answered(*verdict);
            }
            // Outside the if, so a check that ended without a verdict also frees the object.
            deleteLater();
        });
}

void EraseCheck::give_up() {
    m_worker.give_up();
    // Before start() there is no worker callback to delete the object, so it happens here.
    if (!m_worker.started()) {
        deleteLater();
    }
}
