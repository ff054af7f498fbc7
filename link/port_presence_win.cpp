#include "link/port_presence.h"

#include <QSerialPort>
#include <QSerialPortInfo>

QString device_gone(const QSerialPort &port, const QString &name) {
    Q_UNUSED(name)
    // The system lists a port only while its device is there.
    if (QSerialPortInfo(port).isNull()) {
        return QStringLiteral("the device was removed");
    }
    return QString();
}
