#include "app/plot_axes.h"

#include <QDateTime>
#include <QLocale>

#include <algorithm>
#include <cmath>
#include <iterator>

namespace {

constexpr qint64 kMinuteMs = 60LL * 1000;
constexpr qint64 kHourMs = 60 * kMinuteMs;
constexpr qint64 kDayMs = 24 * kHourMs;
// 1970-01-01 was a Thursday; weeks start on Mondays.
constexpr qint64 kMondayMs = 4 * kDayMs;
constexpr int kMaxValueTicks = 6;

QDateTime utc(qint64 ms) {
    return QDateTime::fromMSecsSinceEpoch(ms, Qt::UTC);
}

QString utc_text(qint64 ms, const char *format) {
    return QLocale::c().toString(utc(ms), QString::fromLatin1(format));
}

// The first multiple of step at or after ms, counted from `origin`.
qint64 first_tick(qint64 ms, qint64 step, qint64 origin) {
    const qint64 from = ms - origin;
    const qint64 steps = from >= 0 ? (from + step - 1) / step : -((-from) / step);
    return origin + steps * step;
}

} // namespace

AxisScale time_scale(qint64 first_ms, qint64 last_ms) {
    if (last_ms < first_ms) {
        std::swap(first_ms, last_ms);
    }
    // One reading alone still stands in an hour of its own.
    if (last_ms - first_ms < 10 * kMinuteMs) {
        const qint64 middle = first_ms + (last_ms - first_ms) / 2;
        first_ms = middle - 30 * kMinuteMs;
        last_ms = middle + 30 * kMinuteMs;
    }
    const qint64 pad = std::max<qint64>((last_ms - first_ms) / 20, kMinuteMs);
    const qint64 low = first_ms - pad;
    const qint64 high = last_ms + pad;

    static const qint64 kSteps[] = {
        kMinuteMs,      2 * kMinuteMs, 5 * kMinuteMs, 10 * kMinuteMs, 15 * kMinuteMs,
        30 * kMinuteMs, kHourMs,       2 * kHourMs,   3 * kHourMs,    6 * kHourMs,
        12 * kHourMs,   kDayMs,        2 * kDayMs,    7 * kDayMs,     14 * kDayMs,
        28 * kDayMs,    91 * kDayMs,   182 * kDayMs,  364 * kDayMs,
    };
    const bool one_day = utc(low).date() == utc(high).date();
    const bool one_year = utc(low).date().year() == utc(high).date().year();

    AxisScale scale;
    scale.low = double(low);
    scale.high = double(high);
    for (const qint64 step : kSteps) {
        // As many ticks as their texts leave room for in a plot a third of the window wide.
        const char *format = nullptr;
        int most = 0;
        if (step < kDayMs) {
            format = one_day ? "HH:mm" : "d MMM HH:mm";
            most = one_day ? 7 : 4;
            scale.title = one_day ? QStringLiteral("Time (UTC), ") + utc_text(low, "d MMM yyyy")
                                  : QStringLiteral("Time (UTC)");
        } else {
            format = one_year ? "d MMM" : "dd.MM.yy";
            most = one_year ? 7 : 5;
            scale.title = one_year ? QStringLiteral("Date (UTC), ") + utc_text(low, "yyyy")
                                   : QStringLiteral("Date (UTC)");
        }
        const qint64 origin = step >= 7 * kDayMs ? kMondayMs : 0;
        const qint64 first = first_tick(low, step, origin);
        if ((high - first) / step + 1 > most && step != kSteps[std::size(kSteps) - 1]) {
            continue;
        }
        for (qint64 t = first; t <= high; t += step) {
            scale.ticks.append({double(t), utc_text(t, format)});
        }
        break;
    }
    return scale;
}

AxisScale value_scale(double low, double high, Values kind, const QString &title) {
    const bool from_zero = kind == Values::Counts;
    if (from_zero) {
        low = std::min(0.0, low);
    }
    if (!(high > low)) {
        // A flat line: a unit of room either side, or a tenth of the value.
        const double room = std::max(std::abs(high) * 0.1, 1.0);
        low = from_zero && low >= 0 ? low : low - room;
        high += room;
    }
    // 1, 2 or 5 times a power of ten, as few ticks as fit the range in kMaxValueTicks.
    const double rough = (high - low) / (kMaxValueTicks - 1);
    const double power = std::pow(10.0, std::floor(std::log10(rough)));
    double step = 10 * power;
    for (const double factor : {1.0, 2.0, 5.0, 10.0}) {
        if (factor * power >= rough) {
            step = factor * power;
            break;
        }
    }
    if (kind == Values::Counts) {
        step = std::max(step, 1.0);
    }
    const double first = std::floor(low / step + 1e-9) * step;
    const double last = std::ceil(high / step - 1e-9) * step;
    const int decimals = std::max(0, int(-std::floor(std::log10(step) + 1e-9)));
    QLocale plain = QLocale::c();
    plain.setNumberOptions(QLocale::DefaultNumberOptions);

    AxisScale scale;
    scale.title = title;
    // A quarter step of room beyond the outer ticks, where a marker on them is drawn whole, and
    // below the zero that counts start from.
    const double room = step / 4;
    scale.low = from_zero && first >= 0 && low >= 0 ? -room : first - room;
    scale.high = last + room;
    const int count = int(std::lround((last - first) / step));
    for (int i = 0; i <= count; ++i) {
        double value = first + i * step;
        if (std::abs(value) < step * 1e-6) {
            value = 0; // never "-0"
        }
        scale.ticks.append({value, plain.toString(value, 'f', decimals)});
    }
    return scale;
}
