#pragma once

#include "download/data_file.h"
#include "download/receipt.h"
#include "logger/sensors.h"
#include "support/download_files.h"
#include "tools/sim/logger_simulator.h"

#include <QByteArray>
#include <QDir>
#include <QDirIterator>
#include <QFileInfo>
#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

// Whether what a simulated logger held is in the data files on this computer, looked at byte for
// byte, apart from anything the tool says or its receipts vouch for.
namespace blocks_in_files {

// The data files in `places`: folders searched with their subfolders, files taken as they are.
inline QStringList data_files(const QStringList &places) {
    QStringList files;
    for (const QString &place : places) {
        if (QFileInfo(place).isFile()) {
            files.append(place);
            continue;
        }
        QDirIterator it(place, {QStringLiteral("*.bin")}, QDir::Files,
                        QDirIterator::Subdirectories);
        while (it.hasNext()) {
            files.append(it.next());
        }
    }
    files.sort();
    return files;
}

// The number of the first block `path` holds: its receipt's when it has one, else block 1.
inline qint64 first_block_of(const QString &path) {
    const Receipt receipt = load_receipt(path).receipt;
    return receipt.blocks_saved > 0 || receipt.first_block > 1 ? receipt.first_block : 1;
}

// Blocks of `sensor` that the logger held as `before` says and that no data file of its id in
// `places` holds byte for byte at their place. `except` is left out of the search.
inline QList<quint32> missing(const SimState &before, const SensorMemory &sensor,
                              const QStringList &places, const QStringList &except = {}) {
    const int length = static_cast<int>(sensor.block_length);
    QList<QByteArray> contents;
    QList<qint64> firsts;
    for (const QString &path : data_files(places)) {
        if (except.contains(path)) {
            continue;
        }
        const QByteArray bytes = download_files::read_all(path);
        const std::optional<DataFileHeader> header = parse_data_file_header(bytes);
        if (!header || header->logger_id != before.logger_id ||
            header->sensor_bit != sensor.sensor_bit) {
            continue;
        }
        contents.append(bytes);
        firsts.append(first_block_of(path));
    }
    QList<quint32> missing;
    for (quint32 b = 1; b <= before.written_blocks_of(sensor.sensor_bit); ++b) {
        const QByteArray block = before.block_bytes(sensor.sensor_bit, b, length);
        bool found = false;
        for (int i = 0; i < contents.size() && !found; ++i) {
            const qint64 offset = kDataFileHeaderLength + (b - firsts.at(i)) * length;
            found =
                b >= firsts.at(i) && contents.at(i).mid(static_cast<int>(offset), length) == block;
        }
        if (!found) {
            missing.append(b);
        }
    }
    return missing;
}

inline QString describe(const SensorMemory &sensor, const QList<quint32> &missing) {
    QStringList numbers;
    for (const quint32 b : missing) {
        numbers.append(QString::number(b));
    }
    return QStringLiteral("erased, and in no file: %1 blocks %2")
        .arg(QLatin1String(sensor.key), numbers.join(QLatin1Char(' ')));
}

// The recording of `sensor` that `state` holds, saved in `folder` with its receipt as a download
// leaves it. Empty text when it could not be written.
inline QString write_recording(const QString &folder, const SensorMemory &sensor,
                               const SimState &state) {
    const int length = static_cast<int>(sensor.block_length);
    const quint32 blocks = state.written_blocks_of(sensor.sensor_bit);
    download_files::Download download;
    download.sensor = &sensor;
    download.logger_id = state.logger_id;
    download.blocks = blocks;
    download.blocks_on_logger = blocks;
    const QString path = download_files::write_download(folder, download);
    QByteArray bytes = data_file_header(sensor, state.logger_id);
    for (quint32 b = 1; b <= blocks; ++b) {
        bytes += state.block_bytes(sensor.sensor_bit, b, length);
    }
    if (path.isEmpty() || !download_files::write_all(path, bytes)) {
        return QString();
    }
    Receipt receipt = load_receipt(path).receipt;
    receipt.sha256 = file_sha256(path).value_or(QByteArray());
    receipt.recording_sha256 = recording_of(state.block_bytes(sensor.sensor_bit, 1, length));
    receipt.logger_production_number = state.production_number;
    return save_receipt(path, receipt).isEmpty() ? path : QString();
}

} // namespace blocks_in_files
