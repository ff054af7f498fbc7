#include "session/erase_job.h"

#include "download/receipt.h"

#include <QEventLoop>
#include <QTimer>

namespace {

EraseOutcome::Result command_result(const CommandOutcome &command) {
    return command.status == SessionStatus::Ok ? EraseOutcome::Result::Erased
                                               : EraseOutcome::Result::CommandFailed;
}

} // namespace

EraseJob::EraseJob(LoggerSession &session, EraseRequest request, QObject *parent)
    : QObject(parent), m_session(session), m_request(std::move(request)) {}

EraseJob::~EraseJob() = default;

void EraseJob::start(const QStringList &folders) {
    m_folders = folders;
    m_identity = identity_of(m_session.model());
    if (m_session.stopped()) {
        EraseOutcome outcome;
        outcome.result = EraseOutcome::Result::Stopped;
        finish(outcome);
        return;
    }
    if (m_request.force) {
        // Not checked against the files, but still held against the logger at the last moment:
        // whatever is erased is what the person was asked about.
        const LoggerNowOutcome now = m_session.read_logger_now(m_request.mask);
        if (!now.ok()) {
            check_failed(now.status, now.port_error);
            return;
        }
        EraseQuestion question;
        question.mask = m_request.mask;
        question.forced = true;
        if (confirmed(question)) {
            erase(now.now, false);
        }
        return;
    }
    CustodyCheck::Request check;
    check.folders = folders;
    check.logger = m_identity;
    check.mask = m_request.mask;
    check.check = m_request.check;
    // An erase rests on the copies as they are now: they are hashed afresh, whatever memo the
    // caller handed over (one that trusts the record would let a file changed with its times put
    // back stand for the logger's blocks).
    check.intact = m_request.intact && m_request.intact->mode() == IntactFiles::Mode::Fresh
                       ? m_request.intact
                       : std::make_shared<IntactFiles>(IntactFiles::Mode::Fresh);
    m_check = new CustodyCheck(m_session, check, this);
    connect(m_check, &CustodyCheck::answered, this, &EraseJob::on_answer);
    m_check->start();
}

void EraseJob::give_up() {
    m_given_up = true;
    if (m_check) {
        m_check->disconnect(this);
        m_check->give_up();
        m_check->deleteLater();
        m_check = nullptr;
    }
}

EraseOutcome EraseJob::run(LoggerSession &session, EraseRequest request,
                           const QStringList &folders) {
    EraseOutcome outcome;
    bool done = false;
    QEventLoop loop;
    EraseJob job(session, std::move(request));
    connect(&job, &EraseJob::finished, &loop, [&](const EraseOutcome &answer) {
        outcome = answer;
        done = true;
        loop.quit();
    });
    // A stop comes from another thread as the session's flag: the check (minutes of hashing,
    // perhaps) is given up at once rather than finished for nothing.
    QTimer watch;
    connect(&watch, &QTimer::timeout, &loop, [&] {
        if (!done && session.stopped()) {
            job.give_up();
            outcome = EraseOutcome();
            outcome.result = EraseOutcome::Result::Stopped;
            done = true;
            loop.quit();
        }
    });
    watch.start(kStopLookMs);
    job.start(folders);
    if (!done) {
        loop.exec();
    }
    return outcome;
}

void EraseJob::check_failed(SessionStatus status, const QString &port_error) {
    EraseOutcome outcome;
    outcome.result = EraseOutcome::Result::CheckFailed;
    outcome.status = status;
    outcome.port_error = port_error;
    finish(outcome);
}

void EraseJob::on_answer(const CustodyAnswer &answer) {
    if (m_check) {
        m_check->deleteLater();
        m_check = nullptr;
    }
    if (m_given_up) {
        return;
    }
    if (!answer.ok()) {
        check_failed(answer.now.status, answer.now.port_error);
        return;
    }
    const EraseVerdict &verdict = *answer.verdict;
    if (!verdict.safe() && m_request.unsaved == EraseRequest::Unsaved::Refuse) {
        EraseOutcome outcome;
        outcome.result = EraseOutcome::Result::NotSaved;
        outcome.problems = verdict.problems;
        finish(outcome);
        return;
    }
    EraseQuestion question;
    question.mask = m_request.mask;
    question.problems = verdict.problems;
    if (!confirmed(question)) {
        return;
    }
    // Erased in spite of the problems named, as the person chose: not checked, so the marks may
    // not fail it.
    erase(answer.now.now, verdict.safe());
}

void EraseJob::erase(const LoggerNow &checked, bool checked_safe) {
    EraseOutcome outcome;
    if (m_session.stopped()) {
        outcome.result = EraseOutcome::Result::Stopped;
        finish(outcome);
        return;
    }
    QStringList unmarked;
    const auto retire = [&] {
        unmarked = retire_recordings(m_folders, m_identity, m_request.mask, RetireStage::Erasing,
                                     receipt_time_now());
        // A file left unmarked could later pass for a copy of what the logger records next; a
        // checked erase does not go out while one is.
        return unmarked.isEmpty() || !checked_safe;
    };
    const CheckedEraseOutcome erased =
        m_session.erase_if_unchanged(m_request.mask, checked, retire, m_request.read_back);
    outcome.command = erased.command;
    if (!erased.changed.empty()) {
        outcome.result = EraseOutcome::Result::Changed;
        outcome.problems = erased.changed;
        finish(outcome);
        return;
    }
    if (erased.stopped) {
        outcome.result = EraseOutcome::Result::Stopped;
        finish(outcome);
        return;
    }
    if (!erased.erase_sent && !unmarked.isEmpty() && outcome.command.status == SessionStatus::Ok) {
        outcome.result = EraseOutcome::Result::NotSaved;
        EraseProblem problem;
        problem.kind = EraseProblem::Kind::NotMarked;
        problem.logger_id = m_identity.logger_id;
        problem.paths = unmarked;
        outcome.problems.push_back(problem);
        outcome.unmarked = unmarked;
        finish(outcome);
        return;
    }
    outcome.result = command_result(outcome.command);
    if (outcome.result == EraseOutcome::Result::Erased) {
        outcome.unmarked =
            unmarked + retire_recordings(m_folders, m_identity, m_request.mask, RetireStage::Erased,
                                         receipt_time_now(), &outcome.marked);
    }
    finish(outcome);
}

bool EraseJob::confirmed(const EraseQuestion &question) {
    if (m_request.confirm && !m_request.confirm(question)) {
        EraseOutcome outcome;
        outcome.result = EraseOutcome::Result::Declined;
        finish(outcome);
        return false;
    }
    return !m_given_up;
}

void EraseJob::finish(EraseOutcome outcome) {
    if (!m_given_up) {
        emit finished(outcome);
    }
}
