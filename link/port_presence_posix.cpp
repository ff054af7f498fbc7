#include "link/port_presence.h"

#include <QFileInfo>
#include <QSerialPort>

#include <poll.h>

QString device_gone(const QSerialPort &port, const QString &name) {
    // A removed device or a hung-up line raises these on the open descriptor, however long
    // nothing has been sent; its node in /dev goes with the device.
    pollfd watched{};
    watched.fd = static_cast<int>(port.handle());
    watched.events = POLLIN;
    if (watched.fd >= 0 && ::poll(&watched, 1, 0) > 0 &&
        (watched.revents & (POLLHUP | POLLERR | POLLNVAL)) != 0) {
        return QStringLiteral("the device was removed or hung up");
    }
    // As the port was opened: a bare name lies in /dev.
    const QString node = name.startsWith(QLatin1Char('/')) ? name : QStringLiteral("/dev/") + name;
    if (!QFileInfo::exists(node)) {
        return QStringLiteral("the device was removed");
    }
    return QString();
}
