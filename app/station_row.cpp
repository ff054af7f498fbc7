/*
 * Turns a row into the words of the Station window. The step's words say what is happening and the
 * ending's words how the turn came out; the two are read from separate fields, so an unplugged row
 * still tells its ending. Nothing here changes a row or keeps state, so the same row gives the
 * same text at every repaint.
 */
#include "app/station_row.h"

#include "logger/clock_offset.h"
#include "report/duration_text.h"

#include <QStringList>

namespace {

// "1.2 of 3.4 MiB", in the unit of the whole, as the command line says how far a check is.
QString station_part_text(qint64 done, qint64 total) {
    constexpr double kMiB = 1024.0 * 1024.0;
    constexpr double kGiB = 1024.0 * kMiB;
    // The whole picks the unit for both numbers, so they can be compared at sight: 512 MiB of 2
    // GiB reads "0.5 of 2.0 GiB". The change comes at exactly 1 GiB; one byte less reads as 1024.0
    // MiB.
    const bool large = total >= static_cast<qint64>(kGiB);
    const double unit = large ? kGiB : kMiB;
    return QStringLiteral("%1 of %2 %3")
        .arg(done / unit, 0, 'f', 1)
        .arg(total / unit, 0, 'f', 1)
        .arg(large ? QStringLiteral("GiB") : QStringLiteral("MiB"));
}

} // namespace

QString station_blocks_text(const StationTableRow::Blocks &blocks) {
    // During a download the cell shows the same two numbers as the bar, so its text and its bar
    // agree.
    if (blocks.fetching) {
        return QStringLiteral("%1/%2").arg(blocks.fetched).arg(blocks.to_fetch);
    }
    // Without the logger's count there is no whole to set the saved blocks against, so the cell
    // stays empty even if a saved count is known.
    if (!blocks.on_logger) {
        return QString();
    }
    return QStringLiteral("%1/%2")
        .arg(blocks.saved ? QString::number(*blocks.saved) : QStringLiteral("?"))
        .arg(*blocks.on_logger);
}

QString station_clock_text(qint64 seconds) {
    if (seconds == 0) {
        return QStringLiteral("0 s");
    }
    // The sign is put on here and the amount passed on as a positive number: -12300 becomes "-"
    // and 12300 s. Zero is dealt with above, as it is neither ahead nor behind.
    return (seconds > 0 ? QStringLiteral("+") : QStringLiteral("-")) +
           clock_amount_text(seconds > 0 ? seconds : -seconds);
}

// Empty words mean that the turn is still going on; the Result column relies on this to leave out
// its bracket.
QString station_ending_words(const StationTableRow &row) {
    switch (row.ending) {
    case StationTableRow::Ending::None:
        return QString();
    case StationTableRow::Ending::Done:
        return QStringLiteral("done \u2014 unplug it");
    case StationTableRow::Ending::Pulled:
        return QStringLiteral("pulled during the download \u2014 plug it in again");
    case StationTableRow::Ending::Lost:
        return QStringLiteral("lost \u2014 plug it in again to go on");
    case StationTableRow::Ending::FolderFull:
        return QStringLiteral("not saved: the folder is full");
    case StationTableRow::Ending::NotSaved:
        return QStringLiteral("not saved \u2014 unplug it");
    case StationTableRow::Ending::Stopped:
        return QStringLiteral("stopped \u2014 run the station again to go on");
    case StationTableRow::Ending::Failed:
        return QStringLiteral("failed \u2014 unplug it");
    case StationTableRow::Ending::Refused:
        return QStringLiteral("refused \u2014 unplug it");
    case StationTableRow::Ending::Differs:
        return QStringLiteral("differs \u2014 unplug it");
    case StationTableRow::Ending::LeftAlone:
        return QStringLiteral("left alone: its id is handled on %1").arg(row.handled_on);
    }
    // Each ending returns above, so this is reached only by a value outside the enum.
    return QString();
}

QString station_step_words(const StationTableRow &row) {
    switch (row.step) {
    case StationTableRow::Step::Asking:
        return QStringLiteral("reading the logger");
    case StationTableRow::Step::Checking:
        // Without a total there is no part to state, and the plain words follow.
        if (row.bytes_to_check > 0) {
            return QStringLiteral("checking the saved files: %1")
                .arg(station_part_text(row.checked_bytes, row.bytes_to_check));
        }
        return QStringLiteral("checking the saved files");
    case StationTableRow::Step::Fetching:
        // Takes the first sensor marked as fetching; apply() moves the mark from one sensor to the
        // next.
        for (size_t i = 0; i < kSensors.size(); ++i) {
            const StationTableRow::Blocks &blocks = row.blocks[i];
            if (!blocks.fetching) {
                continue;
            }
            // As the command line's progress line says them.
            QString words = QStringLiteral("fetching %1").arg(QLatin1String(kSensors[i]->key));
            // The speed and the time left are set together, so this one test covers both and no
            // speed of 0.0 shows before the first new block. At 943718 bytes a second the text
            // says 0.9 MiB/s.
            if (blocks.seconds_left) {
                words += QStringLiteral(", %1 MiB/s, %2 left")
                             .arg(blocks.bytes_per_second / (1024.0 * 1024.0), 0, 'f', 1)
                             .arg(duration_text(*blocks.seconds_left));
            }
            return words;
        }
        // Reached between two downloads, when the last sensor's mark is gone and the step has not
        // moved on.
        return QStringLiteral("fetching");
    case StationTableRow::Step::Erasing:
        return QStringLiteral("erasing");
    case StationTableRow::Step::Configuring:
        return QStringLiteral("setting it up");
    case StationTableRow::Step::Ended:
        return QStringLiteral("finished");
    case StationTableRow::Step::Unplugged:
        return QStringLiteral("unplugged");
    }
    return QString();
}

QString station_tally_text(const QVector<StationTableRow> &rows) {
    int done = 0;
    int working = 0;
    int needs_you = 0;
    // A row falls into exactly one count: no ending yet is working, Done is done, and every other
    // ending needs the person. 12, 3 and 1 therefore stand for 16 rows. Unplugged rows go on
    // counting by their ending.
    for (const StationTableRow &row : rows) {
        done += row.ending == StationTableRow::Ending::Done ? 1 : 0;
        working += row.working() ? 1 : 0;
        needs_you += row.needs_you() ? 1 : 0;
    }
    QStringList parts;
    if (done > 0) {
        parts << QStringLiteral("%1 done").arg(done);
    }
    if (working > 0) {
        parts << QStringLiteral("%1 working").arg(working);
    }
    if (needs_you > 0) {
        parts << QStringLiteral("%1 needs you").arg(needs_you);
    }
    // As every row is counted somewhere, the parts can be empty only when there are no rows.
    return parts.isEmpty() ? QStringLiteral("no logger yet") : parts.join(QStringLiteral(", "));
}
