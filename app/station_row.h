#pragma once

#include "logger/sensors.h"

#include <QString>
#include <QVector>
#include <QtGlobal>

#include <array>
#include <optional>

// What the Station window knows of one port where a logger is or was, in the logger's own values.
// Its words are made here, its colours and bars by StationTableModel, and nowhere else.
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
// A sensor's cell: blocks saved of those on the logger ("220/220", "?/2" before the folder was
// looked at), or stored of those to fetch while it downloads; empty before the logger was read.
QString station_blocks_text(const StationTableRow::Blocks &blocks);
// "+12 s", "-3 h 25 min": the logger's clock ahead of or behind this computer's.
QString station_clock_text(qint64 offset_seconds);
