#pragma once

#include "app/station_row.h"
#include "session/station.h"

#include <QAbstractTableModel>
#include <QSet>
#include <QString>
#include <QVector>
#include <QtGlobal>

#include <array>
#include <functional>
#include <optional>

// The Station window's table: one row per port, sorted as people count ports (ttyUSB2 before
// ttyUSB10). The station's events change the rows kept behind the table at once, and the table
// takes them over only at flush(), which the window calls on a timer: twenty loggers' blocks would
// otherwise repaint it thousands of times a second.
class StationTableModel final : public QAbstractTableModel {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(StationTableModel)

public:
    enum Column { kPort, kLogger, kBattery, kClock, kFirstSensor };
    static constexpr int kStepColumn = kFirstSensor + static_cast<int>(kSensors.size());
    static constexpr int kResultColumn = kStepColumn + 1;
    static constexpr int kColumnCount = kResultColumn + 1;

    // Under a sensor column: blocks stored and to fetch while it downloads (the bar's value and
    // maximum); nothing otherwise.
    static constexpr int kFetchedRole = Qt::UserRole;
    static constexpr int kToFetchRole = Qt::UserRole + 1;
    // Under any column: true when the row is one the person has to act on.
    static constexpr int kActRole = Qt::UserRole + 2;

    explicit StationTableModel(QObject *parent = nullptr);

    // The bytes free in a folder; the file system's figure unless replaced (tests fill no disk).
    using FreeSpace = std::function<qint64(const QString &folder)>;
    void set_free_space(FreeSpace free_space) { m_free_space = std::move(free_space); }
    // Milliseconds since some fixed point, for a download's speed; the system clock unless
    // replaced.
    using Clock = std::function<qint64()>;
    void set_clock(Clock clock) { m_clock = std::move(clock); }

    // The port's row behind the table, made (in its place in the order) when the port has none
    // yet. Its changes reach the table at the next flush().
    StationTableRow &row(const QString &port);
    const StationTableRow *find(const QString &port) const;
    // The rows the table shows, as of the last flush.
    const QVector<StationTableRow> &rows() const { return m_shown; }
    // The station's event changes its port's row; an event of no port changes none.
    void apply(const StationEvent &event);
    // Forgets every row, for a new run in `folder` (where a failed write looks for free space).
    void clear(const QString &folder = QString());

    // The table takes every row made or changed since the last flush; false when there was none.
    bool flush();

    int rowCount(const QModelIndex &parent = QModelIndex()) const override;
    int columnCount(const QModelIndex &parent = QModelIndex()) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation,
                        int role = Qt::DisplayRole) const override;

private:
    QVariant display(const StationTableRow &row, int column) const;

    // A download's speed and time left from its blocks and bytes so far.
    void note_speed(StationTableRow::Blocks &blocks, qint64 bytes) const;
    // The ending of a turn that could not save: a full folder is said as such.
    StationTableRow::Ending unsaved_ending() const;
    // How a turn that did not end well ended; `was_fetching` tells a cable pulled under a
    // download from one pulled under another exchange.
    StationTableRow::Ending failed_ending(const StationEvent &event, bool was_fetching) const;

    QString m_folder;
    FreeSpace m_free_space;
    Clock m_clock;
    QVector<StationTableRow> m_live;  // as the events left them
    QVector<StationTableRow> m_shown; // as the table shows them; rows are only ever added
    QSet<QString> m_changed;          // ports whose rows changed since the last flush
};
