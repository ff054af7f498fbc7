/*
 * Sorts one logger's history events, by the kind of facts they hold, into the point and marker
 * lists of a plot. One pass appends to the lists, so each keeps the order of the events given and
 * nothing is sorted here. Readouts give curve points, while clock sets, erases and downloads give
 * labelled markers.
 */
#include "history/fleet_series.h"

#include "logger/sensors.h"

#include <QStringList>

namespace {

const QString kAccepted = QStringLiteral("ok");

// Names the sensors whose bit is set in the mask. All known bits together give "erase all", and a
// mask with none of them leaves the bare prefix.
QString erase_label(quint8 mask) {
    QStringList keys;
    for (int i = 0; i < kHistorySensorCount; ++i) {
        if (mask & kSensors[i]->sensor_bit) {
            keys << QString::fromLatin1(kSensors[i]->key);
        }
    }
    return QStringLiteral("erase ") + (keys.size() == kHistorySensorCount
                                           ? QStringLiteral("all")
                                           : keys.join(QStringLiteral(", ")));
}

} // namespace

LoggerSeries logger_series(quint32 logger_id, const QVector<HistoryEvent> &events) {
    LoggerSeries series;
    series.logger_id = logger_id;
    for (const HistoryEvent &event : events) {
        if (event.logger_id != logger_id) {
            continue;
        }
        const qint64 t = event.recorded_utc_ms;
        if (const auto *readout = std::get_if<ReadoutFacts>(&event.facts)) {
            if (readout->voltage_v) {
                series.voltage_v.append({t, *readout->voltage_v});
            }
            series.clock_offset_s.append({t, readout->clock_offset_ms / 1000.0});
            for (int i = 0; i < kHistorySensorCount; ++i) {
                if (readout->written_blocks[i]) {
                    series.written_blocks[i].append({t, double(*readout->written_blocks[i])});
                }
            }
        } else if (std::holds_alternative<ClockSetFacts>(event.facts)) {
            if (event.outcome == kAccepted) {
                series.clock_sets.append({t, 0.0, QStringLiteral("set")});
            }
        } else if (const auto *erase = std::get_if<EraseFacts>(&event.facts)) {
            if (event.outcome == kAccepted) {
                series.erases.append({t, 0.0, erase_label(erase->mask)});
            }
        } else if (const auto *download = std::get_if<DownloadFacts>(&event.facts)) {
            if (download->blocks_saved > 0) {
                // Widened to 64 bits before the addition. The range includes both ends, so 500
                // blocks from block 1 end at 500; the check for a saved block above keeps the
                // minus one from wrapping when the first block is 0.
                const quint64 last = quint64(download->first_block) + download->blocks_saved - 1;
                series.downloads.append({t, double(last),
                                         QStringLiteral("%1 %2-%3 %4")
                                             .arg(download->sensor)
                                             .arg(download->first_block)
                                             .arg(last)
                                             .arg(event.outcome)});
            }
        }
    }
    return series;
}
