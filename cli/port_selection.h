#pragma once

#include "cli/cli_app.h"
#include "cli/command_line.h"
#include "cli/exit_status.h"
#include "logger/logger_model.h"
#include "session/outcomes.h"

#include <QString>
#include <QStringList>

#include <optional>
#include <vector>

// What one port answered to a short configuration read.
struct PortProbe {
    QString port;
    SessionStatus status = SessionStatus::Silent;
    QString port_error;
    LoggerModel model;             // what the logger reported, when it answered
    std::optional<qint64> read_ms; // this computer's clock in the middle of that read

    bool answered() const { return status == SessionStatus::Ok; }
};

// Where to look for loggers: the ports the patterns match (a pattern's wildcards apply to its last
// part, e.g. "/dev/ttyUSB*"; a name without any is taken as it is when it exists), each once, in
// the patterns' order; without patterns the system's serial ports by full device path, then the
// paths in TALMUR_MOTION_EXTRA_PORTS.
QStringList candidate_ports(const QStringList &globs);

// How long a probe waits for a silent port: `asked` when given, else at most a second (a logger
// answers in a fraction of that; a hub full of empty ports must not cost the product's wait each).
int probe_timeout_ms(std::optional<int> asked = std::nullopt);

// Asks every port at once, each on a thread and a session of its own, and closes them again.
// The probes are in the order of `ports`. With a timeout, the process's read timeout is that
// while they run (nothing else may talk to a logger meanwhile); without, it stays as it is.
std::vector<PortProbe> probe_ports(const QStringList &ports, std::optional<int> timeout_ms);

struct PortSelection {
    QStringList ports;
    // The probes behind a selection by --all or --logger, in the order of `ports`.
    std::vector<PortProbe> probes;
    // Not Ok when some asked-for logger was not found (said already); the others still run.
    ExitStatus status = ExitStatus::Ok;
};

// The ports a logger command works on: those given with -p as they are, or those a scan of the
// candidate ports finds for --all or --logger. Says on `io` what it could not find.
PortSelection select_ports(const CliArguments &args, const CliStreams &io);
