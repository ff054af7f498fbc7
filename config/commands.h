#pragma once

#include <QByteArray>
#include <QtGlobal>

#include <functional>

class QSerialPort;

// Unix time of 2000-01-01 00:00:00 UTC, where the logger's clock starts counting.
constexpr qint64 kLoggerEpochUnix = 946684800;

// The two acknowledges of a command, as read (a silent logger leaves them short or empty). For
// activate/deactivate and set time they answer the handshake and the command frame; for an erase,
// the handshake and the completion of the erase.
struct CommandAcks {
    QByteArray first;
    QByteArray second;

    // Both acknowledges complete and reporting success; a short reply counts as a failure.
    bool succeeded() const;
};

// The logger clock for a Unix time: seconds since 2000, kept to the low 32 bits so that times
// before 2000 wrap the way the logger's unsigned counter does.
quint32 logger_time_from_unix(qint64 unix_seconds);

// Write-form record of the logger state: 01 13 01 v.
QByteArray logger_state_payload(bool active);

// Write-form record of the logger clock: 01 05 04 and the time, least significant byte first.
QByteArray set_time_payload(quint32 logger_time);

// Switches recording on or off. The replies are returned, not judged: the configuration read that
// follows shows what the logger made of it.
CommandAcks write_logger_state(QSerialPort &port, bool active);

// Sets the logger clock. unix_now is asked only once the handshake has been acknowledged, so the
// time sent is as fresh as the link allows.
CommandAcks set_logger_time(QSerialPort &port, const std::function<qint64()> &unix_now);

// The PC clock in whole Unix seconds, the fraction dropped.
qint64 current_unix_seconds();

// Erases the data named by the sensor-bit mask (0xFF for all) and waits for the completion
// acknowledge. Bytes left in the input first are dropped: a completion that came after an
// earlier erase gave up on it would otherwise be read as this erase's success.
CommandAcks erase_sensor_data(QSerialPort &port, quint8 mask);
