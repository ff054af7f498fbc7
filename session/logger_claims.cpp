/*
 * Keeps one mutex-guarded list of logger and port pairs, shared by the whole process. A claim
 * searches and adds under a single lock, so two threads cannot both take the same logger.
 */
#include "session/logger_claims.h"

#include <algorithm>

std::optional<QString> LoggerClaims::claim(const LoggerIdentity &logger, const QString &port) {
    const std::lock_guard<std::mutex> lock(m_mutex);
    for (const auto &[held, held_on] : m_ports) {
        if (held.may_be(logger)) {
            if (held_on == port) {
                // Claiming again from the same port succeeds without adding a second entry.
                return std::nullopt;
            }
            return held_on;
        }
    }
    m_ports.emplace_back(logger, port);
    return std::nullopt;
}

void LoggerClaims::release(quint32 logger_id, const QString &port) {
    const std::lock_guard<std::mutex> lock(m_mutex);
    // The port must match too: a logger with the same id claimed on another port keeps its entry.
    m_ports.erase(std::remove_if(m_ports.begin(), m_ports.end(),
                                 [&](const std::pair<LoggerIdentity, QString> &claim) {
                                     return claim.first.logger_id == logger_id &&
                                            claim.second == port;
                                 }),
                  m_ports.end());
}

std::optional<QString> LoggerClaims::holder(quint32 logger_id) {
    const std::lock_guard<std::mutex> lock(m_mutex);
    for (const auto &[held, held_on] : m_ports) {
        if (held.logger_id == logger_id) {
            return held_on;
        }
    }
    return std::nullopt;
}

LoggerClaims &logger_claims() {
    static LoggerClaims claims;
    return claims;
}
