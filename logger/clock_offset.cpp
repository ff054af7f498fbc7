/*
 * Turns a logger time and this computer's clock into a signed offset and puts it into words.
 * clock_offset() pairs a millisecond figure with a whole-second one; the text functions take whole
 * seconds, deal with the in-step case first and pass the rest through off_by(), where the sign
 * only picks the word and the magnitude goes to clock_amount_text().
 */
#include "logger/clock_offset.h"

#include "logger/records.h"

#include <cstdlib>

namespace {

constexpr qint64 kMinute = 60;
constexpr qint64 kHour = 60 * kMinute;
constexpr qint64 kDay = 24 * kHour;

bool in_step(qint64 offset_seconds) {
    return std::llabs(offset_seconds) <= kInStepSeconds;
}

// "12 s behind", "3 h 25 min ahead".
QString off_by(qint64 offset_seconds) {
    // Callers rule out in-step offsets first, so the smallest amount worded here is 2 s.
    return clock_amount_text(std::llabs(offset_seconds)) +
           (offset_seconds < 0 ? QStringLiteral(" behind") : QStringLiteral(" ahead"));
}

} // namespace

// Two units at most, the larger first: precise where a user can still act on the seconds, round
// where a logger is days off and the seconds are noise.
QString clock_amount_text(qint64 seconds) {
    const auto two = [](qint64 big, const char *big_unit, qint64 small, const char *small_unit) {
        QString text = QStringLiteral("%1 %2").arg(big).arg(QLatin1String(big_unit));
        if (small > 0) {
            text += QStringLiteral(" %1 %2").arg(small).arg(QLatin1String(small_unit));
        }
        return text;
    };
    // A larger unit takes over only at two of it: 119 gives "119 s", 120 gives "2 min" with the
    // zero remainder left out.
    if (seconds < 2 * kMinute) {
        return QStringLiteral("%1 s").arg(seconds);
    }
    if (seconds < 2 * kHour) {
        return two(seconds / kMinute, "min", seconds % kMinute, "s");
    }
    if (seconds < 2 * kDay) {
        // For 12300 s: 12300 / 3600 is 3, the remainder 1500 / 60 is 25, so "3 h 25 min". Leftover
        // seconds are dropped, not rounded.
        return two(seconds / kHour, "h", seconds % kHour / kMinute, "min");
    }
    return two(seconds / kDay, "d", seconds % kDay / kHour, "h");
}

qint64 clock_offset_seconds(quint32 logger_time, qint64 computer_unix_seconds) {
    return kLoggerEpochUnix + static_cast<qint64>(logger_time) - computer_unix_seconds;
}

std::optional<ClockOffset> clock_offset(std::optional<quint32> logger_time,
                                        std::optional<qint64> read_utc_ms) {
    if (!logger_time || !read_utc_ms) {
        return std::nullopt;
    }
    // The seconds are not the milliseconds divided by 1000: a logger at Unix second 100, read at
    // 99900 ms, is 100 ms ahead but 1 s ahead in whole seconds.
    return ClockOffset{(kLoggerEpochUnix + static_cast<qint64>(*logger_time)) * 1000 - *read_utc_ms,
                       clock_offset_seconds(*logger_time, *read_utc_ms / 1000)};
}

QString clock_offset_text(qint64 offset_seconds) {
    if (in_step(offset_seconds)) {
        return QStringLiteral("Logger clock: in step with this computer");
    }
    return QStringLiteral("Logger clock: %1%2 this computer")
        .arg(off_by(offset_seconds), offset_seconds < 0 ? QString() : QStringLiteral(" of"));
}

bool clock_far_off(qint64 offset_seconds) {
    return std::llabs(offset_seconds) > kFarOffSeconds;
}

QString clock_correction_text(std::optional<qint64> offset_seconds) {
    const QString done = QStringLiteral("Logger clock set to this computer's time");
    if (!offset_seconds) {
        return done + QLatin1Char('.');
    }
    if (in_step(*offset_seconds)) {
        return done + QStringLiteral("; it was in step already.");
    }
    return done + QStringLiteral("; it was %1.").arg(off_by(*offset_seconds));
}
