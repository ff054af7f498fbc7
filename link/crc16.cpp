/*
 * Computes a 16-bit checksum from tables built at compile time. The overloads all end in the
 * pointer version, which takes 16 bytes per step through the sliced tables and the remaining ones
 * through byte_step(); both carry the same register, so the split does not affect the result.
 */
#include "link/crc16.h"

#include <array>

namespace {

constexpr int kSlices = 16;
using Tables = std::array<std::array<quint16, 256>, kSlices>;

// tables[k][b] is the CRC register after byte b followed by k zero bytes, starting from zero. A
// block of 16 bytes then costs 16 independent look-ups instead of a chain of 16 dependent ones,
// which is what keeps a 16 KiB block from stalling the download.
constexpr Tables make_tables() {
    Tables tables{};
    for (int i = 0; i < 256; ++i) {
        quint16 crc = static_cast<quint16>(i << 8);
        for (int bit = 0; bit < 8; ++bit) {
            crc = (crc & 0x8000) ? static_cast<quint16>((crc << 1) ^ 0x1021)
                                 : static_cast<quint16>(crc << 1);
        }
        tables[0][static_cast<size_t>(i)] = crc;
    }
    for (size_t k = 1; k < kSlices; ++k) {
        for (size_t i = 0; i < 256; ++i) {
            // Appends one more zero byte to the previous table's register. For i = 1, tables[0][1]
            // is 0x1021, so tables[1][1] is 0x2100 ^ tables[0][0x10] = 0x2100 ^ 0x1231 = 0x3331.
            const quint16 previous = tables[k - 1][i];
            tables[k][i] = static_cast<quint16>((previous << 8) ^
                                                tables[0][static_cast<size_t>(previous >> 8)]);
        }
    }
    return tables;
}

constexpr Tables kTables = make_tables();

quint16 byte_step(quint16 crc, unsigned char byte) {
    return static_cast<quint16>((crc << 8) ^ kTables[0][((crc >> 8) ^ byte) & 0xFF]);
}

} // namespace

quint16 crc16(const QByteArray *buffer, qint64 offset, qint64 length) {
    if (buffer == nullptr || offset < 0 || length <= 0 || offset >= buffer->size()) {
        return 0;
    }
    // Subtracting from the size avoids the overflow that offset + length could cause: 20 bytes
    // with offset 18 and length 10 leave 2.
    const qint64 count = qMin<qint64>(length, buffer->size() - offset);
    const auto *data = reinterpret_cast<const unsigned char *>(buffer->constData()) + offset;
    const unsigned char *const end = data + count;
    quint16 crc = 0;
    while (end - data >= kSlices) {
        const unsigned char *d = data;
        // The 16-bit register reaches only into the first two bytes; d[0] has 15 bytes after it
        // and so uses table 15, down to d[15] with table 0.
        crc = static_cast<quint16>(
            kTables[15][(crc >> 8) ^ d[0]] ^ kTables[14][(crc & 0xFF) ^ d[1]] ^ kTables[13][d[2]] ^
            kTables[12][d[3]] ^ kTables[11][d[4]] ^ kTables[10][d[5]] ^ kTables[9][d[6]] ^
            kTables[8][d[7]] ^ kTables[7][d[8]] ^ kTables[6][d[9]] ^ kTables[5][d[10]] ^
            kTables[4][d[11]] ^ kTables[3][d[12]] ^ kTables[2][d[13]] ^ kTables[1][d[14]] ^
            kTables[0][d[15]]);
        data += kSlices;
    }
    while (data < end) {
        crc = byte_step(crc, *data++);
    }
    return crc;
}

quint16 crc16(const QByteArray &buffer, qint64 offset, qint64 length) {
    return crc16(&buffer, offset, length);
}

quint16 crc16(const QByteArray &buffer) {
    return crc16(&buffer, 0, buffer.size());
}
