#pragma once

#include "download/erase_guard.h"
#include "download/intact_files.h"
#include "logger/logger_identity.h"
#include "session/erase_check.h"
#include "session/logger_session.h"

#include <QObject>
#include <QPointer>
#include <QStringList>

#include <atomic>
#include <memory>
#include <optional>

// "Is it saved?", asked of a logger on a session, the one way every front end asks it: before an
// erase, before and after a sync, for scan. The logger is asked what it holds (each sensor's count
// and block 1), the saved files are held against it on a worker thread (judge_erase()), the
// blocks that judgement asks for are read through the session, and it is asked again, until it
// needs no more. One IntactFiles per command is shared by all its questions, so a file is hashed
// once however many loggers, sensors and rounds ask about it.
struct CustodyAnswer {
    // What the logger said, with every block read for the judgement.
    LoggerNowOutcome now;
    // The verdict; nullopt when the logger could not be asked (`now` says why).
    std::optional<EraseVerdict> verdict;

    bool ok() const { return now.ok() && verdict.has_value(); }
};

// Files each sensor's verdict in the history, so that the fleet repeats what was found instead of
// deciding it again; nothing without a history. Only whole judgements are given here.
void record_custody(HistoryRecorder *history, const LoggerIdentity &logger,
                    const std::vector<Custody> &custody);

// The folders the history saw this logger's downloads go to, where an erase also looks for its
// copies and marks them; none when the session keeps no history.
QStringList history_folders(const LoggerSession &session, quint32 logger_id);

class CustodyCheck final : public QObject {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(CustodyCheck)

public:
    struct Request {
        QStringList folders;
        LoggerIdentity logger;
        quint8 mask = 0xFF; // sensor bits
        // What the logger was already asked (the counts of a read a moment ago); the logger is
        // asked for the rest. Empty: it is asked now.
        std::optional<LoggerNow> known;
        // `known` is all the judgement starts from: block 1 is not read first, and the
        // judgement asks for it when the files need it (a download's look, where a folder with
        // nothing of the logger costs no exchange).
        bool known_whole = false;
        // The verdicts go to the session's history (record_custody()).
        bool record = true;
        std::shared_ptr<IntactFiles> intact; // the command's; a new one when empty
        EraseCheck::Check check;             // the judgement; the guard's own when empty
    };

    // The session must outlive the job, or give_up() must come first.
    CustodyCheck(LoggerSession &session, Request request, QObject *parent = nullptr);
    ~CustodyCheck() override;

    // Once only; answered() may come before this returns.
    void start();
    // No answer comes after this, and the session is not touched again.
    void give_up();

    // The same to its end on this thread, which may wait: the command line, a scan's threads.
    // nullopt in the verdict once `stop` is set.
    static CustodyAnswer run(LoggerSession &session, Request request,
                             const std::atomic_bool *stop = nullptr);

signals:
    void answered(const CustodyAnswer &answer);

private:
    void judge(const LoggerNow &now);
    void on_verdict(const LoggerNow &now, const EraseVerdict &verdict);
    void answer(CustodyAnswer answer);

    LoggerSession &m_session;
    Request m_request;
    QPointer<EraseCheck> m_check;
    bool m_given_up = false;
};
