#include "link/crc16.h"

#include <array>

namespace {

constexpr std::array<quint16, 256> make_table() {
    std::array<quint16, 256> table{};
    for (int i = 0; i < 256; ++i) {
        quint16 crc = static_cast<quint16>(i << 8);
        for (int bit = 0; bit < 8; ++bit) {
            crc = (crc & 0x8000) ? static_cast<quint16>((crc << 1) ^ 0x1021)
                                 : static_cast<quint16>(crc << 1);
        }
        table[static_cast<size_t>(i)] = crc;
    }
    return table;
}

constexpr std::array<quint16, 256> kTable = make_table();

} // namespace

quint16 crc16(const QByteArray *buffer, qint64 offset, qint64 length) {
    if (buffer == nullptr || offset < 0 || length <= 0 || offset >= buffer->size()) {
        return 0;
    }
    const qint64 end = offset + qMin<qint64>(length, buffer->size() - offset);
    const auto *data = reinterpret_cast<const unsigned char *>(buffer->constData());
    quint16 crc = 0;
    for (qint64 i = offset; i < end; ++i) {
        crc = static_cast<quint16>((crc << 8) ^ kTable[((crc >> 8) ^ data[i]) & 0xFF]);
    }
    return crc;
}

quint16 crc16(const QByteArray &buffer, qint64 offset, qint64 length) {
    return crc16(&buffer, offset, length);
}

quint16 crc16(const QByteArray &buffer) {
    return crc16(&buffer, 0, buffer.size());
}
