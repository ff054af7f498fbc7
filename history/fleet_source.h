#pragma once

#include "history/fleet_series.h"
#include "history/fleet_table.h"
#include "history/history_store.h"

#include <QHash>
#include <QSqlDatabase>
#include <QString>

// The history as the Fleet view and `fleet --csv` read it: through the store for the overview
// (and so the very all-saved answer of `fleet`), and through a read-only connection of its own for
// the few figures the overview leaves out, which two statements fetch for every logger at once.
//
// Used only from the thread that opened it: a SQL connection may not change threads.
class FleetSource final {
public:
    FleetSource();
    ~FleetSource();
    FleetSource(const FleetSource &) = delete;
    FleetSource &operator=(const FleetSource &) = delete;

    // Opens the store as HistoryStore::open does (making the file where there is none, or
    // connecting to the server of a postgresql:// address), then the second connection to the
    // same place.
    std::optional<HistoryFailure> open(const QString &path);

    // One row per logger, by logger id.
    std::optional<HistoryFailure> table(QVector<FleetTableRow> &out,
                                        const DownloadCheck &intact = &download_file_intact);
    // What the plots show of one logger.
    std::optional<HistoryFailure> series(quint32 logger_id, LoggerSeries &out);

private:
    std::optional<HistoryFailure> extras(QHash<quint32, FleetExtras> &out);
    HistoryFailure failure(const QString &detail) const;

    HistoryStore m_store;
    QString m_path;
    QString m_connection;
    QSqlDatabase m_db;
};
