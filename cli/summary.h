#pragma once

#include "cli/exit_status.h"

#include <QJsonObject>
#include <QString>
#include <QtGlobal>

#include <optional>
#include <vector>

// What one logger's part of a command came to: a row of the summary table, a line of JSON.
struct LoggerResult {
    QString port;
    std::optional<quint32> logger_id;
    ExitStatus status = ExitStatus::Ok;
    QString what;        // "clock set to 2026-12-16T09:46:00Z", "no answer"
    QJsonObject details; // the command's own facts for the JSON line
};

// "2026-12-16T09:46:00Z"
QString iso_utc_text(qint64 unix_seconds);

// A port name for a table's column: a long one keeps its end, which tells ports apart
// ("…/by-id/usb-...-if00-port0").
QString shortened_port(const QString &port);

// "OK", "FAILED", "REFUSED", ...: the RESULT column, one word per exit status.
QString result_word(ExitStatus status);

// One row per logger under a header: LOGGER, PORT, what happened, RESULT.
QString summary_table(const std::vector<LoggerResult> &results);

// The JSON line of one logger: command, port, logger_id, result, exit_status, what, then the
// details.
QJsonObject result_json(const QString &command, const LoggerResult &result);

// The highest exit status of all loggers (Ok for none).
ExitStatus worst_status(const std::vector<LoggerResult> &results);
