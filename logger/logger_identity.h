#pragma once

#include "logger/logger_model.h"

#include <QString>
#include <QtGlobal>

#include <optional>
#include <utility>

// Who a logger is. Its id alone is not enough: a lab that clones a configuration or replaces a
// board may hold two loggers that report one id, and each one's files are its own. The production
// number and date come from the factory and tell such loggers apart.
struct LoggerIdentity {
    LoggerIdentity() = default;
    // An id alone: the identity of a logger whose other fields are not known, which matches
    // every file of that id.
    LoggerIdentity(quint32 id) : logger_id(id) {} // NOLINT(google-explicit-constructor)
    LoggerIdentity(quint32 id, std::optional<quint32> number, QString date)
        : logger_id(id), production_number(number), production_date(std::move(date)) {}

    quint32 logger_id = 0;
    std::optional<quint32> production_number;
    // "YYYY-MM-DD" as the logger reports it; empty when it was not reported.
    QString production_date;

    // Whether a file saved with identity `saved` may belong to this logger: the id must be equal,
    // and so must each of the other fields that both sides know. A file saved before the tool kept
    // more than the id matches on the id alone.
    bool may_be(const LoggerIdentity &saved) const {
        if (saved.logger_id != logger_id) {
            return false;
        }
        if (saved.production_number && production_number &&
            *saved.production_number != *production_number) {
            return false;
        }
        return saved.production_date.isEmpty() || production_date.isEmpty() ||
               saved.production_date == production_date;
    }

    bool operator==(const LoggerIdentity &other) const {
        return logger_id == other.logger_id && production_number == other.production_number &&
               production_date == other.production_date;
    }
    bool operator!=(const LoggerIdentity &other) const { return !(*this == other); }
};

// The identity as the model holds it; the id is 0 when the logger did not report it.
inline LoggerIdentity identity_of(const LoggerModel &model) {
    LoggerIdentity identity;
    identity.logger_id = model.logger_id.value_or(0);
    identity.production_number = model.production_number;
    if (model.production_date) {
        const LoggerDate &date = *model.production_date;
        identity.production_date = QStringLiteral("%1-%2-%3")
                                       .arg(2000 + date.year, 4, 10, QLatin1Char('0'))
                                       .arg(date.month, 2, 10, QLatin1Char('0'))
                                       .arg(date.day, 2, 10, QLatin1Char('0'));
    }
    return identity;
}
