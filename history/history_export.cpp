/*
 * Turns history events and fleet rows into JSON and CSV, and stored JSON facts back into typed
 * facts. Both event exports go through facts_to_json, so the CSV columns look their values up
 * under the same keys the JSON uses. Writers and readers of one kind of facts must agree on those
 * keys; the readers take a missing or ill-typed value as unknown or as a default instead of
 * failing. Facts read back do not hold what only the event knows, so complete_facts has to follow
 * once the event's id and time are set.
 */
#include "history/history_export.h"

#include "history/fleet_table.h"

#include <QDateTime>
#include <QJsonDocument>
#include <QJsonValue>

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>

namespace {

// An unknown value is written as null, so the key stays present and a reader can tell unknown from
// zero.
QJsonValue optional_number(const std::optional<double> &value) {
    return value ? QJsonValue(*value) : QJsonValue(QJsonValue::Null);
}

QJsonValue optional_count(const std::optional<quint32> &value) {
    return value ? QJsonValue(static_cast<qint64>(*value)) : QJsonValue(QJsonValue::Null);
}

// Milliseconds inside, seconds in the JSON: 1500 becomes 1.5, and ms_of turns it back into 1500.
QJsonValue optional_seconds(const std::optional<qint64> &ms) {
    return ms ? QJsonValue(static_cast<double>(*ms) / 1000.0) : QJsonValue(QJsonValue::Null);
}

std::optional<double> number_of(const QJsonValue &value) {
    return value.isDouble() ? std::optional<double>(value.toDouble()) : std::nullopt;
}

// A count no quint32 holds (a spoiled file's 4.9e97) is unknown, not whatever the conversion
// would make of it.
std::optional<quint32> count_of(const QJsonValue &value) {
    // The range is tested before the cast, since converting a double outside the target's range is
    // undefined. Writing the test as !(x >= 0) also turns away NaN. 4294967295 is still accepted,
    // and a fraction is cut off, so 3.7 gives 3.
    if (!value.isDouble() || !(value.toDouble() >= 0) ||
        value.toDouble() > std::numeric_limits<quint32>::max()) {
        return std::nullopt;
    }
    return static_cast<quint32>(value.toDouble());
}

// Offsets beyond a million years are no clock's.
std::optional<qint64> ms_of(const QJsonValue &seconds) {
    constexpr double kLongestSeconds = 1e13;
    // The limit also keeps the conversion below in range: 1e13 seconds are 1e16 ms, well inside a
    // qint64. The negated comparison refuses NaN too.
    if (!seconds.isDouble() || !(std::abs(seconds.toDouble()) <= kLongestSeconds)) {
        return std::nullopt;
    }
    // Rounded, not truncated: a decimal such as 1.234 has no exact double, so the product may land
    // just under the whole millisecond.
    return qRound64(seconds.toDouble() * 1000.0);
}

// Whole seconds always end in ".000Z", which is shortened to "Z": 0 gives "1970-01-01T00:00:00Z".
QString unix_text(qint64 unix_seconds) {
    return history_utc_text(unix_seconds * 1000)
        .replace(QLatin1String(".000Z"), QLatin1String("Z"));
}

// Text that is missing or no date gives 0, the same value as the start of 1970, so callers cannot
// tell the two apart.
qint64 unix_of(const QJsonValue &text) {
    QDateTime time = QDateTime::fromString(text.toString(), Qt::ISODateWithMs);
    return time.isValid() ? time.toSecsSinceEpoch() : 0;
}

QJsonObject readout_json(const ReadoutFacts &r) {
    QJsonObject blocks;
    // Blocks are keyed by sensor key, not by position, so stored readouts keep their meaning if
    // the order of kSensors changes.
    for (int i = 0; i < kHistorySensorCount; ++i) {
        blocks.insert(QLatin1String(kSensors[i]->key), optional_count(r.written_blocks[i]));
    }
    QJsonObject counters;
    for (const auto &counter : r.counters) {
        counters.insert(counter.first, static_cast<qint64>(counter.second));
    }
    return QJsonObject{
        {QStringLiteral("logger_time_utc"), unix_text(r.logger_time_utc)},
        {QStringLiteral("clock_offset_s"), optional_seconds(r.clock_offset_ms)},
        {QStringLiteral("state"), r.state},
        {QStringLiteral("voltage_v"), optional_number(r.voltage_v)},
        {QStringLiteral("temperature_c"), optional_number(r.temperature_c)},
        {QStringLiteral("firmware"), r.firmware},
        {QStringLiteral("written_blocks"), blocks},
        {QStringLiteral("counters"), counters},
        {QStringLiteral("production_number"), optional_count(r.production_number)},
        {QStringLiteral("production_date"), r.production_date},
    };
}

// The reverse of readout_json. The clock offset has no unknown state in ReadoutFacts, so a missing
// one becomes 0, while voltage, temperature and block counts stay unknown.
ReadoutFacts readout_from(const QJsonObject &o) {
    ReadoutFacts r;
    r.logger_time_utc = unix_of(o.value(QStringLiteral("logger_time_utc")));
    r.clock_offset_ms = ms_of(o.value(QStringLiteral("clock_offset_s"))).value_or(0);
    r.state = o.value(QStringLiteral("state")).toString();
    r.voltage_v = number_of(o.value(QStringLiteral("voltage_v")));
    r.temperature_c = number_of(o.value(QStringLiteral("temperature_c")));
    r.firmware = o.value(QStringLiteral("firmware")).toString();
    const QJsonObject blocks = o.value(QStringLiteral("written_blocks")).toObject();
    for (int i = 0; i < kHistorySensorCount; ++i) {
        r.written_blocks[i] = count_of(blocks.value(QLatin1String(kSensors[i]->key)));
    }
    const QJsonObject counters = o.value(QStringLiteral("counters")).toObject();
    // Counters come back in the order of the JSON object's keys, not in the order they were
    // recorded. An unreadable count becomes 0 here, as the pair has no place for unknown.
    for (auto it = counters.begin(); it != counters.end(); ++it) {
        r.counters.append({it.key(), count_of(it.value()).value_or(0)});
    }
    // Absent in what an older version wrote.
    r.production_number = count_of(o.value(QStringLiteral("production_number")));
    r.production_date = o.value(QStringLiteral("production_date")).toString();
    return r;
}

QJsonObject download_json(const DownloadFacts &d) {
    return QJsonObject{
        {QStringLiteral("sensor"), d.sensor},
        {QStringLiteral("first_block"), static_cast<qint64>(d.first_block)},
        {QStringLiteral("blocks_saved"), static_cast<qint64>(d.blocks_saved)},
        {QStringLiteral("blocks_on_logger"), optional_count(d.blocks_on_logger)},
        {QStringLiteral("path"), d.path},
        {QStringLiteral("sha256"), d.sha256},
        {QStringLiteral("recording"), d.recording},
    };
}

DownloadFacts download_from(const QJsonObject &o) {
    DownloadFacts d;
    d.sensor = o.value(QStringLiteral("sensor")).toString();
    // The defaults match those of DownloadFacts: without its keys a download starts at block 1 and
    // has saved nothing.
    d.first_block = count_of(o.value(QStringLiteral("first_block"))).value_or(1);
    d.blocks_saved = count_of(o.value(QStringLiteral("blocks_saved"))).value_or(0);
    d.blocks_on_logger = count_of(o.value(QStringLiteral("blocks_on_logger")));
    d.path = o.value(QStringLiteral("path")).toString();
    d.sha256 = o.value(QStringLiteral("sha256")).toString();
    // Absent in what an older version exported.
    d.recording = o.value(QStringLiteral("recording")).toString();
    return d;
}

// The logger's id is left out because the event carries it; complete_facts puts it back after
// reading.
QJsonObject custody_json(const CustodyVerdictFacts &c) {
    return QJsonObject{
        {QStringLiteral("sensor"), c.sensor},
        {QStringLiteral("verdict"), custody_verdict_name(c.verdict)},
        {QStringLiteral("blocks_saved"), static_cast<qint64>(c.blocks_saved)},
        {QStringLiteral("blocks_on_logger"), optional_count(c.blocks_on_logger)},
        {QStringLiteral("recording"), c.recording},
        {QStringLiteral("production_number"), optional_count(c.logger.production_number)},
        {QStringLiteral("production_date"), c.logger.production_date},
        {QStringLiteral("checked_utc"), history_utc_text(c.checked_utc_ms)},
    };
}

CustodyVerdictFacts custody_from(const QJsonObject &o) {
    CustodyVerdictFacts c;
    c.sensor = o.value(QStringLiteral("sensor")).toString();
    // A word this version does not know is no "saved".
    c.verdict = custody_verdict_from_name(o.value(QStringLiteral("verdict")).toString())
                    .value_or(CustodyVerdict::NotSaved);
    c.blocks_saved = count_of(o.value(QStringLiteral("blocks_saved"))).value_or(0);
    c.blocks_on_logger = count_of(o.value(QStringLiteral("blocks_on_logger")));
    c.recording = o.value(QStringLiteral("recording")).toString();
    c.logger.production_number = count_of(o.value(QStringLiteral("production_number")));
    c.logger.production_date = o.value(QStringLiteral("production_date")).toString();
    const QDateTime checked =
        QDateTime::fromString(o.value(QStringLiteral("checked_utc")).toString(), Qt::ISODateWithMs);
    // 0 marks a missing or unreadable moment, which complete_facts replaces with the time the
    // event was recorded.
    c.checked_utc_ms = checked.isValid() ? checked.toMSecsSinceEpoch() : 0;
    return c;
}

// One overload per alternative of HistoryFacts: a new alternative needs its own here, or
// std::visit in facts_to_json does not compile.
struct FactsToJson {
    QJsonObject operator()(std::monostate) const { return {}; }
    QJsonObject operator()(const ReadoutFacts &r) const { return readout_json(r); }
    QJsonObject operator()(const ClockSetFacts &c) const {
        return {{QStringLiteral("sent_utc"), unix_text(c.sent_utc)},
                {QStringLiteral("replaced_offset_s"), optional_seconds(c.replaced_offset_ms)}};
    }
    QJsonObject operator()(const ConfigWriteFacts &w) const {
        // Bytes are written as spaced hex pairs, so 0x01 0xFF reads "01 ff". QByteArray::fromHex
        // skips the spaces when facts_from_json reads them back.
        return {{QStringLiteral("payload"), QString::fromLatin1(w.payload.toHex(' '))}};
    }
    QJsonObject operator()(const EraseFacts &e) const { return {{QStringLiteral("mask"), e.mask}}; }
    QJsonObject operator()(const DownloadFacts &d) const { return download_json(d); }
    QJsonObject operator()(const CustodyVerdictFacts &c) const { return custody_json(c); }
};

// Fifteen significant digits print 0.1 as "0.1" and still show the largest quint32 in full,
// without an exponent. Null and absent values have no string, so they become an empty field.
QString csv_value(const QJsonValue &value) {
    if (value.isDouble()) {
        return QString::number(value.toDouble(), 'g', 15);
    }
    return value.toString();
}

// The order must match the field list in events_to_csv, which is filled by position. Most of these
// names are also the facts' keys, but "blocks" is taken from "blocks_saved".
const char *const kCsvColumns[] = {
    "utc",      "logger_id", "event",  "outcome", "clock_offset_s", "voltage_v", "temperature_c",
    "firmware", "sensor",    "blocks", "path",    "station",        "details"};

} // namespace

// Quotes a field only when it holds a comma, a quote or a line break: a,"b" becomes "a,""b""".
// Searching the UTF-8 bytes works because these ASCII characters never occur inside a multi-byte
// sequence.
QByteArray csv_field(const QString &text) {
    QByteArray field = text.toUtf8();
    if (field.contains(',') || field.contains('"') || field.contains('\n') ||
        field.contains('\r')) {
        // Inner quotes are doubled before the outer ones are added; the other way round the
        // enclosing quotes would be doubled as well.
        field.replace("\"", "\"\"");
        field = '"' + field + '"';
    }
    return field;
}

QString history_utc_text(qint64 utc_ms) {
    return QDateTime::fromMSecsSinceEpoch(utc_ms, Qt::UTC).toString(Qt::ISODateWithMs);
}

QJsonObject facts_to_json(const HistoryFacts &facts) {
    return std::visit(FactsToJson{}, facts);
}

// The JSON does not say which facts it holds, so the kind alone picks the reader. Activate and
// Deactivate carry no facts and ignore the object. The switch has no default label, which lets a
// compiler warn about a kind not handled here.
HistoryFacts facts_from_json(HistoryEventKind kind, const QJsonObject &o) {
    switch (kind) {
    case HistoryEventKind::ConfigRead:
        return readout_from(o);
    case HistoryEventKind::SetTime:
        return ClockSetFacts{unix_of(o.value(QStringLiteral("sent_utc"))),
                             ms_of(o.value(QStringLiteral("replaced_offset_s")))};
    case HistoryEventKind::ConfigWrite:
        return ConfigWriteFacts{
            QByteArray::fromHex(o.value(QStringLiteral("payload")).toString().toLatin1())};
    case HistoryEventKind::Erase:
        return EraseFacts{static_cast<quint8>(o.value(QStringLiteral("mask")).toInt())};
    case HistoryEventKind::Download:
        return download_from(o);
    case HistoryEventKind::Custody:
        return custody_from(o);
    case HistoryEventKind::Activate:
    case HistoryEventKind::Deactivate:
        break;
    }
    return std::monostate{};
}

// Fails only when the text is not a JSON object, and only then writes to problem. Missing keys
// inside an object are no failure; facts_from_json fills in their defaults.
std::optional<HistoryFacts> facts_from_details(HistoryEventKind kind, const QString &details,
                                               QString &problem) {
    QJsonParseError error{};
    const QJsonDocument document = QJsonDocument::fromJson(details.toUtf8(), &error);
    if (error.error != QJsonParseError::NoError) {
        problem = QStringLiteral("its details are not JSON (%1 at character %2)")
                      .arg(error.errorString())
                      .arg(error.offset);
        return std::nullopt;
    }
    // A bare array parses without error, so the shape needs its own check.
    if (!document.isObject()) {
        problem = QStringLiteral("its details are not a JSON object");
        return std::nullopt;
    }
    return facts_from_json(kind, document.object());
}

// Fills in what custody_from could not know, so the event's logger_id and recorded_utc_ms must be
// set before the call. An unknown logger id becomes 0. A moment already read is kept, and other
// kinds of facts are left alone.
void complete_facts(HistoryEvent &event) {
    if (auto *custody = std::get_if<CustodyVerdictFacts>(&event.facts)) {
        custody->logger.logger_id = event.logger_id.value_or(0);
        if (custody->checked_utc_ms == 0) {
            custody->checked_utc_ms = event.recorded_utc_ms;
        }
    }
}

QJsonArray events_to_json(const QVector<HistoryEvent> &events) {
    QJsonArray array;
    for (const HistoryEvent &event : events) {
        QJsonObject object{
            {QStringLiteral("utc"), history_utc_text(event.recorded_utc_ms)},
            {QStringLiteral("logger_id"), optional_count(event.logger_id)},
            {QStringLiteral("event"), history_kind_name(event.kind)},
            {QStringLiteral("outcome"), event.outcome},
            {QStringLiteral("station"), event.station},
        };
        const QJsonObject facts = facts_to_json(event.facts);
        // The facts are laid flat beside the event's own fields, and insert replaces an equal key.
        // A new facts key must therefore not be called utc, logger_id, event, outcome or station.
        for (auto it = facts.begin(); it != facts.end(); ++it) {
            object.insert(it.key(), it.value());
        }
        array.append(object);
    }
    return array;
}

QByteArray events_to_csv(const QVector<HistoryEvent> &events) {
    QByteArray csv;
    for (const char *column : kCsvColumns) {
        // This compares pointers, not text: only the array's last element goes without a comma.
        csv.append(column).append(column == kCsvColumns[std::size(kCsvColumns) - 1] ? "" : ",");
    }
    csv.append("\r\n");
    for (const HistoryEvent &event : events) {
        const QJsonObject facts = facts_to_json(event.facts);
        // Both downloads and custody verdicts have this key, so the column is filled for either;
        // for other kinds it stays empty.
        QString blocks = csv_value(facts.value(QStringLiteral("blocks_saved")));
        // One entry per column, in the order of kCsvColumns. The last one repeats the whole facts
        // object as compact JSON, so values without a column of their own, such as the counters,
        // are still exported. facts_from_details can parse that text again once the CSV quoting is
        // undone.
        const QStringList fields{
            history_utc_text(event.recorded_utc_ms),
            event.logger_id ? QString::number(*event.logger_id) : QString(),
            history_kind_name(event.kind),
            event.outcome,
            csv_value(facts.value(QStringLiteral("clock_offset_s"))),
            csv_value(facts.value(QStringLiteral("voltage_v"))),
            csv_value(facts.value(QStringLiteral("temperature_c"))),
            csv_value(facts.value(QStringLiteral("firmware"))),
            csv_value(facts.value(QStringLiteral("sensor"))),
            blocks,
            csv_value(facts.value(QStringLiteral("path"))),
            event.station,
            facts.isEmpty()
                ? QString()
                : QString::fromUtf8(QJsonDocument(facts).toJson(QJsonDocument::Compact)),
        };
        for (int i = 0; i < fields.size(); ++i) {
            csv.append(csv_field(fields.at(i))).append(i + 1 < fields.size() ? "," : "");
        }
        csv.append("\r\n");
    }
    return csv;
}

// Gives each row both the raw values and the words from fleet_table.h, so a reader of the JSON
// sees the same wording as the table functions produce.
QJsonArray fleet_to_json(const QVector<FleetRow> &rows) {
    using State = SensorCustody::State;
    // Every state a row can have needs an entry, because the lookup below uses the result of
    // find_if without comparing it to the end.
    static const std::array<std::pair<State, const char *>, 6> kStates{{
        {State::NeverChecked, "never_checked"},
        {State::Saved, "saved"},
        {State::NotSaved, "not_saved"},
        {State::CountUnknown, "count_unknown"},
        {State::NotCheckedSince, "not_checked_since"},
        {State::Empty, "empty"},
    }};
    QJsonArray array;
    for (const FleetRow &row : rows) {
        QJsonObject custody;
        for (int i = 0; i < kHistorySensorCount; ++i) {
            const SensorCustody &c = row.custody[i];
            const auto state = std::find_if(kStates.begin(), kStates.end(),
                                            [&c](const auto &s) { return s.first == c.state; });
            // The age in the text is counted to the moment the history was read, not to the moment
            // of export, so exporting the same rows later gives the same words.
            QJsonObject sensor{
                {QStringLiteral("state"), QLatin1String(state->second)},
                {QStringLiteral("text"), sensor_custody_text(c, row.read_utc_ms)},
            };
            // Without a verdict these keys are absent, not null. With one, blocks_on_logger can
            // still be null when the logger gave no count.
            if (c.verdict) {
                sensor.insert(QStringLiteral("verdict"), custody_verdict_name(c.verdict->verdict));
                sensor.insert(QStringLiteral("checked_utc"),
                              history_utc_text(c.verdict->checked_utc_ms));
                sensor.insert(QStringLiteral("blocks_saved"),
                              static_cast<qint64>(c.verdict->blocks_saved));
                sensor.insert(QStringLiteral("blocks_on_logger"),
                              optional_count(c.verdict->blocks_on_logger));
                sensor.insert(QStringLiteral("recording"), c.verdict->recording);
            }
            custody.insert(QLatin1String(kSensors[i]->key), sensor);
        }
        const std::optional<qint64> checked = fleet_checked_utc_ms(row);
        // Every sensor gets a key here; null means the number of unsaved blocks is unknown, which
        // differs from 0.
        QJsonObject unsaved;
        for (int i = 0; i < kHistorySensorCount; ++i) {
            unsaved.insert(QLatin1String(kSensors[i]->key), optional_count(row.unsaved_blocks[i]));
        }
        QJsonArray files;
        for (const SavedCopy &file : row.files) {
            files.append(QJsonObject{
                {QStringLiteral("sensor"), file.sensor},
                {QStringLiteral("first_block"), static_cast<qint64>(file.first_block)},
                {QStringLiteral("last_block"), static_cast<qint64>(file.last_block)},
                {QStringLiteral("station"), file.station},
                {QStringLiteral("path"), file.path},
                {QStringLiteral("checked_here"), file.here},
            });
        }
        // Drift has two levels of unknown: without a drift record both drift_ppm and last_set_utc
        // are null, while a record without a ppm value still gives the time of the last set. A
        // default QJsonValue is null, which also covers a logger that has no recorded check.
        array.append(QJsonObject{
            {QStringLiteral("logger_id"), static_cast<qint64>(row.logger_id)},
            {QStringLiteral("last_seen_utc"), history_utc_text(row.last_seen_utc_ms)},
            {QStringLiteral("voltage_v"), optional_number(row.voltage_v)},
            {QStringLiteral("firmware"), row.firmware},
            {QStringLiteral("drift_ppm"),
             optional_number(row.drift ? row.drift->ppm : std::nullopt)},
            {QStringLiteral("last_set_utc"),
             row.drift ? QJsonValue(unix_text(row.drift->set_utc)) : QJsonValue()},
            {QStringLiteral("all_saved"), row.all_saved()},
            {QStringLiteral("unsaved_blocks"), unsaved},
            {QStringLiteral("files"), files},
            {QStringLiteral("saved_text"), fleet_saved_text(row)},
            {QStringLiteral("checked_utc"),
             checked ? QJsonValue(history_utc_text(*checked)) : QJsonValue()},
            {QStringLiteral("custody"), custody},
        });
    }
    return array;
}
