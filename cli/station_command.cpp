/*
 * Runs a station and puts its events into words: lines for a person on the error output, JSON
 * lines for a script, a summary and an exit code at the end. run_station checks the folder, the
 * profile and the plan before a Station exists, then StationWords::run starts it and sits in an
 * event loop until it reports that it has finished. Meanwhile on_event sorts the events by kind,
 * and a Turn kept per port carries the fetch wording from one event to the next. Done and Failed
 * share one ending, built from the same rows as the summary.
 */
#include "cli/station_command.h"

#include "cli/checking_progress.h"
#include "cli/command_options.h"
#include "cli/command_reports.h"
#include "cli/deploy_command.h"
#include "cli/fetch_words.h"
#include "cli/history_commands.h"
#include "cli/logger_claims.h"
#include "cli/port_selection.h"
#include "cli/progress.h"
#include "cli/summary.h"
#include "cli/text_table.h"
#include "config/profile.h"
#include "download/stop_signals.h"
#include "link/ports.h"
#include "logger/logger_identity.h"
#include "session/station.h"

#include <QEventLoop>
#include <QJsonDocument>

#include <algorithm>
#include <map>
#include <memory>
#include <optional>
#include <vector>

namespace {

// "305 on /dev/ttyUSB3: done — unplug it", then what was done on lines of their own: the person
// at the hub reads the id and the port first, and each line keeps to the text width (a long port
// name gives up its start, which every name in a folder shares).
QString station_line(const QString &id, const QString &port, const QString &news,
                     const QString &details = QString()) {
    const int width = text_width();
    const QString head = QStringLiteral("%1 on %2: %3");
    // The template has 12 characters, 6 of them the three placeholders, which leaves 6 of fixed
    // text. At width 80, with id "305" and news "plugged in", the port gets 80 - 6 - 3 - 10 = 61.
    const int room = width - (head.size() - 6) - id.size() - news.size();
    // The port is given at least 12 characters even when long news leaves less room, or less than
    // none; the line may then run past the width. All three values go in with one call, so a "%1"
    // inside a port name is not taken for a placeholder.
    QString text = head.arg(id, kept_end(port, std::max(12, room)), news);
    if (!details.isEmpty()) {
        // Four columns less than the width, for the indent put before each line.
        for (const QString &line : wrapped_lines(details, width - 4)) {
            text += QStringLiteral("\n    ") + line;
        }
    }
    return text;
}

// A logger's turn in the station's words: its fetches said as download and sync say them.
struct Turn {
    // Null until turn() first needs it for the port.
    std::unique_ptr<FetchWords> words;
    LoggerModel model;
};

// The station's events on a terminal: what the person at the hub reads on the error output, a
// JSON line per logger for a script, the summary at the end.
class StationWords final : public QObject {
    Q_OBJECT

public:
    StationWords(Station &station, const StationRequest &request, const CliArguments &args,
                 const CliStreams &io)
        : m_station(station), m_request(request), m_args(args), m_io(io),
          m_progress(io.err, is_terminal(io.err)) {
        connect(&station, &Station::event, this, &StationWords::on_event);
        connect(&station, &Station::finished, &m_loop, &QEventLoop::quit);
        // The signal number is kept only when it is what stops a running station. One that comes
        // while the station is already stopping, or is not running, changes neither the run nor
        // the exit code.
        connect(&m_signals, &StopSignals::stop_requested, this, [this](int signal_number) {
            if (!m_station.stopping() && m_station.running()) {
                m_stop_signal = signal_number;
                m_station.stop();
            }
        });
    }
    Q_DISABLE_COPY_MOVE(StationWords)

    int run() {
        // A station that does not start ends the command before the event loop, which would
        // otherwise wait for a finished signal.
        if (!m_station.start()) {
            return exit_code(ExitStatus::BadUsage);
        }
        m_loop.exec();
        m_progress.interrupt();
        // Set by the NoLogger event during the loop. It comes before the summary and before the
        // stop signal's code, so PortFailed wins over both.
        if (m_no_logger) {
            return exit_code(ExitStatus::PortFailed);
        }
        std::vector<LoggerResult> results;
        for (const StationRow &row : m_station.rows()) {
            results.push_back(result_of(row));
        }
        // With --json the lines went out as the events came, so only the table is left out here.
        // Sorting serves the table alone: the worst status does not depend on the order. Being
        // stable, the sort keeps rows of one port in the order the station gave them.
        if (!m_args.json()) {
            std::stable_sort(results.begin(), results.end(),
                             [](const LoggerResult &a, const LoggerResult &b) {
                                 return port_name_less(a.port, b.port);
                             });
            write_text(m_io.out, summary_table(results));
        }
        const int status = exit_code(worst_status(results));
        // The shell's convention for a run ended by a signal, whatever the rows say: SIGINT (2)
        // gives 130, SIGTERM (15) gives 143.
        return m_stop_signal ? 128 + m_stop_signal : status;
    }

private:
    // The switch has no default, so a compiler can warn when an enumerator is added without a
    // case. The return after it covers a value outside the enumerators and counts it as a failure.
    static ExitStatus exit_status_of(StationStatus status) {
        switch (status) {
        case StationStatus::Ok:
            return ExitStatus::Ok;
        case StationStatus::LoggerFailed:
            return ExitStatus::LoggerFailed;
        case StationStatus::NeedsFixing:
            return ExitStatus::BadUsage;
        case StationStatus::Refused:
            return ExitStatus::Refused;
        case StationStatus::PortFailed:
            return ExitStatus::PortFailed;
        case StationStatus::Stopped:
            return ExitStatus::Interrupted;
        }
        return ExitStatus::LoggerFailed;
    }

    static LoggerResult result_of(const StationRow &row) {
        // Both conditions are needed, since left_alone_row takes the id itself. A row left alone
        // by a logger that never gave its id is built like any other below, with an empty
        // logger_id.
        if (row.left_alone && row.logger_id) {
            return left_alone_row(*row.logger_id, row.handled_on, row.port);
        }
        LoggerResult result;
        result.port = row.port;
        result.logger_id = row.logger_id;
        result.status = exit_status_of(row.status);
        result.what = row.words.join(QStringLiteral(", "));
        result.details = row.details;
        return result;
    }

    // What the person at the hub reads goes with the progress to the terminal, also when the
    // results on standard output go to a file.
    void say(const QString &text) {
        // The progress display shares this stream, so it is interrupted before a line is written
        // into it.
        m_progress.interrupt();
        write_text(m_io.err, text.endsWith(QLatin1Char('\n')) ? text : text + QLatin1Char('\n'));
    }

    // A script reads each logger's line as it ends, not only at the summary.
    void write_json(const LoggerResult &result) {
        // Does nothing without --json, so callers need not ask first. The compact form keeps each
        // object on one line, which is what lets a script read line by line.
        if (m_args.json()) {
            write_text(m_io.out, QString::fromUtf8(
                                     QJsonDocument(result_json(QStringLiteral("station"), result))
                                         .toJson(QJsonDocument::Compact)) +
                                     QLatin1Char('\n'));
        }
    }

    Turn &turn(const QString &port) {
        // The lookup creates an empty Turn for a port not seen yet, and the words are made just
        // below. The reference stays valid while other ports are added, since a std::map does not
        // move its entries; erasing this port ends it.
        Turn &turn = m_turns[port];
        if (!turn.words) {
            // The data files' paths go with the progress: standard output is the result lines.
            CliStreams job_io = m_io;
            job_io.out = m_io.err;
            turn.words = std::make_unique<FetchWords>(
                port, FetchWords::Plan{m_request.folder, true, QString()}, m_progress, job_io);
        }
        return turn;
    }

    // The optional parts of an event are read by kind: Planned, Fetching and Fetched must carry a
    // sensor, Fetched also its result, and Done and Failed a row. These are dereferenced without a
    // test, while LeftAlone may come without a row or a logger.
    void on_event(const StationEvent &event) {
        using Kind = StationEvent::Kind;
        switch (event.kind) {
        case Kind::Watching:
            say(QStringLiteral("Watching %1 for loggers; Ctrl+C stops.")
                    .arg(m_args.port_globs.isEmpty()
                             ? QStringLiteral("the serial ports")
                             : m_args.port_globs.join(QStringLiteral(", "))));
            return;
        case Kind::NoLogger:
            m_no_logger = true;
            say(QStringLiteral("talmur-motion-cli: no logger answers on any of the %1 port(s) "
                               "looked at.")
                    .arg(event.ports_looked_at));
            return;
        case Kind::Plugged:
            // Drops what the port's previous logger left behind, so that the next turn() builds
            // new words instead of going on with the old logger's.
            m_turns.erase(event.port);
            say(station_line(logger_id_text(event.model), event.port,
                             QStringLiteral("plugged in")));
            return;
        case Kind::Reading:
            on_reading(event);
            return;
        case Kind::Planned:
            turn(event.port).words->planned(*event.sensor, event.plan);
            return;
        case Kind::Fetching:
            turn(event.port).words->event(*event.sensor, event.download);
            return;
        case Kind::Fetched:
            turn(event.port).words->fetched(*event.sensor, *event.fetched);
            return;
        case Kind::Checking:
            show_checked(m_progress, event.checking);
            return;
        // Nothing is said at this stage.
        case Kind::Erasing:
            return;
        case Kind::Configuring:
            on_configured(event);
            return;
        case Kind::Done:
        case Kind::Failed:
            on_finished(event);
            return;
        case Kind::Unplugged:
            say(station_line(id_text(event.logger), event.port, QStringLiteral("unplugged")));
            return;
        case Kind::LeftAlone:
            // A row is needed for a JSON line; without one only the person is told.
            if (event.row) {
                write_json(result_of(*event.row));
            }
            // Who it is, when it said so; else only that its device is handled already.
            say(event.logger
                    ? already_handled_text(event.logger->logger_id, event.handled_on, event.port)
                    : QStringLiteral("%1 is the same device as %2; it is handled there.")
                          .arg(event.port, event.handled_on));
            return;
        case Kind::Stopping:
            say(QStringLiteral("Stopping: each logger stops after its current block."));
            return;
        case Kind::HistoryOff:
            say(event.text);
            return;
        }
    }

    void on_reading(const StationEvent &event) {
        Turn &now = turn(event.port);
        const CliStreams &io = m_io;
        // No read result means the port's opening is what there is to report. With a read that
        // failed, the read's own status and port error are reported instead, named as the
        // configuration read.
        if (!event.read) {
            m_progress.interrupt();
            report_status(event.open.status, event.port, event.open.port_error, QString(), io);
            return;
        }
        if (!event.read->ok()) {
            m_progress.interrupt();
            report_status(event.read->status, event.port, event.read->port_error,
                          QStringLiteral("configuration read"), io);
            return;
        }
        // Reached only after a good read, so the fetch words get their model from a configuration
        // that was really read, before the later events of this port use them.
        now.model = event.model;
        now.words->set_model(event.model);
    }

    void on_configured(const StationEvent &event) {
        // Only the event that closes the step is put into words; earlier ones of the same kind
        // pass silently.
        if (!event.ended) {
            return;
        }
        m_progress.interrupt();
        if (event.read && !event.read->ok()) {
            report_status(event.read->status, event.port, event.read->port_error,
                          QStringLiteral("configuration read"), m_io);
            return;
        }
        // The opening is blamed only when no read took place. Tested after the read, so that one
        // failure gives one report.
        if (!event.read && !event.open.ok()) {
            report_status(event.open.status, event.port, event.open.port_error, QString(), m_io);
            return;
        }
        // Opening and reading went well but no setup came of it, so there is nothing to describe.
        if (!event.setup) {
            return;
        }
        DeploySteps steps;
        steps.erase = m_request.erase_when_saved;
        steps.folder = m_request.folder;
        // A borrowed pointer: the request keeps ownership and outlives this call. It is null when
        // neither a profile nor a plan was given.
        steps.plan = m_request.plan.get();
        steps.set_time = m_request.set_time;
        steps.activate = m_request.activate;
        // say_setup fills in a result as well, which is dropped here: the line for this logger is
        // built from the event's row in on_finished.
        LoggerResult ignored;
        say_setup(*event.setup, event.port, event.model, steps, m_io, ignored);
    }

    void on_finished(const StationEvent &event) {
        m_progress.finished(QStringLiteral("~ checking"));
        if (!event.text.isEmpty()) {
            // The text may hold several lines, and each becomes a complaint of its own.
            for (const QString &line : event.text.split(QLatin1Char('\n'))) {
                complain(m_io, line);
            }
        }
        // The row must be present for both Done and Failed. Going through result_of keeps this
        // line, the JSON and the summary in agreement about the same logger.
        const LoggerResult result = result_of(*event.row);
        write_json(result);
        const QString id = id_text(result.logger_id);
        const QString &port = result.port;
        if (result.status == ExitStatus::Ok) {
            say(station_line(id, port, QStringLiteral("done — unplug it"), result.what));
        } else if (result.status == ExitStatus::PortFailed) {
            say(station_line(id, port, QStringLiteral("lost — plug it in again to go on"),
                             result.what));
        } else if (result.status == ExitStatus::Interrupted) {
            say(station_line(id, port, QStringLiteral("stopped — run the station again to go on"),
                             result.what));
        } else if (result.status == ExitStatus::BadUsage) {
            // Nothing could be saved on this computer: the logger keeps its data.
            say(station_line(id, port, QStringLiteral("not saved — unplug it"), result.what));
        } else {
            // What is left is LoggerFailed and Refused, whose words are put in lower case: "failed
            // — unplug it", "refused — unplug it".
            say(station_line(id, port,
                             QStringLiteral("%1 — unplug it").arg(row_word(result).toLower()),
                             result.what));
        }
    }

    static QString id_text(const std::optional<LoggerIdentity> &logger) {
        return logger ? QString::number(logger->logger_id) : QStringLiteral("?");
    }
    // The same "?" as the summary table shows for a logger whose id is not known.
    static QString id_text(const std::optional<quint32> &id) {
        return id ? QString::number(*id) : QStringLiteral("?");
    }

    Station &m_station;
    // The station, the request and the arguments are held by reference, so they must outlive this
    // object; run_station keeps them alive around run().
    const StationRequest &m_request;
    const CliArguments &m_args;
    CliStreams m_io;
    ProgressRenderer m_progress;
    StopSignals m_signals;
    QEventLoop m_loop;
    // Declared after m_progress, so it is destroyed first: the fetch words in it were handed that
    // renderer.
    std::map<QString, Turn> m_turns;
    bool m_no_logger = false;
    // Zero means that no signal stopped the run.
    int m_stop_signal = 0;
};

} // namespace

int run_station(const CliArguments &args, const CliStreams &io) {
    // Each logger's data would be read off it for nothing: said once, before any is touched.
    if (const std::optional<ExitStatus> refused =
            refuse_unusable_folder(args, true, QStringLiteral("no logger was touched"), io)) {
        return exit_code(*refused);
    }
    StationRequest request;
    request.port_globs = args.port_globs;
    request.folder = output_folder(args);
    if (args.profile().has_value() || args.plan().has_value()) {
        QString error;
        // Either source may be given alone; the other goes in as an empty string. A failure ends
        // the command before a Station exists, so no logger has been touched.
        std::optional<DeploymentPlan> deployment = read_deployment(
            args.profile().value_or(QString()), args.plan().value_or(QString()), error);
        if (!deployment) {
            complain(io, error + QStringLiteral("; nothing was done."));
            return exit_code(ExitStatus::BadUsage);
        }
        request.plan = std::make_shared<const DeploymentPlan>(std::move(*deployment));
    }
    request.history_file = history_path(args);
    // A history that is switched off is passed on as an empty path.
    if (history_switched_off(request.history_file)) {
        request.history_file.clear();
    }
    request.erase_when_saved = args.erase_when_saved();
    request.set_time = args.set_time();
    request.activate = args.activate();
    request.once = args.once();
    request.probe_ms = probe_timeout_ms();
    // The order matters: the words connect to the station in their constructor, before run()
    // starts it, and are destroyed before it.
    Station station(request);
    StationWords words(station, request, args, io);
    return words.run();
}

#include "station_command.moc"

CliCommand station_descriptor() {
    CliCommand station;
    station.name = QStringLiteral("station");
    station.summary = QStringLiteral("handle every logger plugged in, until stopped");
    station.description = QStringLiteral(
        "Watches the ports (looked at again every second) and handles each logger plugged in: "
        "syncs its data into DIR, then, as asked, erases it once everything is saved, writes the "
        "profile's configuration, sets its clock and starts recording; then prints one result "
        "line and leaves the port alone until the logger is unplugged. A logger pulled out on "
        "the way gets a line saying so; plugged in again, its download goes on. --once handles "
        "the loggers present at the start, prints the summary and exits. Ctrl+C or SIGTERM stop "
        "every logger after its current block.");
    station.ports = PortUse::Look;
    station.options = {
        value_option("out", "DIR", {}, "the data folder (default: ~/Documents)"),
        switch_option("erase-when-saved", "erase a logger once all its data is saved"),
        value_option("profile", "FILE", {}, "configure every logger with this profile"),
        value_option("plan", "FILE.csv", {}, "configure each logger by its row of the plan"),
        switch_option("set-time", "set each logger's clock"),
        switch_option("activate", "start recording once set up"),
        switch_option("once", "handle the loggers present now, then exit"),
        switch_option("json", "one JSON object per logger handled (JSON lines)"),
    };
    station.examples = QStringList{
        QStringLiteral("talmur-motion-cli station --out /data --erase-when-saved --profile "
                       "summer.txt --set-time --activate"),
        QStringLiteral("talmur-motion-cli station --once --ports '/dev/ttyUSB*' --out /data")};
    // Set in place of on_session: the function gets no session, because the station deals with
    // many loggers and ports by itself.
    station.run = run_station;
    return station;
}
