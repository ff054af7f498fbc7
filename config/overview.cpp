/*
 * Turns what a logger reported into effective recording settings, display figures and the bytes of
 * a configuration write. User codes are laid over factory codes first; the effective values then
 * give the switch and list positions, and writable_parameters() replaces undefined ones with
 * values that can be written. config_write_payload() normalizes once more, so it also takes
 * parameters that did not pass through there, and same_configuration() compares its output rather
 * than the raw codes.
 */
#include "config/overview.h"

#include "logger/records.h"

#include <utility>

const char *const kUnknownFigure = "-------------";

namespace {

// Each record takes four bytes: group, id, the value length 1 and the value.
void append_record(QByteArray &payload, quint8 id, quint8 value) {
    payload.append(static_cast<char>(kUserGroup));
    payload.append(static_cast<char>(id));
    payload.append(static_cast<char>(1));
    payload.append(static_cast<char>(value));
}

// A code no row of the setting has stands for the setting's first value.
quint8 row_code(const Setting &setting, std::optional<quint8> code) {
    return setting.at(setting.index(code)).code;
}

} // namespace

std::optional<quint8> effective_code(std::optional<quint8> user, std::optional<quint8> factory) {
    return user && *user != kUnsetCode ? user : factory;
}

RecordingParameters effective_parameters(const LoggerModel &m) {
    RecordingParameters effective;
    effective.device_mode =
        effective_code(m.user_parameters.device_mode, m.factory_parameters.device_mode);
    for (const Setting *setting : kParameterSettings) {
        effective.*setting->code =
            effective_code(m.user_parameters.*setting->code, m.factory_parameters.*setting->code);
    }
    return effective;
}

std::optional<int> switch_index(std::optional<quint8> effective_mode, const SensorMemory &sensor) {
    if (!effective_mode || *effective_mode == kUnsetCode) {
        return std::nullopt;
    }
    return (*effective_mode & sensor.sensor_bit) ? 1 : 0;
}

int list_index(const Setting &setting, const RecordingParameters &effective) {
    return setting.index(effective.*setting.code);
}

std::optional<quint64> written_sectors(const LoggerModel &model, const SensorMemory &sensor) {
    const std::optional<quint32> &blocks = model.*sensor.written_blocks;
    if (!blocks) {
        return std::nullopt;
    }
    // Widened before multiplying, so a large 32-bit block count does not overflow.
    return quint64(*blocks) * sectors_per_block(sensor);
}

double free_percentage(quint64 written, const SensorMemory &sensor) {
    return 100.0 - static_cast<double>(written) / sensor.region_sectors * 100.0;
}

QString percentage_text(const std::optional<double> &percent) {
    if (!percent) {
        return QString::fromLatin1(kUnknownFigure);
    }
    // The width of five counts the point and both decimals: 7.5 gives "07.50%" and 100 gives
    // "100.00%".
    return QString::asprintf("%05.2f%%", *percent);
}

std::optional<int> full_region_days(const SensorMemory &sensor, int rate_index) {
    if (rate_index < 0 || rate_index >= static_cast<int>(sensor.full_region_days.size())) {
        return std::nullopt;
    }
    return sensor.full_region_days[static_cast<size_t>(rate_index)];
}

QString days_text(const std::optional<double> &percent, const std::optional<int> &full_days) {
    if (!percent || !full_days) {
        return QString::fromLatin1(kUnknownFigure);
    }
    // 50 percent free of a region that lasts 30 days gives "15.00".
    return QString::asprintf("%.2f", *percent / 100.0 * *full_days);
}

bool switched_on(std::optional<quint8> device_mode, const SensorMemory &sensor) {
    return switch_index(device_mode, sensor).value_or(0) == 1;
}

void set_switch(RecordingParameters &wanted, const SensorMemory &sensor, bool on) {
    // Rebuilt from zero instead of changing one bit: an unset mode of 255 has every bit set, yet
    // means all sensors off. Switching on a sensor whose bit is 2 from there gives 2, not 255, and
    // bits no sensor owns drop out.
    quint8 mode = 0;
    for (const SensorMemory *other : kSensors) {
        if (other->sensor_bit != sensor.sensor_bit ? switched_on(wanted.device_mode, *other) : on) {
            mode |= other->sensor_bit;
        }
    }
    wanted.device_mode = mode;
}

RecordingParameters writable_parameters(const LoggerModel &model) {
    const RecordingParameters effective = effective_parameters(model);
    RecordingParameters wanted;
    wanted.device_mode = 0;
    for (const SensorMemory *sensor : kSensors) {
        set_switch(wanted, *sensor, switched_on(effective.device_mode, *sensor));
    }
    for (const Setting *setting : kParameterSettings) {
        wanted.*setting->code = row_code(*setting, effective.*setting->code);
    }
    return wanted;
}

QByteArray config_write_payload(const RecordingParameters &wanted) {
    quint8 mode = 0;
    for (const SensorMemory *sensor : kSensors) {
        if (switched_on(wanted.device_mode, *sensor)) {
            mode |= sensor->sensor_bit;
        }
    }
    QByteArray payload;
    // Five records of four bytes: the device mode and the four parameter settings.
    payload.reserve(20);
    append_record(payload, 0x01, mode);
    for (const Setting *setting : kParameterSettings) {
        append_record(payload, setting->parameter, row_code(*setting, wanted.*setting->code));
    }
    return payload;
}

bool same_configuration(const RecordingParameters &a, const RecordingParameters &b) {
    // Codes that differ but are written alike count as equal, such as a parameter code no row has
    // and its setting's first value.
    return config_write_payload(a) == config_write_payload(b);
}
