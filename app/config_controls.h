#pragma once

#include "logger/logger_model.h"
#include "logger/sensors.h"

#include <optional>

// The window's lists of the settings: which value sits at which place, and what the list item
// says. A value the logger can take is added in logger/settings.h and here.
struct ListItem {
    SettingId setting;
    quint8 code;      // the value's code, as in logger/settings.h
    const char *item; // the window's list item: "[2] 25 Hz", "±4 g Range"
};

inline constexpr ListItem kListItems[] = {
    {SettingId::AccRate, 1, "[1] 10 Hz"},
    {SettingId::AccRate, 2, "[2] 25 Hz"},
    {SettingId::AccRate, 3, "[3] 50 Hz"},
    {SettingId::AccRange, 0, "±2 g Range"},
    {SettingId::AccRange, 1, "±4 g Range"},
    {SettingId::AccRange, 2, "±8 g Range"},
    {SettingId::AccRange, 3, "±16 g Range"},
    {SettingId::MagRate, 1, "[1] 10 Hz"},
    {SettingId::MagRate, 2, "[2] 20 Hz"},
    {SettingId::MagRate, 3, "[3] 50 Hz"},
    {SettingId::MagResolution, 0xAA, "Half Resolution"},
    {SettingId::MagResolution, 0x55, "Full Resolution"},
    {SettingId::Switch, 0, "[0] OFF"},
    {SettingId::Switch, 1, "[1] ON"},
};

int list_count(const Setting &setting);
// The item at a place of the setting's list (the first for a place the list does not have).
const ListItem &list_item(const Setting &setting, int position);
// The place of a code in the setting's list; a code the list does not have selects the first.
int list_position(const Setting &setting, std::optional<quint8> code);

// How the window shows the logger's recording state: the state field's colour and what the
// state button then offers.
struct StateLook {
    bool active;
    const char *colour;
    const char *button;
};

inline constexpr StateLook kStateLooks[] = {
    {false, "background-color: red", "Activate Motion"},
    {true, "background-color: green", "Deactivate Motion"},
};

// nullptr when the logger did not report the state as active or standby.
const StateLook *state_look(std::optional<bool> active);

// The selections of the configuration lists, by place.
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

    // The logger's values the selections stand for: what a configuration write sends.
    RecordingParameters parameters() const;
    // The selections that show the values.
    static ConfigControls of(const RecordingParameters &wanted);

    bool operator==(const ConfigControls &other) const;
    bool operator!=(const ConfigControls &other) const { return !(*this == other); }
};
