/*
 * Asks a logger single questions over a serial port: a sensor's block count, or the data of one
 * block. Each function writes its frames, reads the reply's parts in their fixed order and reports
 * the result as a status. Nothing is kept between calls except what waits in the port, so leftover
 * bytes there would be taken for the start of the next reply.
 */
#include "download/logger_reads.h"

#include "link/crc16.h"
#include "link/frames.h"
#include "link/serial_io.h"

#include <QSerialPort>

namespace {

constexpr int kReadAttempts = 3;

} // namespace

CountReading query_block_count(QSerialPort &port, const SensorMemory &sensor) {
    CountReading reading;
    flush(port);
    serial_write(handshake_frame(OpReadParameters, 0, 2), port);
    serial_read(kAckLength, port);
    const char payload[] = {0x0F, static_cast<char>(sensor.count_id)};
    serial_write(command_frame(QByteArray(payload, 2)), port);
    serial_read(kAckLength, port);
    const QByteArray reply = serial_read(kCountReplyLength, port);
    // Asked before the length, because a lost port leaves a short reply too and would pass for a
    // missing count.
    if (port_failed(port)) {
        reading.status = CountReading::Status::PortLost;
    } else if (reply.size() < 8) {
        reading.status = CountReading::Status::Missing;
    } else if (static_cast<quint8>(reply.at(0)) != 0x0F ||
               static_cast<quint8>(reply.at(1)) != sensor.count_id) {
        reading.status = CountReading::Status::Garbled;
    } else {
        reading.status = CountReading::Status::Ok;
        reading.blocks = read_u32_le(reply, 4);
    }
    return reading;
}

BlockReading read_one_block(QSerialPort &port, const SensorMemory &sensor, qint64 block,
                            bool old_firmware) {
    BlockReading reading;
    const quint64 address =
        sensor.start_address + static_cast<quint64>(block - 1) * sectors_per_block(sensor);
    // The address goes out as 32 bits, so a larger one would be cut to some other block's address.
    // Block 1 lies at start_address itself.
    if (block < 1 || address > 0xFFFFFFFFull) {
        reading.status = BlockReading::Status::BeyondMemory;
        return reading;
    }
    const QByteArray frame = read_block_frame(static_cast<quint32>(address), sensor.data_type);
    for (int attempt = 0; attempt < kReadAttempts; ++attempt) {
        serial_write(frame, port);
        const QByteArray first_ack = serial_read(kAckLength, port);
        serial_read(kBlockHeaderLength, port);
        const QByteArray data = serial_read(sensor.block_length, port);
        const QByteArray crc_bytes = serial_read(kBlockCrcLength, port);
        // Old firmware gets no second read; its first acknowledge stands in, so the comparison
        // below holds by itself.
        const QByteArray completion = old_firmware ? first_ack : serial_read(kAckLength, port);
        if (port_failed(port)) {
            reading.status = BlockReading::Status::PortLost;
            return reading;
        }
        // Whole, or not at all: an all-zero block torn short would still match CRC 0000.
        const quint16 crc = crc16(data);
        // The CRC comes low byte first: 0x1234 arrives as 0x34, 0x12.
        const bool good = completion == first_ack &&
                          data.size() == static_cast<int>(sensor.block_length) &&
                          crc_bytes.size() == kBlockCrcLength &&
                          static_cast<quint8>(crc_bytes.at(0)) == (crc & 0xFF) &&
                          static_cast<quint8>(crc_bytes.at(1)) == (crc >> 8);
        if (good) {
            reading.status = BlockReading::Status::Ok;
            reading.data = data;
            return reading;
        }
        // What is left of a torn transfer would be read as the next attempt's acknowledge.
        flush(port);
    }
    return reading;
}
