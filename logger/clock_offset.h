#pragma once

#include <QString>
#include <QtGlobal>

#include <optional>

// How far the logger's clock is from this computer's, in whole seconds: positive when the logger
// is ahead. Taken from the logger time of a configuration read and this computer's UTC time when
// the read's answer came.
qint64 clock_offset_seconds(quint32 logger_time, qint64 computer_unix_seconds);

// The logger's clock against this computer's at a read, positive when the logger is ahead.
struct ClockOffset {
    qint64 ms;      // against the middle of the read, to the millisecond: what the history keeps
    qint64 seconds; // in whole seconds, as both clocks count: what the window and info show
};

// From a read's logger time and its moment (read_utc_ms); nothing until both are known.
std::optional<ClockOffset> clock_offset(std::optional<quint32> logger_time,
                                        std::optional<qint64> read_utc_ms);

// Within this the two clocks count as in step: both are read in whole seconds.
constexpr qint64 kInStepSeconds = 1;
// Beyond this the logger's timestamps are off enough to matter for a day's data.
constexpr qint64 kFarOffSeconds = 60;

// "Logger clock: 12 s behind this computer", "… ahead of this computer", "… in step with this
// computer"; large offsets in minutes, hours or days.
QString clock_offset_text(qint64 offset_seconds);

// "12 s", "3 h 25 min", "4 d 2 h": a length of time in two units at most, the larger first.
QString clock_amount_text(qint64 seconds);

// True when the offset is more than kFarOffSeconds either way.
bool clock_far_off(qint64 offset_seconds);

// What a set time corrected, for the terminal: "Logger clock set to this computer's time; it was
// 12 s behind." Without a known offset (no clock in the last read) it says only what it did.
QString clock_correction_text(std::optional<qint64> offset_seconds);
