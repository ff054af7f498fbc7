#pragma once

#include <QByteArray>

// Bytes written as hex digits, spaces allowed between them for readability.
inline QByteArray hex(const char *text) {
    return QByteArray::fromHex(text);
}
