#pragma once

#include "logger/logger_model.h"
#include "logger/sensors.h"
#include "ui/setting_lists.h"

#include <optional>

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
