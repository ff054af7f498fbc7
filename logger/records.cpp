/*
 * Turns the logger's byte stream into fields of a LoggerModel. chop_input cuts the stream into
 * records, process_chunk looks up each record's group and id in one rule table, and the matching
 * rule's decoder stores the value. The table is built once, on first use, from fixed rows plus
 * rows derived from the settings and sensor lists. Decoders read at fixed offsets without checking
 * the length, so they depend on process_chunk comparing the value with the rule's min_length
 * first.
 */
#include "logger/records.h"

#include "logger/sensors.h"

#include <QDateTime>
#include <QLocale>

#include <functional>
#include <vector>

namespace {

constexpr int kHeaderLength = 4;

using Value = QByteArray;
using Decoder = std::function<void(const Value &, LoggerModel &)>;

// Ties one record key to its decoder. min_length must cover the highest byte the decoder reads; a
// longer value is accepted and its extra bytes are ignored.
struct RecordRule {
    quint8 group;
    quint8 id;
    int min_length;
    Decoder decode;
};

// The cast matters where char is signed: byte 0xFF has to become 255, not -1.
quint8 b(const Value &v, int i) {
    return static_cast<quint8>(v.at(i));
}

// Lowest byte first: 78 56 34 12 gives 0x12345678. Each byte is widened before the shift, because
// a byte of 0x80 or more shifted by 24 as an int would reach the sign bit.
quint32 u32(const Value &v) {
    return quint32(b(v, 0)) | (quint32(b(v, 1)) << 8) | (quint32(b(v, 2)) << 16) |
           (quint32(b(v, 3)) << 24);
}

quint16 u16(const Value &v) {
    return quint16(b(v, 0) | (b(v, 1) << 8));
}

LoggerDate date_of(const Value &v) {
    return {b(v, 0), b(v, 1), b(v, 2)};
}

// The bytes yy, month, day, then major, minor, patch.
LoggerVersion version_of(const Value &v) {
    // The date comes first in the record but last in LoggerVersion. Bytes 21, 3, 15, 1, 0, 1
    // become version 1.0.1 with the date 21, 3, 15.
    return {b(v, 3), b(v, 4), b(v, 5), date_of(v)};
}

// A pointer to a model field. Decoders hold such pointers instead of a model, so the one table
// serves every LoggerModel.
template <typename T> using Field = std::optional<T> LoggerModel::*;

Decoder counter(Field<quint8> field) {
    return [field](const Value &v, LoggerModel &m) { m.*field = b(v, 0); };
}

Decoder written_blocks(const SensorMemory &sensor) {
    const auto count = sensor.written_blocks;
    return [count](const Value &v, LoggerModel &m) { m.*count = u32(v); };
}

Decoder device_mode(RecordingParameters LoggerModel::*group) {
    return [group](const Value &v, LoggerModel &m) { (m.*group).device_mode = b(v, 0); };
}

// A recording parameter of the settings table.
Decoder parameter(const Setting &setting, RecordingParameters LoggerModel::*group) {
    // The setting is captured by reference and must outlive the table; build_rules passes only the
    // constants of kParameterSettings. Its code pointer must not be null.
    return
        [&setting, group](const Value &v, LoggerModel &m) { (m.*group).*setting.code = b(v, 0); };
}

Decoder start_time(RecordingParameters LoggerModel::*group) {
    return [group](const Value &v, LoggerModel &m) { (m.*group).start_time = u32(v); };
}

std::vector<RecordRule> build_rules() {
    using M = LoggerModel;
    // Two rows scale their value. A voltage byte of 165 gives 165 * 20 = 3300 mV, and a raw
    // temperature of 26000 gives 175.72 * 26000 / 65536 - 46.8, about 22.9 °C.
    std::vector<RecordRule> table = {
        {kSystemGroup, 0x01, 4, [](const Value &v, M &m) { m.production_number = u32(v); }},
        {kSystemGroup, 0x02, 3, [](const Value &v, M &m) { m.production_date = date_of(v); }},
        {kSystemGroup, 0x03, 4, [](const Value &v, M &m) { m.pcb_type = u32(v); }},
        {kSystemGroup, 0x04, 4, [](const Value &v, M &m) { m.logger_id = u32(v); }},
        {kSystemGroup, 0x05, 4, [](const Value &v, M &m) { m.logger_time = u32(v); }},
        {kSystemGroup, 0x07, 6, [](const Value &v, M &m) { m.bootloader = version_of(v); }},
        {kSystemGroup, 0x08, 6,
         [](const Value &v, M &m) {
             m.firmware = version_of(v);
             // Uses the same offsets as version_of: 1.0.1 sets true, 1.0.2 and 1.1.0 set false.
             // The flag stays absent until a firmware record arrives.
             m.Read_data_old_fw = b(v, 3) == 1 && b(v, 4) == 0 && b(v, 5) <= 1;
         }},
        {kSystemGroup, 0x09, 1, [](const Value &v, M &m) { m.voltage_mv = b(v, 0) * 20; }},
        {kSystemGroup, 0x0A, 2,
         [](const Value &v, M &m) { m.temperature_c = 175.72 * u16(v) / 65536 - 46.8; }},
        {kSystemGroup, 0x0B, 8, [](const Value &v, M &m) { m.firmware_description = v.left(8); }},
        {kSystemGroup, 0x0C, 8, [](const Value &v, M &m) { m.bootloader_description = v.left(8); }},
        {kSystemGroup, 0x13, 1, [](const Value &v, M &m) { m.logger_state = b(v, 0); }},
        {kSystemGroup, 0x14, 4, [](const Value &v, M &m) { m.mem_sector_nr = u32(v); }},
        {kSystemGroup, 0x16, 1, counter(&M::iwrc)},
        {kSystemGroup, 0x18, 1, counter(&M::porc)},
        {kSystemGroup, 0x19, 1, counter(&M::wwrc)},
        {kSystemGroup, 0x1A, 1, counter(&M::brrc)},
        {kSystemGroup, 0x1C, 1, counter(&M::srrc)},
        {kSystemGroup, 0x1D, 1, counter(&M::ewrc)},
        {kSystemGroup, 0x1E, 1, counter(&M::eprc)},
        {kSystemGroup, 0x26, 1, counter(&M::nmic)},
        {kSystemGroup, 0x27, 1, counter(&M::hfic)},
        {kSystemGroup, 0x28, 1, counter(&M::mfic)},
        {kSystemGroup, 0x29, 1, counter(&M::bfic)},
        {kSystemGroup, 0x2A, 1, counter(&M::ufic)},
        {kSystemGroup, 0x2B, 1, counter(&M::svcc)},
        {kSystemGroup, 0x2C, 1, counter(&M::psvic)},
        {kSystemGroup, 0x30, 2, [](const Value &v, M &m) { m.mem_sector_size = u16(v); }},

        {kFactoryGroup, 0x01, 1, device_mode(&M::factory_parameters)},
        {kFactoryGroup, 0x0A, 4, start_time(&M::factory_parameters)},
        {kUserGroup, 0x01, 1, device_mode(&M::user_parameters)},
    };
    for (const Setting *setting : kParameterSettings) {
        table.push_back(
            {kFactoryGroup, setting->parameter, 1, parameter(*setting, &M::factory_parameters)});
        table.push_back(
            {kUserGroup, setting->parameter, 1, parameter(*setting, &M::user_parameters)});
    }
    // The counts share the factory group with the parameters, so a count_id must differ from every
    // parameter id there; process_chunk stops at the first matching row and would never reach a
    // second.
    for (const SensorMemory *sensor : kSensors) {
        table.push_back({kFactoryGroup, sensor->count_id, 4, written_blocks(*sensor)});
    }
    return table;
}

const std::vector<RecordRule> &rules() {
    static const std::vector<RecordRule> table = build_rules();
    return table;
}

} // namespace

std::optional<bool> LoggerModel::active() const {
    // An absent state and an unknown code both end as nullptr here, and so as an absent result.
    const LoggerStateRow *state = logger_state ? logger_state_row_of_code(*logger_state) : nullptr;
    return state ? std::optional<bool>(state->active) : std::nullopt;
}

// The epoch constant is 64 bits wide, so the sum does not wrap even for the largest quint32. 86400
// gives "02.01.2000 00:00:00".
QString logger_time_text(quint32 logger_seconds) {
    // Qt formats dates in the user's digits unless told otherwise; the clock shows as it does in
    // the information file and on the logger's own papers, in ASCII digits.
    return QLocale::c().toString(
        QDateTime::fromSecsSinceEpoch(kLoggerEpochUnix + logger_seconds, Qt::UTC),
        QStringLiteral("dd.MM.yyyy HH:mm:ss"));
}

void process_chunk(const QByteArray &record, LoggerModel &model) {
    // The size test has to come first, since the flag is read at index 2.
    if (record.size() < kHeaderLength || static_cast<quint8>(record.at(2)) != kRecordFlag) {
        return;
    }
    const quint8 group = static_cast<quint8>(record.at(0));
    const quint8 id = static_cast<quint8>(record.at(1));
    // The length byte is what the logger claims; never trust it beyond the bytes really there.
    const int claimed = static_cast<quint8>(record.at(3));
    const Value value = record.mid(kHeaderLength, claimed);
    for (const RecordRule &rule : rules()) {
        if (rule.group == group && rule.id == id) {
            // A matching key ends the search even when its value is too short, which leaves the
            // field as it was. A later record with the same key overwrites an earlier one.
            if (value.size() >= rule.min_length) {
                rule.decode(value, model);
            }
            return;
        }
    }
}

void chop_input(const QByteArray &stream, LoggerModel &model) {
    int offset = 0;
    // With exactly three bytes left the loop is entered, but the length byte at offset + 3 does
    // not exist, so the next test ends the split.
    while (stream.size() - offset > 2) {
        if (stream.size() - offset < kHeaderLength) {
            return;
        }
        // At least 4, even for a length byte of 0, so each pass moves the offset forward and the
        // loop ends.
        const int record_length = kHeaderLength + static_cast<quint8>(stream.at(offset + 3));
        if (record_length > stream.size() - offset) {
            return;
        }
        process_chunk(stream.mid(offset, record_length), model);
        offset += record_length;
    }
}
