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
    QString what; // "clock set to 2026-12-16T09:46:00Z", "no answer"
    // The RESULT word when the status's own would mislead ("DIFFERS": the logger answered well,
    // its configuration is not the profile's); empty: the status's word. JSON keeps the status's.
    QString word;
    QJsonObject details; // the command's own facts for the JSON line
};

// "2026-12-16T09:46:00Z"
QString iso_utc_text(qint64 unix_seconds);

// A port name for a table's column: a long one keeps its end, which tells ports apart
// ("…/by-id/usb-...-if00-port0").
QString shortened_port(const QString &port);

// "OK", "FAILED", "REFUSED", ...: the RESULT column, one word per exit status.
QString result_word(ExitStatus status);

// The RESULT cell of a row: its own word, else its status's.
QString row_word(const LoggerResult &result);

// One row per logger under a header: LOGGER, PORT, what happened, RESULT, within the text width.
// Words every row begins with ("nothing new: ") are said once above the rows, and more than one
// row ends with a tally ("18 OK, 1 failed, 1 stopped"). Nothing for no rows.
QString summary_table(const std::vector<LoggerResult> &results);

// The JSON line of one logger: command, port, logger_id, result, exit_status, what, then the
// details.
QJsonObject result_json(const QString &command, const LoggerResult &result);

// The highest exit status of all loggers (Ok for none).
ExitStatus worst_status(const std::vector<LoggerResult> &results);
