#pragma once

#include "history/fleet_series.h"

#include <QtCharts/QChart>

// The Fleet view's three plots of one logger, over time: battery voltage; the clock's offset with
// its sets; written blocks per sensor with its erases and downloads. Each axis says its unit, and
// the time axis reads in UTC as the table does. The caller owns the chart.
QtCharts::QChart *voltage_chart(const LoggerSeries &series);
QtCharts::QChart *clock_chart(const LoggerSeries &series);
QtCharts::QChart *blocks_chart(const LoggerSeries &series);
