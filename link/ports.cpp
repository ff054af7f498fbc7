#include "link/ports.h"

#include <QDir>
#include <QSerialPortInfo>

namespace {

QStringList listed_ports(bool full_paths) {
    QStringList names;
    const auto ports = QSerialPortInfo::availablePorts();
    for (const QSerialPortInfo &info : ports) {
        const QString name = full_paths ? info.systemLocation() : info.portName();
        if (!names.contains(name)) {
            names.append(name);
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

} // namespace

QStringList available_ports() {
    return listed_ports(false);
}

QStringList available_port_paths() {
    return listed_ports(true);
}
