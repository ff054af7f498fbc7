#pragma once

#include "download/erase_guard.h"
#include "session/custody_check.h"
#include "session/erase_check.h"
#include "session/logger_session.h"

#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>

#include <functional>
#include <vector>

// The guarded erase, the same for the window, `erase`, `deploy --erase` and the station: the
// logger asked what it holds now, that held against the saved files on a worker thread (with the
// logger's blocks the check asks for read in between), the question, the recount and the erase as
// one step on the link, and the marks on the copies the check counted. The front ends turn
// widgets and words into a request and the outcome into words.

// What the front end is asked once the check has answered (or at once when it was waived).
struct EraseQuestion {
    quint8 mask = 0xFF;
    bool forced = false; // the check was waived
    // What stands against the erase; only with EraseRequest::Unsaved::Ask.
    std::vector<EraseProblem> problems;
};

struct EraseRequest {
    quint8 mask = 0xFF; // sensor bits, 0xFF for all
    bool force = false; // erase without checking that the data is saved
    // Data found not saved: Refuse ends the job; Ask puts the problems to the user, whose yes
    // erases as the logger is (no recount, no marks).
    enum class Unsaved { Refuse, Ask };
    Unsaved unsaved = Unsaved::Refuse;
    // The question, on the job's thread; false: nothing is erased. Empty: yes.
    std::function<bool(const EraseQuestion &)> confirm;
    // The check on the worker; the guard's own when empty (tests stand in front of it).
    EraseCheck::Check check;
    // The command's memo of hashed files; a new one when empty or when it trusts the record
    // (IntactFiles::Mode::Remembered): an erase hashes afresh.
    std::shared_ptr<IntactFiles> intact;
    ReadBack read_back = ReadBack::Yes;
};

struct EraseOutcome {
    enum class Result {
        Erased, // the erase went through the link; `command` says how the logger took it
        // The check found data not saved, or a receipt could not be marked as being erased
        // (`problems`); nothing was sent
        NotSaved,
        // The counts moved since the check, or another logger is on the port now (`problems`);
        // nothing was sent
        Changed,
        Declined,      // the question was answered no; nothing was sent
        CheckFailed,   // the logger could not be asked what it holds (`status`, `port_error`)
        CommandFailed, // the recount or the erase failed on the link (`command`)
        Stopped,       // a stop came first (LoggerSession::set_stop()); nothing was sent
    };
    Result result = Result::CheckFailed;
    std::vector<EraseProblem> problems;
    SessionStatus status = SessionStatus::Ok;
    QString port_error;
    CommandOutcome command;
    // The files of the logger's sensors, in every folder looked at, whose receipts were marked as
    // erased from the logger; the receipts that could not be, with the reason.
    QStringList marked;
    QStringList unmarked;
};

class EraseJob final : public QObject {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(EraseJob)

public:
    // The session must outlive the job, or give_up() must come first.
    EraseJob(LoggerSession &session, EraseRequest request, QObject *parent = nullptr);
    ~EraseJob() override;

    // Once only; `folders` are where the copies may be (erase_folders()). finished() may come
    // before this returns.
    void start(const QStringList &folders);
    // No answer comes after this, and the session is not touched again; a running check stops.
    void give_up();

    // The job to its end in a local event loop, for a thread that may wait (the command line,
    // the station's preparing threads).
    // A stop on the session (LoggerSession::set_stop()) ends it as Stopped within kStopLookMs.
    static EraseOutcome run(LoggerSession &session, EraseRequest request,
                            const QStringList &folders);
    static constexpr int kStopLookMs = 100;

signals:
    void finished(const EraseOutcome &outcome);

private:
    void on_answer(const CustodyAnswer &answer);
    // Marks the receipts, and sends the erase if the logger is still the one `checked` says.
    void erase(const LoggerNow &checked, bool checked_safe);
    // Asks the question; false when the user declined (then said as declined) or the job was
    // given up meanwhile.
    bool confirmed(const EraseQuestion &question);
    void finish(EraseOutcome outcome);
    // The logger could not be asked what the check needs: nothing is erased.
    void check_failed(SessionStatus status, const QString &port_error);

    LoggerSession &m_session;
    EraseRequest m_request;
    QStringList m_folders;
    LoggerIdentity m_identity;
    QPointer<CustodyCheck> m_check;
    bool m_given_up = false;
};
