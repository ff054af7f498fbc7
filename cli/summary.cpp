/*
 * Turns the results of one command into a table for a person, a JSON object for a script and a
 * single exit status. summary_table first looks for words that open every row, cuts them off each
 * cell and says them once above, then adds a tally below. The table and the tally take their word
 * from row_word, while the JSON takes it from the status alone.
 */
#include "cli/summary.h"

#include "cli/text_table.h"

#include <QDateTime>
#include <QJsonValue>

#include <algorithm>
#include <utility>

namespace {

constexpr int kPortWidth = 30;

QJsonValue id_json(const std::optional<quint32> &id) {
    // The cast picks one QJsonValue constructor and holds every quint32. A missing id becomes
    // null, so the key is still there for a script.
    return id ? QJsonValue(static_cast<qint64>(*id)) : QJsonValue(QJsonValue::Null);
}

} // namespace

// A long port name keeps its end, which tells ports apart (".../by-id/usb-...-if00-port0").
QString shortened_port(const QString &port) {
    return kept_end(port, kPortWidth);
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
    // Reached only by a value outside the enumerators, which counts as a failure.
    return QStringLiteral("FAILED");
}

QString row_word(const LoggerResult &result) {
    return result.word.isEmpty() ? result_word(result.status) : result.word;
}

namespace {

constexpr int kLeastWhatWidth = 24;

// The words every row's story begins with, up to a ": " they all share; empty when they differ.
QString shared_opening(const std::vector<LoggerResult> &results) {
    if (results.size() < 2) {
        return QString();
    }
    const QString &first = results.front().what;
    // Only the first row's first ": " is tried. For "nothing new: 3 files" the colon is at 11, so
    // the opening is the 13 characters "nothing new: ". A colon at the very start, or none, shares
    // nothing.
    const int colon = first.indexOf(QStringLiteral(": "));
    if (colon <= 0) {
        return QString();
    }
    const QString opening = first.left(colon + 2);
    for (const LoggerResult &result : results) {
        // A row that is nothing but the opening would be left with an empty cell, so it stops the
        // sharing for all rows.
        if (!result.what.startsWith(opening) || result.what.size() == opening.size()) {
            return QString();
        }
    }
    return opening;
}

// "18 OK, 1 failed, 1 stopped": each word's count, OK first and then by how bad.
QString tally(const std::vector<LoggerResult> &results) {
    // Each entry points to the first result with its word and counts the rest. The pointers hold
    // because the results do not change meanwhile.
    std::vector<std::pair<const LoggerResult *, int>> counts;
    for (const LoggerResult &result : results) {
        const auto same = std::find_if(counts.begin(), counts.end(), [&result](const auto &seen) {
            return row_word(*seen.first) == row_word(result);
        });
        if (same != counts.end()) {
            ++same->second;
        } else {
            counts.emplace_back(&result, 1);
        }
    }
    // Ordered by the exit code of each word's first row; words with equal codes stay in the order
    // they first appeared.
    std::stable_sort(counts.begin(), counts.end(), [](const auto &a, const auto &b) {
        return exit_code(a.first->status) < exit_code(b.first->status);
    });
    QStringList parts;
    for (const auto &[result, count] : counts) {
        const QString word = row_word(*result);
        parts << QStringLiteral("%1 %2").arg(count).arg(
            result->status == ExitStatus::Ok ? word : word.toLower());
    }
    return parts.join(QStringLiteral(", "));
}

} // namespace

QString summary_table(const std::vector<LoggerResult> &results) {
    if (results.empty()) {
        return QString();
    }
    const QString opening = shared_opening(results);
    std::vector<QStringList> rows{{QStringLiteral("LOGGER"), QStringLiteral("PORT"),
                                   QStringLiteral("WHAT HAPPENED"), QStringLiteral("RESULT")}};
    for (const LoggerResult &result : results) {
        rows.push_back({result.logger_id ? QString::number(*result.logger_id) : QStringLiteral("?"),
                        result.port, result.what.mid(opening.size()), row_word(result)});
    }
    TableLayout layout;
    // Columns count from zero: 2 is WHAT HAPPENED, which wraps, and 1 is PORT, which keeps its
    // end.
    layout.wraps = 2;
    layout.least_wrap = kLeastWhatWidth;
    layout.keeps_end = 1;
    QString text;
    if (!opening.isEmpty()) {
        // "nothing new: " on each of twenty rows hides what differs between them.
        text += QStringLiteral("Every logger: %1\n").arg(opening.chopped(2));
    }
    text += text_table(rows, layout);
    if (results.size() > 1) {
        text += tally(results) + QLatin1Char('\n');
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
        // The details go in last, and inserting an existing key replaces its value: a detail named
        // "port" would overwrite the port above.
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
