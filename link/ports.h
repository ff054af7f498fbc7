#pragma once

#include <QOperatingSystemVersion>
#include <QString>
#include <QStringList>

// The serial ports the system lists, by device name and in the order a person counts them (COM2
// before COM10), then the device paths named in TALMUR_MOTION_EXTRA_PORTS (how a simulated
// logger's pseudo-terminal shows up) in the order given, each once.
QStringList available_ports();

// The same ports by full device path ("/dev/ttyUSB0" rather than "ttyUSB0"), for a user who
// types them and for tools that match them against a pattern.
QStringList available_port_paths();

// The name to open for a port name the system listed or a user typed. Windows reaches a COM port
// above COM9 only through the device namespace ("\\.\COM10"), takes its names in any case and is
// often given them with the colon of old ("com10:"), while the serial port library prefixes only
// names that start with "COM" in capitals; so on Windows every bare device name gets the prefix
// here. Elsewhere the name is kept as it is.
QString
port_name_to_open(const QString &name,
                  QOperatingSystemVersion::OSType system = QOperatingSystemVersion::currentType());

// True when port name a comes before b as a person counts them: by the name without its number,
// ignoring case, then by the number at its end.
bool port_name_less(const QString &a, const QString &b);
