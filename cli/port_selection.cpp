#include "cli/port_selection.h"

#include "link/ports.h"
#include "link/timeouts.h"
#include "session/logger_session.h"

#include <QDir>
#include <QFileInfo>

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

PortProbe probe(const QString &port) {
    PortProbe result;
    result.port = port;
    LoggerSession session;
    const OpenOutcome opened = session.open(port);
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

} // namespace

QStringList candidate_ports(const QStringList &globs) {
    QStringList ports;
    const QStringList found = globs.isEmpty() ? available_port_paths() : QStringList();
    for (const QString &port : found) {
        if (!ports.contains(port)) {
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
    return ports;
}

int probe_timeout_ms(std::optional<int> asked) {
    return asked ? *asked : std::min(kProbeTimeoutMs, read_timeout_ms());
}

std::vector<PortProbe> probe_ports(const QStringList &ports, std::optional<int> timeout_ms) {
    std::vector<PortProbe> probes(static_cast<size_t>(ports.size()));
    // The read timeout is the process's: afterwards the commands get their usual patience back.
    if (timeout_ms) {
        set_read_timeout_ms(*timeout_ms);
    }
    std::vector<std::thread> threads;
    threads.reserve(probes.size());
    for (int i = 0; i < ports.size(); ++i) {
        threads.emplace_back(
            [&probes, &ports, i] { probes[static_cast<size_t>(i)] = probe(ports.at(i)); });
    }
    for (std::thread &thread : threads) {
        thread.join();
    }
    if (timeout_ms) {
        set_read_timeout_ms(0);
    }
    return probes;
}

PortSelection select_ports(const CliArguments &args, const CliStreams &io) {
    PortSelection selection;
    if (!args.scans_for_loggers()) {
        selection.ports = args.ports;
        return selection;
    }
    const QStringList candidates = candidate_ports(args.port_globs);
    std::vector<PortProbe> probes = probe_ports(candidates, probe_timeout_ms());
    if (args.all_ports) {
        for (PortProbe &probe : probes) {
            if (probe.answered()) {
                selection.ports.append(probe.port);
                selection.probes.push_back(std::move(probe));
            }
        }
        if (selection.ports.isEmpty()) {
            complain(io, QStringLiteral("no logger answers on any of the %1 port(s) looked at.")
                             .arg(candidates.size()));
            selection.status = ExitStatus::LoggerFailed;
        }
        return selection;
    }
    for (const QString &id : args.logger_ids) {
        const auto found = std::find_if(probes.begin(), probes.end(), [&id](const PortProbe &p) {
            return p.answered() && p.model.logger_id && QString::number(*p.model.logger_id) == id;
        });
        if (found == probes.end()) {
            complain(io, QStringLiteral("logger %1 does not answer on any of the %2 port(s) "
                                        "looked at.")
                             .arg(id)
                             .arg(candidates.size()));
            selection.status = ExitStatus::LoggerFailed;
            continue;
        }
        if (!selection.ports.contains(found->port)) {
            selection.ports.append(found->port);
            selection.probes.push_back(*found);
        }
    }
    return selection;
}
