#pragma once

#include <QStringList>

// The serial ports the system lists, by device name, then the device paths named in
// TALMUR_MOTION_EXTRA_PORTS (how a simulated logger's pseudo-terminal shows up), each once.
QStringList available_ports();
