#include "cli/summary.h"

#include <QDateTime>
#include <QJsonValue>

#include <algorithm>

namespace {

QJsonValue id_json(const std::optional<quint32> &id) {
    return id ? QJsonValue(static_cast<qint64>(*id)) : QJsonValue(QJsonValue::Null);
}

} // namespace

QString iso_utc_text(qint64 unix_seconds) {
    return QDateTime::fromSecsSinceEpoch(unix_seconds, Qt::UTC)
        .toString(QStringLiteral("yyyy-MM-ddTHH:mm:ssZ"));
}

QString result_word(ExitStatus status) {
    switch (status) {
    case ExitStatus::Ok:
        return QStringLiteral("OK");
    case ExitStatus::LoggerFailed:
        return QStringLiteral("FAILED");
    case ExitStatus::BadUsage:
        return QStringLiteral("BAD USAGE");
    case ExitStatus::Refused:
        return QStringLiteral("REFUSED");
    case ExitStatus::PortFailed:
        return QStringLiteral("PORT FAILED");
    case ExitStatus::Interrupted:
    case ExitStatus::Terminated:
        return QStringLiteral("STOPPED");
    }
    return QStringLiteral("FAILED");
}

QString summary_table(const std::vector<LoggerResult> &results) {
    struct Row {
        QString logger, port, what, result;
    };
    std::vector<Row> rows{{QStringLiteral("LOGGER"), QStringLiteral("PORT"),
                           QStringLiteral("WHAT HAPPENED"), QStringLiteral("RESULT")}};
    for (const LoggerResult &result : results) {
        rows.push_back({result.logger_id ? QString::number(*result.logger_id) : QStringLiteral("?"),
                        result.port, result.what, result_word(result.status)});
    }
    int logger_width = 0;
    int port_width = 0;
    int what_width = 0;
    for (const Row &row : rows) {
        logger_width = std::max(logger_width, row.logger.size());
        port_width = std::max(port_width, row.port.size());
        what_width = std::max(what_width, row.what.size());
    }
    QString text;
    for (const Row &row : rows) {
        text += row.logger.leftJustified(logger_width + 2) +
                row.port.leftJustified(port_width + 2) + row.what.leftJustified(what_width + 2) +
                row.result + QLatin1Char('\n');
    }
    return text;
}

QJsonObject result_json(const QString &command, const LoggerResult &result) {
    QJsonObject object{{QStringLiteral("command"), command},
                       {QStringLiteral("port"), result.port},
                       {QStringLiteral("logger_id"), id_json(result.logger_id)},
                       {QStringLiteral("result"), result_word(result.status).toLower()},
                       {QStringLiteral("exit_status"), exit_code(result.status)},
                       {QStringLiteral("what"), result.what}};
    for (auto it = result.details.begin(); it != result.details.end(); ++it) {
        object.insert(it.key(), it.value());
    }
    return object;
}

ExitStatus worst_status(const std::vector<LoggerResult> &results) {
    ExitStatus status = ExitStatus::Ok;
    for (const LoggerResult &result : results) {
        status = worse(status, result.status);
    }
    return status;
}
