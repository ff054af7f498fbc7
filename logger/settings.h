#pragma once

#include "logger/logger_model.h"

#include <QString>
#include <QStringList>
#include <QtGlobal>

#include <optional>

// The settings whose values are rows of kSettingRows.
enum class SettingId { AccRate, AccRange, MagRate, MagResolution, Switch };

// One value a setting of the logger can take. The rows of a setting are in the order the command
// line and the information file's legend list them; the window keeps its own lists (app/).
struct SettingRow {
    SettingId setting;
    quint8 code;        // on the wire and in the model's RecordingParameters
    const char *text;   // as the model and the information file show it: "[2] 25 Hz"
    const char *word;   // the command line's value: "25"
    const char *legend; // the information file's legend entry: "2:25 Hz"
};

inline constexpr SettingRow kSettingRows[] = {
    {SettingId::AccRate, 1, "[1] 10 Hz", "10", "1:10 Hz"},
    {SettingId::AccRate, 2, "[2] 25 Hz", "25", "2:25 Hz"},
    {SettingId::AccRate, 3, "[3] 50 Hz", "50", "3:50 Hz"},
    {SettingId::AccRange, 0, "[0] ±2 g", "2", "0:±2 g"},
    {SettingId::AccRange, 1, "[1] ±4 g", "4", "1:±4 g"},
    {SettingId::AccRange, 2, "[2] ±8 g", "8", "2:±8 g"},
    {SettingId::AccRange, 3, "[3] ±16 g", "16", "3:±16 g"},
    {SettingId::MagRate, 1, "[1] 10 Hz", "10", "1:10 Hz"},
    {SettingId::MagRate, 2, "[2] 20 Hz", "20", "2:20 Hz"},
    {SettingId::MagRate, 3, "[3] 50 Hz", "50", "3:50 Hz"},
    {SettingId::MagResolution, 0xAA, "[0xAA] Half", "half", "0xAA:Half Resolution (8 bit)"},
    {SettingId::MagResolution, 0x55, "[0x55] Full", "full", "0x55:Full Resolution (16 bit)"},
    // A sensor's switch: its bit of the device mode, off or on.
    {SettingId::Switch, 0, "[0] OFF", "off", "0:OFF"},
    {SettingId::Switch, 1, "[1] ON", "on", "1:ON"},
};

// A setting: where the logger and the model keep it, and its rows. Decisions compare codes; the
// texts are for the edges (window, command line, files).
struct Setting {
    SettingId id;
    quint8 parameter;   // id in the factory and user groups; 0 when not a parameter
    const char *option; // command-line option: "acc-rate"; the switches go by the sensor's key
    const char *lead;   // what comes before the legend in the information file
    std::optional<quint8> RecordingParameters::*code; // null when the model keeps no code

    int count() const;
    const SettingRow &at(int index) const;
    // nullptr for a code that no row has (or no code at all).
    const SettingRow *row(std::optional<quint8> code) const;
    // The list index of a code; an unknown code selects the first item.
    int index(std::optional<quint8> code) const;
    // nullptr for a command-line word no row has.
    const SettingRow *row_of_word(const QString &word) const;
    QStringList words() const;
    // The model's text of a code: the row's, "0xFF" for an unset parameter, else "undefined".
    QString text(quint8 code) const;
    // "(1:10 Hz, 2:25 Hz, 3:50 Hz)" behind its lead.
    QString legend() const;
};

// A parameter byte that leaves the parameter unset, so the factory value applies.
constexpr quint8 kUnsetCode = 0xFF;

// The device mode byte (one sensor bit per sensor switched on) as the model shows it: "0x13".
QString device_mode_text(quint8 mode);

inline constexpr Setting kAccRate{SettingId::AccRate, 0x02, "acc-rate", " ",
                                  &RecordingParameters::acc_sample_rate};
inline constexpr Setting kAccRange{SettingId::AccRange, 0x03, "acc-range", "  ",
                                   &RecordingParameters::acc_range_select};
inline constexpr Setting kMagRate{SettingId::MagRate, 0x04, "mag-rate", " ",
                                  &RecordingParameters::mag_sample_rate};
inline constexpr Setting kMagResolution{SettingId::MagResolution, 0x0B, "mag-resolution", "    ",
                                        &RecordingParameters::mag_resolution};
inline constexpr Setting kSwitch{SettingId::Switch, 0, nullptr, "    ", nullptr};

// The recording parameters a sensor's rate and range lists set, in the order of the write.
inline constexpr const Setting *kParameterSettings[] = {&kAccRate, &kAccRange, &kMagRate,
                                                        &kMagResolution};

// The logger's recording state, as the system group's state record holds it.
struct LoggerStateRow {
    quint8 code;
    bool active;
    const char *text; // as the model and the information file show it: "[1] Active"
    const char *word; // the command line's word: "active"
};

inline constexpr LoggerStateRow kLoggerStates[] = {
    {0, false, "[0] Standby", "standby"},
    {1, true, "[1] Active", "active"},
};

// nullptr for a state code that no row has.
const LoggerStateRow *logger_state_row(std::optional<bool> active);
const LoggerStateRow *logger_state_row_of_code(quint8 code);
