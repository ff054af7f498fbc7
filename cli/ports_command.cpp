/*
 * Prints the device paths available_port_paths() returns, one per line and in the order given;
 * ports_descriptor() hands that function, with its help text, to whatever runs the commands.
 */
#include "cli/ports_command.h"

#include "cli/exit_status.h"
#include "link/ports.h"

namespace {

int list_ports(const CliArguments &, const CliStreams &io) {
    // An empty list prints nothing and still ends with Ok: a computer without serial ports is not
    // an error here.
    const QStringList names = available_port_paths();
    for (const QString &name : names) {
        write_text(io.out, name + QLatin1Char('\n'));
    }
    return exit_code(ExitStatus::Ok);
}

} // namespace

CliCommand ports_descriptor() {
    CliCommand ports;
    ports.name = QStringLiteral("ports");
    ports.summary = QStringLiteral("list the serial ports, one full device path per line");
    ports.description = QStringLiteral(
        "Lists the serial ports the system reports by full device path, then the paths named in "
        "TALMUR_MOTION_EXTRA_PORTS (separated by ':'), one per line: the same list "
        "as the window's R button, but by path.");
    ports.ports = PortUse::None;
    ports.examples = QStringList{QStringLiteral("talmur-motion-cli ports")};
    ports.run = list_ports;
    return ports;
}
