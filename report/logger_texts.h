#pragma once

#include "logger/logger_model.h"
#include "logger/sensors.h"
#include "logger/settings.h"

#include <QString>

#include <optional>

// The logger's facts in the words the window, the information file and `info` show: made here
// from the model's values when they are shown, and nowhere else. Each text is absent while the
// logger has not reported its fact. The names are the window's fields, typos included.
class LoggerTexts {
public:
    using Text = std::optional<QString>;
    using Of = Text (LoggerTexts::*)() const;

    explicit LoggerTexts(const LoggerModel &model) : m(model) {}

    Text qv_device_vl_id() const;
    Text qv_device_prodution_number() const;
    Text qv_device_pcb_type() const;
    Text ef_production_date() const;
    Text qv_time_vl_time_utc() const;
    Text qv_firmware_version() const;
    Text qv_firmware_date() const;
    Text qv_firmware_desctiption() const;
    Text qv_bootloader_version() const;
    Text qv_bootloader_date() const;
    Text qv_bootloader_firmware_desctiption() const;
    Text qv_logger_stateactive_standby() const;
    Text qv_logger_statetemperature() const;
    Text qv_logger_state_main_voltage() const;

    Text qv_factory_parameter_device_mode() const;
    Text qv_factory_parameter_acc_sample_rate() const;
    Text qv_factory_parameter_acc_range_select() const;
    Text qv_factory_parameter_mag_sample_rate() const;
    Text qv_factory_parameter_mag_resolution() const;
    Text qv_factory_parameter_start_time() const;

    Text qv_user_parameter_device_mode() const;
    Text qv_user_parameter_acc_sample_rate() const;
    Text qv_user_parameter_acc_range_select() const;
    Text qv_user_parameter_mag_sample_rate() const;
    Text qv_user_parameter_mag_resolution() const;
    Text qv_user_parameter_start_time() const;

    // The state in the command line's and the history's word: "active" or "standby"; absent for
    // a state code the tool does not know, too.
    Text state_word() const;

    // A reset or fault counter, in decimal.
    Text counter(std::optional<quint8> LoggerModel::*field) const;

    // Written sectors (written blocks times sectors per block), in decimal; `sensor1`, `sensor2`,
    // `sensor4` and `sensor5` of the window are these for the accelerometer, magnetometer, light
    // and temperature.
    Text written_sectors(const SensorMemory &sensor) const;

    // A recording parameter of one group in the settings table's words.
    Text parameter(const RecordingParameters &group, const Setting &setting) const;

private:
    const LoggerModel &m;
};

// "dd.MM.20yy", as the logger's papers write its dates.
QString logger_date_text(const LoggerDate &date);
// "1.2.3".
QString logger_version_text(const LoggerVersion &version);
// A start time: "0xFFFFFFFF" for none, otherwise the time as the clock shows.
QString start_time_text(quint32 logger_seconds);
