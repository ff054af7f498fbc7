/*
 * Reads and writes the logger's configuration over a serial port. Both exchanges flush the port,
 * announce the payload length in a handshake, take an acknowledge, then send the command frame and
 * take a second one. A read goes on to the stream whose length that second acknowledge gives.
 */
#include "config/config_exchange.h"

#include "link/frames.h"
#include "link/serial_io.h"

#include <QSerialPort>

namespace {

constexpr int kStreamCrcLength = 2;

} // namespace

QByteArray config_read_payload() {
    return QByteArray::fromHex("00008000");
}

ConfigReadResult read_config_exchange(QSerialPort &port) {
    const QByteArray payload = config_read_payload();
    flush(port);
    serial_write(handshake_frame(OpReadParameters, 0, static_cast<quint16>(payload.size())), port);
    serial_read(kAckLength, port);
    serial_write(command_frame(payload), port);
    const QByteArray ack = serial_read(kAckLength, port);

    ConfigReadResult result;
    if (ack.isEmpty()) {
        result.status = ConfigReadResult::Status::Silent;
        return result;
    }
    const int length = ack_data_length(ack);
    if (length < 0) {
        result.status = ConfigReadResult::Status::ShortAck;
        return result;
    }
    result.stream = serial_read(length, port);
    const QByteArray crc = serial_read(kStreamCrcLength, port);
    // Both parts must arrive in full: 100 announced bytes with one CRC byte after them still give
    // ShortStream, and what did arrive stays in the result.
    result.status = (result.stream.size() == length && crc.size() == kStreamCrcLength)
                        ? ConfigReadResult::Status::Ok
                        : ConfigReadResult::Status::ShortStream;
    return result;
}

ConfigWriteResult write_config_exchange(const QByteArray &payload, QSerialPort &port) {
    ConfigWriteResult result;
    flush(port);
    // The length is passed as 16 bits, so a payload must stay within 65535 bytes.
    serial_write(handshake_frame(OpWriteParameters, 0, static_cast<quint16>(payload.size())), port);
    result.handshake_ack = serial_read(kAckLength, port);
    serial_write(command_frame(payload), port);
    result.command_ack = serial_read(kAckLength, port);
    return result;
}
