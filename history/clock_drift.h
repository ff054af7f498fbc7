#pragma once

#include <QString>
#include <QtGlobal>

#include <optional>

// How far a logger's clock has run off since it was last set from this computer.
struct ClockDrift {
    qint64 set_utc = 0;    // the Unix second the last set wrote
    qint64 offset_ms = 0;  // logger clock minus this computer's, at the read
    qint64 elapsed_ms = 0; // from the set to the read
    // Parts per million, positive when the logger runs fast. Unknown over a short span: the
    // logger reports whole seconds, so a read soon after the set says nothing about the rate.
    std::optional<double> ppm;
};

// Below this span the whole-second offset would swamp any real drift (a day still leaves about
// +-12 ppm of rounding; a month about +-0.4 ppm).
constexpr qint64 kMinDriftSpanMs = 24LL * 3600 * 1000;

// The drift of a read at read_utc_ms (this computer's clock) that found offset_ms, after a set that
// wrote set_utc. A set that claims to lie after the read (the computer's clock was changed) gives
// no drift at all.
std::optional<ClockDrift> clock_drift(qint64 set_utc, qint64 read_utc_ms, qint64 offset_ms);

// "drift +3.4 ppm since 14.10.2026", or, before a day has passed since the set, "drift not known
// yet (set 16.12.2026)". Digits in ASCII whatever the locale.
QString drift_text(const ClockDrift &drift);
