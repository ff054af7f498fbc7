#pragma once

#include <QByteArray>

class QSerialPort;

// The payload of the configuration read: ask the logger for every parameter record.
QByteArray config_read_payload();

struct ConfigReadResult {
    enum class Status {
        Ok,          // the whole stream arrived
        Silent,      // no acknowledge at all: nothing is listening on the port
        ShortAck,    // an acknowledge too short to hold the stream length
        ShortStream, // the stream or its CRC stopped short of the announced length
    };
    Status status = Status::Silent;
    // The record stream; only complete when the status is Ok.
    QByteArray stream;
};

// Flush, handshake, read acknowledge, command frame, read acknowledge, then the announced stream
// and its two CRC bytes (read, not verified).
ConfigReadResult read_config_exchange(QSerialPort &port);

struct ConfigWriteResult {
    QByteArray handshake_ack;
    QByteArray command_ack;
};

// Flush, handshake announcing the payload length, read acknowledge, command frame, read
// acknowledge. The logger's answers are handed back but judged by the read that follows.
ConfigWriteResult write_config_exchange(const QByteArray &payload, QSerialPort &port);
