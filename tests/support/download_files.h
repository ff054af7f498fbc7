#pragma once

#include "download/data_file.h"
#include "download/receipt.h"

#include <QByteArray>
#include <QDateTime>
#include <QFile>
#include <QString>

#include <optional>

// Data files and receipts as a download leaves them, without a logger: for the tests of what the
// tool later makes of them (verify, continue, the erase guard).
namespace download_files {

// Distinct bytes per sensor and block, so a file holding the wrong blocks never compares equal.
inline QByteArray block_bytes(const SensorMemory &sensor, qint64 block) {
    QByteArray data(static_cast<int>(sensor.block_length), '\0');
    for (int i = 0; i < data.size(); ++i) {
        data[i] = static_cast<char>((block * 131 + i * 7 + sensor.sensor_bit) & 0xFF);
    }
    return data;
}

inline QByteArray read_all(const QString &path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

inline bool write_all(const QString &path, const QByteArray &bytes) {
    QFile file(path);
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) &&
           file.write(bytes) == bytes.size();
}

struct Download {
    const SensorMemory *sensor = &kAccelerometer;
    quint32 logger_id = 298;
    qint64 first_block = 1;
    qint64 blocks = 0;
    std::optional<quint32> blocks_on_logger;
    ReceiptOutcome outcome = ReceiptOutcome::Complete;
    QDateTime started_utc = QDateTime(QDate(2024, 3, 7), QTime(9, 5, 1), Qt::UTC);
};

// Writes the data file and its receipt into `folder`; returns the data file's path, or an empty
// text when either could not be written. An empty recording: a receipt from before recordings
// were told apart.
inline QString write_download(const QString &folder, const Download &download,
                              const QByteArray &recording_sha256 = QByteArray()) {
    SensorDataFile file;
    if (!file.create(folder, *download.sensor, QString::number(download.logger_id),
                     download.started_utc)
             .isEmpty()) {
        return QString();
    }
    for (qint64 b = download.first_block; b < download.first_block + download.blocks; ++b) {
        if (!file.append(block_bytes(*download.sensor, b)).isEmpty()) {
            return QString();
        }
    }
    Receipt receipt;
    receipt.logger_id = download.logger_id;
    receipt.sensor = download.sensor;
    receipt.first_block = download.first_block;
    receipt.blocks_saved = download.blocks;
    receipt.blocks_on_logger = download.blocks_on_logger;
    receipt.outcome = download.outcome;
    receipt.sha256 = file.sha256_hex();
    receipt.started_utc = download.started_utc;
    receipt.finished_utc = download.started_utc.addSecs(60);
    receipt.tool_version = QStringLiteral("test");
    receipt.recording_sha256 = recording_sha256;
    file.close();
    return save_receipt(file.path(), receipt).isEmpty() ? file.path() : QString();
}

} // namespace download_files
