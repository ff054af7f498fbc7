/*
 * Translates between the list positions picked in the window and the codes a logger's recording
 * parameters hold. Two tables of member pointers tie sensors and settings to the int that stores
 * their selection; the accessors, both conversions and the comparison all go through them.
 * parameters() turns positions into codes, and of() turns codes back into positions. A control
 * left out of its table would resolve to an accelerometer control and be skipped by operator==.
 */
#include "app/config_controls.h"

#include "config/overview.h"

#include <utility>

namespace {

// Where each switch and list sits among the controls.
const std::pair<const SensorMemory *, int ConfigControls::*> kSwitchControls[] = {
    {&kAccelerometer, &ConfigControls::on_off_a},
    {&kMagnetometer, &ConfigControls::on_off_m},
    {&kLight, &ConfigControls::on_off_l},
    {&kTemperature, &ConfigControls::on_off_t},
};
// Keyed by address: list_control() compares pointers, so a setting passed in has to be the very
// object named here, not a copy.
const std::pair<const Setting *, int ConfigControls::*> kListControls[] = {
    {&kAccRate, &ConfigControls::s_r_a},
    {&kAccRange, &ConfigControls::r_r_a},
    {&kMagRate, &ConfigControls::s_r_m},
    {&kMagResolution, &ConfigControls::r_r_m},
};

// Matches on sensor_bit rather than on the address, so a copy of a SensorMemory finds its switch
// too.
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

const StateLook *state_look(std::optional<bool> active) {
    for (const StateLook &look : kStateLooks) {
        if (active && look.active == *active) {
            return &look;
        }
    }
    return nullptr;
}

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

RecordingParameters ConfigControls::parameters() const {
    RecordingParameters wanted;
    // The mode starts at 0, and the loop then puts each sensor of kSensors through set_switch(),
    // on where its selection is 1.
    wanted.device_mode = 0;
    for (const SensorMemory *sensor : kSensors) {
        set_switch(wanted, *sensor, on_off(*sensor) == 1);
    }
    for (const Setting *setting : kParameterSettings) {
        // Reads as wanted.*(setting->code): the setting names the field of RecordingParameters
        // that its code belongs in.
        wanted.*setting->code = list_item(*setting, list(*setting)).code;
    }
    return wanted;
}

ConfigControls ConfigControls::of(const RecordingParameters &wanted) {
    ConfigControls controls;
    for (const SensorMemory *sensor : kSensors) {
        // Position 1 of a switch list is ON and 0 is OFF, the same reading parameters() uses.
        controls.on_off(*sensor) = switched_on(wanted.device_mode, *sensor) ? 1 : 0;
    }
    for (const Setting *setting : kParameterSettings) {
        controls.list(*setting) = list_position(*setting, wanted.*setting->code);
    }
    return controls;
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
