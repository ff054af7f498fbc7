#pragma once

#include "history/history_event.h"

#include <QString>
#include <QVector>
#include <QtGlobal>

#include <array>

// What the Fleet view plots for one logger, over this computer's UTC time, from its events.
struct SeriesPoint {
    qint64 utc_ms = 0;
    double value = 0;
};

// Something done to the logger, drawn where its effect lies on the plot: a clock set at 0 s
// offset, an erase at 0 blocks, a download at the last block it saved.
struct SeriesMarker {
    qint64 utc_ms = 0;
    double value = 0;
    QString label; // "set", "erase acc", "acc 1-500 complete"
};

struct LoggerSeries {
    quint32 logger_id = 0;
    QVector<SeriesPoint> voltage_v;
    QVector<SeriesPoint> clock_offset_s;
    QVector<SeriesMarker> clock_sets;
    // Per sensor, in the order of kSensors; a readout that did not report a count leaves a gap.
    std::array<QVector<SeriesPoint>, kHistorySensorCount> written_blocks;
    QVector<SeriesMarker> erases;
    QVector<SeriesMarker> downloads;
};

// From the logger's events, oldest first; events of other loggers are left out. Only sets and
// erases the logger accepted are marked, and only downloads that saved a block.
LoggerSeries logger_series(quint32 logger_id, const QVector<HistoryEvent> &events);
