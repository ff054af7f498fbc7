#pragma once

#include <QByteArray>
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

// A date as the logger stores it: the year within 2000-2099, month and day as sent, unchecked.
struct LoggerDate {
    quint8 year = 0;
    quint8 month = 0;
    quint8 day = 0;
};

// A firmware or bootloader release: three version numbers and the date of the build.
struct LoggerVersion {
    quint8 major = 0;
    quint8 minor = 0;
    quint8 patch = 0;
    LoggerDate date;
};

// What the logger reported, each fact once and as the logger sent it. The words people read are
// made from these in one place (report/logger_texts.h). Every field stays absent until a record
// of the current connection sets it, so "not reported" never looks like an empty value.
struct LoggerModel {
    std::optional<quint32> logger_id;
    std::optional<quint32> production_number;
    std::optional<LoggerDate> production_date;
    std::optional<quint32> pcb_type;    // the four bytes of the board record, first byte lowest
    std::optional<quint32> logger_time; // seconds since 2000-01-01 00:00:00 UTC
    std::optional<LoggerVersion> firmware;
    std::optional<LoggerVersion> bootloader;
    // Eight bytes each, NULs and all: the logger pads with them.
    std::optional<QByteArray> firmware_description;
    std::optional<QByteArray> bootloader_description;
    std::optional<quint8> logger_state; // the state record's code, known or not
    std::optional<int> voltage_mv;
    std::optional<double> temperature_c;
    RecordingParameters user_parameters;
    RecordingParameters factory_parameters;

    // Reset and fault counters, under their record names.
    std::optional<quint8> iwrc, porc, wwrc, brrc, srrc, ewrc, eprc;
    std::optional<quint8> nmic, hfic, mfic, bfic, ufic, svcc, psvic;

    // Set with the firmware version: 1.0.0 and 1.0.1 send no completion acknowledge after a block.
    std::optional<bool> Read_data_old_fw;

    std::optional<quint32> written_blocks_acc;
    std::optional<quint32> written_blocks_mag;
    std::optional<quint32> written_blocks_light;
    std::optional<quint32> written_blocks_temp;

    // Memory geometry: a front end that forgets what the logger said when a connection ends
    // keeps these two until the next logger reports its own.
    std::optional<quint32> mem_sector_nr;
    std::optional<quint16> mem_sector_size;

    // Active or standby; absent for a state code the tool does not know.
    std::optional<bool> active() const;
};
