#include "history/clock_drift.h"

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
        drift.ppm = static_cast<double>(offset_ms) / static_cast<double>(elapsed) * 1e6;
    }
    return drift;
}
