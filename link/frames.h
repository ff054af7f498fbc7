#pragma once

#include <QByteArray>
#include <QtGlobal>

// Opcodes of the four exchanges with the logger.
enum Opcode : quint8 {
    OpReadParameters = 0x65,
    OpWriteParameters = 0x66,
    OpReadBlock = 0x6A,
    OpErase = 0x6C,
};

constexpr int kAckLength = 8;
constexpr int kBlockHeaderLength = 10;
constexpr int kBlockCrcLength = 2;
constexpr int kCountReplyLength = 10;
constexpr int kAckStatusOffset = 7;

// 7 bytes: opcode, argument A (u32 LE), argument B (u16 LE).
QByteArray handshake_frame(quint8 opcode, quint32 argument_a, quint16 argument_b);

// The payload followed by its CRC-16/XMODEM, low byte first.
QByteArray command_frame(const QByteArray &payload);

// 6C 01 00 m 00 00 00.
QByteArray erase_frame(quint8 mask);

// 6A, sector address (u32 LE), data type code (u16 LE).
QByteArray read_block_frame(quint32 sector_address, quint16 data_type);

// The 16-bit little-endian length at bytes 3 and 4 of an acknowledge, or -1 when it is too short.
int ack_data_length(const QByteArray &ack);

// True when the acknowledge is complete and its status byte reports success.
bool ack_succeeded(const QByteArray &ack);

quint32 read_u32_le(const QByteArray &bytes, int offset);
void append_u32_le(QByteArray &bytes, quint32 value);
void append_u16_le(QByteArray &bytes, quint16 value);

// Two lower-case hex digits per byte, no separators.
QByteArray to_hex_line(const QByteArray &bytes);
