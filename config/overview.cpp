#include "config/overview.h"

#include "logger/records.h"

#include <utility>

const char *const kUnknownFigure = "-------------";

namespace {

void append_record(QByteArray &payload, quint8 id, quint8 value) {
    payload.append(static_cast<char>(kUserGroup));
    payload.append(static_cast<char>(id));
    payload.append(static_cast<char>(1));
    payload.append(static_cast<char>(value));
}

// Where each switch and list sits among the controls.
const std::pair<const SensorMemory *, int ConfigControls::*> kSwitchControls[] = {
    {&kAccelerometer, &ConfigControls::on_off_a},
    {&kMagnetometer, &ConfigControls::on_off_m},
    {&kLight, &ConfigControls::on_off_l},
    {&kTemperature, &ConfigControls::on_off_t},
};
const std::pair<const Setting *, int ConfigControls::*> kListControls[] = {
    {&kAccRate, &ConfigControls::s_r_a},
    {&kAccRange, &ConfigControls::r_r_a},
    {&kMagRate, &ConfigControls::s_r_m},
    {&kMagResolution, &ConfigControls::r_r_m},
};

int ConfigControls::*switch_control(const SensorMemory &sensor) {
    for (const auto &[candidate, control] : kSwitchControls) {
        if (candidate->sensor_bit == sensor.sensor_bit) {
            return control;
        }
    }
    return &ConfigControls::on_off_a;
}

int ConfigControls::*list_control(const Setting &setting) {
    for (const auto &[candidate, control] : kListControls) {
        if (candidate == &setting) {
            return control;
        }
    }
    return &ConfigControls::s_r_a;
}

} // namespace

int &ConfigControls::on_off(const SensorMemory &sensor) {
    return this->*switch_control(sensor);
}

int ConfigControls::on_off(const SensorMemory &sensor) const {
    return this->*switch_control(sensor);
}

int &ConfigControls::list(const Setting &setting) {
    return this->*list_control(setting);
}

int ConfigControls::list(const Setting &setting) const {
    return this->*list_control(setting);
}

bool ConfigControls::operator==(const ConfigControls &other) const {
    for (const auto &entry : kSwitchControls) {
        if (this->*entry.second != other.*entry.second) {
            return false;
        }
    }
    for (const auto &entry : kListControls) {
        if (this->*entry.second != other.*entry.second) {
            return false;
        }
    }
    return true;
}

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
    const RecordingParameters effective = effective_parameters(model);
    ConfigControls controls;
    for (const SensorMemory *sensor : kSensors) {
        controls.on_off(*sensor) = switch_index(effective.device_mode, *sensor).value_or(0);
    }
    for (const Setting *setting : kParameterSettings) {
        controls.list(*setting) = list_index(*setting, effective);
    }
    return controls;
}

QByteArray config_write_payload(const ConfigControls &controls) {
    quint8 mode = 0;
    for (const SensorMemory *sensor : kSensors) {
        if (controls.on_off(*sensor) == 1) {
            mode |= sensor->sensor_bit;
        }
    }
    QByteArray payload;
    payload.reserve(20);
    append_record(payload, 0x01, mode);
    for (const Setting *setting : kParameterSettings) {
        const int index = controls.list(*setting);
        append_record(payload, setting->parameter,
                      setting->at(index >= 0 && index < setting->count() ? index : 0).code);
    }
    return payload;
}
