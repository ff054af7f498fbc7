/*
 * Carries out each workflow as a lambda that the serial link runs against the port, with the
 * results captured by reference and judged once the link is done. Commands that change the logger
 * pass through run_change(), which honours a stop, and then finish_command(), which judges, files
 * and reads back. Downloads return at once: their progress crosses to the session's thread through
 * a mutex-guarded batch, and their end waits in m_finished until the job is over. The model filled
 * by read_configuration() supplies the identity and firmware mode that later steps use, so a read
 * has to come before them.
 */
#include "session/logger_session.h"

#include "session/last_moment.h"

#include "config/config_exchange.h"
#include "history/history_recorder.h"
#include "history/logger_history.h"
#include "logger/records.h"

#include <QDateTime>
#include <QMetaObject>
#include <QSerialPort>

namespace {

// Registered once for receivers that connect with a queued connection across threads.
const int kDownloadEventType = qRegisterMetaType<DownloadEvent>("DownloadEvent");

} // namespace

LoggerSession::LoggerSession() : m_link(std::make_unique<SerialLink>()) {
    Q_UNUSED(kDownloadEventType);
    connect(m_link.get(), &SerialLink::job_finished, this, &LoggerSession::on_job_finished);
    m_progress_timer.setSingleShot(true);
    connect(&m_progress_timer, &QTimer::timeout, this, &LoggerSession::deliver_progress);
    m_port_watch.setInterval(kPortWatchMs);
    connect(&m_port_watch, &QTimer::timeout, m_link.get(), &SerialLink::check_port);
    connect(m_link.get(), &SerialLink::port_gone, this, &LoggerSession::port_gone);
}

void LoggerSession::watch_port(bool on) {
    if (on) {
        m_port_watch.start();
    } else {
        m_port_watch.stop();
    }
}

LoggerSession::~LoggerSession() {
    // A download still running writes into its file on the link thread: let it end first.
    m_cancel = true;
    // The cancel flag is set before this wait, so a running download is asked to stop early
    // instead of being waited out. The job uses this object's members, so they must not be
    // destroyed before it ends.
    m_link->wait_for_job();
}

OpenOutcome LoggerSession::open(const QString &port_name) {
    OpenOutcome outcome;
    if (m_link->busy()) {
        outcome.status = SessionStatus::Busy;
        return outcome;
    }
    outcome.port_error = m_link->open(port_name);
    // An empty error text means the port opened. The model is cleared below whether or not it did;
    // only the busy return above leaves it as it was.
    outcome.status = outcome.port_error.isEmpty() ? SessionStatus::Ok : SessionStatus::OpenFailed;
    // What another logger said on an earlier connection says nothing about this one. (A copy,
    // not a move from a temporary: gcc's optimiser takes the empty optionals' moves for reads of
    // uninitialised strings.)
    const LoggerModel fresh;
    m_model = fresh;
    return outcome;
}

void LoggerSession::close() {
    m_link->close();
}

bool LoggerSession::is_open() const {
    return m_link->is_open();
}

bool LoggerSession::busy() const {
    return m_link->busy();
}

QString LoggerSession::port_name() const {
    return m_link->port_name();
}

// Translates the link's outcome into a session status. port_error is written only for a failed
// port; otherwise the caller's text is left alone.
SessionStatus LoggerSession::run(const SerialLink::Exchange &exchange, QString &port_error) {
    switch (m_link->run(exchange)) {
    case SerialLink::Outcome::Done:
        return SessionStatus::Ok;
    case SerialLink::Outcome::PortFailed:
        port_error = m_link->last_error();
        return SessionStatus::PortLost;
    case SerialLink::Outcome::Busy:
        return SessionStatus::Busy;
    case SerialLink::Outcome::NotOpen:
        return SessionStatus::NotConnected;
    }
    return SessionStatus::NotConnected;
}

namespace {

// The word the history files an outcome under; nothing for a command that never reached the port.
std::optional<QString> outcome_word(SessionStatus status) {
    switch (status) {
    case SessionStatus::Ok:
        return QStringLiteral("ok");
    case SessionStatus::Silent:
        return QStringLiteral("silent");
    case SessionStatus::Incomplete:
        return QStringLiteral("incomplete");
    case SessionStatus::Refused:
        return QStringLiteral("refused");
    case SessionStatus::PortLost:
        return QStringLiteral("port_lost");
    case SessionStatus::NotConnected:
    case SessionStatus::Busy:
    case SessionStatus::OpenFailed:
    case SessionStatus::Stopped:
        break;
    }
    return std::nullopt;
}

} // namespace

ConfigReadOutcome LoggerSession::read_configuration() {
    ConfigReadOutcome outcome;
    ConfigReadResult result;
    // Taken before the exchange so its midpoint can be worked out afterwards: sent at 10,000 ms
    // and ended at 10,600 ms gives 10,300 ms, at most 300 ms from the moment the logger read its
    // clock.
    const qint64 sent_ms = QDateTime::currentMSecsSinceEpoch();
    outcome.status = run([&result](QSerialPort &port) { result = read_config_exchange(port); },
                         outcome.port_error);
    // The result is filled in only if the exchange ran, so the link's status has to be looked at
    // before result.status.
    if (outcome.status != SessionStatus::Ok) {
        return outcome;
    }
    switch (result.status) {
    case ConfigReadResult::Status::Silent:
        outcome.status = SessionStatus::Silent;
        return outcome;
    case ConfigReadResult::Status::ShortAck:
    case ConfigReadResult::Status::ShortStream:
        // Half a configuration taken as whole would mislead; the model keeps the last whole one.
        outcome.status = SessionStatus::Incomplete;
        return outcome;
    case ConfigReadResult::Status::Ok:
        break;
    }
    chop_input(result.stream, m_model);
    // The logger read its clock somewhere inside the exchange; the middle of it is the best guess.
    m_read_ms = (sent_ms + QDateTime::currentMSecsSinceEpoch()) / 2;
    if (m_history) {
        if (const std::optional<HistoryEvent> event = readout_event(m_model, *m_read_ms)) {
            m_history->record(*event);
            if (const std::optional<ClockOffset> offset = clock_offset()) {
                // Reached only when readout_event() gave an event, and the dereference relies on
                // such a model having a logger id. Without a clock offset the readout is still
                // recorded, but no drift is asked for.
                m_history->ask_drift(*m_model.logger_id, *m_read_ms, offset->ms);
            }
        }
    }
    return outcome;
}

std::optional<ClockOffset> LoggerSession::clock_offset() const {
    // The leading colons pick the free function, which this member's own name would otherwise
    // hide.
    return ::clock_offset(m_model.logger_time, m_read_ms);
}

// Common end of the commands. With judge_acks false the acknowledges are handed back but do not
// turn Ok into Refused. The read back runs only after an Ok and keeps its own status, so a failed
// read back does not make the command itself look failed.
CommandOutcome LoggerSession::finish_command(CommandOutcome outcome, bool judge_acks,
                                             ReadBack read_back, HistoryEventKind kind,
                                             HistoryFacts facts) {
    if (outcome.status == SessionStatus::Ok && judge_acks && !outcome.acks.succeeded()) {
        outcome.status = SessionStatus::Refused;
    }
    // Filed before the read back, so the history shows the command and then what it did.
    const std::optional<QString> word = outcome_word(outcome.status);
    if (m_history && word) {
        if (auto *set = std::get_if<ClockSetFacts>(&facts)) {
            // The offset comes from the last whole read, the one made before the clock was set. It
            // has to be taken here, because the read back below replaces the model and the read
            // time it is worked out from.
            if (const std::optional<ClockOffset> offset = clock_offset()) {
                set->replaced_offset_ms = offset->ms;
            }
        }
        m_history->record(
            command_event(kind, m_model, QDateTime::currentMSecsSinceEpoch(), *word, facts));
    }
    if (outcome.status != SessionStatus::Ok) {
        return outcome;
    }
    if (read_back == ReadBack::Yes) {
        outcome.read_back = read_configuration();
    }
    return outcome;
}

CommandOutcome LoggerSession::write_configuration(const RecordingParameters &wanted,
                                                  ReadBack read_back) {
    CommandOutcome outcome;
    // Built once, so the history files the same bytes that were given to the exchange. The lambda
    // may hold it by reference because run_change() returns only after the exchange is over.
    const QByteArray payload = config_write_payload(wanted);
    outcome.status = run_change(
        [&payload, &outcome](QSerialPort &port) {
            const ConfigWriteResult written = write_config_exchange(payload, port);
            outcome.acks.first = written.handshake_ack;
            outcome.acks.second = written.command_ack;
        },
        outcome.port_error);
    return finish_command(outcome, false, read_back, HistoryEventKind::ConfigWrite,
                          ConfigWriteFacts{payload});
}

CommandOutcome LoggerSession::set_logger_state(bool active, ReadBack read_back) {
    CommandOutcome outcome;
    outcome.status = run_change(
        [active, &outcome](QSerialPort &port) { outcome.acks = write_logger_state(port, active); },
        outcome.port_error);
    return finish_command(outcome, false, read_back,
                          active ? HistoryEventKind::Activate : HistoryEventKind::Deactivate);
}

CommandOutcome LoggerSession::set_time(const std::function<qint64()> &unix_now,
                                       ReadBack read_back) {
    CommandOutcome outcome;
    ClockSetFacts set;
    // Notes the second at the moment the exchange asks for it, so the history gets the value
    // handed to the logger and not an earlier one. unix_now is therefore called from within the
    // exchange, not before it.
    const auto now = [&unix_now, &set] { return set.sent_utc = unix_now(); };
    outcome.status = run_change(
        [&now, &outcome](QSerialPort &port) { outcome.acks = set_logger_time(port, now); },
        outcome.port_error);
    return finish_command(outcome, true, read_back, HistoryEventKind::SetTime, set);
}

CommandOutcome LoggerSession::set_time_at(qint64 unix_second, ReadBack read_back) {
    CommandOutcome outcome;
    ClockSetFacts set;
    outcome.status = run_change(
        [unix_second, &outcome, &set](QSerialPort &port) {
            const ClockSetAcks acks = set_logger_time_at(port, unix_second);
            outcome.acks = acks;
            // The history gets the second the exchange reports as sent, not the one that was
            // requested.
            set.sent_utc = acks.sent_unix;
        },
        outcome.port_error);
    return finish_command(outcome, true, read_back, HistoryEventKind::SetTime, set);
}

CommandOutcome LoggerSession::erase(quint8 mask, ReadBack read_back) {
    CommandOutcome outcome;
    outcome.status = run_change(
        [mask, &outcome](QSerialPort &port) { outcome.acks = erase_sensor_data(port, mask); },
        outcome.port_error);
    return finish_command(outcome, true, read_back, HistoryEventKind::Erase, EraseFacts{mask});
}

LoggerNowOutcome LoggerSession::read_logger_now(quint8 mask) {
    LoggerNowOutcome outcome;
    // A firmware mode that has not been read counts as not old.
    const bool old_firmware = m_model.Read_data_old_fw.value_or(false);
    outcome.status =
        run([mask, old_firmware, &outcome](
                QSerialPort &port) { outcome.now = ::read_logger_now(port, mask, old_firmware); },
            outcome.port_error);
    // The link can report a completed exchange even though the read inside it noted a lost port,
    // so that flag is checked separately and turned into PortLost.
    if (outcome.status == SessionStatus::Ok && outcome.now.port_lost) {
        outcome.status = SessionStatus::PortLost;
        outcome.port_error = m_link->last_error();
    }
    return outcome;
}

LoggerNowOutcome
LoggerSession::read_needed_blocks(const LoggerNow &now,
                                  const std::map<int, std::vector<qint64>> &needed) {
    LoggerNowOutcome outcome;
    // The needed blocks are added to a copy, so the result holds the earlier counts and blocks as
    // well, and the caller's own reading stays unchanged.
    outcome.now = now;
    const bool old_firmware = m_model.Read_data_old_fw.value_or(false);
    bool port_lost = false;
    outcome.status = run(
        [&](QSerialPort &port) {
            port_lost = !::read_needed_blocks(port, outcome.now, needed, old_firmware);
        },
        outcome.port_error);
    if (outcome.status == SessionStatus::Ok && port_lost) {
        outcome.status = SessionStatus::PortLost;
        outcome.port_error = m_link->last_error();
    }
    return outcome;
}

CheckedEraseOutcome LoggerSession::erase_if_unchanged(quint8 mask, const LoggerNow &checked,
                                                      const std::function<bool()> &before_send,
                                                      ReadBack read_back) {
    CheckedEraseOutcome outcome;
    // Identity, firmware mode and port name are copied before the exchange starts. The identity is
    // that of the last whole read, which is what the logger on the port is held against.
    const LoggerIdentity identity = identity_of(m_model);
    const bool old_firmware = m_model.Read_data_old_fw.value_or(false);
    const QString port = port_name();
    bool port_lost = false;
    SessionStatus unanswered = SessionStatus::Ok;
    outcome.command.status = run_change(
        [&](QSerialPort &serial) {
            outcome.changed = last_moment_check(serial, checked, identity, old_firmware, port,
                                                port_lost, unanswered);
            if (port_lost || unanswered != SessionStatus::Ok || !outcome.changed.empty()) {
                return;
            }
            // The marks take a moment on the disk: a stop asked meanwhile still sends nothing.
            if (stopped() || (before_send && !before_send()) || stopped()) {
                // Asking again tells a stop from a before_send that declined. In the second case
                // the status stays Ok with no problems listed, so erase_sent is what shows that
                // nothing went out.
                outcome.stopped = stopped();
                return;
            }
            outcome.command.acks = erase_sensor_data(serial, mask);
            // Set once the erase exchange has returned, whatever the acknowledges say. A refused
            // erase, or one during which the port failed, therefore still reaches finish_command()
            // and is filed.
            outcome.erase_sent = true;
        },
        outcome.command.port_error);
    // A check cut off by a lost port must never read as an erase that went through, whatever
    // the link made of the failure.
    if (port_lost && outcome.command.status == SessionStatus::Ok) {
        // Here and in the two checks below only an Ok is replaced, so a failure the link reported
        // itself is kept.
        outcome.command.status = SessionStatus::PortLost;
    }
    // A logger that would not say who it is did not take the erase: said as any erase the
    // logger did not confirm.
    if (unanswered != SessionStatus::Ok && outcome.command.status == SessionStatus::Ok) {
        outcome.command.status = SessionStatus::Refused;
    }
    if (outcome.stopped && outcome.command.status == SessionStatus::Ok) {
        outcome.command.status = SessionStatus::Stopped;
    }
    // An erase that never went out is neither filed in the history nor followed by a read back.
    if (!outcome.erase_sent) {
        return outcome;
    }
    outcome.command =
        finish_command(outcome.command, true, read_back, HistoryEventKind::Erase, EraseFacts{mask});
    return outcome;
}

SessionStatus LoggerSession::run_change(const SerialLink::Exchange &exchange, QString &port_error) {
    // Asked once, before the exchange is handed to the link. A stop that comes later does not
    // interrupt a simple write already under way; erase_if_unchanged() asks again just before its
    // erase.
    if (stopped()) {
        return SessionStatus::Stopped;
    }
    return run(exchange, port_error);
}

SessionStatus LoggerSession::start_download(const DownloadRequest &request, HexDump *dump) {
    if (!m_link->is_open()) {
        return SessionStatus::NotConnected;
    }
    if (m_link->busy()) {
        return SessionStatus::Busy;
    }
    // Cleared only after the busy check, so a cancel meant for a running download is not lost. A
    // cancel asked for before the start has no effect on the new download.
    m_cancel = false;
    auto finished = std::make_shared<DownloadEvent>();
    // Stored before the job starts, so the event is in place however soon the job ends. The lambda
    // shares ownership of it.
    m_finished = finished;
    // Progress goes out as it happens; the Finished event waits for the link to be free again,
    // so a receiver that hears it may use the port at once.
    const SerialLink::Outcome outcome =
        m_link->start([this, request, dump, finished](QSerialPort &port) {
            // The job holds its own copy of the request, since this function returns while the
            // download runs. That captured copy is const, so another one is made to carry the
            // cancel flag. The hex dump is only a pointer and must outlive the job.
            DownloadRequest cancellable = request;
            cancellable.cancel = &m_cancel;
            const DownloadEventSink sink = [this, &finished](const DownloadEvent &event) {
                if (event.kind == DownloadEvent::Kind::Finished) {
                    *finished = event;
                    return;
                }
                queue_progress(event);
            };
            read_log_data(port, cancellable, sink, dump);
        });
    // Done here means the job was started, not that the download is complete.
    switch (outcome) {
    case SerialLink::Outcome::Done:
        return SessionStatus::Ok;
    case SerialLink::Outcome::Busy:
        return SessionStatus::Busy;
    case SerialLink::Outcome::NotOpen:
    case SerialLink::Outcome::PortFailed:
        break;
    }
    return SessionStatus::NotConnected;
}

void LoggerSession::queue_progress(const DownloadEvent &event) {
    {
        const std::lock_guard<std::mutex> lock(m_progress_mutex);
        m_progress.push_back(event);
        // One queued call serves all events that pile up before the delivery: ten events in a row
        // post one call and arrive as one batch.
        if (m_progress_posted) {
            return;
        }
        m_progress_posted = true;
    }
    QMetaObject::invokeMethod(
        this, [this] { schedule_progress(); }, Qt::QueuedConnection);
}

void LoggerSession::schedule_progress() {
    // With a 20 ms interval and 12 ms since the last delivery, the timer waits 8 ms; after 25 ms
    // the result is -5 and delivery is immediate. Before the first delivery the elapsed timer is
    // not valid, so the wait is 0.
    const qint64 wait =
        m_since_progress.isValid() ? m_progress_batch_ms - m_since_progress.elapsed() : 0;
    if (wait > 0) {
        m_progress_timer.start(static_cast<int>(wait));
    } else {
        deliver_progress();
    }
}

void LoggerSession::deliver_progress() {
    // on_job_finished() also calls this directly, possibly while the timer is still running;
    // stopping it avoids a second, empty delivery.
    m_progress_timer.stop();
    std::vector<DownloadEvent> events;
    {
        const std::lock_guard<std::mutex> lock(m_progress_mutex);
        // The batch is taken and the flag cleared under the same lock, so an event added
        // afterwards posts its own delivery. The signals go out after the lock is released, so a
        // slow receiver does not hold up the link thread.
        events.swap(m_progress);
        m_progress_posted = false;
    }
    m_since_progress.start();
    for (const DownloadEvent &event : events) {
        emit download_event(event);
    }
}

void LoggerSession::on_job_finished(bool port_failed) {
    // Every step of the download comes before its end.
    deliver_progress();
    // Moving the pointer out leaves the member empty, so the end of a job with no download behind
    // it stops at the check below and one Finished event is not sent twice.
    const std::shared_ptr<DownloadEvent> finished_ptr = std::move(m_finished);
    if (!finished_ptr) {
        return;
    }
    DownloadEvent finished = *finished_ptr;
    if (port_failed && !finished.result.port_failed) {
        // The port died after the download's last exchange: the file is as good as its end says,
        // but the connection is gone all the same.
        finished.result.port_failed = true;
        finished.result.reason = m_link->last_error();
    }
    // A download whose file could not be created leaves no event in the history, though its
    // Finished event still goes out. The sensor is dereferenced, so the Finished event has to
    // carry one.
    if (m_history && finished.result.end != DownloadEnd::FileNotCreated) {
        m_history->record(download_history_event(m_model, *finished.sensor, finished.result,
                                                 QDateTime::currentMSecsSinceEpoch()));
    }
    // Last statement: a receiver may hand this session to deleteLater() from here.
    emit download_event(finished);
}

void LoggerSession::request_cancel() {
    // Only sets the atomic flag that the running job's request points to; it does not wait for the
    // download to end.
    m_cancel = true;
}

void LoggerSession::wait_for_download() {
    m_link->wait_for_job();
}
