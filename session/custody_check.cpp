/*
 * Finds out whether a logger's data is saved by judging the saved files against what the logger
 * holds, reading the blocks the judgement asks for, and judging again until it asks for none. A
 * CustodyCheck object does this with signals: start() leads to judge(), and on_verdict() goes back
 * to judge() after each further read. run() does the same in a loop on the caller's thread. Both
 * begin with first_look() and, if the request says so, file the final verdicts with
 * record_custody(). A failed read ends either with an answer that has no verdict.
 */
#include "session/custody_check.h"

#include "history/history_recorder.h"

#include <QDateTime>

namespace {

// Counts already known are kept; block 1 of each sensor that holds blocks is read, as
// read_logger_now() would.
LoggerNowOutcome complete(LoggerSession &session, const LoggerNow &known) {
    std::map<int, std::vector<qint64>> first_blocks;
    for (const SensorNow &sensor : known.sensors) {
        // A sensor whose count is absent or 0 gets no entry, as there is no block 1 to ask for.
        if (sensor.blocks && *sensor.blocks > 0) {
            first_blocks[sensor.sensor->code] = {1};
        }
    }
    return session.read_needed_blocks(known, first_blocks);
}

// Three ways to begin: a whole `known` is taken as it is, with status Ok and no exchange; a
// partial one is completed with block 1; without one the logger is read for the sensors in the
// mask. known_whole means nothing without `known`.
LoggerNowOutcome first_look(LoggerSession &session, const CustodyCheck::Request &request) {
    if (request.known && request.known_whole) {
        LoggerNowOutcome taken;
        taken.status = SessionStatus::Ok;
        taken.now = *request.known;
        return taken;
    }
    return request.known ? complete(session, *request.known)
                         : session.read_logger_now(request.mask);
}

} // namespace

void record_custody(HistoryRecorder *history, const LoggerIdentity &logger,
                    const std::vector<Custody> &custody) {
    if (!history || logger.logger_id == 0) {
        return;
    }
    // Read once, so that all verdicts of one judgement carry the same time.
    const qint64 now_ms = QDateTime::currentMSecsSinceEpoch();
    for (const Custody &sensor : custody) {
        CustodyVerdictFacts facts;
        facts.logger = logger;
        facts.sensor = QString::fromLatin1(sensor.sensor->key);
        switch (sensor.verdict) {
        case Custody::Verdict::Saved:
            facts.verdict = CustodyVerdict::Saved;
            break;
        case Custody::Verdict::CountUnknown:
            facts.verdict = CustodyVerdict::CountUnknown;
            break;
        case Custody::Verdict::NotSaved:
        // An undecided sensor must not pass as saved. Both callers in this class file verdicts
        // only once no more blocks are needed.
        case Custody::Verdict::NeedsBlocks:
            facts.verdict = CustodyVerdict::NotSaved;
            break;
        }
        facts.blocks_saved = static_cast<quint32>(sensor.blocks_saved());
        // With an unknown count there is no number to file, so the field keeps its default.
        if (sensor.verdict != Custody::Verdict::CountUnknown) {
            facts.blocks_on_logger = static_cast<quint32>(sensor.blocks_on_logger);
        }
        facts.recording = QString::fromLatin1(sensor.recording);
        facts.checked_utc_ms = now_ms;
        history->record_custody(facts);
    }
}

QStringList history_folders(const LoggerSession &session, quint32 logger_id) {
    QStringList folders;
    if (HistoryRecorder *history = session.history()) {
        // The lambda fills the local list by reference, so this relies on run_blocking() returning
        // only after the lambda has run.
        history->run_blocking(
            [&](HistoryStore &store) { store.download_folders(logger_id, folders); });
    }
    return folders;
}

CustodyCheck::CustodyCheck(LoggerSession &session, Request request, QObject *parent)
    : QObject(parent), m_session(session), m_request(std::move(request)) {
    // The defaults are set once here, so that every round of judge() shares one IntactFiles and
    // finds a judgement to call. run() makes no object and sets its own.
    if (!m_request.intact) {
        m_request.intact = std::make_shared<IntactFiles>();
    }
    if (!m_request.check) {
        m_request.check = EraseCheck::default_check();
    }
}

CustodyCheck::~CustodyCheck() = default;

void CustodyCheck::start() {
    // Counts read minutes ago (or at Connect) say nothing about blocks recorded since, and an
    // equal count nothing about a logger refilled elsewhere: the logger is asked now.
    const LoggerNowOutcome now = first_look(m_session, m_request);
    if (!now.ok()) {
        CustodyAnswer failed;
        failed.now = now;
        answer(failed);
        return;
    }
    judge(now.now);
}

void CustodyCheck::give_up() {
    m_given_up = true;
    if (m_check) {
        // Disconnected first, so that nothing the check emits while giving up reaches this object.
        // The pointer is only dropped, not deleted.
        m_check->disconnect(this);
        m_check->give_up();
        m_check = nullptr;
    }
}

void CustodyCheck::judge(const LoggerNow &now) {
    m_check = new EraseCheck(m_request.check, this);
    // `now` is captured by value: the answer may come after the caller's copy is gone, and
    // on_verdict() must go on from the very reading that was judged. The connection is made before
    // start(), so an early answer is not missed.
    connect(m_check, &EraseCheck::answered, this,
            [this, now](const EraseVerdict &verdict) { on_verdict(now, verdict); });
    m_check->start(m_request.folders, m_request.logger, now, m_request.intact);
}

void CustodyCheck::on_verdict(const LoggerNow &now, const EraseVerdict &verdict) {
    m_check = nullptr;
    if (m_given_up) {
        return;
    }
    if (verdict.needs_blocks()) {
        // The files to count begin, end or sample blocks not read yet: a moment on the link, and
        // the judgement goes on with them.
        const LoggerNowOutcome more = m_session.read_needed_blocks(now, verdict.needed);
        if (!more.ok()) {
            CustodyAnswer failed;
            failed.now = more;
            answer(failed);
            return;
        }
        // The next judgement starts from the reading with the new blocks in it, and may ask for
        // more in turn.
        judge(more.now);
        return;
    }
    if (m_request.record) {
        record_custody(m_session.history(), m_request.logger, verdict.custody);
    }
    CustodyAnswer answered;
    answered.now.status = SessionStatus::Ok;
    answered.now.now = now;
    answered.verdict = verdict;
    answer(answered);
}

void CustodyCheck::answer(CustodyAnswer answer) {
    // Also catches a give_up() that came while the session was being read.
    if (!m_given_up) {
        emit answered(answer);
    }
}

CustodyAnswer CustodyCheck::run(LoggerSession &session, Request request,
                                const std::atomic_bool *stop) {
    if (!request.intact) {
        request.intact = std::make_shared<IntactFiles>();
    }
    const EraseCheck::Check check = request.check ? request.check : EraseCheck::default_check();
    CustodyAnswer answer;
    answer.now = first_look(session, request);
    // Stands in for a missing `stop`, so the judgement gets a flag either way.
    const std::atomic_bool never{false};
    // If the first verdict needs blocks 5 and 9 of a sensor and the second needs none, this makes
    // two judgements with one read between them.
    while (answer.now.ok()) {
        answer.verdict = check(request.folders, request.logger, answer.now.now, *request.intact,
                               stop ? *stop : never);
        // A stopped judgement gives no verdict. `now` is still Ok then, and the answer's ok() is
        // false only through the empty verdict.
        if (!answer.verdict) {
            break;
        }
        if (!answer.verdict->needs_blocks()) {
            if (request.record) {
                record_custody(session.history(), request.logger, answer.verdict->custody);
            }
            break;
        }
        answer.now = session.read_needed_blocks(answer.now.now, answer.verdict->needed);
        // Without this, a failed read would end the loop with the unfinished verdict still in the
        // answer.
        answer.verdict.reset();
    }
    return answer;
}
