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

// "yes", or "no (unsaved: acc 120, mag unknown)".
// The sensors whose blocks are not all saved, as "acc 5" or "mag unknown".
QStringList fleet_unsaved_sensors(const FleetRow &row);
QString fleet_saved_text(const FleetRow &row);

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
