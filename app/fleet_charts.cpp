#include "app/fleet_charts.h"

#include "logger/sensors.h"

#include <QDateTime>
#include <QtCharts/QDateTimeAxis>
#include <QtCharts/QLineSeries>
#include <QtCharts/QScatterSeries>
#include <QtCharts/QValueAxis>

#include <algorithm>
#include <limits>

using namespace QtCharts;

namespace {

constexpr qint64 kDayMs = 24LL * 3600 * 1000;

// The date axis shows the local time of its values; shifted by the local offset, they show the
// UTC the history keeps.
qreal axis_time(qint64 utc_ms) {
    const int offset_s = QDateTime::fromMSecsSinceEpoch(utc_ms).offsetFromUtc();
    return qreal(utc_ms - qint64(offset_s) * 1000);
}

// The span both axes must show, grown by every point and marker added.
struct Extent {
    qint64 first_ms = std::numeric_limits<qint64>::max();
    qint64 last_ms = std::numeric_limits<qint64>::min();
    double low = std::numeric_limits<double>::max();
    double high = std::numeric_limits<double>::lowest();

    void add(qint64 utc_ms, double value) {
        first_ms = std::min(first_ms, utc_ms);
        last_ms = std::max(last_ms, utc_ms);
        low = std::min(low, value);
        high = std::max(high, value);
    }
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

QLineSeries *line(const QString &name, const QVector<SeriesPoint> &points, Extent &extent) {
    auto *series = new QLineSeries;
    series->setName(name);
    series->setPointsVisible(true);
    for (const SeriesPoint &p : points) {
        series->append(axis_time(p.utc_ms), p.value);
        extent.add(p.utc_ms, p.value);
    }
    return series;
}

QScatterSeries *markers(const QString &name, const QVector<SeriesMarker> &marks,
                        QScatterSeries::MarkerShape shape, const QColor &colour, Extent &extent) {
    auto *series = new QScatterSeries;
    series->setName(name);
    series->setMarkerShape(shape);
    series->setMarkerSize(11);
    series->setColor(colour);
    series->setBorderColor(colour.darker());
    for (const SeriesMarker &m : marks) {
        series->append(axis_time(m.utc_ms), m.value);
        extent.add(m.utc_ms, m.value);
    }
    return series;
}

// Time along the bottom, the value up the side, each with its unit; one point alone or a flat
// line still gets some room around it.
void add_axes(QChart *chart, const QString &value_title, const Extent &extent, bool from_zero) {
    auto *time = new QDateTimeAxis;
    time->setTitleText(QStringLiteral("Date (UTC)"));
    time->setFormat(QStringLiteral("yyyy-MM-dd"));
    time->setTickCount(5);
    auto *value = new QValueAxis;
    value->setTitleText(value_title);
    value->setLabelFormat(QStringLiteral("%.4g"));
    if (!extent.empty()) {
        qint64 first = extent.first_ms;
        qint64 last = extent.last_ms;
        if (last - first < kDayMs) {
            first -= kDayMs / 2;
            last += kDayMs / 2;
        }
        const qint64 pad = (last - first) / 20;
        time->setRange(QDateTime::fromMSecsSinceEpoch(qint64(axis_time(first - pad))),
                       QDateTime::fromMSecsSinceEpoch(qint64(axis_time(last + pad))));
        double low = from_zero ? std::min(0.0, extent.low) : extent.low;
        double high = extent.high;
        const double room = high > low ? (high - low) * 0.1 : std::max(std::abs(high) * 0.1, 1.0);
        value->setRange(from_zero && low >= 0 ? low : low - room, high + room);
        value->applyNiceNumbers();
    }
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
    chart->addSeries(line(QStringLiteral("Battery"), series.voltage_v, extent));
    chart->legend()->hide();
    add_axes(chart, QStringLiteral("Voltage (V)"), extent, false);
    return chart;
}

QChart *clock_chart(const LoggerSeries &series) {
    QChart *chart = new_chart(logger_title(QStringLiteral("Clock offset"), series));
    Extent extent;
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
    for (int i = 0; i < kHistorySensorCount; ++i) {
        chart->addSeries(
            line(QString::fromLatin1(kSensors[i]->key), series.written_blocks[i], extent));
    }
    chart->addSeries(markers(QStringLiteral("Erase"), series.erases,
                             QScatterSeries::MarkerShapeRectangle, QColor(Qt::red), extent));
    chart->addSeries(markers(QStringLiteral("Download"), series.downloads,
                             QScatterSeries::MarkerShapeCircle, QColor(Qt::black), extent));
    add_axes(chart, QStringLiteral("Blocks"), extent, true);
    return chart;
}
