#pragma once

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
    // Another name of a device probed under `same_as`: not asked itself (two conversations at
    // once on one device garble both), its answer is that port's.
    QString same_as;

    bool answered() const { return status == SessionStatus::Ok; }
};

// Where to look for loggers: the ports the patterns match (a pattern's wildcards apply to its last
// part, e.g. "/dev/ttyUSB*"; a name without any is taken as it is when it exists), or without
// patterns the system's serial ports by full device path and the paths in
// TALMUR_MOTION_EXTRA_PORTS that exist now; each once, as people count them (ttyUSB2 before
// ttyUSB10).
QStringList candidate_ports(const QStringList &globs);

// The device behind a port's name: the path with its symbolic links resolved, or the name itself
// when it does not exist.
QString device_of(const QString &port);

// How long a probe may take on a silent port in all: `asked` when given, else at most a second (a
// logger answers in a fraction of that; a hub full of empty ports must not cost the product's
// wait each).
int probe_timeout_ms(std::optional<int> asked = std::nullopt);

// Asks one port, on a session of its own that is closed again; a silent port costs at most
// `budget_ms`.
PortProbe probe_port(const QString &port, int budget_ms);

// Asks every port at once, each on a thread and a session of its own, and closes them again; a
// silent port costs at most `budget_ms`, and the other ports do not wait for it. The probes are
// in the order of `ports`; names of a device already asked under an earlier name are not asked
// again (see PortProbe::same_as).
std::vector<PortProbe> probe_ports(const QStringList &ports, int budget_ms);
