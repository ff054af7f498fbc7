#pragma once

#include "cli/cli_streams.h"
#include "cli/command_line.h"
#include "cli/exit_status.h"
#include "cli/summary.h"
#include "session/outcomes.h"
#include "session/port_probe.h"

#include <QString>
#include <QStringList>

#include <optional>
#include <vector>

struct PortSelection {
    QStringList ports;
    // The probes behind a selection by --all or --logger, in the order of `ports`.
    std::vector<PortProbe> probes;
    // Ports an --all could not look at (held by another program, a garbled answer), and loggers
    // left alone because another answers with their id: a row each in the summary, though
    // nothing runs on them.
    std::vector<LoggerResult> unreached;
    // Not Ok when some asked-for logger was not found (said already); the others still run.
    ExitStatus status = ExitStatus::Ok;
};

// The ports a logger command works on: those given with -p as they are, or those a scan of the
// candidate ports finds for --all or --logger, each device once (a second name of a device, or a
// logger that answers on two names, is said and left out). Says on `io` what it could not find.
PortSelection select_ports(const CliArguments &args, const CliStreams &io);
