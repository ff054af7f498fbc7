#include "cli/port_selection.h"

#include "cli/command_reports.h"
#include "cli/logger_claims.h"

#include "link/ports.h"
#include "link/timeouts.h"
#include "session/logger_session.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFileInfo>
#include <QThread>

#include <algorithm>
#include <thread>

namespace {

constexpr int kProbeTimeoutMs = 1000;

bool has_wildcard(const QString &text) {
    return text.contains(QLatin1Char('*')) || text.contains(QLatin1Char('?')) ||
           text.contains(QLatin1Char('['));
}

QStringList matches(const QString &glob) {
    if (!has_wildcard(glob)) {
        return QFileInfo::exists(glob) ? QStringList{glob} : QStringList();
    }
    const QFileInfo pattern(glob);
    const QDir folder(pattern.path());
    QStringList paths;
    const QFileInfoList entries =
        folder.entryInfoList(QStringList{pattern.fileName()},
                             QDir::AllEntries | QDir::System | QDir::NoDotAndDotDot, QDir::Name);
    for (const QFileInfo &entry : entries) {
        // A symbolic link to a pulled logger's terminal dangles; it is no port until plugged.
        if (!entry.isDir() && entry.exists()) {
            paths.append(folder.filePath(entry.fileName()));
        }
    }
    return paths;
}

} // namespace

QStringList candidate_ports(const QStringList &globs) {
    QStringList ports;
    const QStringList found = globs.isEmpty() ? available_port_paths() : QStringList();
    const QStringList extra = qEnvironmentVariable("TALMUR_MOTION_EXTRA_PORTS")
                                  .split(QDir::listSeparator(), Qt::SkipEmptyParts);
    for (const QString &port : found) {
        // An extra port's path that is gone (its logger pulled out) is no port until it is back;
        // the system's own ports are there while the system lists them (COM3 is no file).
        if (!ports.contains(port) && (!extra.contains(port) || QFileInfo::exists(port))) {
            ports.append(port);
        }
    }
    for (const QString &glob : globs) {
        for (const QString &port : matches(glob)) {
            if (!ports.contains(port)) {
                ports.append(port);
            }
        }
    }
    // One order wherever ports are listed (scan, summaries, questions), as people count them.
    std::stable_sort(ports.begin(), ports.end(), port_name_less);
    return ports;
}

QString device_of(const QString &port) {
    const QString device = QFileInfo(port).canonicalFilePath();
    return device.isEmpty() ? port : device;
}

int probe_timeout_ms(std::optional<int> asked) {
    return asked ? *asked : std::min(kProbeTimeoutMs, read_timeout_ms());
}

PortProbe probe_port(const QString &port, int budget_ms) {
    PortProbe result;
    result.port = port;
    LoggerSession session;
    // A silent port costs two reads (the handshake's and the command's acknowledgement).
    session.link().set_read_timeout_ms(std::max(1, budget_ms / 2));
    // Another look at the same port (a second command's scan, a station's probe) holds it for
    // its budget at most: that is waited for, a program that keeps the port is not.
    const QDeadlineTimer deadline(budget_ms);
    OpenOutcome opened = session.open(port);
    while (!opened.ok() && opened.port_error == QLatin1String("in use by another program") &&
           !deadline.hasExpired()) {
        QThread::msleep(static_cast<unsigned long>(std::min<qint64>(50, deadline.remainingTime())));
        opened = session.open(port);
    }
    if (!opened.ok()) {
        result.status = opened.status;
        result.port_error = opened.port_error;
        return result;
    }
    const ConfigReadOutcome read = session.read_configuration();
    result.status = read.status;
    result.port_error = read.port_error;
    result.model = session.model();
    result.read_ms = session.read_at_ms();
    session.close();
    return result;
}

std::vector<PortProbe> probe_ports(const QStringList &ports, int budget_ms) {
    std::vector<PortProbe> probes(static_cast<size_t>(ports.size()));
    std::vector<int> asked_as(probes.size(), -1); // the earlier name of the same device
    QStringList devices;
    for (int i = 0; i < ports.size(); ++i) {
        const QString device = device_of(ports.at(i));
        asked_as[static_cast<size_t>(i)] = static_cast<int>(devices.indexOf(device));
        devices.append(device);
    }
    std::vector<std::thread> threads;
    threads.reserve(probes.size());
    for (int i = 0; i < ports.size(); ++i) {
        if (asked_as[static_cast<size_t>(i)] < 0) {
            threads.emplace_back([&probes, &ports, i, budget_ms] {
                probes[static_cast<size_t>(i)] = probe_port(ports.at(i), budget_ms);
            });
        }
    }
    for (std::thread &thread : threads) {
        thread.join();
    }
    for (size_t i = 0; i < probes.size(); ++i) {
        if (asked_as[i] >= 0) {
            probes[i] = probes[static_cast<size_t>(asked_as[i])];
            probes[i].same_as = probes[i].port;
            probes[i].port = ports.at(static_cast<int>(i));
        }
    }
    return probes;
}

QString unreached_words(SessionStatus status, const QString &port_error) {
    switch (status) {
    case SessionStatus::OpenFailed:
        return port_error == QLatin1String("in use by another program")
                   ? QStringLiteral("port in use by another program")
                   : QStringLiteral("port could not be opened: %1").arg(port_error);
    case SessionStatus::Silent:
        return QStringLiteral("no answer");
    case SessionStatus::Incomplete:
        return QStringLiteral("incomplete answer");
    case SessionStatus::Refused:
        return QStringLiteral("read refused");
    case SessionStatus::PortLost:
    case SessionStatus::NotConnected:
    case SessionStatus::Busy:
    case SessionStatus::Stopped:
        return port_went_away(QString(), port_error)
                   ? QStringLiteral("port went away")
                   : QStringLiteral("connection lost: %1").arg(port_error);
    case SessionStatus::Ok:
        break;
    }
    return QString();
}

namespace {

// Keeps a logger to one port: the first name it answered on.
bool take_once(PortSelection &selection, PortProbe &probe, const CliStreams &io) {
    if (!probe.same_as.isEmpty()) {
        if (selection.ports.contains(probe.same_as)) {
            complain(io, QStringLiteral("%1 is the same device as %2; %3")
                             .arg(probe.port, probe.same_as,
                                  probe.model.logger_id
                                      ? QStringLiteral("logger %1 is already being handled "
                                                       "there.")
                                            .arg(*probe.model.logger_id)
                                      : QStringLiteral("it is handled there.")));
        }
        return false;
    }
    if (probe.model.logger_id) {
        for (const PortProbe &taken : selection.probes) {
            // Another production number or date is another logger, handled in its own right.
            if (taken.model.logger_id &&
                identity_of(taken.model).may_be(identity_of(probe.model))) {
                complain(io, already_handled_text(*probe.model.logger_id, taken.port, probe.port));
                selection.unreached.push_back(
                    left_alone_row(*probe.model.logger_id, taken.port, probe.port));
                return false;
            }
        }
    }
    selection.ports.append(probe.port);
    selection.probes.push_back(std::move(probe));
    return true;
}

} // namespace

PortSelection select_ports(const CliArguments &args, const CliStreams &io) {
    PortSelection selection;
    if (!args.scans_for_loggers()) {
        // Two names of one device (a link in /dev/serial/by-id and its node) are one logger.
        QStringList devices;
        for (const QString &port : args.ports) {
            const QString device = device_of(port);
            const int earlier = static_cast<int>(devices.indexOf(device));
            if (earlier >= 0) {
                complain(io, QStringLiteral("%1 is the same device as %2; it is handled once, "
                                            "there.")
                                 .arg(port, selection.ports.at(earlier)));
                continue;
            }
            devices.append(device);
            selection.ports.append(port);
        }
        return selection;
    }
    const QStringList candidates = candidate_ports(args.port_globs);
    std::vector<PortProbe> probes = probe_ports(candidates, probe_timeout_ms());
    if (args.all_ports) {
        for (PortProbe &probe : probes) {
            if (probe.answered()) {
                take_once(selection, probe, io);
            } else if (probe.status != SessionStatus::Silent && probe.same_as.isEmpty()) {
                // A port that could not be looked at may well hold a logger: it is not
                // dropped in silence.
                LoggerResult row;
                row.port = probe.port;
                row.status = probe.status == SessionStatus::OpenFailed ||
                                     probe.status == SessionStatus::PortLost
                                 ? ExitStatus::PortFailed
                                 : ExitStatus::LoggerFailed;
                row.what = unreached_words(probe.status, probe.port_error);
                selection.unreached.push_back(row);
            }
        }
        if (selection.ports.isEmpty()) {
            complain(io, QStringLiteral("no logger answers on any of the %1 port(s) looked at.")
                             .arg(candidates.size()));
            selection.status = ExitStatus::PortFailed;
        }
        for (const LoggerResult &row : selection.unreached) {
            selection.status = worse(selection.status, row.status);
        }
        return selection;
    }
    for (const QString &id : args.logger_ids) {
        const auto found = std::find_if(probes.begin(), probes.end(), [&id](const PortProbe &p) {
            return p.answered() && p.same_as.isEmpty() && p.model.logger_id &&
                   QString::number(*p.model.logger_id) == id;
        });
        if (found == probes.end()) {
            complain(io, QStringLiteral("logger %1 does not answer on any of the %2 port(s) "
                                        "looked at.")
                             .arg(id)
                             .arg(candidates.size()));
            // No logger was reached to fail: as with a port that could not be opened, the
            // logger is to be looked for, not tried again.
            selection.status = ExitStatus::PortFailed;
            continue;
        }
        if (!selection.ports.contains(found->port)) {
            selection.ports.append(found->port);
            selection.probes.push_back(*found);
        }
    }
    return selection;
}
