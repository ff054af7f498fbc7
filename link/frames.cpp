/*
 * Packs requests to the logger into bytes and reads fields out of its replies. The erase and
 * block-read frames share the 7-byte layout of handshake_frame(), while command_frame() adds a
 * checksum to a payload of any length.
 */
#include "link/frames.h"

#include "link/crc16.h"

void append_u32_le(QByteArray &bytes, quint32 value) {
    for (int i = 0; i < 4; ++i) {
        bytes.append(static_cast<char>((value >> (8 * i)) & 0xFF));
    }
}

void append_u16_le(QByteArray &bytes, quint16 value) {
    bytes.append(static_cast<char>(value & 0xFF));
    bytes.append(static_cast<char>((value >> 8) & 0xFF));
}

quint32 read_u32_le(const QByteArray &bytes, int offset) {
    quint32 value = 0;
    // The caller must make sure that offset + 3 lies within the bytes; no length is checked here.
    for (int i = 3; i >= 0; --i) {
        value = (value << 8) | static_cast<quint8>(bytes.at(offset + i));
    }
    return value;
}

QByteArray handshake_frame(quint8 opcode, quint32 argument_a, quint16 argument_b) {
    QByteArray frame;
    frame.reserve(7);
    frame.append(static_cast<char>(opcode));
    append_u32_le(frame, argument_a);
    append_u16_le(frame, argument_b);
    return frame;
}

QByteArray command_frame(const QByteArray &payload) {
    QByteArray frame = payload;
    append_u16_le(frame, crc16(payload));
    return frame;
}

QByteArray erase_frame(quint8 mask) {
    // The mask lands in the argument's third byte: mask 4 gives 0x00040001, sent as 01 00 04 00.
    return handshake_frame(OpErase, 1u + 65536u * mask, 0);
}

QByteArray read_block_frame(quint32 sector_address, quint16 data_type) {
    return handshake_frame(OpReadBlock, sector_address, data_type);
}

int ack_data_length(const QByteArray &ack) {
    if (ack.size() < 5) {
        return -1;
    }
    return static_cast<quint8>(ack.at(3)) | (static_cast<quint8>(ack.at(4)) << 8);
}

bool ack_succeeded(const QByteArray &ack) {
    // The size is tested first, so a short reply counts as failure and is not indexed.
    return ack.size() >= kAckLength && ack.at(kAckStatusOffset) == 0;
}

QByteArray to_hex_line(const QByteArray &bytes) {
    return bytes.toHex();
}
