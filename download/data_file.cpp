#include "download/data_file.h"

#include <QDir>

namespace {

const char kMagic[] = "TALMUR MOTION ";
constexpr int kMagicLength = sizeof(kMagic) - 1;
constexpr int kIdOffset = 14;
constexpr int kSensorBitOffset = 18;

} // namespace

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
    return QStringLiteral("TalmurMotion") + logger_id + QLatin1String(sensor.file_part) +
           start_utc.toUTC().toString(QStringLiteral("yyyyMMddHHmmss")) + QStringLiteral(".bin");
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

SensorDataFile::~SensorDataFile() {
    close();
}

QString SensorDataFile::create(const QString &folder, const SensorMemory &sensor,
                               const QString &logger_id, const QDateTime &start_utc) {
    close();
    m_path = QDir(folder).filePath(data_file_name(sensor, logger_id, start_utc));
    const std::optional<quint32> id = parse_logger_id(logger_id);
    if (!id) {
        return QStringLiteral("the logger ID \"%1\" is not a decimal number").arg(logger_id);
    }
    // The Documents folder belongs to the user: if it is not there we say so rather than make it.
    if (!QDir(folder).exists()) {
        return QStringLiteral("the folder %1 does not exist").arg(QDir::toNativeSeparators(folder));
    }
    m_file.setFileName(m_path);
    if (!m_file.open(QIODevice::WriteOnly | QIODevice::Truncate | QIODevice::Unbuffered)) {
        const QString reason = m_file.errorString();
        m_file.unsetError();
        return reason;
    }
    const QByteArray header = data_file_header(sensor, *id);
    if (m_file.write(header) != header.size()) {
        const QString reason = m_file.errorString();
        m_file.close();
        m_file.remove();
        return reason;
    }
    return QString();
}

QString SensorDataFile::append(const QByteArray &data) {
    if (!m_file.isOpen()) {
        return QStringLiteral("the data file is not open");
    }
    const qint64 before = m_file.size();
    if (m_file.write(data) != data.size()) {
        QString reason = m_file.errorString();
        if (reason.isEmpty()) {
            reason = QStringLiteral("the block was not written completely");
        }
        // A torn block would look like data; cut the file back to the blocks that were whole.
        m_file.resize(before);
        return reason;
    }
    return QString();
}

void SensorDataFile::close() {
    if (m_file.isOpen()) {
        m_file.close();
    }
}
