#pragma once

#include <QString>
#include <QVector>
#include <QtGlobal>

// Where an axis of a Fleet plot runs and what its ticks read. Made here rather than by the chart's
// own axes, whose date axis spaces its ticks evenly between the ends and formats each one alike
// (a day of history read "2026-12-16" three times), and whose value axis writes 15000 as 1.5e+04.
struct AxisTick {
    double value = 0;
    QString text;
};

struct AxisScale {
    double low = 0;
    double high = 1;
    QString title;
    QVector<AxisTick> ticks;
};

// Time in UTC milliseconds from first_ms to last_ms, with a little room at both ends. Ticks fall
// on round times: minutes or hours read "14:30" within a day (the day in the title) and
// "16 Dec 14:00" across days; days and weeks read "16 Dec" ("16.12.26" across a new year).
AxisScale time_scale(qint64 first_ms, qint64 last_ms);

// Values from low to high on round steps, as plain numbers with thousands grouped ("15,000",
// "3.65", "-2"); counts start their ticks at 0 and step by whole numbers. The axis runs a little
// beyond the outer values, so that a marker on one is drawn whole.
enum class Values { Measured, Counts };
AxisScale value_scale(double low, double high, Values kind, const QString &title);
