#pragma once

#include <QByteArray>
#include <QtGlobal>

// CRC-16/XMODEM: polynomial 0x1021, initial value 0, no reflection, no final XOR.
// The range [offset, offset + length) is clamped to the buffer: bytes outside it are never read.
// Returns 0 for an absent buffer, a negative offset or length, or an offset past the end.
quint16 crc16(const QByteArray *buffer, qint64 offset, qint64 length);
quint16 crc16(const QByteArray &buffer, qint64 offset, qint64 length);
quint16 crc16(const QByteArray &buffer);
