#pragma once

#include <QStringList>

// The serial ports the system lists, by device name, then the device paths named in
// TALMUR_MOTION_EXTRA_PORTS (how a simulated logger's pseudo-terminal shows up), each once.
QStringList available_ports();

// The same ports by full device path ("/dev/ttyUSB0" rather than "ttyUSB0"), for a user who
// types them and for tools that match them against a pattern.
QStringList available_port_paths();
