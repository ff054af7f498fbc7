#pragma once

#include "logger/sensors.h"
#include "session/station.h"

#include <QAbstractTableModel>
#include <QSet>
#include <QString>
#include <QVector>
#include <QtGlobal>

#include <array>
#include <functional>
#include <optional>

// What the Station window knows of one port where a logger is or was, in the logger's own values.
// The words, colours and bars are made from these by StationTableModel and nowhere else.
struct StationTableRow {
    // What the station is doing with the logger now.
    enum class Step {
        Asking,      // plugged in; its identity and configuration are being read
        Checking,    // the saved files are being checked
        Fetching,    // a sensor's blocks are being downloaded
        Erasing,     // everything is saved; the logger is being erased
        Configuring, // the profile or plan, the clock and the recording are being set up
        Ended,       // nothing more happens until it is unplugged
        Unplugged,   // gone after it ended; the row keeps how it ended
    };
    // How the logger's turn ended, once it has.
    enum class Ending {
        None,       // still working
        Done,       // saved (and whatever else was asked): it may be unplugged
        Pulled,     // the port went away under its download: the logger keeps what was not saved
        Lost,       // the port went away under another exchange
        FolderFull, // the folder took no more: the logger keeps what was not saved
        NotSaved,   // nothing could be saved on this computer: the logger keeps its data
        Stopped,    // Stop was pressed: it ended after its current block
        Failed,     // an exchange failed; `what` says how
        Refused,    // the logger refused a command
        Differs,    // it answered, but its configuration is not the profile's
        LeftAlone,  // another logger with its id is handled on another port
    };

    // One sensor's blocks: saved in the folder, and written on the logger; unknown until looked.
    struct Blocks {
        std::optional<qint64> saved;
        std::optional<qint64> on_logger;
        // While its download runs: blocks stored of those it fetches.
        bool fetching = false;
        qint64 fetched = 0;
        qint64 to_fetch = 0;
        // The running download's speed, once a block came: the saved count and the moment it
        // started from, its bytes a second and the seconds it has left.
        qint64 fetch_started_ms = 0;
        qint64 first_saved = 0;
        double bytes_per_second = 0;
        std::optional<qint64> seconds_left;
    };

    QString port;
    std::optional<quint32> logger_id;
    std::optional<int> battery_mv;
    std::optional<qint64> clock_offset_s; // positive when the logger is ahead
    std::array<Blocks, kSensors.size()> blocks;
    Step step = Step::Asking;
    Step step_before_check = Step::Asking;
    Ending ending = Ending::None;
    QString what;       // what was done, in the station's words: "acc 5/5, ... saved, erased"
    QString handled_on; // LeftAlone: where the other logger with its id is handled
    // While the saved files are checked: bytes hashed of those to hash.
    qint64 checked_bytes = 0;
    qint64 bytes_to_check = 0;

    bool working() const { return ending == Ending::None; }
    // The person at the hub has to do something about it other than unplugging a finished one.
    bool needs_you() const { return !working() && ending != Ending::Done; }
};

// The row's words in the Result column: "done — unplug it", "pulled during the download — plug it
// in again", ...; empty while it works.
QString station_ending_words(const StationTableRow &row);
// The Step column's words: "checking the saved files: 1.2 of 3.4 MiB", "fetching acc, 0.9 MiB/s,
// 0:42 left", ...
QString station_step_words(const StationTableRow &row);
// "12 done, 3 working, 1 needs you"; the parts with none are left out.
QString station_tally_text(const QVector<StationTableRow> &rows);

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
