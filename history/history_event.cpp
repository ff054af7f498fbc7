#include "history/history_event.h"

namespace {

struct KindName {
    HistoryEventKind kind;
    const char *name;
};

constexpr std::array<KindName, 7> kKindNames{{
    {HistoryEventKind::ConfigRead, "config_read"},
    {HistoryEventKind::SetTime, "set_time"},
    {HistoryEventKind::ConfigWrite, "config_write"},
    {HistoryEventKind::Activate, "activate"},
    {HistoryEventKind::Deactivate, "deactivate"},
    {HistoryEventKind::Erase, "erase"},
    {HistoryEventKind::Download, "download"},
}};

} // namespace

QString history_kind_name(HistoryEventKind kind) {
    for (const KindName &k : kKindNames) {
        if (k.kind == kind) {
            return QString::fromLatin1(k.name);
        }
    }
    return QString();
}

std::optional<HistoryEventKind> history_kind_from_name(const QString &name) {
    for (const KindName &k : kKindNames) {
        if (name == QLatin1String(k.name)) {
            return k.kind;
        }
    }
    return std::nullopt;
}

int history_sensor_index(const QString &key) {
    for (int i = 0; i < kHistorySensorCount; ++i) {
        if (key == QLatin1String(kSensors[i]->key)) {
            return i;
        }
    }
    return -1;
}
