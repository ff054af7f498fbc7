#pragma once

#include "download/sha256.h"
#include "logger/sensors.h"

#include <QByteArray>
#include <QDateTime>
#include <QFile>
#include <QString>

#include <optional>

constexpr int kDataFileHeaderLength = 512;

// Why a write failed, from the errno it left and the system's words for it: a full disk is said
// in so many words, since "write error" sends people looking at the logger.
QString disk_write_reason(int error_number, const QString &system_words);

// The logger id as the model holds it: decimal text of an unsigned 32-bit number. Anything else
// (empty, signs, blanks, too large) cannot head a data file, so it is refused here.
std::optional<quint32> parse_logger_id(const QString &text);

// "TalmurMotion" + id + sensor part + yyyyMMddHHmmss (UTC) + ".bin".
QString data_file_name(const SensorMemory &sensor, const QString &logger_id,
                       const QDateTime &start_utc);

// Magic text, logger id, sensor bit, the rest 0xFF.
QByteArray data_file_header(const SensorMemory &sensor, quint32 logger_id);

// What a data file's header says about the file. The sensor bit is kept as found: a header written
// by something else may carry a bit that names no sensor.
struct DataFileHeader {
    quint32 logger_id = 0;
    quint8 sensor_bit = 0;
};

// nullopt when `bytes` are too short for a header or do not begin with the magic text.
std::optional<DataFileHeader> parse_data_file_header(const QByteArray &bytes);

// One sensor data file for the length of one download. Every block goes to disk as soon as it is
// appended, so whatever stops the download, the file holds exactly the blocks that were stored.
class SensorDataFile {
public:
    SensorDataFile() = default;
    ~SensorDataFile();
    SensorDataFile(const SensorDataFile &) = delete;
    SensorDataFile &operator=(const SensorDataFile &) = delete;

    // Creates the file in `folder` and writes its header. An existing file is never replaced: when
    // the name of `start_utc`'s second is taken, the file is named after the next free second.
    // Returns an empty text on success, otherwise why it failed; path() then names the file that
    // could not be made. A half-written header is removed rather than left looking like a download.
    QString create(const QString &folder, const SensorMemory &sensor, const QString &logger_id,
                   const QDateTime &start_utc = QDateTime::currentDateTimeUtc());
    QString create(const QString &folder, const SensorMemory &sensor, quint32 logger_id,
                   const QDateTime &start_utc = QDateTime::currentDateTimeUtc());

    // Opens an earlier download's file to take the blocks after its last one. The file must be
    // exactly what its receipt promised: this sensor's header for `logger_id`, `blocks_saved` whole
    // blocks and nothing else, with the given SHA-256 (hex). Anything else would make the continued
    // file differ from one downloaded in one go, so it is refused with the reason and left as it
    // is.
    // With `tail_allowed` the file may go on past those blocks (a download killed after its last
    // receipt): only the vouched part is checked, and nothing is appended until the rest is cut.
    QString reopen(const QString &path, const SensorMemory &sensor, quint32 logger_id,
                   qint64 blocks_saved, const QByteArray &sha256_hex, bool tail_allowed = false);

    // Bytes of a reopened file after the blocks its receipt vouched for.
    qint64 unvouched_bytes() const { return m_unvouched; }
    // Cuts them off, so the next block goes right after the vouched ones.
    QString cut_unvouched_tail();

    // The stored block at this index (0 for the first block in the file) of a reopened file, for
    // comparing with what the logger holds now; nullopt when it cannot be read whole.
    std::optional<QByteArray> stored_block(qint64 index);

    // Writes the block at the end of the file. Empty text on success, otherwise the reason.
    QString append(const QByteArray &data);

    void close();

    bool is_open() const { return m_file.isOpen(); }
    // The full path as it was opened.
    QString path() const { return m_path; }
    // Of every byte the file holds, kept up to date as blocks are appended, so the end of an hour's
    // download does not read gigabytes back to fingerprint them. Lower-case hex.
    QByteArray sha256_hex() const { return m_hash.result().toHex(); }

private:
    QFile m_file;
    QString m_path;
    Sha256 m_hash;
    qint64 m_block_length = 0;
    qint64 m_unvouched = 0;
};
