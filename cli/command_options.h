#pragma once

#include "cli/command_line.h"
#include "logger/sensors.h"

// The pieces a command's descriptor is built from, so that the same kind of option reads and is
// checked the same way in every command.

// The sensors by their short names, then "all".
inline QStringList sensor_choices() {
    QStringList keys;
    for (const SensorMemory *sensor : kSensors) {
        keys.append(QString::fromLatin1(sensor->key));
    }
    keys.append(QStringLiteral("all"));
    return keys;
}

// "on" first, as the help and the errors have always listed them.
inline QStringList switch_words() {
    return {QString::fromLatin1(kSwitch.at(1).word), QString::fromLatin1(kSwitch.at(0).word)};
}

inline CliOption switch_option(const char *name, const char *help) {
    CliOption option;
    option.name = QString::fromLatin1(name);
    option.help = QString::fromUtf8(help);
    return option;
}

inline CliOption value_option(const char *name, const char *value_name, const QStringList &allowed,
                              const char *help) {
    CliOption option = switch_option(name, help);
    option.value_name = QString::fromLatin1(value_name);
    option.allowed = allowed;
    return option;
}

// A value that must be a whole number from 1 up; `counts` says of what ("a block number",
// "milliseconds") when a value is wrong.
inline CliOption number_option(const char *name, const char *value_name, const char *counts,
                               const char *help) {
    CliOption option = value_option(name, value_name, {}, help);
    option.whole_number = true;
    option.counts = QString::fromUtf8(counts);
    return option;
}

// A sensor's switch, named after the sensor.
inline CliOption switch_of(const SensorMemory &sensor, const char *help) {
    return value_option(sensor.key, "on|off", switch_words(), help);
}

// A recording parameter, with the words of its setting.
inline CliOption setting_option(const Setting &setting, const char *value_name, const char *help) {
    return value_option(setting.option, value_name, setting.words(), help);
}
