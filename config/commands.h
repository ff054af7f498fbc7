#pragma once

#include "logger/records.h"

#include <QByteArray>
#include <QtGlobal>

#include <functional>

class QSerialPort;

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
// The PC clock in Unix milliseconds.
qint64 current_unix_ms();

// The first whole second after a PC time in Unix milliseconds, and how long until it begins. A
// set time aimed at it starts the logger's clock on the PC's second instead of up to a second
// behind. A front end that must stay responsive waits most of it with a timer.
qint64 next_whole_second(qint64 unix_ms);
int ms_until_second(qint64 unix_second, qint64 unix_ms);

// A set time's acknowledges and the Unix second it wrote.
struct ClockSetAcks : CommandAcks {
    qint64 sent_unix = 0;
};

// The longest a set time waits for the second it aims at.
constexpr qint64 kLongestClockWaitMs = 3000;

// Sets the logger clock once the PC clock has reached unix_second: waits on the calling thread
// for whatever is left of it (nothing when the second has begun), then sends the handshake, and
// the time read after its acknowledge is that second. The bytes are those of set_logger_time.
ClockSetAcks set_logger_time_at(QSerialPort &port, qint64 unix_second,
                                const std::function<qint64()> &unix_now_ms = &current_unix_ms);

// Erases the data named by the sensor-bit mask (0xFF for all) and waits for the completion
// acknowledge. Bytes left in the input first are dropped: a completion that came after an
// earlier erase gave up on it would otherwise be read as this erase's success.
CommandAcks erase_sensor_data(QSerialPort &port, quint8 mask);
