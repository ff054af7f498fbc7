#pragma once

#include "history/history_event.h"
#include "history/history_store.h"

#include <QByteArray>
#include <QHash>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <QVector>

#include <array>
#include <optional>

// One logger as the Fleet view and `fleet --csv` show it: the fleet overview's row (and so its
// all-saved answer), with what the logger's last readout and newest download add to it.
struct FleetTableRow {
    FleetRow fleet;
    // The station that last recorded something of the logger; empty where the history does not
    // keep stations.
    QString station;
    std::optional<qint64> clock_offset_ms;                                  // at the last readout
    std::array<std::optional<quint32>, kHistorySensorCount> written_blocks; // at the last readout
    // The data file of the latest download that saved any block.
    QString newest_file;
};

// The columns of the table, in their order. The blocks column stands once per sensor.
struct FleetColumn {
    enum class Field {
        LoggerId,
        LastSeen,
        Station,
        Voltage,
        ClockOffset,
        Drift,
        Firmware,
        Blocks,
        AllSaved,
        NewestFile,
        Checked,
    };
    Field field;
    int sensor; // index into kSensors for Blocks, else -1
    QString csv_name;
    QString title;
    bool numeric; // right-aligned, sorted as a number
};
const QVector<FleetColumn> &fleet_columns();

// What a cell shows: numbers without their unit (the title has it), dates in ISO form, nothing
// where the history does not know.
QString fleet_cell_text(const FleetTableRow &row, const FleetColumn &column);
// What a cell sorts by: the number itself for numeric columns, the text otherwise; null where
// unknown.
QVariant fleet_cell_value(const FleetTableRow &row, const FleetColumn &column);

// How long ago, in the largest whole unit: "just now", "12 min ago", "2 h ago", "3 days ago".
QString custody_age_text(qint64 age_ms);
// One sensor's standing verdict in words, its age counted to now_ms: "saved, checked 2 h ago",
// "not saved (120 blocks unsaved), checked 5 min ago", "count unknown, checked 1 day ago",
// "not checked since 2026-10-14 09:30 UTC", "never checked", "empty".
QString sensor_custody_text(const SensorCustody &custody, qint64 now_ms);
// The logger's: "saved, checked 2 h ago" (the oldest verdict that makes it so), "empty", "never
// checked", or each sensor that is not saved with its words: "acc not checked since 2026-10-14
// 09:30 UTC; mag never checked". Ages are counted to when the history was read.
QString fleet_saved_text(const FleetRow &row);
// The moment of the oldest of the sensors' newest verdicts: when the logger was last checked as
// a whole. Unknown when no verdict was recorded.
std::optional<qint64> fleet_checked_utc_ms(const FleetRow &row);

// A header line of the columns' CSV names, then one line per row; times in ISO 8601 UTC, numbers
// in C locale, empty fields where unknown.
QByteArray fleet_table_csv(const QVector<FleetTableRow> &rows);

// What the overview leaves out about a logger: its last readout's clock offset and block counts,
// its newest data file, and where it was last seen.
struct FleetExtras {
    std::optional<qint64> clock_offset_ms;
    std::array<std::optional<quint32>, kHistorySensorCount> written_blocks;
    QString newest_file;
    // The station of its newest event.
    QString station;
};

// The overview's rows, each completed with its logger's extras where there are any.
QVector<FleetTableRow> fleet_table_rows(const QVector<FleetRow> &fleet,
                                        const QHash<quint32, FleetExtras> &extras);
