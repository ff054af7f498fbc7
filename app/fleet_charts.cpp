/*
 * Builds the three time plots of one logger from its recorded series. Each chart is put together
 * in the same order: the series are made first, while an Extent collects the span of their points,
 * and add_axes() then scales both axes to that span and attaches every series to them. The axes
 * must come last, since a series added afterwards would be neither measured nor attached.
 */
#include "app/fleet_charts.h"

#include "app/plot_axes.h"
#include "logger/sensors.h"

#include <QtCharts/QCategoryAxis>
#include <QtCharts/QLineSeries>
#include <QtCharts/QScatterSeries>
#include <QtCharts/QValueAxis>

#include <algorithm>
#include <limits>

using namespace QtCharts;

namespace {

// The span both axes must show, grown by every point and marker added.
struct Extent {
    // The span starts inside out, with the first time above the last, so the first point added
    // sets both ends and empty() can tell that nothing was added.
    qint64 first_ms = std::numeric_limits<qint64>::max();
    qint64 last_ms = std::numeric_limits<qint64>::min();
    double low = std::numeric_limits<double>::max();
    // lowest() and not min(), which for a double is the smallest positive normal value and would
    // stay the maximum over purely negative clock offsets.
    double high = std::numeric_limits<double>::lowest();

    void add(qint64 utc_ms, double value) {
        first_ms = std::min(first_ms, utc_ms);
        last_ms = std::max(last_ms, utc_ms);
        low = std::min(low, value);
        high = std::max(high, value);
    }
    // A single point makes both times equal, which does not count as empty.
    bool empty() const { return first_ms > last_ms; }
};

QChart *new_chart(const QString &title) {
    auto *chart = new QChart;
    chart->setTitle(title);
    chart->setMargins(QMargins(4, 4, 4, 4));
    chart->legend()->setAlignment(Qt::AlignBottom);
    chart->setAnimationOptions(QChart::NoAnimation);
    return chart;
}

// Along the time axis each value is the UTC millisecond itself; the ticks say what it reads.
QLineSeries *line(const QString &name, const QVector<SeriesPoint> &points, Extent &extent) {
    auto *series = new QLineSeries;
    series->setName(name);
    // A line needs two points to be seen; drawing the points as well keeps a series with a single
    // reading visible.
    series->setPointsVisible(true);
    for (const SeriesPoint &p : points) {
        // A double holds today's millisecond counts, around 1.7e12, exactly, being precise for
        // whole numbers up to 2^53.
        series->append(qreal(p.utc_ms), p.value);
        extent.add(p.utc_ms, p.value);
    }
    return series;
}

// Added after the lines, so drawn over them.
QScatterSeries *markers(const QString &name, const QVector<SeriesMarker> &marks,
                        QScatterSeries::MarkerShape shape, const QColor &colour, Extent &extent) {
    auto *series = new QScatterSeries;
    series->setName(name);
    series->setMarkerShape(shape);
    series->setMarkerSize(11);
    series->setColor(colour);
    series->setBorderColor(colour.darker());
    for (const SeriesMarker &m : marks) {
        series->append(qreal(m.utc_ms), m.value);
        extent.add(m.utc_ms, m.value);
    }
    return series;
}

QCategoryAxis *category_axis(const AxisScale &scale) {
    auto *axis = new QCategoryAxis;
    axis->setTitleText(scale.title);
    // Puts each label at its tick's value; by default a category's label is centred between its
    // two limits.
    axis->setLabelsPosition(QCategoryAxis::AxisLabelsPositionOnValue);
    axis->setRange(scale.low, scale.high);
    axis->setStartValue(scale.low);
    // append() ignores a label that is already there and a value not above the previous one, so
    // the ticks need distinct texts and rising values.
    for (const AxisTick &tick : scale.ticks) {
        axis->append(tick.text, tick.value);
    }
    return axis;
}

// Time along the bottom, the value up the side, each with its unit.
void add_axes(QChart *chart, const QString &value_title, const Extent &extent, bool from_zero) {
    QAbstractAxis *time = nullptr;
    QAbstractAxis *value = nullptr;
    // With no points the extent still holds its inverted starting values, which are no range to
    // scale. Plain axes stand in and keep their titles, and the time labels are hidden because
    // their numbers would not be times.
    if (extent.empty()) {
        time = new QValueAxis;
        time->setTitleText(QStringLiteral("Time (UTC)"));
        time->setLabelsVisible(false);
        value = new QValueAxis;
        value->setTitleText(value_title);
    } else {
        time = category_axis(time_scale(extent.first_ms, extent.last_ms));
        value = category_axis(value_scale(
            extent.low, extent.high, from_zero ? Values::Counts : Values::Measured, value_title));
    }
    time->setObjectName(QStringLiteral("time_axis"));
    value->setObjectName(QStringLiteral("value_axis"));
    // An axis has to belong to the chart before a series can be attached to it, so both are added
    // ahead of the loop.
    chart->addAxis(time, Qt::AlignBottom);
    chart->addAxis(value, Qt::AlignLeft);
    for (QAbstractSeries *series : chart->series()) {
        series->attachAxis(time);
        series->attachAxis(value);
    }
}

QString logger_title(const QString &what, const LoggerSeries &series) {
    return QStringLiteral("%1 of logger %2").arg(what).arg(series.logger_id);
}

} // namespace

QChart *voltage_chart(const LoggerSeries &series) {
    QChart *chart = new_chart(logger_title(QStringLiteral("Battery voltage"), series));
    Extent extent;
    // line() fills the extent while it builds the series, and addSeries() passes ownership of the
    // series to the chart.
    chart->addSeries(line(QStringLiteral("Battery"), series.voltage_v, extent));
    chart->legend()->hide();
    add_axes(chart, QStringLiteral("Voltage (V)"), extent, false);
    return chart;
}

QChart *clock_chart(const LoggerSeries &series) {
    QChart *chart = new_chart(logger_title(QStringLiteral("Clock offset"), series));
    Extent extent;
    // Offsets may be negative, and the span follows them below zero.
    chart->addSeries(line(QStringLiteral("Offset"), series.clock_offset_s, extent));
    chart->addSeries(markers(QStringLiteral("Clock set"), series.clock_sets,
                             QScatterSeries::MarkerShapeRectangle, QColor(0x2e, 0x8b, 0x57),
                             extent));
    add_axes(chart, QStringLiteral("Offset (s)"), extent, false);
    return chart;
}

QChart *blocks_chart(const LoggerSeries &series) {
    QChart *chart = new_chart(logger_title(QStringLiteral("Written blocks"), series));
    Extent extent;
    // kSensors and written_blocks are read with the same index, so the history has to keep its
    // sensors in the order of kSensors.
    for (int i = 0; i < kHistorySensorCount; ++i) {
        chart->addSeries(
            line(QString::fromLatin1(kSensors[i]->key), series.written_blocks[i], extent));
    }
    chart->addSeries(markers(QStringLiteral("Erase"), series.erases,
                             QScatterSeries::MarkerShapeRectangle, QColor(Qt::red), extent));
    chart->addSeries(markers(QStringLiteral("Download"), series.downloads,
                             QScatterSeries::MarkerShapeCircle, QColor(Qt::black), extent));
    // True asks for the scale of counts; the voltage and clock plots pass false and are scaled as
    // measured values.
    add_axes(chart, QStringLiteral("Blocks"), extent, true);
    return chart;
}
