#include "link/ports.h"

#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSerialPortInfo>

#include <algorithm>

namespace {

const QLatin1String kDeviceNamespace("\\\\.\\");

// A name and the number at its end; -1 when it has none.
struct Numbered {
    QString stem;
    qlonglong number = -1;
};

Numbered split_number(const QString &name) {
    int at = name.size();
    while (at > 0 && name.at(at - 1).isDigit()) {
        --at;
    }
    Numbered split;
    split.stem = name.left(at);
    bool ok = false;
    const qlonglong number = name.midRef(at, 18).toLongLong(&ok);
    split.number = ok ? number : -1;
    return split;
}

QStringList listed_ports(bool full_paths) {
    QStringList names;
    // A hub's own paths alone, where the machine's other serial ports (a modem, a console line)
    // must not be asked or held.
    const bool system_ports =
        qEnvironmentVariable("TALMUR_MOTION_SYSTEM_PORTS") != QLatin1String("off");
    const auto ports = system_ports ? QSerialPortInfo::availablePorts() : QList<QSerialPortInfo>();
    for (const QSerialPortInfo &info : ports) {
        const QString name = full_paths ? info.systemLocation() : info.portName();
        if (!names.contains(name)) {
            names.append(name);
        }
    }
    std::sort(names.begin(), names.end(), port_name_less);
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

QString port_name_to_open(const QString &name, QOperatingSystemVersion::OSType system) {
    if (system != QOperatingSystemVersion::Windows) {
        // A bare name is the system's device ("ttyUSB0"); a relative path ("hub/ttyUSB0") is
        // meant from here, as ./hub/ttyUSB0 is, not below /dev.
        return name.contains(QLatin1Char('/')) && !name.startsWith(QLatin1Char('/'))
                   ? QFileInfo(name).absoluteFilePath()
                   : name;
    }
    QString device = name.trimmed();
    if (device.startsWith(kDeviceNamespace) || device.startsWith(QLatin1String("//./"))) {
        return device;
    }
    // A path is the user's business; only a bare device name is completed.
    if (device.contains(QLatin1Char('\\')) || device.contains(QLatin1Char('/'))) {
        return name;
    }
    if (device.endsWith(QLatin1Char(':'))) {
        device.chop(1);
    }
    static const QRegularExpression com(QStringLiteral("\\A(?:com)([0-9]+)\\z"),
                                        QRegularExpression::CaseInsensitiveOption);
    const QRegularExpressionMatch match = com.match(device);
    if (match.hasMatch()) {
        device = QStringLiteral("COM") + match.captured(1);
    }
    return device.isEmpty() ? name : kDeviceNamespace + device;
}

bool port_name_less(const QString &a, const QString &b) {
    const Numbered left = split_number(a);
    const Numbered right = split_number(b);
    const int stems = left.stem.compare(right.stem, Qt::CaseInsensitive);
    if (stems != 0) {
        return stems < 0;
    }
    if (left.number != right.number) {
        return left.number < right.number;
    }
    return a < b;
}
