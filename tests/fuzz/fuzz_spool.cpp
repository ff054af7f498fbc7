// Feeds arbitrary bytes to the history's spool as the file it reads back: what other programs left
// waiting, possibly cut by a crash or spoiled. Every line is an event or is named with its line;
// an event goes back into the file as a line that reads the same; once every event is sent, the
// lines that were none are set aside as they were, and nothing is left waiting.
#include "history/history_spool.h"

#include <QByteArray>
#include <QFile>
#include <QSet>
#include <QStringList>
#include <QTemporaryDir>

#include <cstddef>
#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
    static QTemporaryDir dir;
    const QByteArray bytes(reinterpret_cast<const char *>(data), static_cast<int>(size));
    const QString path = dir.filePath(QStringLiteral("unsent.jsonl"));
    HistorySpool spool(path);
    QFile::remove(spool.damaged_path());
    {
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size()) {
            return 0;
        }
    }

    QStringList damaged;
    const QVector<HistoryEvent> events = spool.read(&damaged);
    QSet<QString> keys;
    for (const HistoryEvent &event : events) {
        const QByteArray line = spool_line(event);
        const std::optional<HistoryEvent> again = event_from_spool_line(line);
        if (!again || spool_line(*again) != line) {
            std::abort();
        }
        keys.insert(event.key);
    }
    for (const QString &line : damaged) {
        if (!line.startsWith(path + QStringLiteral(" line "))) {
            std::abort();
        }
    }

    if (!spool.forget(keys) || QFile::exists(path)) {
        std::abort();
    }
    QFile aside(spool.damaged_path());
    const QByteArray set_aside = aside.open(QIODevice::ReadOnly) ? aside.readAll() : QByteArray();
    if (set_aside.count('\n') != damaged.size()) {
        std::abort();
    }
    return 0;
}
