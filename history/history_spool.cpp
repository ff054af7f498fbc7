#include "history/history_spool.h"

#include "history/history_export.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLockFile>
#include <QSaveFile>

#include <cmath>

namespace {

// Another program holds the lock only for an append or a rewrite of the file.
constexpr int kLockWaitMs = 5000;
// A lock left by a program that died is taken over after this.
constexpr int kStaleLockMs = 15000;
// The year 9999 and the largest logger id: a line's numbers beyond them are spoiled.
constexpr double kLatestUtcMs = 253402300800000.0;
constexpr double kLargestLoggerId = 4294967295.0;

class SpoolLock final {
public:
    explicit SpoolLock(const QString &spool) : m_lock(spool + QStringLiteral(".lock")) {
        QDir().mkpath(QFileInfo(spool).absolutePath());
        m_lock.setStaleLockTime(kStaleLockMs);
        m_locked = m_lock.tryLock(kLockWaitMs);
    }
    bool locked() const { return m_locked; }

private:
    QLockFile m_lock;
    bool m_locked = false;
};

QList<QByteArray> lines_of(const QString &path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        return {};
    }
    QList<QByteArray> lines = file.readAll().split('\n');
    if (!lines.isEmpty() && lines.last().isEmpty()) {
        lines.removeLast();
    }
    return lines;
}

} // namespace

QByteArray spool_line(const HistoryEvent &event) {
    QJsonObject object{
        {QStringLiteral("utc_ms"), static_cast<double>(event.recorded_utc_ms)},
        {QStringLiteral("event"), history_kind_name(event.kind)},
        {QStringLiteral("outcome"), event.outcome},
        {QStringLiteral("station"), event.station},
        {QStringLiteral("key"), event.key},
        {QStringLiteral("facts"), facts_to_json(event.facts)},
    };
    if (event.logger_id) {
        object.insert(QStringLiteral("logger_id"), static_cast<qint64>(*event.logger_id));
    }
    return QJsonDocument(object).toJson(QJsonDocument::Compact) + '\n';
}

std::optional<HistoryEvent> event_from_spool_line(const QByteArray &line, QString *problem) {
    const auto refuse = [problem](const QString &why) {
        if (problem) {
            *problem = why;
        }
        return std::nullopt;
    };
    QJsonParseError error{};
    const QJsonDocument document = QJsonDocument::fromJson(line, &error);
    if (error.error != QJsonParseError::NoError) {
        return refuse(QStringLiteral("not JSON (%1 at character %2)")
                          .arg(error.errorString())
                          .arg(error.offset));
    }
    const QJsonObject object = document.object();
    const std::optional<HistoryEventKind> kind =
        history_kind_from_name(object.value(QStringLiteral("event")).toString());
    const QString key = object.value(QStringLiteral("key")).toString();
    if (!document.isObject() || !kind) {
        return refuse(QStringLiteral("no event this tool writes"));
    }
    if (key.isEmpty()) {
        return refuse(QStringLiteral("an event without its key"));
    }
    // A spoiled number is refused rather than converted into whatever it happens to make.
    const double utc_ms = object.value(QStringLiteral("utc_ms")).toDouble();
    if (!(std::abs(utc_ms) <= kLatestUtcMs)) {
        return refuse(QStringLiteral("no time this tool writes"));
    }
    const QJsonValue logger = object.value(QStringLiteral("logger_id"));
    if (logger.isDouble() && !(logger.toDouble() >= 0 && logger.toDouble() <= kLargestLoggerId)) {
        return refuse(QStringLiteral("no logger id"));
    }
    HistoryEvent event;
    event.kind = *kind;
    event.recorded_utc_ms = static_cast<qint64>(utc_ms);
    if (logger.isDouble()) {
        event.logger_id = static_cast<quint32>(logger.toDouble());
    }
    event.outcome = object.value(QStringLiteral("outcome")).toString();
    event.station = object.value(QStringLiteral("station")).toString();
    event.key = key;
    event.facts = facts_from_json(*kind, object.value(QStringLiteral("facts")).toObject());
    complete_facts(event);
    return event;
}

bool HistorySpool::append(const QVector<HistoryEvent> &events) {
    if (events.isEmpty()) {
        return true;
    }
    QByteArray bytes;
    for (const HistoryEvent &event : events) {
        bytes += spool_line(event);
    }
    SpoolLock lock(m_path);
    if (!lock.locked()) {
        return false;
    }
    QFile file(m_path);
    if (!file.open(QIODevice::ReadWrite | QIODevice::Append)) {
        return false;
    }
    // One write of whole lines: a crash leaves at most the last line cut, which read() skips. The
    // next line starts on a line of its own, or it would be lost with the cut one.
    if (file.size() > 0 && file.seek(file.size() - 1) && file.peek(1) != "\n") {
        bytes.prepend('\n');
    }
    // Windows appends where the file stands, not at its end as POSIX's O_APPEND does: from the
    // look at the last byte, the new lines would overwrite that line's end and spoil both.
    if (!file.seek(file.size())) {
        return false;
    }
    return file.write(bytes) == bytes.size() && file.flush();
}

QVector<HistoryEvent> HistorySpool::read(QStringList *damaged) const {
    QVector<HistoryEvent> events;
    const QList<QByteArray> lines = lines_of(m_path);
    for (int i = 0; i < lines.size(); ++i) {
        QString problem;
        if (std::optional<HistoryEvent> event = event_from_spool_line(lines.at(i), &problem)) {
            events.append(*event);
        } else if (damaged) {
            *damaged << QStringLiteral("%1 line %2: %3")
                            .arg(QDir::toNativeSeparators(m_path))
                            .arg(i + 1)
                            .arg(problem);
        }
    }
    return events;
}

bool HistorySpool::forget(const QSet<QString> &keys) {
    SpoolLock lock(m_path);
    if (!lock.locked()) {
        return false;
    }
    QByteArray kept;
    QByteArray set_aside;
    for (const QByteArray &line : lines_of(m_path)) {
        const std::optional<HistoryEvent> event = event_from_spool_line(line);
        if (!event) {
            set_aside += line + '\n';
        } else if (!keys.contains(event->key)) {
            kept += line + '\n';
        }
    }
    if (!set_aside.isEmpty()) {
        QFile aside(damaged_path());
        // Where they cannot be kept aside, they stay where they are.
        if (!aside.open(QIODevice::WriteOnly | QIODevice::Append) ||
            aside.write(set_aside) != set_aside.size() || !aside.flush()) {
            kept = set_aside + kept;
        }
    }
    if (kept.isEmpty()) {
        return QFile::remove(m_path) || !QFile::exists(m_path);
    }
    // Rewritten whole or not at all: a crash here must not cost the events still waiting.
    QSaveFile file(m_path);
    return file.open(QIODevice::WriteOnly) && file.write(kept) == kept.size() && file.commit();
}

bool HistorySpool::has_events() const {
    return QFileInfo(m_path).size() > 0;
}
