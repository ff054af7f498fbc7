/*
 * Turns the station's events into table rows kept in two copies. apply() changes the port's row in
 * m_live and row() notes the port in m_changed; flush() then brings m_shown up to date with the
 * signals Qt's views need, and data() reads m_shown alone. Both lists are in port_name_less order,
 * on which the binary search in row() and the place-by-place merge in flush() rely. clear()
 * empties both copies together, so a run starts with them equal.
 */
#include "app/station_model.h"

#include "link/ports.h"

#include <QBrush>
#include <QColor>
#include <QDateTime>
#include <QFont>
#include <QStorageInfo>

#include <algorithm>

namespace {

// Explicit text and background together: a theme's own grey text on a pale colour would vanish,
// and a dark theme would draw its light text on it.
const QColor kActText(Qt::black);
const QColor kDoneBackground(0xc8, 0xf0, 0xc8);
const QColor kNeedsYouBackground(0xff, 0xd0, 0x80);

// By the sensor's bit, not its address: each file that includes the sensor table has a copy.
bool same_sensor(const SensorMemory *a, const SensorMemory *b) {
    return a != nullptr && b != nullptr && a->sensor_bit == b->sensor_bit;
}

} // namespace

StationTableModel::StationTableModel(QObject *parent)
    : QAbstractTableModel(parent), m_free_space([](const QString &folder) -> qint64 {
          // A folder whose storage cannot be found gives -1, which unsaved_ending() takes as
          // unknown and not as full.
          const QStorageInfo storage(folder);
          return storage.isValid() ? storage.bytesAvailable() : -1;
      }),
      m_clock([] { return QDateTime::currentMSecsSinceEpoch(); }) {}

// The reference points into m_live, so it holds only until another row is inserted or the list is
// cleared.
StationTableRow &StationTableModel::row(const QString &port) {
    // Marked before the row is looked up, so a new row and an old one both reach the table at the
    // next flush(), even when the caller ends up changing nothing.
    m_changed.insert(port);
    // Finds the first row that does not sort before the port, which is either its own row or the
    // place for a new one. With ttyUSB2 and ttyUSB10 there, ttyUSB3 gets the place of ttyUSB10 and
    // moves it down by one.
    const auto place = std::lower_bound(m_live.begin(), m_live.end(), port,
                                        [](const StationTableRow &row, const QString &name) {
                                            return port_name_less(row.port, name);
                                        });
    if (place != m_live.end() && place->port == port) {
        return *place;
    }
    StationTableRow made;
    made.port = port;
    return *m_live.insert(place, made);
}

// Looks in m_live, so the row may be ahead of what the table shows. Unlike row() it makes no row
// and marks no change.
const StationTableRow *StationTableModel::find(const QString &port) const {
    for (const StationTableRow &row : m_live) {
        if (row.port == port) {
            return &row;
        }
    }
    return nullptr;
}

void StationTableModel::clear(const QString &folder) {
    // The lists change between the begin and end calls because views drop their indexes and read
    // the row count again around a reset.
    beginResetModel();
    m_folder = folder;
    m_live.clear();
    m_shown.clear();
    m_changed.clear();
    endResetModel();
}

// Works from the blocks gained since first_saved and the time since fetch_started_ms, so blocks
// saved by an earlier run do not make the download look faster. The time left goes by blocks and
// the speed by bytes.
void StationTableModel::note_speed(StationTableRow::Blocks &blocks, qint64 bytes) const {
    const qint64 elapsed_ms = m_clock() - blocks.fetch_started_ms;
    const qint64 done = blocks.saved.value_or(0) - blocks.first_saved;
    // Before the first new block there is nothing to divide by; the figures stay as they were, and
    // an empty seconds_left keeps the speed out of the step's words.
    if (elapsed_ms <= 0 || done <= 0 || bytes <= 0) {
        return;
    }
    blocks.bytes_per_second = static_cast<double>(bytes) * 1000.0 / static_cast<double>(elapsed_ms);
    const qint64 left = blocks.on_logger.value_or(0) - blocks.saved.value_or(0);
    // Multiplies before dividing to keep the fraction, and adds 500 to round to the nearest
    // second. With 10 blocks done in 4200 ms and 30 left, 4200 * 30 / 10 is 12600 ms, which
    // becomes 13 s. A saved count above the logger's gives 0 and not a negative time.
    blocks.seconds_left = (elapsed_ms * std::max<qint64>(0, left) / done + 500) / 1000;
}

StationTableRow::Ending StationTableModel::unsaved_ending() const {
    // Less than a block of the largest sensor left: the next file write cannot have gone through.
    constexpr qint64 kLeastUseful = 64 * 1024;
    const qint64 free = m_free_space(m_folder);
    // A negative figure means the free space is unknown, and then the folder is not called full.
    // Exactly 65536 bytes free is not full either.
    if (free >= 0 && free < kLeastUseful) {
        return StationTableRow::Ending::FolderFull;
    }
    return StationTableRow::Ending::NotSaved;
}

void StationTableModel::apply(const StationEvent &event) {
    using Kind = StationEvent::Kind;
    using Ending = StationTableRow::Ending;
    using Step = StationTableRow::Step;
    // These kinds concern the whole run, so they must return before row() is called, which would
    // make a row for whatever port they carry.
    const bool about_the_run = event.kind == Kind::Watching || event.kind == Kind::NoLogger ||
                               event.kind == Kind::Stopping || event.kind == Kind::HistoryOff;
    if (about_the_run || event.port.isEmpty() ||
        (event.kind == Kind::LeftAlone && event.same_device)) {
        return; // another name of a device whose port has its row has none of its own
    }
    // The local variable hides the method of the same name, hence the this->.
    StationTableRow &row = this->row(event.port);
    if (event.logger) {
        row.logger_id = event.logger->logger_id;
    }
    switch (event.kind) {
    case Kind::Plugged: {
        // A new turn on the port: what an earlier logger there showed goes.
        StationTableRow fresh;
        // The port is the key for the sort order and for flush(), so it has to be carried over
        // before the fresh row replaces the old one.
        fresh.port = row.port;
        fresh.logger_id = event.model.logger_id ? event.model.logger_id : row.logger_id;
        row = fresh;
        row.battery_mv = event.model.voltage_mv;
        break;
    }
    case Kind::Reading:
        row.step = Step::Asking;
        // An event without a good read only moves the step; the values shown so far stay.
        if (event.read && event.read->ok()) {
            if (event.model.logger_id) {
                row.logger_id = event.model.logger_id;
            }
            row.battery_mv = event.model.voltage_mv;
            row.clock_offset_s = event.clock_offset_s;
            for (size_t i = 0; i < kSensors.size(); ++i) {
                const std::optional<quint32> written = event.model.*(kSensors[i]->written_blocks);
                // A count the logger did not give leaves the earlier one alone, since an empty
                // value here means unknown and not zero blocks.
                if (written) {
                    row.blocks[i].on_logger = *written;
                }
            }
        }
        break;
    case Kind::Planned:
    case Kind::Fetching:
        if (event.sensor != nullptr) {
            row.step = Step::Fetching;
            // Goes through all the sensors and not just the event's own, so that starting one
            // download also takes the mark off the sensor fetched before it.
            for (size_t i = 0; i < kSensors.size(); ++i) {
                StationTableRow::Blocks &blocks = row.blocks[i];
                const bool was_fetching = blocks.fetching;
                blocks.fetching = same_sensor(kSensors[i], event.sensor);
                if (!blocks.fetching) {
                    continue;
                }
                // Sets the point the speed is measured from, once per download: at Planned, or at
                // the first Fetching event when no plan came before it. If Planned finds 5 blocks
                // saved and a later event says 8, the speed counts 3. Without a plan the first
                // event is itself the start, so it gives no speed yet.
                if (event.kind == Kind::Planned || !was_fetching) {
                    blocks.fetch_started_ms = m_clock();
                    blocks.first_saved = event.kind == Kind::Fetching ? event.blocks_saved
                                                                      : blocks.saved.value_or(0);
                    blocks.bytes_per_second = 0;
                    blocks.seconds_left.reset();
                }
                if (event.kind == Kind::Fetching) {
                    // Within one download the saved blocks only grow; an attempt's event counts
                    // from where the download started.
                    blocks.saved = was_fetching
                                       ? std::max(blocks.saved.value_or(0), event.blocks_saved)
                                       : event.blocks_saved;
                    // Both counts have to be in place before note_speed(), which takes the blocks
                    // left from their difference.
                    blocks.on_logger = event.blocks_on_logger;
                    note_speed(blocks, event.bytes);
                }
                // The bar reads these plain numbers, where a count not known yet becomes 0. They
                // are set at Planned too, so the bar is there before the first block arrives.
                blocks.fetched = blocks.saved.value_or(0);
                blocks.to_fetch = blocks.on_logger.value_or(0);
            }
        }
        break;
    case Kind::Fetched:
        for (size_t i = 0; i < kSensors.size(); ++i) {
            if (!same_sensor(kSensors[i], event.sensor)) {
                continue;
            }
            StationTableRow::Blocks &blocks = row.blocks[i];
            // Only the sensor's mark goes. The step stays at Fetching until a later event moves
            // it, so between two downloads a row can be fetching with no sensor marked.
            blocks.fetching = false;
            // The custody's counts replace the running ones from the progress events; without a
            // custody the last running counts stand.
            if (event.fetched && event.fetched->custody) {
                blocks.on_logger = event.fetched->custody->blocks_on_logger;
                blocks.saved = event.fetched->custody->saved.count();
            }
        }
        break;
    case Kind::Checking:
        // A check runs inside a step (a sync's look, an erase's guard): once it is through, the
        // row is back in that step.
        if (row.step != Step::Checking) {
            // Kept only on the first event of a check. A later one would store Checking itself,
            // and the row would never get back to its step.
            row.step_before_check = row.step;
        }
        row.checked_bytes = event.checking.bytes_done;
        row.bytes_to_check = event.checking.bytes_total;
        // For a check of 100 bytes begun while fetching, 40 done shows Checking and 100 done shows
        // Fetching again. A check with nothing to hash, 0 of 0, never shows at all.
        row.step = event.checking.bytes_done < event.checking.bytes_total ? Step::Checking
                                                                          : row.step_before_check;
        break;
    case Kind::Erasing:
    case Kind::Configuring:
        // The event that starts the work sets the step and leaves the switch here. The one that
        // ends it changes no step, so the row keeps its words until the next event.
        if (!event.ended) {
            row.step = event.kind == Kind::Erasing ? Step::Erasing : Step::Configuring;
            break;
        }
        // The setup's end: the logger as it is now, ready for the field.
        if (event.setup && event.setup->offset_after_s) {
            row.clock_offset_s = event.setup->offset_after_s;
        }
        if (event.model.voltage_mv) {
            row.battery_mv = event.model.voltage_mv;
        }
        break;
    case Kind::Done:
    case Kind::Failed:
    case Kind::LeftAlone: {
        // Has to be read before the step becomes Ended below, because failed_ending() needs it to
        // tell Pulled from Lost.
        const bool was_fetching = row.step == Step::Fetching;
        // Without the marks the sensor cells go back from the download's figures to the saved and
        // written counts, also when the turn broke off in mid-download.
        for (StationTableRow::Blocks &blocks : row.blocks) {
            blocks.fetching = false;
        }
        row.step = Step::Ended;
        // Joined here into the text that the Result column puts in brackets after the ending.
        if (event.row) {
            row.what = event.row->words.join(QStringLiteral(", "));
        }
        if (event.kind == Kind::Done) {
            row.ending = Ending::Done;
        } else if (event.kind == Kind::LeftAlone) {
            row.ending = Ending::LeftAlone;
            row.handled_on = event.handled_on;
        } else {
            row.ending = failed_ending(event, was_fetching);
        }
        break;
    }
    case Kind::Unplugged:
        row.step = Step::Unplugged;
        for (StationTableRow::Blocks &blocks : row.blocks) {
            blocks.fetching = false;
        }
        break;
    default:
        break;
    }
}

// The failure's reason decides first, and the row's status only where the reason does not settle
// it. A LoggerFailed reason with the status PortFailed gives Lost; the same reason with
// LoggerFailed gives Failed.
StationTableRow::Ending StationTableModel::failed_ending(const StationEvent &event,
                                                         bool was_fetching) const {
    using Ending = StationTableRow::Ending;
    // An event without a row counts as a failure of the logger, which ends as Failed unless the
    // reason says more.
    const StationStatus status = event.row ? event.row->status : StationStatus::LoggerFailed;
    switch (event.failure) {
    case StationFailure::Pulled:
        return was_fetching ? Ending::Pulled : Ending::Lost;
    case StationFailure::Unreached:
        return status == StationStatus::PortFailed ? Ending::Lost : Ending::Failed;
    case StationFailure::FolderUnusable:
        return unsaved_ending();
    case StationFailure::NotSaved:
        return Ending::Refused;
    case StationFailure::Differs:
        return Ending::Differs;
    case StationFailure::Stopped:
        return Ending::Stopped;
    // These reasons do not say how the turn ended, so they go on to the status below.
    case StationFailure::LoggerFailed:
    case StationFailure::NotInPlan:
    case StationFailure::None:
        break;
    }
    switch (status) {
    case StationStatus::PortFailed:
        return Ending::Lost;
    case StationStatus::NeedsFixing:
        return unsaved_ending();
    case StationStatus::Refused:
        return Ending::Refused;
    case StationStatus::Stopped:
        return Ending::Stopped;
    case StationStatus::Ok:
    case StationStatus::LoggerFailed:
        break;
    }
    return Ending::Failed;
}

// Runs in two passes: the first inserts the rows the table lacks, the second copies the changed
// ones. The second needs the first, as it uses one index for both lists.
bool StationTableModel::flush() {
    if (m_changed.isEmpty()) {
        return false;
    }
    // Both lists are in the same order and the shown one lacks only rows made since: each live
    // row either is the shown row at its place, or goes in there.
    for (int i = 0; i < m_live.size(); ++i) {
        if (i < m_shown.size() && m_shown.at(i).port == m_live.at(i).port) {
            continue;
        }
        // Qt wants the insertion announced around the change itself. With ttyUSB2 and ttyUSB10
        // shown and ttyUSB3 made since, the names differ at place 1, so the new row goes in there
        // and ttyUSB10 matches again at place 2.
        beginInsertRows(QModelIndex(), i, i);
        m_shown.insert(i, m_live.at(i));
        endInsertRows();
    }
    // The lists now have the same length and order. A row just inserted is in m_changed as well,
    // so it is copied and announced a second time, which does no harm.
    for (int i = 0; i < m_shown.size(); ++i) {
        if (m_changed.contains(m_shown.at(i).port)) {
            m_shown[i] = m_live.at(i);
            emit dataChanged(index(i, 0), index(i, kColumnCount - 1));
        }
    }
    m_changed.clear();
    return true;
}

int StationTableModel::rowCount(const QModelIndex &parent) const {
    // A valid parent is a cell, and cells have no children in a flat table.
    return parent.isValid() ? 0 : m_shown.size();
}

int StationTableModel::columnCount(const QModelIndex &parent) const {
    return parent.isValid() ? 0 : kColumnCount;
}

QVariant StationTableModel::display(const StationTableRow &row, int column) const {
    switch (column) {
    case kPort:
        return row.port;
    case kLogger:
        // The question mark tells an id not read yet from an empty cell.
        return row.logger_id ? QString::number(*row.logger_id) : QStringLiteral("?");
    case kBattery:
        if (!row.battery_mv) {
            return QString();
        }
        // Whole millivolts keep the two decimals exact, as the main window shows them.
        return QString::asprintf("%d.%02d V", *row.battery_mv / 1000,
                                 (*row.battery_mv % 1000) / 10);
    case kClock:
        return row.clock_offset_s ? station_clock_text(*row.clock_offset_s) : QString();
    case kStepColumn:
        return station_step_words(row);
    case kResultColumn: {
        const QString words = station_ending_words(row);
        // The ending's words are empty while the logger works, and then the text of what was done
        // is held back too.
        if (words.isEmpty() || row.what.isEmpty()) {
            return words;
        }
        return words + QStringLiteral(" (") + row.what + QLatin1Char(')');
    }
    default:
        break;
    }
    // The sensor columns follow the clock column in the order of kSensors, which is also the order
    // of the row's blocks: column kFirstSensor is sensor 0. The step and result columns beyond
    // them have returned above.
    const int sensor = column - kFirstSensor;
    if (sensor >= 0 && sensor < static_cast<int>(kSensors.size())) {
        return station_blocks_text(row.blocks[static_cast<size_t>(sensor)]);
    }
    return QVariant();
}

QVariant StationTableModel::data(const QModelIndex &index, int role) const {
    // A view may ask with an index that no longer has a row, as after clear().
    if (!index.isValid() || index.row() >= m_shown.size()) {
        return QVariant();
    }
    const StationTableRow &row = m_shown.at(index.row());
    // A finished logger unplugged has been dealt with; one that still needs something keeps
    // standing out after it is unplugged.
    const bool act = row.needs_you() || (row.ending == StationTableRow::Ending::Done &&
                                         row.step != StationTableRow::Step::Unplugged);
    switch (role) {
    case Qt::DisplayRole:
        return display(row, index.column());
    case Qt::ToolTipRole:
        if (index.column() == kResultColumn || index.column() == kPort) {
            return display(row, index.column());
        }
        return QVariant();
    case Qt::FontRole:
        if (act) {
            QFont bold;
            bold.setBold(true);
            return bold;
        }
        return QVariant();
    case Qt::BackgroundRole:
        if (act) {
            return QBrush(row.needs_you() ? kNeedsYouBackground : kDoneBackground);
        }
        return QVariant();
    // Black is given only together with one of the backgrounds; other rows keep the theme's
    // colours.
    case Qt::ForegroundRole:
        return act ? QVariant(QBrush(kActText)) : QVariant();
    case kActRole:
        return act;
    case kFetchedRole:
    case kToFetchRole: {
        const int sensor = index.column() - kFirstSensor;
        if (sensor < 0 || sensor >= static_cast<int>(kSensors.size())) {
            return QVariant();
        }
        const StationTableRow::Blocks &blocks = row.blocks[static_cast<size_t>(sensor)];
        // No value, and not 0, so a sensor at rest can be told from a download that has stored
        // nothing yet.
        if (!blocks.fetching) {
            return QVariant();
        }
        return role == kFetchedRole ? blocks.fetched : blocks.to_fetch;
    }
    default:
        return QVariant();
    }
}

QVariant StationTableModel::headerData(int section, Qt::Orientation orientation, int role) const {
    // The vertical header gets no text, so the rows carry no numbers.
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole) {
        return QVariant();
    }
    switch (section) {
    case kPort:
        return QStringLiteral("Port");
    case kLogger:
        return QStringLiteral("Logger");
    case kBattery:
        return QStringLiteral("Battery");
    case kClock:
        return QStringLiteral("Clock");
    case kStepColumn:
        return QStringLiteral("Step");
    case kResultColumn:
        return QStringLiteral("Result");
    default:
        break;
    }
    const int sensor = section - kFirstSensor;
    if (sensor >= 0 && sensor < static_cast<int>(kSensors.size())) {
        // Saved of those on the logger.
        return QStringLiteral("%1 saved")
            .arg(QLatin1String(kSensors[static_cast<size_t>(sensor)]->key));
    }
    return QVariant();
}
