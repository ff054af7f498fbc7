#include "cli/logger_claims.h"

std::optional<QString> LoggerClaims::claim(quint32 logger_id, const QString &port) {
    const std::lock_guard<std::mutex> lock(m_mutex);
    const auto taken = m_ports.emplace(logger_id, port);
    if (taken.second || taken.first->second == port) {
        return std::nullopt;
    }
    return taken.first->second;
}

void LoggerClaims::release(quint32 logger_id, const QString &port) {
    const std::lock_guard<std::mutex> lock(m_mutex);
    const auto found = m_ports.find(logger_id);
    if (found != m_ports.end() && found->second == port) {
        m_ports.erase(found);
    }
}

std::optional<QString> LoggerClaims::holder(quint32 logger_id) {
    const std::lock_guard<std::mutex> lock(m_mutex);
    const auto found = m_ports.find(logger_id);
    return found == m_ports.end() ? std::nullopt : std::optional<QString>(found->second);
}

LoggerClaims &logger_claims() {
    static LoggerClaims claims;
    return claims;
}

QString already_handled_text(quint32 logger_id, const QString &handled_on, const QString &port) {
    return QStringLiteral("logger %1 is already being handled on %2; %3 is left alone.")
        .arg(logger_id)
        .arg(handled_on, port);
}

LoggerResult left_alone_row(quint32 logger_id, const QString &handled_on, const QString &port) {
    LoggerResult row;
    row.port = port;
    row.logger_id = logger_id;
    row.status = ExitStatus::Refused;
    row.word = QStringLiteral("LEFT ALONE");
    row.what = QStringLiteral("same id as the logger on %1").arg(shortened_port(handled_on));
    return row;
}
