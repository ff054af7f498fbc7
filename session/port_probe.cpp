#include "session/port_probe.h"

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
