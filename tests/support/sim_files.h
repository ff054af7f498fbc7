#pragma once

#include "download/data_file.h"
#include "tools/sim/logger_simulator.h"

#include <QByteArray>
#include <QList>

// Block `block` of the sensor's recording as the simulated logger in `state` sends it.
inline QByteArray sim_block(const SensorMemory &sensor, const SimState &state, qint64 block) {
    return LoggerSimulator::block_data(sensor.sensor_bit, static_cast<quint32>(block),
                                       state.block_seed(sensor.sensor_bit),
                                       static_cast<int>(sensor.block_length));
}

// The data file a download from the simulated logger leaves: the header and the blocks' bytes as
// the simulator makes them, so a test compares a whole file at once.
inline QByteArray expected_file(const SensorMemory &sensor, const SimState &state,
                                const QList<int> &blocks) {
    QByteArray bytes = data_file_header(sensor, state.logger_id);
    for (const int b : blocks) {
        bytes += sim_block(sensor, state, b);
    }
    return bytes;
}

// Blocks first to last, both included.
inline QByteArray expected_file(const SensorMemory &sensor, const SimState &state, qint64 first,
                                qint64 last) {
    QList<int> blocks;
    for (qint64 b = first; b <= last; ++b) {
        blocks.append(static_cast<int>(b));
    }
    return expected_file(sensor, state, blocks);
}
