/*
 * Carries out the history and fleet commands: reads recorded events or per-logger rows from the
 * history store and prints them as text, CSV or JSON. Both commands go through
 * run_history_or_fleet, which settles the path, rejects one that is switched off or malformed,
 * loads the data and only then writes to the output stream. Event lines and fleet lines both word
 * a saved file through saved_where, so they read alike. The path lookup also serves
 * history-import. The descriptors at the end tie each command's name, options and help to the
 * function that runs it.
 */
#include "cli/history_commands.h"

#include "cli/text_table.h"

#include "cli/command_options.h"
#include "cli/exit_status.h"
#include "cli/text_table.h"
#include "history/fleet_source.h"
#include "history/fleet_table.h"
#include "history/history_export.h"
#include "history/history_recorder.h"
#include "history/history_store.h"
#include "logger/sensors.h"

#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <algorithm>

namespace {

// Hands the bytes over by their counted size rather than as a C string, and flushes so that they
// have left the stream's buffer before the command returns its status.
void write_bytes(std::FILE *stream, const QByteArray &bytes) {
    std::fwrite(bytes.constData(), 1, static_cast<size_t>(bytes.size()), stream);
    std::fflush(stream);
}

// "2026-10-14T09:30:00Z"
QString utc_text(qint64 utc_ms) {
    // The Z is plain text in the format and holds only because the time is built as UTC.
    // Milliseconds are dropped, not rounded, so 59.999 s prints as 59.
    return QDateTime::fromMSecsSinceEpoch(utc_ms, Qt::UTC)
        .toString(QStringLiteral("yyyy-MM-ddTHH:mm:ssZ"));
}

// Only negative numbers bring their own sign, so the plus is added here: 12.34 gives "+12.3 s", -3
// gives "-3.0 s", and zero counts as positive.
QString seconds_text(double seconds) {
    return QStringLiteral("%1%2 s")
        .arg(seconds >= 0 ? QStringLiteral("+") : QString())
        .arg(seconds, 0, 'f', 1);
}

QString ppm_text(const std::optional<ClockDrift> &drift) {
    if (!drift || !drift->ppm) {
        return QStringLiteral("-");
    }
    return QStringLiteral("%1%2 ppm")
        .arg(*drift->ppm >= 0 ? QStringLiteral("+") : QString())
        .arg(*drift->ppm, 0, 'f', 1);
}

// "acc 1–220000 saved on fieldpc-2: /home/lab/Documents/TalmurMotion305_Acc_....bin"; the
// station is left out where the event is older than stations in the history.
QString saved_where(const QString &sensor, qint64 first, qint64 last, const QString &station,
                    const QString &path) {
    const QString blocks = QStringLiteral("%1 %2\u2013%3").arg(sensor).arg(first).arg(last);
    if (station.isEmpty()) {
        return blocks + QStringLiteral(" saved in ") + QDir::toNativeSeparators(path);
    }
    // One arg call with all three texts replaces the places in a single pass, so a percent sign
    // and digit inside a path are not taken for another place.
    return QStringLiteral("%1 saved on %2: %3").arg(blocks, station, path);
}

// What one event did, in a few words after its time, logger, kind and outcome.
QString summary(const HistoryEvent &event) {
    // Configuration and clock events are read by key from this JSON form; erase, download and
    // custody go to the typed facts instead.
    const QJsonObject facts = facts_to_json(event.facts);
    switch (event.kind) {
    case HistoryEventKind::ConfigRead: {
        QStringList parts{QStringLiteral("clock offset ") +
                          seconds_text(facts.value(QStringLiteral("clock_offset_s")).toDouble())};
        // A voltage that is null or absent fails isDouble and is left out, instead of showing as
        // 0.00 V.
        if (facts.value(QStringLiteral("voltage_v")).isDouble()) {
            parts << QStringLiteral("%1 V").arg(facts.value(QStringLiteral("voltage_v")).toDouble(),
                                                0, 'f', 2);
        }
        parts << QStringLiteral("firmware ") + facts.value(QStringLiteral("firmware")).toString();
        const QString state = facts.value(QStringLiteral("state")).toString();
        // Without this test an absent state would leave a dangling comma at the end of the joined
        // text.
        if (!state.isEmpty()) {
            parts << state;
        }
        return parts.join(QStringLiteral(", "));
    }
    case HistoryEventKind::SetTime: {
        QString text =
            QStringLiteral("set to ") + facts.value(QStringLiteral("sent_utc")).toString();
        if (facts.value(QStringLiteral("replaced_offset_s")).isDouble()) {
            text += QStringLiteral(", was ") +
                    seconds_text(facts.value(QStringLiteral("replaced_offset_s")).toDouble());
        }
        return text;
    }
    case HistoryEventKind::ConfigWrite:
        return QStringLiteral("payload ") + facts.value(QStringLiteral("payload")).toString();
    case HistoryEventKind::Erase: {
        // Both lookups can give null, get_if for another type of facts and sensor_by_bit for a
        // mask it finds no sensor for; either way the text becomes "all".
        const auto *erase = std::get_if<EraseFacts>(&event.facts);
        const SensorMemory *sensor = erase ? sensor_by_bit(erase->mask) : nullptr;
        return sensor ? QString::fromLatin1(sensor->key) : QStringLiteral("all");
    }
    case HistoryEventKind::Download: {
        const auto *download = std::get_if<DownloadFacts>(&event.facts);
        if (!download) {
            return QString();
        }
        // The last block is inclusive: first block 1 with 220000 saved gives 1 + 220000 - 1 =
        // 220000. Widening to qint64 before the sum keeps a narrower block type from wrapping.
        return saved_where(download->sensor, download->first_block,
                           qint64(download->first_block) + download->blocks_saved - 1,
                           event.station, download->path);
    }
    case HistoryEventKind::Custody: {
        const auto *custody = std::get_if<CustodyVerdictFacts>(&event.facts);
        if (!custody) {
            return QString();
        }
        // Gives for example "acc 900 of 1000 blocks saved", with a question mark for the total
        // when the logger's own count is unknown.
        return QStringLiteral("%1 %2 of %3 blocks saved")
            .arg(custody->sensor)
            .arg(custody->blocks_saved)
            .arg(custody->blocks_on_logger ? QString::number(*custody->blocks_on_logger)
                                           : QStringLiteral("?"));
    }
    // These two have nothing to add to their kind and outcome. As the switch has no default case,
    // a compiler can warn when a new kind is not handled here.
    case HistoryEventKind::Activate:
    case HistoryEventKind::Deactivate:
        break;
    }
    return QString();
}

// Header and rows must keep the same widths: 20 for the time, exactly the length of utc_text's
// result, 6 for the logger id, 12 for the event and 10 for the outcome. The details come last and
// are not padded.
QString events_text(const QVector<HistoryEvent> &events) {
    QString text = QStringLiteral("%1  %2  %3  %4  DETAILS\n")
                       .arg(QStringLiteral("UTC").leftJustified(20), QStringLiteral("LOGGER"),
                            QStringLiteral("EVENT").leftJustified(12),
                            QStringLiteral("OUTCOME").leftJustified(10));
    if (events.isEmpty()) {
        text += QStringLiteral("no events yet\n");
    }
    for (const HistoryEvent &event : events) {
        // Trimming removes the blanks that padding leaves at the end of an event without details;
        // the front is unaffected because each line begins with the time.
        text += QStringLiteral("%1  %2  %3  %4  %5")
                    .arg(utc_text(event.recorded_utc_ms),
                         event.logger_id ? QString::number(*event.logger_id).rightJustified(6)
                                         : QStringLiteral("     ?"),
                         history_kind_name(event.kind).leftJustified(12),
                         event.outcome.leftJustified(10), summary(event))
                    .trimmed() +
                QLatin1Char('\n');
    }
    return text;
}

// The custody verdict as it stands: "saved, checked 2 h ago", or "NO: " and why not.
QString saved_text(const FleetRow &row) {
    return row.all_saved() ? fleet_saved_text(row) : QStringLiteral("NO: ") + fleet_saved_text(row);
}

QString fleet_text(const QVector<FleetRow> &rows) {
    // Each logger's row keeps to the width on its own (its verdict wraps in its column), with the
    // places of its copies below it, indented.
    TableLayout layout;
    // Column 5, counted from zero, is ALL SAVED; the number must follow when columns are added or
    // moved.
    layout.wraps = 5;
    const QStringList header{QStringLiteral("LOGGER"),   QStringLiteral("LAST SEEN (UTC)"),
                             QStringLiteral("VOLTAGE"),  QStringLiteral("DRIFT"),
                             QStringLiteral("FIRMWARE"), QStringLiteral("ALL SAVED")};
    std::vector<QStringList> table{header};
    for (const FleetRow &row : rows) {
        table.push_back({QString::number(row.logger_id), utc_text(row.last_seen_utc_ms),
                         row.voltage_v ? QStringLiteral("%1 V").arg(*row.voltage_v, 0, 'f', 2)
                                       : QStringLiteral("-"),
                         ppm_text(row.drift), row.firmware, saved_text(row)});
    }
    // The whole table is laid out first, so that all loggers share the column widths, and then cut
    // into lines to slip each logger's files in between.
    const QStringList lines = text_table(table, layout).split(QLatin1Char('\n'));
    // The table's lines of each row: its first line starts in the first column, a wrapped
    // verdict's further lines with blanks.
    QString text;
    // The counter lags behind the line being read: the header moves it from -2 to -1 and the first
    // logger from -1 to 0, with copies_of giving nothing for a negative index. When the second
    // logger's line comes, row is 0, so the first logger's files are printed just above it.
    int row = -2; // the header comes first
    const auto copies_of = [&](int index) {
        QString below;
        if (index < 0 || index >= rows.size()) {
            return below;
        }
        const int indent = 8;
        for (const SavedCopy &file : rows.at(index).files) {
            // A path wraps to the table's width less the indent, but never to less than 20: a
            // width of 80 leaves 72, while 24 would leave 16 and is raised to 20.
            for (const QString &line :
                 wrapped_lines(saved_where(file.sensor, file.first_block, file.last_block,
                                           file.station, file.path),
                               std::max(20, layout.width - indent))) {
                below += QString(indent, QLatin1Char(' ')) + line + QLatin1Char('\n');
            }
        }
        return below;
    };
    for (const QString &line : lines) {
        // A line break at the table's end yields an empty piece. It does not start with a blank,
        // so without this test it would count as another logger.
        if (line.isEmpty()) {
            continue;
        }
        // A new logger begins here, so the files of the one before are printed first; a wrapped
        // line leaves the counter alone. This depends on no first cell starting with a blank.
        if (!line.startsWith(QLatin1Char(' '))) {
            text += copies_of(row);
            ++row;
        }
        text += line + QLatin1Char('\n');
    }
    // No line follows the last logger to bring out its files, so they are added here. After a
    // header alone, row is -1 and nothing is added.
    text += copies_of(row);
    return text;
}

} // namespace

QString history_path(const CliArguments &arguments) {
    if (const std::optional<QString> given = arguments.history()) {
        return *given;
    }
    return history_path_from_environment();
}

std::unique_ptr<HistoryRecorder> open_history(const CliArguments &arguments, const CliStreams &io) {
    const QString path = history_path(arguments);
    if (history_switched_off(path)) {
        return nullptr;
    }
    auto history = std::make_unique<HistoryRecorder>(path);
    // Both lambdas hold io by reference for as long as the recorder lives, hence the rule about
    // the streams. The messages go to the error stream, so output piped into a file does not
    // contain them.
    QObject::connect(history.get(), &HistoryRecorder::turned_off,
                     [&io](const QString &text) { write_text(io.err, text + QLatin1Char('\n')); });
    QObject::connect(history.get(), &HistoryRecorder::spool_damaged,
                     [&io](const QString &text) { write_text(io.err, text + QLatin1Char('\n')); });
    return history;
}

namespace {

// The fleet's JSON with what the CSV has besides: the station, the clock offset and the blocks
// per sensor at the last readout, the newest data file.
QJsonArray fleet_json(const QVector<FleetRow> &rows, const QVector<FleetTableRow> &table) {
    QJsonArray array = fleet_to_json(rows);
    for (int i = 0; i < array.size(); ++i) {
        QJsonObject object = array.at(i).toObject();
        // Rows and table come from separate reads, so they are matched by logger id and not by
        // position.
        const qint64 id = object.value(QStringLiteral("logger_id")).toVariant().toLongLong();
        const auto found = std::find_if(table.begin(), table.end(), [id](const FleetTableRow &row) {
            return static_cast<qint64>(row.fleet.logger_id) == id;
        });
        // A logger without a table row keeps its object as it is, without the added keys.
        if (found == table.end()) {
            continue;
        }
        QJsonObject blocks;
        // Index s must mean the same sensor in written_blocks and in kSensors, since the count
        // comes from one and the key from the other. An unknown count becomes null, distinct from
        // 0.
        for (int s = 0; s < kHistorySensorCount; ++s) {
            const std::optional<quint32> &count = found->written_blocks[static_cast<size_t>(s)];
            blocks.insert(QLatin1String(kSensors[s]->key),
                          count ? QJsonValue(static_cast<qint64>(*count)) : QJsonValue());
        }
        object.insert(QStringLiteral("station"), found->station);
        // Milliseconds become seconds with their fraction, -1500 giving -1.5; an unknown offset
        // becomes null.
        object.insert(QStringLiteral("clock_offset_s"),
                      found->clock_offset_ms ? QJsonValue(*found->clock_offset_ms / 1000.0)
                                             : QJsonValue());
        object.insert(QStringLiteral("blocks"), blocks);
        object.insert(QStringLiteral("newest_file"), found->newest_file);
        // The object is a copy, so it has to be put back for the additions to show in the array.
        array.replace(i, object);
    }
    return array;
}

// `fleet`: one row per logger instead of every event.
int run_history_or_fleet(const CliArguments &args, const CliStreams &io, bool fleet) {
    // With both switches given JSON wins, because the output branches test json first.
    const bool json = args.json();
    const bool csv = args.csv();
    const QString path = history_path(args);
    if (history_switched_off(path)) {
        complain(io,
                 QStringLiteral("history is switched off (%1=off).")
                     .arg(args.history().has_value() ? QStringLiteral("--history")
                                                     : QStringLiteral("TALMUR_MOTION_HISTORY")));
        return exit_code(ExitStatus::BadUsage);
    }

    const ParsedLocation location = parse_history_location(path);
    if (!location.location) {
        complain(io, location.problem + QLatin1Char('.'));
        return exit_code(ExitStatus::BadUsage);
    }

    QVector<HistoryEvent> events;
    QVector<FleetRow> rows;
    QVector<FleetTableRow> table; // --csv: the Fleet view's columns
    // Looking must not leave an empty history behind where none was.
    if (location.location->is_server() || QFileInfo::exists(path)) {
        HistoryStore store;
        // One failure variable runs through all the reads. Once it is set the remaining reads are
        // skipped, so the first problem is the one reported.
        std::optional<HistoryFailure> failure = store.open(*location.location);
        if (!failure) {
            // One look: each file hashed at most once, and none unchanged since it was.
            const DownloadCheck intact = remembered_download_check();
            // CSV needs only the table, JSON needs both lists because fleet_json merges them, and
            // the text form below needs only the rows. Both reads get the same check, so they
            // share what it remembers.
            if (fleet && (csv || json)) {
                FleetSource source;
                failure = source.open(path);
                if (!failure) {
                    failure = source.table(table, intact);
                }
                if (!failure && json) {
                    failure = store.fleet(rows, intact);
                }
            } else if (fleet) {
                failure = store.fleet(rows, intact);
            } else {
                // Left empty without a positional argument, which asks for the events of all
                // loggers.
                std::optional<quint32> logger;
                if (!args.positional.isEmpty()) {
                    logger = args.positional.toUInt();
                }
                failure = store.events(logger, events);
            }
        }
        if (failure) {
            complain(io, QStringLiteral("cannot read the history: ") +
                             history_problem_text(*failure) + QLatin1Char('.'));
            return exit_code(ExitStatus::LoggerFailed);
        }
    } else {
        // Only a note, not a failure: the run goes on with empty lists, so --json still prints an
        // array and the status is Ok.
        complain(io, QStringLiteral("nothing recorded yet: there is no history at %1.")
                         .arg(QDir::toNativeSeparators(path)));
    }

    if (fleet) {
        if (json) {
            write_bytes(io.out,
                        QJsonDocument(fleet_json(rows, table)).toJson(QJsonDocument::Indented));
        } else if (csv) {
            write_bytes(io.out, fleet_table_csv(table));
        } else if (!rows.isEmpty()) {
            // An empty fleet prints no text at all, unlike the event list, which keeps its header
            // and says that there are no events yet.
            write_text(io.out, fleet_text(rows));
        }
    } else if (json) {
        write_bytes(io.out, QJsonDocument(events_to_json(events)).toJson(QJsonDocument::Indented));
    } else if (csv) {
        write_bytes(io.out, events_to_csv(events));
    } else {
        write_text(io.out, events_text(events));
    }
    return exit_code(ExitStatus::Ok);
}

} // namespace

int run_history_command(const CliArguments &args, const CliStreams &io) {
    return run_history_or_fleet(args, io, false);
}

// Differs from the history command only in the flag; positional arguments are not looked at on
// this way through.
int run_fleet_command(const CliArguments &args, const CliStreams &io) {
    return run_history_or_fleet(args, io, true);
}

CliCommand history_descriptor() {
    CliCommand history;
    history.name = QStringLiteral("history");
    history.arguments = QStringLiteral("[LOGGER_ID]");
    history.takes_logger_id = true;
    history.summary = QStringLiteral("every recorded event, of one logger or of all");
    history.description = QStringLiteral(
        "Prints what the tools did to loggers, oldest first: every configuration read, set "
        "time, configuration write, activation, erase, download and saved-files check (custody, "
        "per sensor), with its UTC time and outcome, and for a download the station that holds "
        "the file. Give a logger id for that "
        "logger's events only. --csv writes CSV with a "
        "header line (the last column holds every detail as JSON); --json one JSON array. The "
        "history is read from --history PATH (a file, or a server's "
        "postgresql://USER@HOST:PORT/DBNAME), else TALMUR_MOTION_HISTORY, else the user's "
        "application data folder.");
    history.ports = PortUse::None;
    history.options = {switch_option("json", "print one JSON array"),
                       switch_option("csv", "print CSV with a header line")};
    history.examples = QStringList{QStringLiteral("talmur-motion-cli history 298"),
                                   QStringLiteral("talmur-motion-cli history --csv > fleet.csv")};
    history.run = run_history_command;
    return history;
}

CliCommand fleet_descriptor() {
    CliCommand fleet;
    fleet.name = QStringLiteral("fleet");
    fleet.summary = QStringLiteral("one line per logger ever read: may it be erased?");
    // The quoted verdicts repeat the wording of fleet_saved_text, so a change there belongs here
    // too.
    fleet.description = QStringLiteral(
        "Prints one line per logger in the history: its id, when it was last seen, its voltage "
        "and firmware at the last read, its clock drift since it was last set, and the newest "
        "verdict of the saved-files check (sync, station, scan, erase or the window) with its "
        "age: \"saved, checked 2 h ago\". A readout after that check that found other block "
        "counts, a download of another recording or an erase makes it \"not checked since\" "
        "the check's time; a logger never checked says so. Under each logger, the files that "
        "hold its data and the station each is on. A logger marked \"saved\" was, at that "
        "check, safe to erase and redeploy; scan checks it again now.");
    fleet.ports = PortUse::None;
    fleet.options = {switch_option("json", "print one JSON array"),
                     switch_option("csv", "print CSV with a header line, as the window exports "
                                          "its Fleet table")};
    fleet.examples = QStringList{QStringLiteral("talmur-motion-cli fleet"),
                                 QStringLiteral("talmur-motion-cli fleet --json"),
                                 QStringLiteral("talmur-motion-cli fleet --csv > fleet.csv")};
    fleet.run = run_fleet_command;
    return fleet;
}
