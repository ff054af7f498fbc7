/*
 * Turns one clock read after a set into a rate in parts per million, and words that rate, or its
 * absence, for display.
 */
#include "history/clock_drift.h"

#include <QDateTime>
#include <QLocale>

std::optional<ClockDrift> clock_drift(qint64 set_utc, qint64 read_utc_ms, qint64 offset_ms) {
    const qint64 elapsed = read_utc_ms - set_utc * 1000;
    if (elapsed < 0) {
        return std::nullopt;
    }
    ClockDrift drift;
    drift.set_utc = set_utc;
    drift.offset_ms = offset_ms;
    drift.elapsed_ms = elapsed;
    if (elapsed >= kMinDriftSpanMs) {
        // Both spans are in milliseconds, so the ratio has no unit: 864 ms gained over one day,
        // 86400000 ms, gives 10 ppm.
        drift.ppm = static_cast<double>(offset_ms) / static_cast<double>(elapsed) * 1e6;
    }
    return drift;
}

QString drift_text(const ClockDrift &drift) {
    const QString date = QLocale::c().toString(
        QDateTime::fromSecsSinceEpoch(drift.set_utc, Qt::UTC), QStringLiteral("dd.MM.yyyy"));
    if (!drift.ppm) {
        return QStringLiteral("drift not known yet (set %1)").arg(date);
    }
    return QStringLiteral("drift %1%2 ppm since %3")
        .arg(*drift.ppm >= 0 ? QStringLiteral("+") : QString())
        .arg(QLocale::c().toString(*drift.ppm, 'f', 1), date);
}
