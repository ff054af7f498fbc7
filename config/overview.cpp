#include "config/overview.h"

#include "logger/records.h"

const char *const kUnknownFigure = "-------------";

namespace {

const char *const kUnset = "0xFF";

int index_of(const LoggerModel::Text &text, std::initializer_list<const char *> items) {
    if (!text) {
        return 0;
    }
    int index = 0;
    for (const char *item : items) {
        if (*text == QString::fromUtf8(item)) {
            return index;
        }
        ++index;
    }
    return 0;
}

void append_record(QByteArray &payload, quint8 id, quint8 value) {
    payload.append(static_cast<char>(kUserGroup));
    payload.append(static_cast<char>(id));
    payload.append(static_cast<char>(1));
    payload.append(static_cast<char>(value));
}

} // namespace

LoggerModel::Text effective_parameter(const LoggerModel::Text &user,
                                      const LoggerModel::Text &factory) {
    if (user && *user != QLatin1String(kUnset)) {
        return user;
    }
    return factory;
}

EffectiveParameters effective_parameters(const LoggerModel &m) {
    return {
        effective_parameter(m.qv_user_parameter_device_mode, m.qv_factory_parameter_device_mode),
        effective_parameter(m.qv_user_parameter_acc_sample_rate,
                            m.qv_factory_parameter_acc_sample_rate),
        effective_parameter(m.qv_user_parameter_acc_range_select,
                            m.qv_factory_parameter_acc_range_select),
        effective_parameter(m.qv_user_parameter_mag_sample_rate,
                            m.qv_factory_parameter_mag_sample_rate),
        effective_parameter(m.qv_user_parameter_mag_resolution,
                            m.qv_factory_parameter_mag_resolution),
    };
}

std::optional<int> device_mode_value(const LoggerModel::Text &mode) {
    if (!mode || mode->size() != 4 || !mode->startsWith(QLatin1String("0x"))) {
        return std::nullopt;
    }
    bool ok = false;
    const int value = mode->mid(2).toInt(&ok, 16);
    if (!ok) {
        return std::nullopt;
    }
    return value;
}

std::optional<int> switch_index(const LoggerModel::Text &effective_mode,
                                const SensorMemory &sensor) {
    const std::optional<int> value = device_mode_value(effective_mode);
    if (!value || *value == 255) {
        return std::nullopt;
    }
    return (*value & sensor.sensor_bit) ? 1 : 0;
}

int acc_rate_index(const LoggerModel::Text &rate) {
    return index_of(rate, {"[1] 10 Hz", "[2] 25 Hz", "[3] 50 Hz"});
}

int acc_range_index(const LoggerModel::Text &range) {
    return index_of(range, {"[0] ±2 g", "[1] ±4 g", "[2] ±8 g", "[3] ±16 g"});
}

int mag_rate_index(const LoggerModel::Text &rate) {
    return index_of(rate, {"[1] 10 Hz", "[2] 20 Hz", "[3] 50 Hz"});
}

int mag_resolution_index(const LoggerModel::Text &resolution) {
    return index_of(resolution, {"[0xAA] Half", "[0x55] Full"});
}

std::optional<quint64> written_sectors(const LoggerModel &model, const SensorMemory &sensor) {
    const std::optional<quint32> &blocks = model.*sensor.written_blocks;
    if (!blocks) {
        return std::nullopt;
    }
    return quint64(*blocks) * sectors_per_block(sensor);
}

double free_percentage(quint64 written, const SensorMemory &sensor) {
    return 100.0 - static_cast<double>(written) / sensor.region_sectors * 100.0;
}

QString percentage_text(const std::optional<double> &percent) {
    if (!percent) {
        return QString::fromLatin1(kUnknownFigure);
    }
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
    return QString::asprintf("%.2f", *percent / 100.0 * *full_days);
}

ConfigControls controls_after_read(const LoggerModel &model) {
    const EffectiveParameters effective = effective_parameters(model);
    const auto on_off = [&effective](const SensorMemory &sensor) {
        return switch_index(effective.device_mode, sensor).value_or(0);
    };
    ConfigControls controls;
    controls.on_off_a = on_off(kAccelerometer);
    controls.on_off_m = on_off(kMagnetometer);
    controls.on_off_l = on_off(kLight);
    controls.on_off_t = on_off(kTemperature);
    controls.s_r_a = acc_rate_index(effective.acc_sample_rate);
    controls.r_r_a = acc_range_index(effective.acc_range_select);
    controls.s_r_m = mag_rate_index(effective.mag_sample_rate);
    controls.r_r_m = mag_resolution_index(effective.mag_resolution);
    return controls;
}

QByteArray config_write_payload(const ConfigControls &c) {
    quint8 mode = 0;
    if (c.on_off_a == 1) {
        mode |= kAccelerometer.sensor_bit;
    }
    if (c.on_off_m == 1) {
        mode |= kMagnetometer.sensor_bit;
    }
    if (c.on_off_l == 1) {
        mode |= kLight.sensor_bit;
    }
    if (c.on_off_t == 1) {
        mode |= kTemperature.sensor_bit;
    }
    QByteArray payload;
    payload.reserve(20);
    append_record(payload, 0x01, mode);
    append_record(payload, 0x02, static_cast<quint8>(c.s_r_a + 1));
    append_record(payload, 0x03, static_cast<quint8>(c.r_r_a));
    append_record(payload, 0x04, static_cast<quint8>(c.s_r_m + 1));
    append_record(payload, 0x0B, c.r_r_m == 1 ? 0x55 : 0xAA);
    return payload;
}
