#include "cli/scan_command.h"

#include "cli/command_reports.h"
#include "cli/exit_status.h"
#include "cli/history_commands.h"
#include "cli/port_selection.h"
#include "cli/summary.h"
#include "history/history_store.h"
#include "logger/sensors.h"

#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <algorithm>
#include <optional>

namespace {

// What the history last knew of each logger: its fleet rows by id. Empty when there is no
// history (or it is switched off): a scan must not leave one behind where none was.
QVector<FleetRow> fleet_rows(const CliArguments &args, const CliStreams &io) {
    QVector<FleetRow> rows;
    const QString path = history_path(args);
    if (history_switched_off(path) || !QFileInfo::exists(path)) {
        return rows;
    }
    HistoryStore store;
    std::optional<HistoryFailure> failure = store.open(path);
    if (!failure) {
        failure = store.fleet(rows);
    }
    if (failure) {
        complain(io, QStringLiteral("cannot read the history, so SAVED is unknown: ") +
                         history_problem_text(*failure) + QLatin1Char('.'));
        rows.clear();
    }
    return rows;
}

const FleetRow *fleet_row(const QVector<FleetRow> &rows, const std::optional<quint32> &id) {
    if (!id) {
        return nullptr;
    }
    const auto found = std::find_if(rows.begin(), rows.end(),
                                    [&id](const FleetRow &row) { return row.logger_id == *id; });
    return found == rows.end() ? nullptr : &*found;
}

// "yes", "NO (acc 31)", or "unknown" for a logger the history has never seen.
QString saved_text(const FleetRow *row) {
    if (!row) {
        return QStringLiteral("unknown");
    }
    if (row->all_saved()) {
        return QStringLiteral("yes");
    }
    QStringList unsaved;
    for (int i = 0; i < kHistorySensorCount; ++i) {
        const QString key = QString::fromLatin1(kSensors[i]->key);
        if (!row->unsaved_blocks[i]) {
            unsaved << key + QStringLiteral(" unknown");
        } else if (*row->unsaved_blocks[i] > 0) {
            unsaved << QStringLiteral("%1 %2").arg(key).arg(*row->unsaved_blocks[i]);
        }
    }
    return QStringLiteral("NO (%1)").arg(unsaved.join(QStringLiteral(", ")));
}

QString state_text(const PortProbe &probe) {
    switch (probe.status) {
    case SessionStatus::Ok:
        return !probe.model.active   ? QStringLiteral("?")
               : *probe.model.active ? QStringLiteral("active")
                                     : QStringLiteral("standby");
    case SessionStatus::OpenFailed:
        return probe.port_error == QLatin1String("in use by another program")
                   ? QStringLiteral("in use by another program")
                   : QStringLiteral("cannot open");
    case SessionStatus::Incomplete:
    case SessionStatus::Refused:
        return QStringLiteral("garbled answer");
    case SessionStatus::PortLost:
    case SessionStatus::NotConnected:
    case SessionStatus::Busy:
        return QStringLiteral("port lost");
    case SessionStatus::Silent:
        break;
    }
    return QStringLiteral("no logger");
}

std::optional<quint32> blocks_of(const LoggerModel &model, const SensorMemory &sensor) {
    return model.*sensor.written_blocks;
}

QString blocks_text(const LoggerModel &model) {
    QStringList counts;
    for (const SensorMemory *sensor : kSensors) {
        const std::optional<quint32> blocks = blocks_of(model, *sensor);
        counts << (blocks ? QString::number(*blocks) : QStringLiteral("?"));
    }
    return counts.join(QLatin1Char('/'));
}

QString table(const std::vector<PortProbe> &probes, const QVector<FleetRow> &fleet) {
    std::vector<QStringList> rows{{QStringLiteral("PORT"), QStringLiteral("LOGGER"),
                                   QStringLiteral("STATE"),
                                   QStringLiteral("BLOCKS acc/mag/light/temp"),
                                   QStringLiteral("VOLT"), QStringLiteral("SAVED")}};
    for (const PortProbe &probe : probes) {
        if (!probe.same_as.isEmpty()) {
            rows.push_back({shortened_port(probe.port), logger_id_text(probe.model),
                            QStringLiteral("same as %1").arg(shortened_port(probe.same_as))});
            continue;
        }
        if (!probe.answered()) {
            rows.push_back({shortened_port(probe.port), QStringLiteral("-"), state_text(probe)});
            continue;
        }
        const LoggerModel &m = probe.model;
        rows.push_back({shortened_port(probe.port),
                        m.logger_id ? QString::number(*m.logger_id) : QStringLiteral("?"),
                        state_text(probe), blocks_text(m),
                        m.voltage_mv ? QStringLiteral("%1 V").arg(*m.voltage_mv / 1000.0, 0, 'f', 2)
                                     : QStringLiteral("?"),
                        saved_text(fleet_row(fleet, m.logger_id))});
    }
    std::vector<int> widths(rows.front().size(), 0);
    for (const QStringList &row : rows) {
        for (int i = 0; i < row.size(); ++i) {
            widths[static_cast<size_t>(i)] =
                std::max(widths[static_cast<size_t>(i)], row[i].size());
        }
    }
    QString text;
    for (const QStringList &row : rows) {
        QString line;
        for (int i = 0; i < row.size(); ++i) {
            line += i + 1 < row.size() ? row[i].leftJustified(widths[static_cast<size_t>(i)] + 2)
                                       : row[i];
        }
        text += line.trimmed() + QLatin1Char('\n');
    }
    return text;
}

QJsonValue number_or_null(const std::optional<quint32> &value) {
    return value ? QJsonValue(static_cast<qint64>(*value)) : QJsonValue(QJsonValue::Null);
}

QJsonArray json(const std::vector<PortProbe> &probes, const QVector<FleetRow> &fleet) {
    QJsonArray array;
    for (const PortProbe &probe : probes) {
        const LoggerModel &m = probe.model;
        const bool answered = probe.answered();
        QJsonObject blocks;
        for (const SensorMemory *sensor : kSensors) {
            blocks.insert(QString::fromLatin1(sensor->key),
                          answered ? number_or_null(blocks_of(m, *sensor))
                                   : QJsonValue(QJsonValue::Null));
        }
        const FleetRow *row = answered ? fleet_row(fleet, m.logger_id) : nullptr;
        array.append(QJsonObject{
            {QStringLiteral("port"), probe.port},
            {QStringLiteral("logger_id"),
             answered ? number_or_null(m.logger_id) : QJsonValue(QJsonValue::Null)},
            {QStringLiteral("state"),
             probe.same_as.isEmpty() ? state_text(probe) : QStringLiteral("same device")},
            {QStringLiteral("same_as"),
             probe.same_as.isEmpty() ? QJsonValue(QJsonValue::Null) : QJsonValue(probe.same_as)},
            {QStringLiteral("blocks"),
             answered ? QJsonValue(blocks) : QJsonValue(QJsonValue::Null)},
            {QStringLiteral("voltage_v"), answered && m.voltage_mv
                                              ? QJsonValue(*m.voltage_mv / 1000.0)
                                              : QJsonValue(QJsonValue::Null)},
            {QStringLiteral("all_saved"),
             row ? QJsonValue(row->all_saved()) : QJsonValue(QJsonValue::Null)},
        });
    }
    return array;
}

} // namespace

int run_scan(const CliArguments &args, const CliStreams &io) {
    const QStringList ports = candidate_ports(args.port_globs);
    if (ports.isEmpty()) {
        complain(io, args.port_globs.isEmpty()
                         ? QStringLiteral("this computer lists no serial ports.")
                         : QStringLiteral("no port matches %1.")
                               .arg(args.port_globs.join(QStringLiteral(", "))));
    }
    std::optional<int> timeout;
    if (args.has(QStringLiteral("timeout"))) {
        timeout = args.value(QStringLiteral("timeout")).toInt();
    }
    const std::vector<PortProbe> probes = probe_ports(ports, probe_timeout_ms(timeout));
    const QVector<FleetRow> fleet = fleet_rows(args, io);
    if (args.has(QStringLiteral("json"))) {
        write_text(io.out, QString::fromUtf8(
                               QJsonDocument(json(probes, fleet)).toJson(QJsonDocument::Indented)));
    } else {
        write_text(io.out, table(probes, fleet));
    }
    return exit_code(ExitStatus::Ok);
}
