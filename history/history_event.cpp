/*
 * Translates event kinds and custody verdicts into the words they are stored under, and back, and
 * finds a sensor's index from its key. Both directions of a translation scan the same table, so a
 * word read back gives the value it was written for as long as neither column holds a duplicate.
 */
#include "history/history_event.h"

namespace {

struct KindName {
    HistoryEventKind kind;
    const char *name;
};

// Stored events carry these words, so after a change to one, events written under the old word no
// longer map to their kind. A new kind needs a row and a larger array size.
constexpr std::array<KindName, 8> kKindNames{{
    {HistoryEventKind::ConfigRead, "config_read"},
    {HistoryEventKind::SetTime, "set_time"},
    {HistoryEventKind::ConfigWrite, "config_write"},
    {HistoryEventKind::Activate, "activate"},
    {HistoryEventKind::Deactivate, "deactivate"},
    {HistoryEventKind::Erase, "erase"},
    {HistoryEventKind::Download, "download"},
    {HistoryEventKind::Custody, "custody"},
}};

struct VerdictName {
    CustodyVerdict verdict;
    const char *name;
};

constexpr std::array<VerdictName, 3> kVerdictNames{{
    {CustodyVerdict::Saved, "saved"},
    {CustodyVerdict::NotSaved, "not_saved"},
    {CustodyVerdict::CountUnknown, "count_unknown"},
}};

} // namespace

QString history_kind_name(HistoryEventKind kind) {
    for (const KindName &k : kKindNames) {
        if (k.kind == kind) {
            return QString::fromLatin1(k.name);
        }
    }
    // Reached only for a kind without a row; the empty word does not read back.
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

QString custody_verdict_name(CustodyVerdict verdict) {
    for (const VerdictName &v : kVerdictNames) {
        if (v.verdict == verdict) {
            return QString::fromLatin1(v.name);
        }
    }
    return QString();
}

std::optional<CustodyVerdict> custody_verdict_from_name(const QString &name) {
    for (const VerdictName &v : kVerdictNames) {
        if (name == QLatin1String(v.name)) {
            return v.verdict;
        }
    }
    return std::nullopt;
}
