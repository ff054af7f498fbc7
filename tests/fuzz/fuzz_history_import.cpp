// Feeds arbitrary rows to the reader of a history file's events, as history-import reads a
// station's file: the first line is the row's kind, the rest its details. A row is refused with a
// reason, or its facts write back to details that read back to the same facts.
#include "history/history_export.h"

#include <QByteArray>
#include <QJsonDocument>
#include <QString>

#include <cstddef>
#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
    const QByteArray bytes(reinterpret_cast<const char *>(data), static_cast<int>(size));
    const int end = bytes.indexOf('\n');
    if (end < 0) {
        return 0;
    }
    const std::optional<HistoryEventKind> kind =
        history_kind_from_name(QString::fromUtf8(bytes.left(end)));
    if (!kind) {
        return 0;
    }
    QString problem;
    const std::optional<HistoryFacts> facts =
        facts_from_details(*kind, QString::fromUtf8(bytes.mid(end + 1)), problem);
    if (!facts) {
        if (problem.isEmpty()) {
            std::abort();
        }
        return 0;
    }
    const QString written =
        QString::fromUtf8(QJsonDocument(facts_to_json(*facts)).toJson(QJsonDocument::Compact));
    QString again_problem;
    const std::optional<HistoryFacts> again = facts_from_details(*kind, written, again_problem);
    if (!again || again->index() != facts->index() ||
        facts_to_json(*again) != facts_to_json(*facts)) {
        std::abort();
    }
    return 0;
}
