#pragma once

#include "logger/logger_model.h"
#include "logger/settings.h"

#include <QString>
#include <QtGlobal>

#include <array>

constexpr quint32 kSectorSize = 512;

// Everything the tool knows about one sensor, in one row: how the logger stores its data, where
// the model keeps its counts, and the names it goes by in files, texts and on the command line.
struct SensorMemory {
    int code;               // sensor code of the Read buttons: 1, 2, 4, 5
    quint8 sensor_bit;      // device mode, erase mask and high byte of the data type code
    quint16 data_type;      // data type code of the read-block exchange
    quint32 start_address;  // first sector of the region
    quint32 block_length;   // bytes per block
    quint8 count_id;        // factory group id of the written-block count
    quint32 region_sectors; // region size used for the free-memory figures
    const char *file_part;  // sensor part of the data file name
    const char *key;        // short name in receipts and on the command line
    const char *name;       // the sensor's name in a sentence
    // The download's terminal names: in most lines, in the block lines, and in the line that
    // ends a download with errors (users search the terminal for these, typo included).
    const char *terminal_name;
    const char *terminal_block_name;
    const char *terminal_errors_name;
    // Days a completely free region lasts at each rate index of the sensor's rate list.
    std::array<int, 3> full_region_days;
    // The settings of the sensor's rate and range lists; none for a sensor with one fixed rate.
    const Setting *rate;
    const Setting *range;
    // Where the model keeps the written-block count.
    std::optional<quint32> LoggerModel::*written_blocks;
};

constexpr quint32 sectors_per_block(const SensorMemory &sensor) {
    return sensor.block_length / kSectorSize;
}

constexpr SensorMemory kAccelerometer{1,
                                      0x01,
                                      0x0101,
                                      2560,
                                      16384,
                                      0x05,
                                      7028736,
                                      "_Acc_Data_",
                                      "acc",
                                      "accelerometer",
                                      "Acc.",
                                      "Acc",
                                      "Acc.",
                                      {1350, 540, 270},
                                      &kAccRate,
                                      &kAccRange,
                                      &LoggerModel::written_blocks_acc};
constexpr SensorMemory kMagnetometer{2,
                                     0x02,
                                     0x0201,
                                     7031296,
                                     16384,
                                     0x06,
                                     7028736,
                                     "_MAG_Data_",
                                     "mag",
                                     "magnetometer",
                                     "Mag.",
                                     "Mag",
                                     "Mag.",
                                     {1350, 675, 270},
                                     &kMagRate,
                                     &kMagResolution,
                                     &LoggerModel::written_blocks_mag};
constexpr SensorMemory kLight{4,
                              0x08,
                              0x0801,
                              14766592,
                              1024,
                              0x08,
                              471040,
                              "_Light_Data_",
                              "light",
                              "light",
                              "Light",
                              "Light",
                              "Ligth",
                              {1358, 1358, 1358},
                              nullptr,
                              nullptr,
                              &LoggerModel::written_blocks_light};
constexpr SensorMemory kTemperature{5,
                                    0x10,
                                    0x1001,
                                    15237632,
                                    1024,
                                    0x09,
                                    471040,
                                    "_Temp_Data_",
                                    "temp",
                                    "temperature",
                                    "Temp.",
                                    "Temp",
                                    "Temp.",
                                    {1358, 1358, 1358},
                                    nullptr,
                                    nullptr,
                                    &LoggerModel::written_blocks_temp};

constexpr std::array<const SensorMemory *, 4> kSensors{&kAccelerometer, &kMagnetometer, &kLight,
                                                       &kTemperature};

// nullptr for a code that names no sensor.
const SensorMemory *sensor_by_code(int code);
const SensorMemory *sensor_by_bit(quint8 bit);
const SensorMemory *sensor_by_key(const QString &key);
