#pragma once

#include "history/clock_drift.h"
#include "logger/logger_model.h"

#include <QJsonObject>
#include <QString>
#include <QtGlobal>

#include <optional>

// What `info` shows of one configuration read: the logger's facts as the model holds them and what
// this computer adds to them. The readable overview and the JSON object are both made from it, so
// the two can never tell different stories. Anything the logger did not report stays empty.
struct InfoView {
    QString port;
    LoggerModel model;
    std::optional<qint64> clock_offset_s; // logger clock minus this computer's
    // Against the last time this computer set the logger's clock, from the history.
    std::optional<ClockDrift> drift;
};

// The readable overview, lines ending in '\n'.
QString info_text(const InfoView &view);

// The `info --json` object; null for every value the logger did not report.
QJsonObject info_json(const InfoView &view);
