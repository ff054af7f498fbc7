#pragma once

#include "download/download.h"
#include "link/serial_link.h"
#include "logger/logger_model.h"

#include <QByteArray>
#include <QString>
#include <QtGlobal>

#include <functional>
#include <memory>

// How one step with the logger ended, in the terms the command line reports.
enum class LoggerStep {
    Ok,
    Silent,       // no answer at all
    Incomplete,   // an answer that stopped short or was garbled
    NotConfirmed, // a command the logger refused or did not confirm
    PortLost,     // the port failed under the exchange
};

// One logger on one port, driven step by step: each command's exchanges, then the configuration
// read that shows what the logger made of it, as the window does.
class CliLogger final {
public:
    CliLogger() = default;
    CliLogger(const CliLogger &) = delete;
    CliLogger &operator=(const CliLogger &) = delete;

    // Empty text on success, else the system's reason.
    QString open(const QString &port);

    LoggerStep read_configuration();
    LoggerStep write_configuration(const QByteArray &payload);
    LoggerStep set_state(bool active);
    LoggerStep set_time();
    LoggerStep erase(quint8 mask);

    // Runs the download on the link thread and returns at once; `finished` is called in this
    // thread, from its event loop, once the file is closed. False when the link refused it.
    bool start_download(const DownloadRequest &request,
                        const std::function<void(const DownloadResult &)> &finished);

    const LoggerModel &model() const { return m_model; }
    // This computer's clock when the last complete read arrived, in Unix seconds.
    qint64 read_at_unix() const { return m_read_at; }
    QString port_name() const { return m_link.port_name(); }
    QString port_error() const { return m_link.last_error(); }

private:
    LoggerStep run(const SerialLink::Exchange &exchange);

    SerialLink m_link;
    LoggerModel m_model;
    qint64 m_read_at = 0;
};
