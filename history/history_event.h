#pragma once

#include "logger/logger_identity.h"
#include "logger/sensors.h"

#include <QByteArray>
#include <QString>
#include <QVector>
#include <QtGlobal>

#include <array>
#include <optional>
#include <utility>
#include <variant>

// What the fleet history remembers: one event per thing done to a logger, stamped with this
// computer's UTC time. The outcome is kept as a short word ("ok", "refused", "silent",
// "incomplete", "port_lost", or a download's receipt outcome such as "complete" or "crc_error"),
// because it is stored and exported as a value, and download outcomes arrive as words already.
enum class HistoryEventKind {
    ConfigRead,
    SetTime,
    ConfigWrite,
    Activate,
    Deactivate,
    Erase,
    Download,
    Custody,
};

// The word an event kind is stored and exported under, and back; nullopt for an unknown word.
QString history_kind_name(HistoryEventKind kind);
std::optional<HistoryEventKind> history_kind_from_name(const QString &name);

// Every per-sensor array here is in the order of the sensor table (kSensors), named by its keys.
constexpr int kHistorySensorCount = static_cast<int>(kSensors.size());
// Index into those arrays for a sensor key ("acc", "mag", "light", "temp"); -1 for anything else.
int history_sensor_index(const QString &key);

// A complete configuration read.
struct ReadoutFacts {
    qint64 logger_time_utc = 0; // the logger's clock as Unix seconds
    qint64 clock_offset_ms = 0; // logger clock minus this computer's
    QString state;              // "active" or "standby"
    std::optional<double> voltage_v;
    std::optional<double> temperature_c;
    QString firmware; // "1.2.3"
    std::array<std::optional<quint32>, kHistorySensorCount> written_blocks;
    // The reset and fault counters, by their record names ("porc", "hfic", ...).
    QVector<std::pair<QString, quint32>> counters;
    // Who the logger is beyond its id (LoggerIdentity); unknown where the read did not say, as in
    // readouts recorded before it was kept.
    std::optional<quint32> production_number;
    QString production_date;
};

struct ClockSetFacts {
    qint64 sent_utc = 0; // the Unix second written to the logger
    // The offset the set replaced, from the read before it; unknown without one.
    std::optional<qint64> replaced_offset_ms;
};

struct ConfigWriteFacts {
    QByteArray payload;
};

struct EraseFacts {
    quint8 mask = 0; // sensor bits, 0xFF for all
};

// A download, as its receipt describes the data file.
struct DownloadFacts {
    QString sensor; // "acc", "mag", "light" or "temp"
    quint32 first_block = 1;
    quint32 blocks_saved = 0;
    std::optional<quint32> blocks_on_logger;
    QString path;
    QString sha256;
    // The recording its blocks belong to (the receipt's recording_sha256); empty when not known.
    QString recording;
};

// What the custody judgement answered about one sensor of one logger: the history repeats it (the
// fleet's "saved, checked 2 h ago"), it never judges again.
enum class CustodyVerdict {
    Saved,        // every block of the recording the logger holds is in an intact file
    NotSaved,     // some are not, or the judgement could not tell them apart
    CountUnknown, // the logger did not say how many blocks it holds
};

// The word a verdict is stored and exported under ("saved", "not_saved", "count_unknown"), and
// back; nullopt for an unknown word.
QString custody_verdict_name(CustodyVerdict verdict);
std::optional<CustodyVerdict> custody_verdict_from_name(const QString &name);

struct CustodyVerdictFacts {
    LoggerIdentity logger; // the event's logger id is its id
    QString sensor;        // "acc", "mag", "light" or "temp"
    CustodyVerdict verdict = CustodyVerdict::NotSaved;
    quint32 blocks_saved = 0; // of the recording on the logger, held by intact files
    std::optional<quint32> blocks_on_logger;
    // Lower-case hex SHA-256 of the logger's block 1; empty when it was not read (or empty).
    QString recording;
    qint64 checked_utc_ms = 0; // the moment of the judgement, this computer's UTC clock
};

using HistoryFacts = std::variant<std::monostate, ReadoutFacts, ClockSetFacts, ConfigWriteFacts,
                                  EraseFacts, DownloadFacts, CustodyVerdictFacts>;

struct HistoryEvent {
    HistoryEventKind kind = HistoryEventKind::ConfigRead;
    qint64 recorded_utc_ms = 0;
    // Unknown when nothing was read from the logger on this connection yet.
    std::optional<quint32> logger_id;
    QString outcome;
    HistoryFacts facts;
    // The computer that did it (empty for events from before stations were kept), and what tells
    // this event from every other on any station, so that sending it twice files it once. Both
    // are given when the event is filed, where they are empty.
    QString station;
    QString key;
};
