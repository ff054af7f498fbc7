#pragma once

#include <QString>
#include <QtGlobal>

#include <algorithm>

// "m:ss", or "h:mm:ss" from an hour on: how both front ends show a download's time left.
inline QString duration_text(qint64 seconds) {
    seconds = std::max<qint64>(0, seconds);
    const qint64 hours = seconds / 3600;
    const qint64 minutes = seconds / 60 % 60;
    const qint64 rest = seconds % 60;
    if (hours > 0) {
        return QString::asprintf("%lld:%02lld:%02lld", hours, minutes, rest);
    }
    return QString::asprintf("%lld:%02lld", minutes, rest);
}
