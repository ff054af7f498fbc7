#pragma once

#include "link/sensors.h"

#include <QByteArray>
#include <QDateTime>
#include <QFile>
#include <QString>

#include <optional>

constexpr int kDataFileHeaderLength = 512;

// The logger id as the model holds it: decimal text of an unsigned 32-bit number. Anything else
// (empty, signs, blanks, too large) cannot head a data file, so it is refused here.
std::optional<quint32> parse_logger_id(const QString &text);

// "TalmurMotion" + id + sensor part + yyyyMMddHHmmss (UTC) + ".bin".
QString data_file_name(const SensorMemory &sensor, const QString &logger_id,
                       const QDateTime &start_utc);

// Magic text, logger id, sensor bit, the rest 0xFF.
QByteArray data_file_header(const SensorMemory &sensor, quint32 logger_id);

// One sensor data file for the length of one download. Every block goes to disk as soon as it is
// appended, so whatever stops the download, the file holds exactly the blocks that were stored.
class SensorDataFile {
public:
    SensorDataFile() = default;
    ~SensorDataFile();
    SensorDataFile(const SensorDataFile &) = delete;
    SensorDataFile &operator=(const SensorDataFile &) = delete;

    // Creates (or replaces) the file in `folder` and writes its header. Returns an empty text on
    // success, otherwise why it failed; path() then names the file that could not be made. A
    // half-written header is removed rather than left looking like a download.
    QString create(const QString &folder, const SensorMemory &sensor, const QString &logger_id,
                   const QDateTime &start_utc = QDateTime::currentDateTimeUtc());

    // Writes the block at the end of the file. Empty text on success, otherwise the reason.
    QString append(const QByteArray &data);

    void close();

    bool is_open() const { return m_file.isOpen(); }
    // The full path as it was opened.
    QString path() const { return m_path; }

private:
    QFile m_file;
    QString m_path;
};
