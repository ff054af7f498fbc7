#include "cli/summary.h"

#include <QDateTime>
#include <QJsonValue>

#include <algorithm>

namespace {

constexpr int kPortWidth = 30;

QJsonValue id_json(const std::optional<quint32> &id) {
    return id ? QJsonValue(static_cast<qint64>(*id)) : QJsonValue(QJsonValue::Null);
}

} // namespace

// A long port name keeps its end, which tells ports apart (".../by-id/usb-...-if00-port0").
QString shortened_port(const QString &port) {
    return port.size() <= kPortWidth ? port : QStringLiteral("…") + port.right(kPortWidth - 1);
}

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

namespace {

constexpr int kTableWidth = 80;
constexpr int kLeastWhatWidth = 24;

// The text in lines of at most `width`, broken after commas, semicolons or blanks where it can.
QStringList wrapped(const QString &text, int width) {
    QStringList lines;
    QString rest = text;
    while (rest.size() > width) {
        const auto last_blank = [&rest, width](bool after_mark) {
            for (int i = width; i > width / 2; --i) {
                const QChar before = rest.at(i - 1);
                if (rest.at(i) == QLatin1Char(' ') &&
                    (!after_mark || before == QLatin1Char(',') || before == QLatin1Char(';'))) {
                    return i;
                }
            }
            return -1;
        };
        int cut = last_blank(true);
        if (cut < 0) {
            cut = last_blank(false);
        }
        if (cut < 0) {
            cut = width;
        }
        lines << rest.left(cut).trimmed();
        rest = rest.mid(cut).trimmed();
    }
    lines << rest;
    return lines;
}

} // namespace

QString summary_table(const std::vector<LoggerResult> &results) {
    struct Row {
        QString logger, port, what, result;
    };
    std::vector<Row> rows{{QStringLiteral("LOGGER"), QStringLiteral("PORT"),
                           QStringLiteral("WHAT HAPPENED"), QStringLiteral("RESULT")}};
    for (const LoggerResult &result : results) {
        rows.push_back({result.logger_id ? QString::number(*result.logger_id) : QStringLiteral("?"),
                        shortened_port(result.port), result.what, result_word(result.status)});
    }
    int logger_width = 0;
    int port_width = 0;
    int what_width = 0;
    int result_width = 0;
    for (const Row &row : rows) {
        logger_width = std::max(logger_width, row.logger.size());
        port_width = std::max(port_width, row.port.size());
        what_width = std::max(what_width, row.what.size());
        result_width = std::max(result_width, row.result.size());
    }
    // One long cell wraps in its own column; the table keeps to a terminal's 80 columns.
    const int room = kTableWidth - (logger_width + 2) - (port_width + 2) - 2 - result_width;
    what_width = std::min(what_width, std::max(kLeastWhatWidth, room));
    QString text;
    for (const Row &row : rows) {
        const QStringList what = wrapped(row.what, what_width);
        for (int i = 0; i < what.size(); ++i) {
            const bool first = i == 0;
            const QString line =
                (first ? row.logger : QString()).leftJustified(logger_width + 2) +
                (first ? row.port : QString()).leftJustified(port_width + 2) +
                (first ? what.at(i).leftJustified(what_width + 2) + row.result : what.at(i));
            text += line + QLatin1Char('\n');
        }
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
