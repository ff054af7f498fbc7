/*
 * Turns the command line into the list of ports to work on. Ports given by name are taken without
 * being opened here, with only double names dropped. Otherwise the candidate ports are probed
 * once, and the answers are either all taken, through take_once, or searched for the wanted ids.
 * What is passed over is told to the user as it is found, and the selection's status carries the
 * failures on to the caller's exit status.
 */
#include "cli/port_selection.h"

#include "cli/command_reports.h"
#include "cli/logger_claims.h"

#include <algorithm>

namespace {

// Keeps a logger to one port: the first name it answered on.
bool take_once(PortSelection &selection, PortProbe &probe, const CliStreams &io) {
    // A second name of a device gets no row of its own, and it is mentioned only if the first name
    // was selected.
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
        // Only loggers already taken are compared, so the first in probe order keeps its place. A
        // logger that reported no id skips this check and is taken.
        for (const PortProbe &taken : selection.probes) {
            // Another production number or date is another logger, handled in its own right.
            if (taken.model.logger_id &&
                identity_of(taken.model).may_be(identity_of(probe.model))) {
                complain(io, already_handled_text(*probe.model.logger_id, taken.port, probe.port));
                // The row goes to unreached although the logger answered, so that the summary
                // still shows this port and its status counts.
                selection.unreached.push_back(
                    left_alone_row(*probe.model.logger_id, taken.port, probe.port));
                return false;
            }
        }
    }
    // The name is appended before the probe is moved from. Both lists grow together, so ports[i]
    // and probes[i] are the same logger.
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
            // devices and ports grow in step, so an index in one fits the other. Given A, a link
            // to A, then C, both hold two entries, and the link finds index 0, which names A in
            // the message.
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
        // probes stays empty on this path, so a caller must check its size before looking up an id
        // by port index.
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
                // A port that would not open or was lost counts as a port failure; any other
                // failed probe means something was there but could not be read.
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
        // Rows left alone by take_once count here too, so one passed-over logger shows in the
        // status even when others were selected.
        for (const LoggerResult &row : selection.unreached) {
            selection.status = worse(selection.status, row.status);
        }
        return selection;
    }
    for (const QString &id : args.logger_ids) {
        const auto found = std::find_if(probes.begin(), probes.end(), [&id](const PortProbe &p) {
            // Ids are compared as text: 304 matches "304" but not "0304".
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
            // The remaining ids are still looked up. With 304 missing and 305 found, 305 is
            // selected and the status stays PortFailed.
            continue;
        }
        // An id given twice selects its port once. The probe is copied, not moved, because later
        // ids search the same list.
        if (!selection.ports.contains(found->port)) {
            selection.ports.append(found->port);
            selection.probes.push_back(*found);
        }
    }
    return selection;
}
