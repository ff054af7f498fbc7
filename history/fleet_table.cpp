#include "history/fleet_table.h"

#include "history/history_export.h"
#include "logger/sensors.h"

#include <QDateTime>
#include <QHash>

#include <cmath>

namespace {

QVector<FleetColumn> make_columns() {
    using Field = FleetColumn::Field;
    QVector<FleetColumn> columns{
        {Field::LoggerId, -1, QStringLiteral("logger_id"), QStringLiteral("Logger"), true},
        {Field::LastSeen, -1, QStringLiteral("last_seen_utc"), QStringLiteral("Last seen (UTC)"),
         false},
        {Field::Station, -1, QStringLiteral("station"), QStringLiteral("Station"), false},
        {Field::Voltage, -1, QStringLiteral("voltage_v"), QStringLiteral("Voltage (V)"), true},
        {Field::ClockOffset, -1, QStringLiteral("clock_offset_s"),
         QStringLiteral("Clock offset (s)"), true},
        {Field::Drift, -1, QStringLiteral("drift_ppm"), QStringLiteral("Drift (ppm)"), true},
        {Field::Firmware, -1, QStringLiteral("firmware"), QStringLiteral("Firmware"), false},
    };
    for (int i = 0; i < kHistorySensorCount; ++i) {
        columns.append(
            {Field::Blocks, i, QLatin1String(kSensors[i]->key) + QStringLiteral("_blocks"),
             QLatin1String(kSensors[i]->terminal_name) + QStringLiteral(" blocks"), true});
    }
    columns.append(
        {Field::AllSaved, -1, QStringLiteral("all_saved"), QStringLiteral("All saved"), false});
    columns.append({Field::NewestFile, -1, QStringLiteral("newest_file"),
                    QStringLiteral("Newest data file"), false});
    return columns;
}

std::optional<double> row_drift_ppm(const FleetRow &row) {
    return row.drift ? row.drift->ppm : std::nullopt;
}

std::optional<double> row_offset_seconds(const FleetTableRow &row) {
    return row.clock_offset_ms ? std::optional<double>(*row.clock_offset_ms / 1000.0)
                               : std::nullopt;
}

// "+3.5", "-1.3", and "0.0" for anything that rounds to nothing, whichever side it came from.
QString signed_text(const std::optional<double> &value, int decimals) {
    if (!value) {
        return QString();
    }
    const double scale = std::pow(10.0, decimals);
    double rounded = std::round(*value * scale) / scale;
    if (rounded == 0) {
        rounded = 0; // not -0
    }
    return (rounded > 0 ? QStringLiteral("+") : QString()) +
           QString::number(rounded, 'f', decimals);
}

// The number a spreadsheet reads back: C locale, no more digits than it was stored with.
QString csv_number(const std::optional<double> &value) {
    return value ? QString::number(*value, 'g', 15) : QString();
}

QString count_text(const std::optional<quint32> &value) {
    return value ? QString::number(*value) : QString();
}

QString csv_text(const FleetTableRow &row, const FleetColumn &column) {
    using Field = FleetColumn::Field;
    switch (column.field) {
    case Field::LastSeen:
        return history_utc_text(row.fleet.last_seen_utc_ms);
    case Field::Voltage:
        return csv_number(row.fleet.voltage_v);
    case Field::ClockOffset:
        return csv_number(row_offset_seconds(row));
    case Field::Drift:
        return csv_number(row_drift_ppm(row.fleet));
    case Field::AllSaved:
        return row.fleet.all_saved() ? QStringLiteral("yes") : QStringLiteral("no");
    case Field::LoggerId:
    case Field::Station:
    case Field::Firmware:
    case Field::Blocks:
    case Field::NewestFile:
        break;
    }
    return fleet_cell_text(row, column);
}

} // namespace

const QVector<FleetColumn> &fleet_columns() {
    static const QVector<FleetColumn> columns = make_columns();
    return columns;
}

QStringList fleet_unsaved_sensors(const FleetRow &row) {
    QStringList unsaved;
    for (int i = 0; i < kHistorySensorCount; ++i) {
        const QString key = QString::fromLatin1(kSensors[i]->key);
        if (!row.unsaved_blocks[i]) {
            unsaved << key + QStringLiteral(" unknown");
        } else if (*row.unsaved_blocks[i] > 0) {
            unsaved << QStringLiteral("%1 %2").arg(key).arg(*row.unsaved_blocks[i]);
        }
    }
    return unsaved;
}

QString fleet_saved_text(const FleetRow &row) {
    if (row.all_saved()) {
        return QStringLiteral("yes");
    }
    const QStringList unsaved = fleet_unsaved_sensors(row);
    return QStringLiteral("no (unsaved: ") + unsaved.join(QStringLiteral(", ")) + QLatin1Char(')');
}

QString fleet_cell_text(const FleetTableRow &row, const FleetColumn &column) {
    using Field = FleetColumn::Field;
    switch (column.field) {
    case Field::LoggerId:
        return QString::number(row.fleet.logger_id);
    case Field::LastSeen:
        return QDateTime::fromMSecsSinceEpoch(row.fleet.last_seen_utc_ms, Qt::UTC)
            .toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
    case Field::Station:
        return row.station;
    case Field::Voltage:
        return row.fleet.voltage_v ? QString::number(*row.fleet.voltage_v, 'f', 2) : QString();
    case Field::ClockOffset:
        return signed_text(row_offset_seconds(row), 1);
    case Field::Drift:
        return signed_text(row_drift_ppm(row.fleet), 1);
    case Field::Firmware:
        return row.fleet.firmware;
    case Field::Blocks:
        return count_text(row.written_blocks[column.sensor]);
    case Field::AllSaved:
        return fleet_saved_text(row.fleet);
    case Field::NewestFile:
        return row.newest_file;
    }
    return QString();
}

QVariant fleet_cell_value(const FleetTableRow &row, const FleetColumn &column) {
    using Field = FleetColumn::Field;
    auto number = [](const std::optional<double> &value) {
        return value ? QVariant(*value) : QVariant();
    };
    switch (column.field) {
    case Field::LoggerId:
        return static_cast<qint64>(row.fleet.logger_id);
    case Field::LastSeen:
        return row.fleet.last_seen_utc_ms;
    case Field::Voltage:
        return number(row.fleet.voltage_v);
    case Field::ClockOffset:
        return row.clock_offset_ms ? QVariant(*row.clock_offset_ms) : QVariant();
    case Field::Drift:
        return number(row_drift_ppm(row.fleet));
    case Field::Blocks: {
        const std::optional<quint32> &blocks = row.written_blocks[column.sensor];
        return blocks ? QVariant(static_cast<qint64>(*blocks)) : QVariant();
    }
    case Field::AllSaved:
        // Loggers with unsaved data sort together, before or after the ones that may be erased.
        return row.fleet.all_saved();
    case Field::Station:
    case Field::Firmware:
    case Field::NewestFile:
        break;
    }
    const QString text = fleet_cell_text(row, column);
    return text.isEmpty() ? QVariant() : QVariant(text);
}

QByteArray fleet_table_csv(const QVector<FleetTableRow> &rows) {
    const QVector<FleetColumn> &columns = fleet_columns();
    QByteArray csv;
    for (int i = 0; i < columns.size(); ++i) {
        csv.append(columns[i].csv_name.toLatin1()).append(i + 1 < columns.size() ? "," : "");
    }
    csv.append("\r\n");
    for (const FleetTableRow &row : rows) {
        for (int i = 0; i < columns.size(); ++i) {
            csv.append(csv_field(csv_text(row, columns[i])))
                .append(i + 1 < columns.size() ? "," : "");
        }
        csv.append("\r\n");
    }
    return csv;
}

QVector<FleetTableRow> fleet_table_rows(const QVector<FleetRow> &fleet,
                                        const QHash<quint32, FleetExtras> &extras) {
    QVector<FleetTableRow> rows;
    rows.reserve(fleet.size());
    for (const FleetRow &overview : fleet) {
        FleetTableRow row;
        row.fleet = overview;
        const auto found = extras.constFind(overview.logger_id);
        if (found != extras.constEnd()) {
            row.clock_offset_ms = found->clock_offset_ms;
            row.written_blocks = found->written_blocks;
            row.newest_file = found->newest_file;
            row.station = found->station;
        }
        rows.append(row);
    }
    return rows;
}
