#include "link/serial_io.h"

#include "link/port_presence.h"
#include "link/ports.h"

#include <QChildEvent>
#include <QDeadlineTimer>
#include <QEvent>
#include <QSerialPort>
#include <QSocketNotifier>
#include <QSysInfo>

#include <algorithm>
#include <limits>

void apply_port_settings(QSerialPort &port) {
    port.setBaudRate(QSerialPort::Baud9600);
    port.setDataBits(QSerialPort::Data8);
    port.setParity(QSerialPort::NoParity);
    port.setStopBits(QSerialPort::OneStop);
    port.setFlowControl(QSerialPort::NoFlowControl);
}

namespace {

// Every byte is read inside an exchange (serial_read, flush); the port's own read notifier only
// gets in the way. Told of bytes that a flush has read since, it finds none and leaves a false
// read error ("Inappropriate ioctl for device", a stale errno), which the next exchange would take
// for a lost port. This keeps its activations from reaching the port.
class ReadNotifierMute final : public QObject {
public:
    explicit ReadNotifierMute(QSerialPort &port) : QObject(&port) {
        for (QSocketNotifier *notifier : port.findChildren<QSocketNotifier *>()) {
            watch(notifier);
        }
        // Notifiers made later (some versions make them when reading resumes) are caught too.
        port.installEventFilter(this);
    }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override {
        if (event->type() == QEvent::ChildAdded) {
            watch(qobject_cast<QSocketNotifier *>(static_cast<QChildEvent *>(event)->child()));
            return false;
        }
        return event->type() == QEvent::SockAct && watched != parent();
    }

private:
    void watch(QSocketNotifier *notifier) {
        if (notifier && notifier->type() == QSocketNotifier::Read) {
            notifier->installEventFilter(this);
        }
    }
};

} // namespace

QString open_port(QSerialPort &port, const QString &name) {
    port.setPortName(port_name_to_open(name));
    apply_port_settings(port);
    if (!port.open(QIODevice::ReadWrite)) {
        const QString reason = port.errorString();
        const bool held = port.error() == QSerialPort::PermissionError &&
                          (reason.contains(QLatin1String("lock"), Qt::CaseInsensitive) ||
                           reason.contains(QLatin1String("busy"), Qt::CaseInsensitive) ||
                           QSysInfo::productType() == QLatin1String("windows"));
        port.clearError();
        // Another program's lock (the window left connected, a second command) is the common
        // case, and the system's words for it ("Permission error while locking the device")
        // send people after their access rights instead.
        if (held) {
            return QStringLiteral("in use by another program");
        }
        return reason.isEmpty() ? QStringLiteral("unknown error") : reason;
    }
    // Settings applied before open() are stored; apply them again so the open port carries them.
    apply_port_settings(port);
    const auto muted = [&port] {
        const QObjectList children = port.children();
        return std::any_of(children.begin(), children.end(), [](const QObject *child) {
            return dynamic_cast<const ReadNotifierMute *>(child) != nullptr;
        });
    };
    if (!muted()) {
        new ReadNotifierMute(port);
    }
    return QString();
}

bool port_failed(const QSerialPort &port) {
    if (!port.isOpen()) {
        return true;
    }
    switch (port.error()) {
    case QSerialPort::NoError:
    case QSerialPort::TimeoutError:
        return false;
    default:
        return true;
    }
}

QString port_gone(const QSerialPort &port, const QString &name) {
    if (port_failed(port)) {
        const QString error = port.errorString();
        return error.isEmpty() ? QStringLiteral("the port failed") : error;
    }
    return device_gone(port, name);
}

QByteArray serial_read(qint64 n, QSerialPort &port, int timeout_ms) {
    if (n <= 0) {
        return QByteArray();
    }
    // Read straight into the result: a 16 KiB block arrives in many pieces, and gathering them
    // in temporaries costs a copy and an allocation per piece.
    QByteArray data(static_cast<int>(qMin<qint64>(n, std::numeric_limits<int>::max())),
                    Qt::Uninitialized);
    const qint64 wanted = data.size();
    qint64 got = 0;
    const QDeadlineTimer deadline(timeout_ms);
    while (got < wanted) {
        if (port.bytesAvailable() > 0) {
            const qint64 read = port.read(data.data() + got, wanted - got);
            if (read > 0) {
                got += read;
                continue;
            }
        }
        if (port_failed(port)) {
            break;
        }
        const qint64 remaining = deadline.remainingTime();
        if (remaining <= 0) {
            break;
        }
        if (!port.waitForReadyRead(static_cast<int>(remaining))) {
            if (port.error() == QSerialPort::TimeoutError) {
                port.clearError();
            }
            if (port.bytesAvailable() == 0 && (deadline.hasExpired() || port_failed(port))) {
                break;
            }
        }
    }
    data.truncate(static_cast<int>(got));
    return data;
}

bool serial_write(const QByteArray &bytes, QSerialPort &port, int timeout_ms) {
    if (port_failed(port)) {
        return false;
    }
    qint64 written = 0;
    while (written < bytes.size()) {
        const qint64 n = port.write(bytes.constData() + written, bytes.size() - written);
        if (n < 0) {
            return false;
        }
        written += n;
    }
    const QDeadlineTimer deadline(timeout_ms);
    while (port.bytesToWrite() > 0) {
        const qint64 remaining = deadline.remainingTime();
        if (remaining > 0 && port.waitForBytesWritten(static_cast<int>(remaining))) {
            continue;
        }
        if (port_failed(port)) {
            return false;
        }
        if (deadline.hasExpired() && port.bytesToWrite() > 0) {
            // Nothing drains the line (a stuck adapter, flow control held off): waiting longer
            // would hang the exchange for good. Dropping the port makes every caller see a port
            // failure, and its error text keeps the system's word for the timeout.
            port.clear(QSerialPort::Output);
            port.close();
            return false;
        }
    }
    if (port.error() == QSerialPort::TimeoutError) {
        port.clearError();
    }
    return !port_failed(port);
}

void flush(QSerialPort &port) {
    if (port_failed(port)) {
        return;
    }
    // Bytes the system has received but Qt has not yet pulled in are picked up by a zero wait.
    port.waitForReadyRead(0);
    if (port.error() == QSerialPort::TimeoutError) {
        port.clearError();
    }
    port.read(port.bytesAvailable());
}
