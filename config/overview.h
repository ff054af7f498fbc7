#pragma once

#include "logger/logger_model.h"
#include "logger/sensors.h"

#include <QByteArray>
#include <QString>

#include <optional>

// What a value field shows when the logger has not told us the figure behind it.
extern const char *const kUnknownFigure;

// The user code applies unless it is unset (0xFF); then the factory code does. A user value the
// logger never sent counts as unset as well.
std::optional<quint8> effective_code(std::optional<quint8> user, std::optional<quint8> factory);

// The effective recording parameters, as codes: what the configuration controls are set to.
RecordingParameters effective_parameters(const LoggerModel &model);

// The ON/OFF index (0 or 1) of a sensor for an effective device mode; nothing when the mode is
// unset (255) or unknown, so that the control keeps its index.
std::optional<int> switch_index(std::optional<quint8> effective_mode, const SensorMemory &sensor);

// The index of a setting's list for the effective parameters; an unknown value selects the first.
int list_index(const Setting &setting, const RecordingParameters &effective);

// Written sectors of a sensor, or nothing when its written-block record has not been read.
std::optional<quint64> written_sectors(const LoggerModel &model, const SensorMemory &sensor);

// Free share of the sensor's memory region in percent.
double free_percentage(quint64 written_sectors, const SensorMemory &sensor);

// "{:05.2f}%", or the unknown-figure text when there is no percentage.
QString percentage_text(const std::optional<double> &percent);

// Days a completely free region lasts at the rate the list's index selects; nothing for an index
// the list does not have.
std::optional<int> full_region_days(const SensorMemory &sensor, int rate_index);

// "{:.2f}" of percent / 100 times the full-region days, or the unknown-figure text.
QString days_text(const std::optional<double> &percent, const std::optional<int> &full_days);

// The selections of the configuration lists, by index.
struct ConfigControls {
    int on_off_a = 0;
    int on_off_m = 0;
    int on_off_l = 0;
    int on_off_t = 0;
    int s_r_a = 0;
    int r_r_a = 0;
    int s_r_m = 0;
    int r_r_m = 0;

    // The sensor's ON/OFF selection.
    int &on_off(const SensorMemory &sensor);
    int on_off(const SensorMemory &sensor) const;
    // The selection of a recording parameter's list.
    int &list(const Setting &setting);
    int list(const Setting &setting) const;

    bool operator==(const ConfigControls &other) const;
    bool operator!=(const ConfigControls &other) const { return !(*this == other); }
};

// The selections a freshly built window shows after a read: each list at the index of its
// effective value, a sensor switch at OFF when the device mode leaves it undefined.
ConfigControls controls_after_read(const LoggerModel &model);

// The 20-byte user-group payload of the configuration write: device mode, accelerometer rate
// and range, magnetometer rate and resolution, each a one-byte record in write form.
QByteArray config_write_payload(const ConfigControls &controls);
