#pragma once

#include "link/timeouts.h"

#include <QByteArray>
#include <QString>

class QSerialPort;

// 9600 baud, 8 data bits, no parity, 1 stop bit, no flow control.
void apply_port_settings(QSerialPort &port);

// Opens the port by device name with the logger's settings. Returns an empty text on success,
// otherwise the system's reason.
QString open_port(QSerialPort &port, const QString &name);

// Returns as soon as n bytes have arrived, or with whatever arrived once timeout_ms has passed in
// all (possibly nothing). Never fails on silence; returns early when the port itself has failed.
QByteArray serial_read(qint64 n, QSerialPort &port, int timeout_ms = read_timeout_ms());

// Writes all bytes, blocking until they are handed to the system. False when the port failed.
// A port that takes none of them for timeout_ms is closed, so it counts as failed from then on.
bool serial_write(const QByteArray &bytes, QSerialPort &port, int timeout_ms = read_timeout_ms());

// Discards what is waiting in the input buffer right now, without waiting for more.
void flush(QSerialPort &port);

// True once the port can no longer be used: unplugged, closed under us, or a hard I/O error.
bool port_failed(const QSerialPort &port);

// Whether the port has gone while nothing was sent or read (the device was removed, the line
// hung up, or the port failed): the system's words for it, or an empty text while it is still
// there. Looks without reading or waiting, so it may run between exchanges at any time. `name` is
// the name the port was opened by.
QString port_gone(const QSerialPort &port, const QString &name);
