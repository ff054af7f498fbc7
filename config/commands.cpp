#include "config/commands.h"

#include "link/frames.h"
#include "link/serial_io.h"

#include <QDateTime>
#include <QElapsedTimer>
#include <QSerialPort>
#include <QThread>

namespace {

constexpr quint8 kLoggerStateId = 0x13;
constexpr quint8 kLoggerClockId = 0x05;

QByteArray write_handshake(const QByteArray &payload) {
    return handshake_frame(OpWriteParameters, 0, static_cast<quint16>(payload.size()));
}

} // namespace

bool CommandAcks::succeeded() const {
    return ack_succeeded(first) && ack_succeeded(second);
}

quint32 logger_time_from_unix(qint64 unix_seconds) {
    return static_cast<quint32>(static_cast<quint64>(unix_seconds - kLoggerEpochUnix));
}

QByteArray logger_state_payload(bool active) {
    QByteArray payload;
    payload.append(static_cast<char>(kSystemGroup));
    payload.append(static_cast<char>(kLoggerStateId));
    payload.append(static_cast<char>(1));
    payload.append(static_cast<char>(active ? 1 : 0));
    return payload;
}

QByteArray set_time_payload(quint32 logger_time) {
    QByteArray payload;
    payload.append(static_cast<char>(kSystemGroup));
    payload.append(static_cast<char>(kLoggerClockId));
    payload.append(static_cast<char>(4));
    append_u32_le(payload, logger_time);
    return payload;
}

CommandAcks write_logger_state(QSerialPort &port, bool active) {
    CommandAcks acks;
    const QByteArray payload = logger_state_payload(active);
    flush(port);
    if (!serial_write(write_handshake(payload), port)) {
        return acks;
    }
    acks.first = serial_read(kAckLength, port);
    if (!serial_write(command_frame(payload), port)) {
        return acks;
    }
    acks.second = serial_read(kAckLength, port);
    return acks;
}

CommandAcks set_logger_time(QSerialPort &port, const std::function<qint64()> &unix_now) {
    CommandAcks acks;
    // The length is fixed, so the handshake can go out before the time is known.
    const QByteArray handshake = write_handshake(set_time_payload(0));
    flush(port);
    if (!serial_write(handshake, port)) {
        return acks;
    }
    acks.first = serial_read(kAckLength, port);
    // A refused handshake is judged only after the frame has gone out, as the logger expects it.
    const QByteArray payload = set_time_payload(logger_time_from_unix(unix_now()));
    if (!serial_write(command_frame(payload), port)) {
        return acks;
    }
    acks.second = serial_read(kAckLength, port);
    return acks;
}

qint64 current_unix_seconds() {
    return QDateTime::currentSecsSinceEpoch();
}

qint64 current_unix_ms() {
    return QDateTime::currentMSecsSinceEpoch();
}

qint64 next_whole_second(qint64 unix_ms) {
    // Floor division, so a PC clock before 1970 rounds the same way.
    const qint64 second = unix_ms >= 0 ? unix_ms / 1000 : -((-unix_ms + 999) / 1000);
    return second + 1;
}

int ms_until_second(qint64 unix_second, qint64 unix_ms) {
    return static_cast<int>(qBound<qint64>(0, unix_second * 1000 - unix_ms, 1000));
}

ClockSetAcks set_logger_time_at(QSerialPort &port, qint64 unix_second,
                                const std::function<qint64()> &unix_now_ms) {
    // A sleep may end a little early; go round until the second has really begun. A PC clock
    // turned back meanwhile must not hold the command for longer than was planned here: up to a
    // second for the next second, more for loggers that share one a little further ahead. Cut at
    // a fixed second instead, such a wait sent the second before the one aimed at.
    const qint64 planned_ms =
        qBound<qint64>(0, unix_second * 1000 - unix_now_ms(), kLongestClockWaitMs) + 100;
    QElapsedTimer waited;
    waited.start();
    for (int left = ms_until_second(unix_second, unix_now_ms());
         left > 0 && waited.elapsed() < planned_ms;
         left = ms_until_second(unix_second, unix_now_ms())) {
        QThread::msleep(static_cast<unsigned long>(left));
    }
    ClockSetAcks result;
    CommandAcks &acks = result;
    acks = set_logger_time(port, [&unix_now_ms, &result] {
        result.sent_unix = next_whole_second(unix_now_ms()) - 1;
        return result.sent_unix;
    });
    return result;
}

CommandAcks erase_sensor_data(QSerialPort &port, quint8 mask) {
    CommandAcks acks;
    flush(port);
    if (!serial_write(erase_frame(mask), port)) {
        return acks;
    }
    acks.first = serial_read(kAckLength, port);
    acks.second = serial_read(kAckLength, port);
    return acks;
}
