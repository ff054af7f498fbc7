#pragma once

#include "logger/logger_identity.h"

#include <QString>
#include <QtGlobal>

#include <mutex>
#include <optional>
#include <utility>
#include <vector>

// Which logger is being handled on which port, for the whole process: a logger reached under two
// names that look like different devices (who it says it is, is the one thing that tells) is
// handled once, on the port that read it first. Two loggers that report one id but another
// production number or date are two loggers, and both are handled; two alike in all of these
// cannot be told apart, and the second is left alone.
class LoggerClaims {
public:
    // Nothing when `port` now handles the logger; else the port that handles a logger it cannot
    // be told from (LoggerIdentity::may_be()).
    std::optional<QString> claim(const LoggerIdentity &logger, const QString &port);
    // Lets the loggers of this id that `port` holds go again.
    void release(quint32 logger_id, const QString &port);
    // The port that handles a logger of this id now, if any.
    std::optional<QString> holder(quint32 logger_id);

private:
    std::mutex m_mutex;
    std::vector<std::pair<LoggerIdentity, QString>> m_ports;
};

LoggerClaims &logger_claims();
