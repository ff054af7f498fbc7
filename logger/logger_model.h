#pragma once

#include <QString>
#include <QtGlobal>

#include <optional>

// One group of recording parameters (user or factory) as the logger's raw codes.
struct RecordingParameters {
    std::optional<quint8> device_mode;
    std::optional<quint8> acc_sample_rate;
    std::optional<quint8> acc_range_select;
    std::optional<quint8> mag_sample_rate;
    std::optional<quint8> mag_resolution;
    std::optional<quint32> start_time;
};

// What the logger reported, as ready-made display strings and, where a program needs to work
// with a value, as the number behind it. Every field stays absent until a record of the current
// connection sets it, so "not reported" never looks like an empty value.
struct LoggerModel {
    using Text = std::optional<QString>;

    Text qv_device_vl_id;
    Text qv_device_prodution_number;
    Text qv_device_pcb_type;
    Text ef_production_date;
    Text qv_time_vl_time_utc;
    Text qv_firmware_version;
    Text qv_firmware_date;
    Text qv_firmware_desctiption;
    Text qv_bootloader_version;
    Text qv_bootloader_date;
    Text qv_bootloader_firmware_desctiption;
    Text qv_logger_stateactive_standby;
    Text qv_logger_statetemperature;
    Text qv_logger_state_main_voltage;

    Text qv_factory_parameter_device_mode;
    Text qv_factory_parameter_acc_sample_rate;
    Text qv_factory_parameter_acc_range_select;
    Text qv_factory_parameter_mag_sample_rate;
    Text qv_factory_parameter_mag_resolution;
    Text qv_factory_parameter_start_time;

    Text qv_user_parameter_device_mode;
    Text qv_user_parameter_acc_sample_rate;
    Text qv_user_parameter_acc_range_select;
    Text qv_user_parameter_mag_sample_rate;
    Text qv_user_parameter_mag_resolution;
    Text qv_user_parameter_start_time;

    Text iwrc, porc, wwrc, brrc, srrc, ewrc, eprc;
    Text nmic, hfic, mfic, bfic, ufic, svcc, psvic;

    // Written sectors (written blocks times sectors per block), as decimal text.
    Text sensor1, sensor2, sensor4, sensor5;

    std::optional<bool> Read_data_old_fw;

    // Written-block counts as numbers: they set the Start Block spin box maxima.
    std::optional<quint32> written_blocks_acc;
    std::optional<quint32> written_blocks_mag;
    std::optional<quint32> written_blocks_light;
    std::optional<quint32> written_blocks_temp;

    // Values a front end computes with, kept as the numbers the logger sent so that nothing has
    // to read them back out of their display strings.
    std::optional<quint32> logger_id;
    std::optional<quint32> production_number;
    std::optional<quint32> logger_time; // seconds since 2000-01-01 00:00:00 UTC
    std::optional<bool> active;
    std::optional<int> voltage_mv;
    std::optional<double> temperature_c;
    RecordingParameters user_parameters;
    RecordingParameters factory_parameters;

    // Memory geometry: a front end that forgets what the logger said when a connection ends
    // keeps these two until the next logger reports its own.
    std::optional<quint32> mem_sector_nr;
    std::optional<quint16> mem_sector_size;
};
