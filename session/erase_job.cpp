#include "session/erase_job.h"

#include "download/receipt.h"

#include <QEventLoop>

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
    if (m_request.force) {
        erase_unchecked();
        return;
    }
    // Counts read minutes ago (or at Connect) say nothing about blocks recorded since, and an
    // equal count nothing about a logger refilled elsewhere: the logger is asked now.
    const LoggerNowOutcome now = m_session.read_logger_now(m_request.mask);
    if (!now.ok()) {
        check_failed(now);
        return;
    }
    check(now.now);
}

void EraseJob::give_up() {
    m_given_up = true;
    if (m_check) {
        m_check->disconnect(this);
        m_check->give_up();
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
    job.start(folders);
    if (!done) {
        loop.exec();
    }
    return outcome;
}

void EraseJob::check_failed(const LoggerNowOutcome &asked) {
    EraseOutcome outcome;
    outcome.result = EraseOutcome::Result::CheckFailed;
    outcome.status = asked.status;
    outcome.port_error = asked.port_error;
    finish(outcome);
}

void EraseJob::check(const LoggerNow &now) {
    m_check = new EraseCheck(m_request.check, this);
    connect(m_check, &EraseCheck::answered, this,
            [this, now](const EraseVerdict &verdict) { on_verdict(now, verdict); });
    m_check->start(m_folders, m_session.model().logger_id.value_or(0), now);
}

void EraseJob::on_verdict(const LoggerNow &now, const EraseVerdict &verdict) {
    m_check = nullptr;
    if (m_given_up) {
        return;
    }
    if (verdict.needs_blocks()) {
        // The files to count begin or end at blocks not read yet: a moment on the link, and the
        // check goes on with them.
        const LoggerNowOutcome more = m_session.read_needed_blocks(now, verdict.needed);
        if (!more.ok()) {
            check_failed(more);
            return;
        }
        check(more.now);
        return;
    }
    EraseOutcome outcome;
    if (!verdict.safe() && m_request.unsaved == EraseRequest::Unsaved::Refuse) {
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
    if (!verdict.safe()) {
        // Erased as the logger is, as the user chose in spite of the problems named: nothing
        // was counted, so nothing is marked.
        outcome.command = m_session.erase(m_request.mask, m_request.read_back);
        outcome.result = command_result(outcome.command);
        finish(outcome);
        return;
    }
    const CheckedEraseOutcome erased =
        m_session.erase_if_unchanged(m_request.mask, now, m_request.read_back);
    if (!erased.changed.empty()) {
        outcome.result = EraseOutcome::Result::Changed;
        outcome.problems = erased.changed;
        outcome.command = erased.command;
        finish(outcome);
        return;
    }
    outcome.command = erased.command;
    outcome.result = command_result(outcome.command);
    if (outcome.result == EraseOutcome::Result::Erased) {
        // Only the copies the check counted: any other file of this id may be another logger's.
        outcome.unmarked = mark_erased(verdict.copies, receipt_time_now());
        outcome.marked = verdict.copies;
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

void EraseJob::erase_unchecked() {
    EraseQuestion question;
    question.mask = m_request.mask;
    question.forced = true;
    if (!confirmed(question)) {
        return;
    }
    EraseOutcome outcome;
    outcome.command = m_session.erase(m_request.mask, m_request.read_back);
    outcome.result = command_result(outcome.command);
    finish(outcome);
}

void EraseJob::finish(EraseOutcome outcome) {
    if (!m_given_up) {
        emit finished(outcome);
    }
}
