#pragma once

#include "history/fleet_series.h"
#include "history/fleet_table.h"

#include <QObject>
#include <QThread>

#include <atomic>

class FleetReaderWorker;

// The fleet as the Fleet view reads it: on a thread of its own with its own connection to the
// history, so the window never waits for the database or for the data files the all-saved answer
// hashes. Answers come back as signals on the thread that made the reader.
//
// All public members are called from the thread that made the reader.
class FleetReader final : public QObject {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(FleetReader)

public:
    explicit FleetReader(const QString &path, QObject *parent = nullptr);
    // Gives up a file check in progress and waits for the statement that runs.
    ~FleetReader() override;

    // Answered by table_read() or failed().
    void read_table();
    // Answered by series_read() or failed().
    void read_series(quint32 logger_id);

signals:
    void table_read(const QVector<FleetTableRow> &rows);
    void series_read(const LoggerSeries &series);
    // The history cannot be read now; the next request tries again.
    void failed(const QString &text);

private:
    QThread m_thread;
    FleetReaderWorker *m_worker = nullptr;
    // Looked at before every piece of a data file being hashed.
    std::atomic_bool m_stop{false};
};
