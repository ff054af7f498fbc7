/*
 * Finds a sensor's row in kSensors by code, bit or key; each search returns nullptr when nothing
 * matches.
 */
#include "logger/sensors.h"

const SensorMemory *sensor_by_code(int code) {
    for (const SensorMemory *sensor : kSensors) {
        if (sensor->code == code) {
            return sensor;
        }
    }
    return nullptr;
}

const SensorMemory *sensor_by_bit(quint8 bit) {
    for (const SensorMemory *sensor : kSensors) {
        // Equality, not a mask test: 0x03, with two bits set, finds no sensor.
        if (sensor->sensor_bit == bit) {
            return sensor;
        }
    }
    return nullptr;
}

const SensorMemory *sensor_by_key(const QString &key) {
    for (const SensorMemory *sensor : kSensors) {
        if (key == QLatin1String(sensor->key)) {
            return sensor;
        }
    }
    return nullptr;
}
