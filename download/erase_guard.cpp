#include "download/erase_guard.h"

#include "config/overview.h"
#include "download/saved_blocks.h"
#include "logger/sensors.h"

namespace {

bool in_mask(const SensorMemory &sensor, quint8 mask) {
    return (mask & sensor.sensor_bit) != 0;
}

} // namespace

QStringList unsaved_data_warnings(const QString &folder, const LoggerModel &model, quint8 mask) {
    const std::atomic_bool never{false};
    return *unsaved_data_warnings(folder, model, mask, never);
}

std::optional<QStringList> unsaved_data_warnings(const QString &folder, const LoggerModel &model,
                                                 quint8 mask, const std::atomic_bool &stop) {
    QStringList warnings;
    for (const SensorMemory *sensor : kSensors) {
        if (stop) {
            return std::nullopt;
        }
        if (!in_mask(*sensor, mask)) {
            continue;
        }
        const qint64 blocks = static_cast<qint64>(written_sectors(model, *sensor).value_or(0) /
                                                  sectors_per_block(*sensor));
        Coverage coverage;
        coverage.blocks_on_logger = blocks;
        if (model.logger_id) {
            coverage = saved_coverage(folder, *model.logger_id, *sensor, blocks, &stop);
        }
        const QString warning =
            unsaved_data_warning(*sensor, model.logger_id.value_or(0), coverage);
        if (!warning.isEmpty()) {
            warnings.append(warning);
        }
    }
    // Set during the last file, the flag left that file's hash unfinished, and its blocks
    // uncounted.
    if (stop) {
        return std::nullopt;
    }
    return warnings;
}

QStringList mark_erased(const QString &folder, const LoggerModel &model, quint8 mask,
                        const QDateTime &erased_utc) {
    QStringList failures;
    if (!model.logger_id) {
        return failures;
    }
    for (const SensorMemory *sensor : kSensors) {
        if (in_mask(*sensor, mask)) {
            failures += mark_erased(folder, *model.logger_id, *sensor, erased_utc);
        }
    }
    return failures;
}
