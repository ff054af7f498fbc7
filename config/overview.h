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

// Whether the device mode switches the sensor on; an unset (255) or unknown mode leaves it off.
bool switched_on(std::optional<quint8> device_mode, const SensorMemory &sensor);
// Sets or clears the sensor's bit of the device mode (an unset mode counts as all sensors off).
void set_switch(RecordingParameters &wanted, const SensorMemory &sensor, bool on);

// What a configuration write sends when nothing is changed: the effective values, a sensor at
// OFF when the device mode leaves it undefined, a parameter code no row has as its setting's
// first value.
RecordingParameters writable_parameters(const LoggerModel &model);

// The 20-byte user-group payload of the configuration write: device mode (the sensors' bits
// only), accelerometer rate and range, magnetometer rate and resolution, each a one-byte record
// in write form. A parameter code no row has is written as its setting's first value.
QByteArray config_write_payload(const RecordingParameters &wanted);

// Whether two sets of values make the same configuration write.
bool same_configuration(const RecordingParameters &a, const RecordingParameters &b);
