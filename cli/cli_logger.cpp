/*
 * Runs logger commands as exchanges on the serial link and reduces their outcomes to a LoggerStep.
 * Commands that change the logger read the configuration back as their last step, so Ok means the
 * model was refreshed after the change. A download instead runs as a started job and reports
 * through a callback.
 */
#include "cli/cli_logger.h"

#include "config/commands.h"
#include "config/config_exchange.h"
#include "logger/records.h"

#include <QDateTime>

QString CliLogger::open(const QString &port) {
    return m_link.open(port);
}

// Folds a failed port, a busy link and an unopened one into PortLost, so callers cannot tell them
// apart.
LoggerStep CliLogger::run(const SerialLink::Exchange &exchange) {
    switch (m_link.run(exchange)) {
    case SerialLink::Outcome::Done:
        return LoggerStep::Ok;
    case SerialLink::Outcome::PortFailed:
    case SerialLink::Outcome::Busy:
    case SerialLink::Outcome::NotOpen:
        break;
    }
    return LoggerStep::PortLost;
}

LoggerStep CliLogger::read_configuration() {
    ConfigReadResult result;
    // Start of the exchange: from 10000 ms to 12400 ms the midpoint is 11200, kept as 11 whole
    // seconds.
    const qint64 sent_ms = QDateTime::currentMSecsSinceEpoch();
    const LoggerStep step =
        run([&result](QSerialPort &port) { result = read_config_exchange(port); });
    if (step != LoggerStep::Ok) {
        return step;
    }
    // A silent or short answer returns here, leaving the model and read time of the last full
    // read.
    switch (result.status) {
    case ConfigReadResult::Status::Silent:
        return LoggerStep::Silent;
    case ConfigReadResult::Status::ShortAck:
    case ConfigReadResult::Status::ShortStream:
        return LoggerStep::Incomplete;
    case ConfigReadResult::Status::Ok:
        break;
    }
    // The logger read its clock somewhere inside the exchange; the middle of it is the best guess.
    m_read_at = (sent_ms + QDateTime::currentMSecsSinceEpoch()) / 2 / 1000;
    m_model = LoggerModel();
    chop_input(result.stream, m_model);
    return LoggerStep::Ok;
}

LoggerStep CliLogger::write_configuration(const QByteArray &payload) {
    const LoggerStep step =
        run([&payload](QSerialPort &port) { write_config_exchange(payload, port); });
    return step == LoggerStep::Ok ? read_configuration() : step;
}

LoggerStep CliLogger::set_state(bool active) {
    const LoggerStep step = run([active](QSerialPort &port) { write_logger_state(port, active); });
    return step == LoggerStep::Ok ? read_configuration() : step;
}

LoggerStep CliLogger::set_time() {
    CommandAcks acks;
    const LoggerStep step =
        run([&acks](QSerialPort &port) { acks = set_logger_time(port, &current_unix_seconds); });
    if (step != LoggerStep::Ok) {
        return step;
    }
    // Without the acknowledgement nothing is read back, so the model still holds the earlier read.
    return acks.succeeded() ? read_configuration() : LoggerStep::NotConfirmed;
}

LoggerStep CliLogger::erase(quint8 mask) {
    CommandAcks acks;
    const LoggerStep step =
        run([&acks, mask](QSerialPort &port) { acks = erase_sensor_data(port, mask); });
    if (step != LoggerStep::Ok) {
        return step;
    }
    return acks.succeeded() ? read_configuration() : LoggerStep::NotConfirmed;
}

bool CliLogger::start_download(const DownloadRequest &request,
                               const std::function<void(const DownloadResult &)> &finished) {
    // Shared by the job that fills it and the handler that reads it, as both outlast this call.
    auto result = std::make_shared<DownloadResult>();
    // The link is reused, so an earlier download's handler would otherwise run again at the end of
    // this one.
    QObject::disconnect(&m_link, &SerialLink::job_finished, nullptr, nullptr);
    QObject::connect(&m_link, &SerialLink::job_finished, &m_link,
                     [result, finished](bool port_failed) {
                         // Keeps a port failure noted by either the download or the link.
                         result->port_failed = result->port_failed || port_failed;
                         finished(*result);
                     });
    // The terminal lines are the window's; the command line reports from the result. No hex
    // dump either: standard output carries the file paths.
    return m_link.start([request, result](QSerialPort &port) {
        *result = read_log_data(port, request, DownloadEventSink(), nullptr);
    }) == SerialLink::Outcome::Done;
}
