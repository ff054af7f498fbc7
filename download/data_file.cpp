#include "download/data_file.h"

#include "download/file_lock.h"

#include <QDir>
#include <QFileInfo>
#include <QLocale>

#include <algorithm>
#include <cerrno>

namespace {

const char kMagic[] = "TALMUR MOTION ";
constexpr int kMagicLength = sizeof(kMagic) - 1;
constexpr int kIdOffset = 14;
constexpr int kSensorBitOffset = 18;
// How many later seconds a new file may be named after when its own second's name is taken.
constexpr int kFreeNameTries = 60;

} // namespace

QString disk_write_reason(int error_number, const QString &system_words) {
    // A short write sets no error of Qt's own ("Unknown error"); the system's words are in errno.
    const QString words =
        (system_words.isEmpty() || system_words == QLatin1String("Unknown error")) &&
                error_number != 0
            ? qt_error_string(error_number)
            : system_words;
    bool full = error_number == ENOSPC;
#ifdef EDQUOT
    full = full || error_number == EDQUOT;
#endif
    if (full) {
        return QStringLiteral("no space left on the disk (%1)").arg(words);
    }
    return words;
}

std::optional<quint32> parse_logger_id(const QString &text) {
    if (text.isEmpty() || text.size() > 10) {
        return std::nullopt;
    }
    quint64 value = 0;
    for (const QChar c : text) {
        if (c < QLatin1Char('0') || c > QLatin1Char('9')) {
            return std::nullopt;
        }
        value = value * 10 + static_cast<quint64>(c.unicode() - '0');
    }
    if (value > 0xFFFFFFFFull) {
        return std::nullopt;
    }
    return static_cast<quint32>(value);
}

QString data_file_name(const SensorMemory &sensor, const QString &logger_id,
                       const QDateTime &start_utc) {
    // ASCII digits in every locale: scripts sort and pick these files by the time in the name.
    return QStringLiteral("TalmurMotion") + logger_id + QLatin1String(sensor.file_part) +
           QLocale::c().toString(start_utc.toUTC(), QStringLiteral("yyyyMMddHHmmss")) +
           QStringLiteral(".bin");
}

QByteArray data_file_header(const SensorMemory &sensor, quint32 logger_id) {
    QByteArray header(kDataFileHeaderLength, static_cast<char>(0xFF));
    header.replace(0, kMagicLength, kMagic, kMagicLength);
    for (int i = 0; i < 4; ++i) {
        header[kIdOffset + i] = static_cast<char>((logger_id >> (8 * i)) & 0xFF);
    }
    header[kSensorBitOffset] = static_cast<char>(sensor.sensor_bit);
    return header;
}

std::optional<DataFileHeader> parse_data_file_header(const QByteArray &bytes) {
    if (bytes.size() < kDataFileHeaderLength || !bytes.startsWith(kMagic)) {
        return std::nullopt;
    }
    DataFileHeader header;
    for (int i = 0; i < 4; ++i) {
        header.logger_id |= static_cast<quint32>(static_cast<quint8>(bytes.at(kIdOffset + i)))
                            << (8 * i);
    }
    header.sensor_bit = static_cast<quint8>(bytes.at(kSensorBitOffset));
    return header;
}

SensorDataFile::~SensorDataFile() {
    close();
}

QString SensorDataFile::create(const QString &folder, const SensorMemory &sensor,
                               const QString &logger_id, const QDateTime &start_utc) {
    close();
    m_block_length = sensor.block_length;
    m_unvouched = 0;
    const QDir dir(folder);
    m_path = dir.filePath(data_file_name(sensor, logger_id, start_utc));
    const std::optional<quint32> id = parse_logger_id(logger_id);
    if (!id) {
        return QStringLiteral("the logger ID \"%1\" is not a decimal number").arg(logger_id);
    }
    // The Documents folder belongs to the user: if it is not there we say so rather than make it.
    if (!QDir(folder).exists()) {
        return QStringLiteral("the folder %1 does not exist").arg(QDir::toNativeSeparators(folder));
    }
    // Names go by the second a download starts in, so a download started within the same second
    // as an earlier one of the same sensor (a quick retry, a new file instead of a continued one)
    // would replace that file and the blocks in it. It takes the next free second instead; an
    // existing file is never opened for writing here.
    for (int later = 0;; ++later) {
        m_file.setFileName(m_path);
        if (m_file.open(QIODevice::WriteOnly | QIODevice::NewOnly | QIODevice::Unbuffered)) {
            break;
        }
        const QString reason = m_file.errorString();
        m_file.unsetError();
        if (QFileInfo(m_path).isDir()) {
            return QStringLiteral("a folder of that name is where the data file should be");
        }
        if (!QFileInfo(folder).isWritable()) {
            return QStringLiteral("the folder %1 is read-only (%2)")
                .arg(QDir::toNativeSeparators(folder), reason);
        }
        if (!QFileInfo(m_path).isFile() || later == kFreeNameTries) {
            return reason;
        }
        m_path = dir.filePath(data_file_name(sensor, logger_id, start_utc.addSecs(later + 1)));
    }
    // Held before the first byte, so that nobody takes the file for a finished one meanwhile.
    if (!hold_data_file(m_file)) {
        m_file.close();
        m_file.remove();
        return QStringLiteral("another download took the file %1 at once")
            .arg(QDir::toNativeSeparators(m_path));
    }
    const QByteArray header = data_file_header(sensor, *id);
    if (m_file.write(header) != header.size()) {
        const QString reason = m_file.errorString();
        m_file.close();
        m_file.remove();
        return reason;
    }
    m_hash.reset();
    m_hash.add(header);
    return QString();
}

QString SensorDataFile::create(const QString &folder, const SensorMemory &sensor, quint32 logger_id,
                               const QDateTime &start_utc) {
    return create(folder, sensor, QString::number(logger_id), start_utc);
}

QString SensorDataFile::reopen(const QString &path, const SensorMemory &sensor, quint32 logger_id,
                               qint64 blocks_saved, const QByteArray &sha256_hex,
                               bool tail_allowed) {
    close();
    m_path = path;
    m_block_length = sensor.block_length;
    m_unvouched = 0;
    m_file.setFileName(path);
    // One open for the check and the writes: the bytes that were hashed are the bytes appended to.
    if (!m_file.open(QIODevice::ReadWrite | QIODevice::Unbuffered | QIODevice::ExistingOnly)) {
        const QString reason =
            m_file.exists() ? m_file.errorString() : QStringLiteral("the file is no longer there");
        m_file.unsetError();
        return reason;
    }
    if (!hold_data_file(m_file)) {
        m_file.close();
        return QStringLiteral("another download is writing to it now");
    }
    const qint64 expected_size =
        kDataFileHeaderLength + blocks_saved * static_cast<qint64>(sensor.block_length);
    QString problem;
    const std::optional<DataFileHeader> header =
        parse_data_file_header(m_file.read(kDataFileHeaderLength));
    const qint64 size = m_file.size();
    if (size != expected_size && !(tail_allowed && size > expected_size)) {
        problem = QStringLiteral("the file is %1 bytes long, not %2").arg(size).arg(expected_size);
    } else if (!header || header->logger_id != logger_id ||
               header->sensor_bit != sensor.sensor_bit) {
        problem =
            QStringLiteral("its header does not name logger %1 and this sensor").arg(logger_id);
    } else {
        m_hash.reset();
        m_file.seek(0);
        constexpr qint64 kPiece = 1 << 20;
        bool read_whole = true;
        for (qint64 left = expected_size; left > 0 && read_whole;) {
            const QByteArray piece = m_file.read(std::min(left, kPiece));
            read_whole = !piece.isEmpty();
            m_hash.add(piece);
            left -= piece.size();
        }
        if (!read_whole || m_file.pos() != expected_size) {
            problem = QStringLiteral("the file could not be read: %1").arg(m_file.errorString());
        } else if (m_hash.result().toHex() != sha256_hex.toLower()) {
            problem = QStringLiteral("its contents are not the ones that were downloaded");
        }
        m_unvouched = size - expected_size;
    }
    if (!problem.isEmpty()) {
        m_file.close();
        m_hash.reset();
        return problem;
    }
    return QString();
}

QString SensorDataFile::cut_unvouched_tail() {
    if (m_unvouched == 0) {
        return QString();
    }
    const qint64 vouched = m_file.size() - m_unvouched;
    if (!m_file.resize(vouched) || !m_file.seek(vouched)) {
        return m_file.errorString();
    }
    m_unvouched = 0;
    return QString();
}

std::optional<QByteArray> SensorDataFile::stored_block(qint64 index) {
    const qint64 end = m_file.size() - m_unvouched;
    const qint64 at = kDataFileHeaderLength + index * m_block_length;
    if (!m_file.isOpen() || index < 0 || m_block_length <= 0 || at + m_block_length > end) {
        return std::nullopt;
    }
    QByteArray block;
    if (m_file.seek(at)) {
        block = m_file.read(m_block_length);
    }
    // Appends go where the read left the position: back to the end of the vouched blocks.
    const bool back = m_file.seek(end);
    if (block.size() != m_block_length || !back) {
        return std::nullopt;
    }
    return block;
}

QString SensorDataFile::append(const QByteArray &data) {
    if (!m_file.isOpen()) {
        return QStringLiteral("the data file is not open");
    }
    if (m_unvouched > 0) {
        return QStringLiteral("the file goes on past its receipt's blocks");
    }
    const qint64 before = m_file.size();
    if (m_file.write(data) != data.size()) {
        QString reason = disk_write_reason(errno, m_file.errorString());
        if (reason.isEmpty()) {
            reason = QStringLiteral("the block was not written completely");
        }
        // A torn block would look like data; cut the file back to the blocks that were whole.
        m_file.resize(before);
        m_file.seek(before);
        return reason;
    }
    m_hash.add(data);
    return QString();
}

void SensorDataFile::close() {
    if (m_file.isOpen()) {
        m_file.close();
    }
}
