#include "link/ports.h"

#include <QDir>
#include <QSerialPortInfo>

QStringList available_ports() {
    QStringList names;
    const auto ports = QSerialPortInfo::availablePorts();
    for (const QSerialPortInfo &info : ports) {
        if (!names.contains(info.portName())) {
            names.append(info.portName());
        }
    }
    const QString extra = qEnvironmentVariable("TALMUR_MOTION_EXTRA_PORTS");
    const QStringList paths = extra.split(QDir::listSeparator(), Qt::SkipEmptyParts);
    for (const QString &path : paths) {
        if (!names.contains(path)) {
            names.append(path);
        }
    }
    return names;
}
