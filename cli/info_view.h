#pragma once

#include "history/clock_drift.h"

#include <QJsonObject>
#include <QString>
#include <QtGlobal>

#include <array>
#include <optional>

// What `info` shows of one configuration read, as numbers and plain words. Filled once from the
// logger model; the readable overview and the JSON object are both made from it, so the two can
// never tell different stories. Anything the logger did not report stays empty.
struct InfoView {
    struct Version {
        std::optional<QString> version; // "1.2.3"
        std::optional<QString> date;    // "15.06.2021"
        std::optional<QString> description;
    };
    struct Sensor {
        QString key;  // "acc"
        QString name; // "Accelerometer"
        std::optional<bool> on;
        // Plain values: "25 Hz", "±4 g", "half"; the model's words ("0xFF", "undefined") for a
        // code no list knows. None for light and temperature.
        std::optional<QString> rate;
        std::optional<QString> range;
        // The same as numbers and words for scripts, only for codes the lists know.
        std::optional<int> rate_hz;
        std::optional<int> range_g;        // the accelerometer's
        std::optional<QString> resolution; // the magnetometer's: "half" or "full"
        std::optional<quint64> written_sectors;
        std::optional<quint32> blocks;
        std::optional<double> free_percent;
        std::optional<double> days_left;
    };

    QString port;
    std::optional<quint32> logger_id;
    std::optional<quint32> production_number;
    std::optional<QString> production_date;
    std::optional<QString> pcb_type;
    Version firmware;
    Version bootloader;
    std::optional<qint64> logger_time_unix;
    std::optional<qint64> clock_offset_s; // logger clock minus this computer's
    // Against the last time this computer set the logger's clock, from the history.
    std::optional<ClockDrift> drift;
    std::optional<bool> active;
    std::optional<double> temperature_c;
    std::optional<double> voltage_v;
    std::optional<bool> old_firmware;
    std::array<Sensor, 4> sensors;
};

// The readable overview, lines ending in '\n'.
QString info_text(const InfoView &view);

// The `info --json` object; null for every value the logger did not report.
QJsonObject info_json(const InfoView &view);
