/*
 * Joins the fleet overview with its extra figures into rows, and renders their cells in three
 * forms from one list of columns: text to read, typed values to sort by, and CSV. Each form
 * switches on the column's field and hands the fields that need nothing special to
 * fleet_cell_text(). Ages are counted from the read time kept in the row, not from the clock at
 * the call, so the same row gives the same text whenever it is rendered. The only state kept is
 * the column list.
 */
#include "history/fleet_table.h"

#include "history/history_export.h"
#include "logger/sensors.h"

#include <QDateTime>
#include <QHash>

#include <algorithm>
#include <cmath>

namespace {

// The order here is also the order of the CSV's fields. Columns that belong to no sensor carry -1;
// a Blocks column carries its index in kSensors, which the cell functions use to pick from
// written_blocks, so it must stay within kHistorySensorCount.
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
    columns.append({Field::Checked, -1, QStringLiteral("checked_utc"),
                    QStringLiteral("Checked (UTC)"), false});
    return columns;
}

// Empty in two cases that a reader of the table cannot tell apart: the row has no drift, or it has
// one whose span was too short for a rate.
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
    // Rounding comes before the choice of sign. At one decimal 3.46 becomes 3.5 and gets a plus,
    // while -0.04 becomes -0, which equals 0 and is replaced so that no minus is printed.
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
    // With 17 digits 0.1 would be written as 0.10000000000000001; with 15 it stays 0.1.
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
        // Kept to two fixed words that a script can compare; the reasons and ages are only in the
        // screen text.
        return row.fleet.all_saved() ? QStringLiteral("yes") : QStringLiteral("no");
    case Field::Checked: {
        const std::optional<qint64> checked = fleet_checked_utc_ms(row.fleet);
        return checked ? history_utc_text(*checked) : QString();
    }
    // Listed one by one and not left to a default, so that a compiler that warns of unhandled
    // enumerators points here when a field is added.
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
    // Built at the first call and kept until the program ends, so callers may hold on to the
    // reference. The language makes this first initialization happen once even with several
    // threads.
    static const QVector<FleetColumn> columns = make_columns();
    return columns;
}

// The divisions drop the remainder: 119 minutes read as "1 h ago", 47 h 59 min as "47 h ago", and
// 48 hours as "2 days ago". A negative age, from a check dated after the read, passes the first
// test and reads as "just now".
QString custody_age_text(qint64 age_ms) {
    constexpr qint64 kMinuteMs = 60 * 1000;
    constexpr qint64 kHourMs = 60 * kMinuteMs;
    constexpr qint64 kDayMs = 24 * kHourMs;
    // Two days in hours still reads at a glance; "1 day" would hide most of a second one.
    if (age_ms < kMinuteMs) {
        return QStringLiteral("just now");
    }
    if (age_ms < kHourMs) {
        return QStringLiteral("%1 min ago").arg(age_ms / kMinuteMs);
    }
    if (age_ms < 2 * kDayMs) {
        return QStringLiteral("%1 h ago").arg(age_ms / kHourMs);
    }
    return QStringLiteral("%1 days ago").arg(age_ms / kDayMs);
}

QString sensor_custody_text(const SensorCustody &custody, qint64 now_ms) {
    using State = SensorCustody::State;
    // This reads the verdict, so it is called only in the branches whose state has to come with
    // one. NeverChecked and Empty return without touching the verdict.
    const auto checked = [&] {
        return QStringLiteral(", checked ") +
               custody_age_text(now_ms - custody.verdict->checked_utc_ms);
    };
    switch (custody.state) {
    case State::NeverChecked:
        return QStringLiteral("never checked");
    case State::Empty:
        return QStringLiteral("empty");
    case State::Saved:
        return QStringLiteral("saved") + checked();
    case State::NotSaved: {
        const CustodyVerdictFacts &verdict = *custody.verdict;
        QString text = QStringLiteral("not saved");
        // Compared before subtracting, so the difference is above zero when it is printed: 500
        // blocks on the logger with 480 saved give "(20 blocks unsaved)". Without a count, or with
        // one no larger than what was saved, the text stays at "not saved".
        if (verdict.blocks_on_logger && *verdict.blocks_on_logger > verdict.blocks_saved) {
            text += QStringLiteral(" (%1 blocks unsaved)")
                        .arg(*verdict.blocks_on_logger - verdict.blocks_saved);
        }
        return text + checked();
    }
    case State::CountUnknown:
        return QStringLiteral("count unknown") + checked();
    case State::NotCheckedSince:
        return QStringLiteral("not checked since ") +
               QDateTime::fromMSecsSinceEpoch(custody.verdict->checked_utc_ms, Qt::UTC)
                   .toString(QStringLiteral("yyyy-MM-dd HH:mm")) +
               QStringLiteral(" UTC");
    }
    // Each case above returns, so this is left for a state that none of them names.
    return QString();
}

QString fleet_saved_text(const FleetRow &row) {
    using State = SensorCustody::State;
    if (row.all_saved()) {
        // The oldest verdict behind the answer is the one whose age matters.
        const SensorCustody *oldest = nullptr;
        for (const SensorCustody &custody : row.custody) {
            if (custody.state == State::Saved &&
                (!oldest || custody.verdict->checked_utc_ms < oldest->verdict->checked_utc_ms)) {
                oldest = &custody;
            }
        }
        // With no sensor in the Saved state there is no verdict to take an age from, and the
        // answer is a bare "empty".
        return oldest ? sensor_custody_text(*oldest, row.read_utc_ms) : QStringLiteral("empty");
    }
    // One phrase for the whole row, where the list below would repeat it for each sensor.
    if (std::all_of(row.custody.begin(), row.custody.end(), [](const SensorCustody &custody) {
            return custody.state == State::NeverChecked;
        })) {
        return QStringLiteral("never checked");
    }
    QStringList parts;
    for (int i = 0; i < kHistorySensorCount; ++i) {
        // Sensors that count as saved are left out, so the text names only what stands in the way,
        // such as "acc not saved (20 blocks unsaved), checked 3 h ago".
        if (!row.custody[i].saved()) {
            parts << QLatin1String(kSensors[i]->key) + QLatin1Char(' ') +
                         sensor_custody_text(row.custody[i], row.read_utc_ms);
        }
    }
    return parts.join(QStringLiteral("; "));
}

// Takes the oldest check of the sensors, whatever their state: verdicts from 10:00 and 14:00 give
// 10:00. Sensors without a verdict are passed over, so a row can have a time here although one of
// its sensors was never checked; nullopt means that none has a verdict.
std::optional<qint64> fleet_checked_utc_ms(const FleetRow &row) {
    std::optional<qint64> oldest;
    for (const SensorCustody &custody : row.custody) {
        if (custody.verdict && (!oldest || custody.verdict->checked_utc_ms < *oldest)) {
            oldest = custody.verdict->checked_utc_ms;
        }
    }
    return oldest;
}

// A figure that is absent comes out as an empty string and not as 0, so a blank cell can be told
// from a measured zero.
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
    case Field::Checked: {
        const std::optional<qint64> checked = fleet_checked_utc_ms(row.fleet);
        return checked ? QDateTime::fromMSecsSinceEpoch(*checked, Qt::UTC)
                             .toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"))
                       : QString();
    }
    }
    return QString();
}

// Typed values make the order numeric, where as text "10" would come before "9". An absent figure
// gives an invalid QVariant, which keeps it apart from a real zero.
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
        // Left in milliseconds: offsets of 1010 and 1040 both read "+1.0" on the screen but still
        // differ here.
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
    case Field::Checked: {
        const std::optional<qint64> checked = fleet_checked_utc_ms(row.fleet);
        return checked ? QVariant(*checked) : QVariant();
    }
    case Field::Station:
    case Field::Firmware:
    case Field::NewestFile:
        break;
    }
    const QString text = fleet_cell_text(row, column);
    // A blank text becomes invalid as well, so a row without a station is treated like one without
    // a voltage.
    return text.isEmpty() ? QVariant() : QVariant(text);
}

QByteArray fleet_table_csv(const QVector<FleetTableRow> &rows) {
    const QVector<FleetColumn> &columns = fleet_columns();
    QByteArray csv;
    for (int i = 0; i < columns.size(); ++i) {
        // The names go in without csv_field(), so a column's csv_name must be Latin-1 and hold no
        // comma, quote or line break.
        csv.append(columns[i].csv_name.toLatin1()).append(i + 1 < columns.size() ? "," : "");
    }
    csv.append("\r\n");
    for (const FleetTableRow &row : rows) {
        for (int i = 0; i < columns.size(); ++i) {
            // A blank cell still adds its field and comma, so each row has as many fields as the
            // header.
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
        // The overview decides which loggers appear and in what order. Extras for a logger it does
        // not hold are ignored, and a logger without extras keeps its row with those figures at
        // their defaults.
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
