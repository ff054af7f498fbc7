/*
 * Looks for loggers on the candidate ports and reports, as a table or as JSON, what each port
 * holds and whether the data there is saved. run_scan() first probes the ports, then saved_now()
 * opens those that answered a second time and judges their data against the files on this
 * computer. The list of probes ties it together: threads fill verdicts by its index, and the
 * printing functions walk it in order and look the verdicts up by port. A port missing from that
 * map has no usable verdict, which is shown as unknown and not as unsaved.
 */
#include "cli/scan_command.h"

#include "session/custody_check.h"

#include "cli/checking_progress.h"
#include "cli/command_options.h"
#include "cli/command_reports.h"
#include "cli/exit_status.h"
#include "cli/history_commands.h"
#include "cli/port_selection.h"
#include "cli/progress.h"
#include "cli/summary.h"
#include "cli/terminal.h"
#include "cli/text_table.h"
#include "download/erase_guard.h"
#include "history/history_recorder.h"
#include "history/history_store.h"
#include "logger/sensors.h"
#include "report/logger_texts.h"
#include "session/logger_session.h"

#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <algorithm>
#include <map>
#include <memory>
#include <optional>
#include <thread>

namespace {

// The folders that may hold each logger's files: the data folder, then those the history saw
// its downloads go to.
std::map<quint32, QStringList> logger_folders(const CliArguments &args,
                                              const std::vector<PortProbe> &probes) {
    std::map<quint32, QStringList> folders;
    const QString path = history_path(args);
    HistoryStore store;
    // The history is optional here: if it is switched off, has no file yet or does not open, the
    // scan goes on with the output folder alone. Asking for the file first means open() is not
    // called on a path that does not exist.
    const bool history =
        !history_switched_off(path) && QFileInfo::exists(path) && !store.open(path);
    for (const PortProbe &probe : probes) {
        // saved_now() skips probes by this same test and then calls folders.at(), which throws for
        // an id without an entry. Change both tests together.
        if (!probe.answered() || !probe.model.logger_id) {
            continue;
        }
        QStringList seen;
        if (history) {
            store.download_folders(*probe.model.logger_id, seen);
        }
        folders[*probe.model.logger_id] = erase_folders(output_folder(args), seen);
    }
    return folders;
}

// Whether each answered logger's data is saved, asked of the logger as it is now (the history's
// counts say nothing of a logger erased and refilled elsewhere): every logger at once, each on
// a thread and a session of its own, by the same judgement the erase makes. By port; a logger
// that could not be asked again has none.
std::map<QString, EraseVerdict>
saved_now(const CliArguments &args, const std::vector<PortProbe> &probes, const CliStreams &io) {
    // Done before any thread starts, so the store opened in there is used by this thread alone;
    // the workers get copies of the folder lists.
    const std::map<quint32, QStringList> folders = logger_folders(args, probes);
    // What scan finds is a verdict like any other: the history keeps it for the fleet.
    const QString history_file =
        history_switched_off(history_path(args)) ? QString() : history_path(args);
    // A scan changes nothing on a logger: an unchanged file is taken at its recorded hash, and
    // one hashed for a logger is not hashed again for another.
    const auto intact = std::make_shared<IntactFiles>(IntactFiles::Mode::Remembered);
    ProgressRenderer progress(io.err, is_terminal(io.err));
    show_checking(*intact, progress);
    // Sized once and not resized while the threads run. Each thread writes only to its own element
    // through a reference, so the vector needs no lock.
    std::vector<std::optional<EraseVerdict>> verdicts(probes.size());
    std::vector<std::thread> threads;
    for (size_t i = 0; i < probes.size(); ++i) {
        const PortProbe &probe = probes[i];
        if (!probe.answered() || !probe.model.logger_id) {
            continue;
        }
        // The probe and its verdict are captured by reference, which holds because all threads are
        // joined before this function returns. The folders, the history path and the shared file
        // checks are captured by value.
        threads.emplace_back([&probe, &verdict = verdicts[i],
                              where = folders.at(*probe.model.logger_id), history_file, intact] {
            // Declared before the session, which is given a bare pointer to it: locals are
            // destroyed in reverse order, so the recorder outlives the session.
            std::unique_ptr<HistoryRecorder> history;
            if (!history_file.isEmpty()) {
                history = std::make_unique<HistoryRecorder>(history_file);
            }
            LoggerSession session;
            session.set_history(history.get());
            // The port may have lost its logger or got another since the probe. A failed step or a
            // different identity leaves the verdict empty, so one logger's result is not shown
            // beside another's id.
            if (!session.open(probe.port).ok() || !session.read_configuration().ok() ||
                identity_of(session.model()) != identity_of(probe.model)) {
                return;
            }
            CustodyCheck::Request request;
            request.folders = where;
            request.logger = identity_of(session.model());
            request.intact = intact;
            // A scan erases nothing: what a sync has just written is the system's to put on the
            // disk, and the erase that may follow flushes the copies it rests on itself.
            request.check = EraseCheck::look_check();
            verdict = CustodyCheck::run(session, request).verdict;
            session.close();
            if (history) {
                history->wait_idle();
            }
        });
    }
    // Both the verdicts and the shared file checks are complete only after the joins, so saving
    // and reading them has to wait until here. The live lines are cleared before the warnings are
    // said.
    for (std::thread &thread : threads) {
        thread.join();
    }
    progress.interrupt();
    intact->save();
    say_intact_warnings(*intact, io);
    std::map<QString, EraseVerdict> saved;
    for (size_t i = 0; i < probes.size(); ++i) {
        // A verdict that still needs blocks is not final. It is left out, and the port shows
        // "unknown" in the table and null in the JSON.
        if (verdicts[i] && !verdicts[i]->needs_blocks()) {
            saved[probes[i].port] = *verdicts[i];
        }
    }
    return saved;
}

// "yes", "NO (acc 31)": the blocks of each sensor in no intact file; "unknown" when the logger
// could not be asked.
QString saved_text(const std::map<QString, EraseVerdict> &saved, const QString &port) {
    const auto found = saved.find(port);
    if (found == saved.end()) {
        return QStringLiteral("unknown");
    }
    // Collects one entry per problem; with none, the answer is "yes". A sensor "acc" with 500
    // blocks on the logger and 469 saved, next to a "mag" whose count is unknown, gives "NO (acc
    // 31, mag unknown)".
    QStringList unsaved;
    for (const EraseProblem &problem : found->second.problems) {
        const QString key = QString::fromLatin1(problem.sensor->key);
        switch (problem.kind) {
        // For these kinds no number of missing blocks is given, only that the sensor's state is
        // unknown.
        case EraseProblem::Kind::CountUnknown:
        case EraseProblem::Kind::Unreadable:
        case EraseProblem::Kind::CountChanged:
        case EraseProblem::Kind::OtherLogger:
        case EraseProblem::Kind::NotMarked:
            unsaved << key + QStringLiteral(" unknown");
            break;
        case EraseProblem::Kind::NotSaved:
        case EraseProblem::Kind::Stale:
        case EraseProblem::Kind::Differs:
        case EraseProblem::Kind::Undistinguished:
            unsaved << QStringLiteral("%1 %2").arg(key).arg(problem.blocks_on_logger -
                                                            problem.blocks_saved);
            break;
        // Here the trouble is not a number of missing blocks, so the text says what is lacking
        // instead of a difference.
        case EraseProblem::Kind::NotSynced:
            unsaved << key + QStringLiteral(" not on the disk");
            break;
        }
    }
    return unsaved.isEmpty() ? QStringLiteral("yes")
                             : QStringLiteral("NO (%1)").arg(unsaved.join(QStringLiteral(", ")));
}

QString state_text(const PortProbe &probe) {
    switch (probe.status) {
    case SessionStatus::Ok:
        return LoggerTexts(probe.model).state_word().value_or(QStringLiteral("?"));
    case SessionStatus::OpenFailed:
        // Compared with the exact text the probe puts into port_error. If that wording changes,
        // this falls back to "cannot open" without any error.
        return probe.port_error == QLatin1String("in use by another program")
                   ? QStringLiteral("in use by another program")
                   : QStringLiteral("cannot open");
    case SessionStatus::Incomplete:
    case SessionStatus::Refused:
        return QStringLiteral("garbled answer");
    case SessionStatus::PortLost:
    case SessionStatus::NotConnected:
    case SessionStatus::Busy:
        return QStringLiteral("port lost");
    // A port that stayed silent and a probe that was stopped both end as "no logger" below the
    // switch.
    case SessionStatus::Stopped:
    case SessionStatus::Silent:
        break;
    }
    return QStringLiteral("no logger");
}

// written_blocks is a pointer to a member of LoggerModel, so each entry of kSensors names the
// field holding its count. This lets one loop serve all sensors.
std::optional<quint32> blocks_of(const LoggerModel &model, const SensorMemory &sensor) {
    return model.*sensor.written_blocks;
}

// The counts follow the order of kSensors, for example "120/?/40/7" with the second one unknown.
// The "a/m/l/t" in the table's header and in the help text is written out by hand and has to match
// that order.
QString blocks_text(const LoggerModel &model) {
    QStringList counts;
    for (const SensorMemory *sensor : kSensors) {
        const std::optional<quint32> blocks = blocks_of(model, *sensor);
        counts << (blocks ? QString::number(*blocks) : QStringLiteral("?"));
    }
    return counts.join(QLatin1Char('/'));
}

QString table(const std::vector<PortProbe> &probes, const std::map<QString, EraseVerdict> &saved) {
    std::vector<QStringList> rows{{QStringLiteral("PORT"), QStringLiteral("LOGGER"),
                                   QStringLiteral("STATE"), QStringLiteral("BLOCKS a/m/l/t"),
                                   QStringLiteral("VOLT"), QStringLiteral("SAVED")}};
    for (const PortProbe &probe : probes) {
        // Tested before answered(), so a second name of a device points to the first one instead
        // of repeating its counts. This row and the one for a port without an answer fill only the
        // first three of the six columns.
        if (!probe.same_as.isEmpty()) {
            rows.push_back({probe.port, logger_id_text(probe.model),
                            QStringLiteral("same as %1").arg(shortened_port(probe.same_as))});
            continue;
        }
        if (!probe.answered()) {
            rows.push_back({probe.port, QStringLiteral("-"), state_text(probe)});
            continue;
        }
        const LoggerModel &m = probe.model;
        // What an answering logger did not report becomes "?", cell by cell. The voltage is kept
        // in millivolts: 3712 is printed as "3.71 V".
        rows.push_back({probe.port,
                        m.logger_id ? QString::number(*m.logger_id) : QStringLiteral("?"),
                        state_text(probe), blocks_text(m),
                        m.voltage_mv ? QStringLiteral("%1 V").arg(*m.voltage_mv / 1000.0, 0, 'f', 2)
                                     : QStringLiteral("?"),
                        saved_text(saved, probe.port)});
    }
    // SAVED wraps in its column; a long port name gives up its start first.
    TableLayout layout;
    // Columns are counted from 0, so 5 is SAVED and 0 is PORT; both numbers have to follow if the
    // header row changes.
    layout.wraps = 5;
    layout.keeps_end = 0;
    return text_table(rows, layout);
}

QJsonValue number_or_null(const std::optional<quint32> &value) {
    // The cast selects QJsonValue's 64-bit constructor, which holds the whole range of quint32,
    // also above what an int can take.
    return value ? QJsonValue(static_cast<qint64>(*value)) : QJsonValue(QJsonValue::Null);
}

QJsonArray json(const std::vector<PortProbe> &probes,
                const std::map<QString, EraseVerdict> &saved) {
    QJsonArray array;
    for (const PortProbe &probe : probes) {
        const LoggerModel &m = probe.model;
        const bool answered = probe.answered();
        // Filled for each probe but used only if the port answered; otherwise "blocks" itself is
        // null.
        QJsonObject blocks;
        for (const SensorMemory *sensor : kSensors) {
            blocks.insert(QString::fromLatin1(sensor->key),
                          answered ? number_or_null(blocks_of(m, *sensor))
                                   : QJsonValue(QJsonValue::Null));
        }
        const auto verdict = saved.find(probe.port);
        // Each object has the same keys, with null for what is not known, so a reader need not
        // test whether a key exists. For all_saved, null means that there is no verdict, while
        // false means that there is one and it is not safe().
        array.append(QJsonObject{
            {QStringLiteral("port"), probe.port},
            {QStringLiteral("logger_id"),
             answered ? number_or_null(m.logger_id) : QJsonValue(QJsonValue::Null)},
            {QStringLiteral("state"),
             probe.same_as.isEmpty() ? state_text(probe) : QStringLiteral("same device")},
            {QStringLiteral("same_as"),
             probe.same_as.isEmpty() ? QJsonValue(QJsonValue::Null) : QJsonValue(probe.same_as)},
            {QStringLiteral("blocks"),
             answered ? QJsonValue(blocks) : QJsonValue(QJsonValue::Null)},
            {QStringLiteral("voltage_v"), answered && m.voltage_mv
                                              ? QJsonValue(*m.voltage_mv / 1000.0)
                                              : QJsonValue(QJsonValue::Null)},
            {QStringLiteral("all_saved"), verdict != saved.end()
                                              ? QJsonValue(verdict->second.safe())
                                              : QJsonValue(QJsonValue::Null)},
        });
    }
    return array;
}

} // namespace

int run_scan(const CliArguments &args, const CliStreams &io) {
    const QStringList ports = candidate_ports(args.port_globs);
    // Finding no port is said but does not end the scan: the table is then printed with its header
    // alone, or the JSON as an empty array, and the exit status is still Ok.
    if (ports.isEmpty()) {
        complain(io, args.port_globs.isEmpty()
                         ? QStringLiteral("this computer lists no serial ports.")
                         : QStringLiteral("no port matches %1.")
                               .arg(args.port_globs.join(QStringLiteral(", "))));
    }
    const std::optional<int> timeout = args.timeout_ms();
    // The probes have to be finished first, because saved_now() picks its loggers from them and
    // opens the same ports again.
    const std::vector<PortProbe> probes = probe_ports(ports, probe_timeout_ms(timeout));
    const std::map<QString, EraseVerdict> saved = saved_now(args, probes, io);
    if (args.json()) {
        write_text(io.out, QString::fromUtf8(
                               QJsonDocument(json(probes, saved)).toJson(QJsonDocument::Indented)));
    } else {
        write_text(io.out, table(probes, saved));
    }
    return exit_code(ExitStatus::Ok);
}

CliCommand scan_descriptor() {
    CliCommand scan;
    scan.name = QStringLiteral("scan");
    scan.summary = QStringLiteral("which loggers are plugged in, and may each be erased?");
    scan.description = QStringLiteral(
        "Asks every candidate port at once for a logger and prints one row per port: the port, "
        "the logger's id, its state, its written blocks per sensor (a/m/l/t: acc/mag/light/temp), "
        "its "
        "voltage and whether all its data is saved: each logger is asked again for its counts "
        "and block 1 and held against its files in Documents and the folders the history saw "
        "(\"NO (acc 31)\" names the blocks in no intact file). A port that does not answer says "
        "\"no logger\". The ports are "
        "the system's serial ports and TALMUR_MOTION_EXTRA_PORTS, or those --ports matches.");
    scan.ports = PortUse::Look;
    // The default of 1000 is plain text here, while run_scan() passes an absent timeout on to
    // probe_timeout_ms(). A new default there needs a new text here.
    scan.options = {switch_option("json", "print one JSON array, an object per port"),
                    number_option("timeout", "MS", "a number of milliseconds",
                                  "how long a port may stay silent (default 1000)")};
    scan.examples = QStringList{QStringLiteral("talmur-motion-cli scan"),
                                QStringLiteral("talmur-motion-cli scan --ports '/dev/ttyUSB*' "
                                               "--json")};
    scan.run = run_scan;
    return scan;
}
