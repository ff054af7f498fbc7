#include "session/logger_session.h"

#include "config/config_exchange.h"
#include "logger/records.h"

#include <QMetaObject>
#include <QSerialPort>

namespace {

// Registered once for receivers that connect with a queued connection across threads.
const int kDownloadEventType = qRegisterMetaType<DownloadEvent>("DownloadEvent");

} // namespace

LoggerSession::LoggerSession() : m_link(std::make_unique<SerialLink>()) {
    Q_UNUSED(kDownloadEventType);
    connect(m_link.get(), &SerialLink::job_finished, this, &LoggerSession::on_job_finished);
}

LoggerSession::~LoggerSession() {
    // A download still running writes into its file on the link thread: let it end first.
    m_cancel = true;
    m_link->wait_for_job();
}

OpenOutcome LoggerSession::open(const QString &port_name) {
    OpenOutcome outcome;
    if (m_link->busy()) {
        outcome.status = SessionStatus::Busy;
        return outcome;
    }
    outcome.port_error = m_link->open(port_name);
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

ConfigReadOutcome LoggerSession::read_configuration() {
    ConfigReadOutcome outcome;
    ConfigReadResult result;
    outcome.status = run([&result](QSerialPort &port) { result = read_config_exchange(port); },
                         outcome.port_error);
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
    return outcome;
}

CommandOutcome LoggerSession::finish_command(CommandOutcome outcome, bool judge_acks,
                                             ReadBack read_back) {
    if (outcome.status != SessionStatus::Ok) {
        return outcome;
    }
    if (judge_acks && !outcome.acks.succeeded()) {
        outcome.status = SessionStatus::Refused;
        return outcome;
    }
    if (read_back == ReadBack::Yes) {
        outcome.read_back = read_configuration();
    }
    return outcome;
}

CommandOutcome LoggerSession::write_configuration(const ConfigControls &controls,
                                                  ReadBack read_back) {
    CommandOutcome outcome;
    const QByteArray payload = config_write_payload(controls);
    outcome.status = run(
        [&payload, &outcome](QSerialPort &port) {
            const ConfigWriteResult written = write_config_exchange(payload, port);
            outcome.acks.first = written.handshake_ack;
            outcome.acks.second = written.command_ack;
        },
        outcome.port_error);
    return finish_command(outcome, false, read_back);
}

CommandOutcome LoggerSession::set_logger_state(bool active, ReadBack read_back) {
    CommandOutcome outcome;
    outcome.status = run(
        [active, &outcome](QSerialPort &port) { outcome.acks = write_logger_state(port, active); },
        outcome.port_error);
    return finish_command(outcome, false, read_back);
}

CommandOutcome LoggerSession::set_time(const std::function<qint64()> &unix_now,
                                       ReadBack read_back) {
    CommandOutcome outcome;
    outcome.status = run([&unix_now, &outcome](
                             QSerialPort &port) { outcome.acks = set_logger_time(port, unix_now); },
                         outcome.port_error);
    return finish_command(outcome, true, read_back);
}

CommandOutcome LoggerSession::erase(quint8 mask, ReadBack read_back) {
    CommandOutcome outcome;
    outcome.status =
        run([mask, &outcome](QSerialPort &port) { outcome.acks = erase_sensor_data(port, mask); },
            outcome.port_error);
    return finish_command(outcome, true, read_back);
}

SessionStatus LoggerSession::start_download(const DownloadRequest &request, HexDump *dump) {
    if (!m_link->is_open()) {
        return SessionStatus::NotConnected;
    }
    if (m_link->busy()) {
        return SessionStatus::Busy;
    }
    m_cancel = false;
    auto finished = std::make_shared<DownloadEvent>();
    m_finished = finished;
    // Progress goes out as it happens; the Finished event waits for the link to be free again,
    // so a receiver that hears it may use the port at once.
    const SerialLink::Outcome outcome =
        m_link->start([this, request, dump, finished](QSerialPort &port) {
            DownloadRequest cancellable = request;
            cancellable.cancel = &m_cancel;
            const DownloadEventSink sink = [this, &finished](const DownloadEvent &event) {
                if (event.kind == DownloadEvent::Kind::Finished) {
                    *finished = event;
                    return;
                }
                QMetaObject::invokeMethod(
                    this, [this, event] { emit download_event(event); }, Qt::QueuedConnection);
            };
            read_log_data(port, cancellable, sink, dump);
        });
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

void LoggerSession::on_job_finished(bool port_failed) {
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
    // Last statement: a receiver may hand this session to deleteLater() from here.
    emit download_event(finished);
}

void LoggerSession::request_cancel() {
    m_cancel = true;
}

void LoggerSession::wait_for_download() {
    m_link->wait_for_job();
}
