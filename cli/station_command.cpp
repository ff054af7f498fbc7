#include "cli/station_command.h"

#include "cli/captured_streams.h"
#include "cli/checking_progress.h"
#include "cli/command_options.h"
#include "cli/command_reports.h"
#include "cli/confirm.h"
#include "cli/deploy_command.h"
#include "cli/download_job.h"
#include "cli/history_commands.h"
#include "cli/logger_claims.h"
#include "cli/port_selection.h"
#include "config/profile.h"
#include "cli/progress.h"
#include "cli/summary.h"
#include "cli/text_table.h"
#include "download/intact_files.h"
#include "download/stop_signals.h"
#include "history/history_recorder.h"
#include "history/history_store.h"
#include "link/ports.h"
#include "logger/logger_identity.h"
#include "logger/sensors.h"
#include "session/logger_session.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QJsonDocument>
#include <QPointer>
#include <QSet>
#include <QThread>
#include <QTimer>

#include <algorithm>
#include <atomic>
#include <map>
#include <memory>
#include <optional>
#include <vector>

namespace {

constexpr int kRescanMs = 1000;

std::vector<const SensorMemory *> all_sensors() {
    return std::vector<const SensorMemory *>(kSensors.begin(), kSensors.end());
}

// The id the station names a logger by, "?" before it was read.
QString id_text(const std::optional<quint32> &id) {
    return id ? QString::number(*id) : QStringLiteral("?");
}

// "305 on /dev/ttyUSB3: done — unplug it", then what was done on lines of their own: the person
// at the hub reads the id and the port first, and each line keeps to the text width (a long port
// name gives up its start, which every name in a folder shares).
QString station_line(const QString &id, const QString &port, const QString &news,
                     const QString &details = QString()) {
    const int width = text_width();
    const QString head = QStringLiteral("%1 on %2: %3");
    const int room = width - (head.size() - 6) - id.size() - news.size();
    QString text = head.arg(id, kept_end(port, std::max(12, room)), news);
    if (!details.isEmpty()) {
        for (const QString &line : wrapped_lines(details, width - 4)) {
            text += QStringLiteral("\n    ") + line;
        }
    }
    return text;
}

// What the station does with every logger, from its options.
struct StationPlan {
    QString folder;
    QString history_file; // empty: history off
    DeploySteps steps;
    bool prepares = false; // any step after the sync
};

// One logger plugged in: its sync on the station's event loop, then the other steps on a thread
// of their own, since they wait on the port.
class StationLogger final : public QObject {
    Q_OBJECT

public:
    enum class Stage { Syncing, Preparing, Finished };

    StationLogger(const QString &port, const StationPlan &plan, HistoryRecorder *history,
                  ProgressRenderer &progress, const CliStreams &io)
        : m_port(port), m_plan(plan), m_progress(progress), m_io(io) {
        DownloadJob::Plan download;
        download.folder = plan.folder;
        download.sync = true;
        // One memo per plug for its sync and its erase. An erase hashes afresh, once: the older
        // copies when the sync looks at them, and the file the sync just wrote not at all (it is
        // vouched for at its running hash). Without an erase the record is trusted.
        m_intact = std::make_shared<IntactFiles>(plan.steps.erase ? IntactFiles::Mode::Fresh
                                                                  : IntactFiles::Mode::Remembered);
        show_checking(*m_intact, progress, this);
        download.intact = m_intact;
        // Standard output is the station's result lines; the data files' paths go with the
        // progress.
        CliStreams job_io = io;
        job_io.out = io.err;
        m_job =
            std::make_unique<DownloadJob>(port, all_sensors(), download, history, progress, job_io);
        connect(m_job.get(), &DownloadJob::finished, this, [this] {
            // The job is still inside its signal: it is let go once that has returned.
            QMetaObject::invokeMethod(this, &StationLogger::after_sync, Qt::QueuedConnection);
        });
    }
    ~StationLogger() override {
        if (m_thread) {
            m_thread->wait();
        }
    }
    Q_DISABLE_COPY_MOVE(StationLogger)

    void start() {
        if (m_job->open_and_read()) {
            m_job->start();
        } else {
            QMetaObject::invokeMethod(this, &StationLogger::after_sync, Qt::QueuedConnection);
        }
    }

    void stop() {
        m_stopping = true;
        if (m_job) {
            m_job->stop();
        }
    }

    Stage stage() const { return m_stage; }
    const LoggerResult &result() const { return m_result; }
    QString port() const { return m_port; }

signals:
    void finished();

private:
    void after_sync() {
        m_result = m_job->result();
        m_job.reset(); // closes the port for the steps that follow
        if (m_result.status == ExitStatus::Ok) {
            m_result.what += QStringLiteral(" saved");
        }
        if (m_result.status != ExitStatus::Ok || !m_plan.prepares || m_stopping) {
            finish();
            return;
        }
        m_stage = Stage::Preparing;
        m_thread.reset(QThread::create([this] { prepare(); }));
        connect(m_thread.get(), &QThread::finished, this, &StationLogger::after_prepare);
        m_thread->start();
    }

    // On the thread: its own session and history connection, its text kept for the station.
    void prepare() {
        CapturedStreams captured;
        const CliStreams io = captured.ok() ? captured.streams() : m_io;
        std::unique_ptr<HistoryRecorder> history;
        if (!m_plan.history_file.isEmpty()) {
            history = std::make_unique<HistoryRecorder>(m_plan.history_file);
        }
        {
            LoggerSession session;
            session.set_history(history.get());
            // A stop while the files are checked or the logger is set up sends nothing more.
            session.set_stop(&m_stopping);
            const OpenOutcome opened = session.open(m_port);
            ExitStatus status = opened.ok() ? report_read(session.read_configuration(), session, io)
                                            : report_status(opened.status, m_port,
                                                            opened.port_error, QString(), io);
            if (status == ExitStatus::Ok) {
                SharedSecond::Turn clock(nullptr);
                DeploySteps steps = m_plan.steps;
                steps.intact = m_intact;
                status = run_deploy(steps, session, io, clock, m_prepared);
            } else {
                m_prepared.what = QStringLiteral("lost before it was set up");
            }
            m_prepared.status = status;
        }
        if (history) {
            history->wait_idle();
        }
        if (captured.ok()) {
            m_prepared_err = captured.err();
        }
    }

    void after_prepare() {
        m_progress.interrupt();
        std::fwrite(m_prepared_err.constData(), 1, static_cast<size_t>(m_prepared_err.size()),
                    m_io.err);
        std::fflush(m_io.err);
        m_result.status = worse(m_result.status, m_prepared.status);
        if (!m_prepared.what.isEmpty()) {
            m_result.what += QStringLiteral(", ") + m_prepared.what;
        }
        for (auto it = m_prepared.details.begin(); it != m_prepared.details.end(); ++it) {
            m_result.details.insert(it.key(), it.value());
        }
        m_thread.reset();
        finish();
    }

    void finish() {
        m_progress.finished(QStringLiteral("~ checking"));
        m_intact->save();
        for (const QString &line : m_intact->warnings()) {
            complain(m_io, line);
        }
        m_stage = Stage::Finished;
        emit finished();
    }

    QString m_port;
    const StationPlan &m_plan;
    ProgressRenderer &m_progress;
    CliStreams m_io;
    std::shared_ptr<IntactFiles> m_intact;
    std::unique_ptr<DownloadJob> m_job;
    std::unique_ptr<QThread> m_thread;
    LoggerResult m_prepared; // written on the thread, read once it has finished
    QByteArray m_prepared_err;
    LoggerResult m_result;
    Stage m_stage = Stage::Syncing;
    // Read by the preparing thread's session before each step that changes the logger.
    std::atomic_bool m_stopping{false};
};

class Station final : public QObject {
    Q_OBJECT

public:
    Station(const CliArguments &args, StationPlan plan, const CliStreams &io)
        : m_args(args), m_plan(std::move(plan)), m_io(io), m_progress(io.err, is_terminal(io.err)) {
        if (!m_plan.history_file.isEmpty()) {
            m_history = std::make_unique<HistoryRecorder>(m_plan.history_file);
            connect(m_history.get(), &HistoryRecorder::turned_off, this,
                    [this](const QString &text) { say(text); });
        }
        connect(&m_rescan, &QTimer::timeout, this, &Station::rescan);
        connect(&m_signals, &StopSignals::stop_requested, this, &Station::stop);
    }
    ~Station() override {
        for (auto &entry : m_probes) {
            entry.second.thread->wait();
        }
    }
    Q_DISABLE_COPY_MOVE(Station)

    int run() {
        const QStringList ports = candidate_ports(m_args.port_globs);
        if (m_args.once()) {
            m_once = true;
            for (PortProbe &probe : probe_ports(ports, probe_timeout_ms())) {
                if (probe.same_as.isEmpty()) {
                    take_probe(probe);
                } else if (probe.answered()) {
                    say(QStringLiteral("%1 is the same device as %2; it is handled there.")
                            .arg(probe.port, probe.same_as));
                }
            }
            if (m_loggers.empty()) {
                say(QStringLiteral("talmur-motion-cli: no logger answers on any of the %1 port(s) "
                                   "looked at.")
                        .arg(ports.size()));
                return exit_code(ExitStatus::PortFailed);
            }
        } else {
            say(QStringLiteral("Watching %1 for loggers; Ctrl+C stops.")
                    .arg(m_args.port_globs.isEmpty()
                             ? QStringLiteral("the serial ports")
                             : m_args.port_globs.join(QStringLiteral(", "))));
            rescan();
            m_rescan.start(kRescanMs);
        }
        m_loop.exec();
        if (m_history) {
            m_history->wait_idle();
        }
        m_progress.interrupt();
        std::vector<LoggerResult> results;
        for (const Row &row : m_rows) {
            results.push_back(row.result);
        }
        if (!m_args.json()) {
            std::stable_sort(results.begin(), results.end(),
                             [](const LoggerResult &a, const LoggerResult &b) {
                                 return port_name_less(a.port, b.port);
                             });
            write_text(m_io.out, summary_table(results));
        }
        const int status = exit_code(worst_status(results));
        return m_stop_signal ? 128 + m_stop_signal : status;
    }

private:
    // What the person at the hub reads goes with the progress to the terminal, also when the
    // results on standard output go to a file.
    void say(const QString &text) {
        m_progress.interrupt();
        write_text(m_io.err, text.endsWith(QLatin1Char('\n')) ? text : text + QLatin1Char('\n'));
    }

    // One logger handled on each port, and each logger on one port only.
    struct Watched {
        std::unique_ptr<StationLogger> logger;
        QString device;
        std::optional<quint32> logger_id;
        std::optional<LoggerIdentity> identity; // when the logger told its id
    };

    // A row of the summary: the result, and who the logger is, which outlives its port.
    struct Row {
        LoggerResult result;
        std::optional<LoggerIdentity> identity;
        bool left_alone = false;
    };

    // A script reads each logger's line as it ends, not only at the summary.
    void write_json(const LoggerResult &result) {
        if (m_args.json()) {
            write_text(m_io.out, QString::fromUtf8(
                                     QJsonDocument(result_json(QStringLiteral("station"), result))
                                         .toJson(QJsonDocument::Compact)) +
                                     QLatin1Char('\n'));
        }
    }

    // One row per logger, its last state: a logger lost on one port and finished on another (or
    // on the same one again) keeps only how it ended. A logger left alone is told from the one
    // handled with its id by its port only, as nothing else tells them apart.
    void add_row(const LoggerResult &result, const std::optional<LoggerIdentity> &identity,
                 bool left_alone = false) {
        const auto same_logger = [&](const Row &earlier) {
            if (earlier.result.logger_id != result.logger_id) {
                return false;
            }
            if (earlier.result.port == result.port) {
                return true;
            }
            return !left_alone && !earlier.left_alone && identity && earlier.identity &&
                   *identity == *earlier.identity;
        };
        m_rows.erase(std::remove_if(m_rows.begin(), m_rows.end(), same_logger), m_rows.end());
        m_rows.push_back({result, identity, left_alone});
    }

    // The other port a device or logger is handled on, if any.
    const Watched *handling(const QString &port, const QString &device,
                            const std::optional<quint32> &logger_id) const {
        for (const auto &entry : m_loggers) {
            if (entry.first != port && (entry.second.device == device ||
                                        (logger_id && entry.second.logger_id == logger_id))) {
                return &entry.second;
            }
        }
        return nullptr;
    }

    // Said once while the port is there.
    void say_elsewhere(const QString &port, const QString &text) {
        if (!m_said_elsewhere.contains(port)) {
            m_said_elsewhere.insert(port);
            say(text);
        }
    }

    void take_probe(const PortProbe &probe) {
        if (!probe.answered() || m_stopping) {
            return;
        }
        const auto found = m_loggers.find(probe.port);
        if (found != m_loggers.end()) {
            const Watched &watched = found->second;
            if (watched.logger->stage() != StationLogger::Stage::Finished) {
                return;
            }
            const bool lost = watched.logger->result().status == ExitStatus::PortFailed;
            const bool swapped = probe.model.logger_id != watched.logger_id;
            if (!lost && !swapped) {
                return; // done, and still plugged in
            }
            if (swapped) {
                say(station_line(id_text(watched.logger_id), probe.port,
                                 QStringLiteral("unplugged")));
            }
            m_loggers.erase(found);
        }
        const QString device = device_of(probe.port);
        if (const Watched *other = handling(probe.port, device, probe.model.logger_id)) {
            const bool twin = probe.model.logger_id && other->device != device;
            if (twin && !m_said_elsewhere.contains(probe.port)) {
                // Another logger with this id: until the two can be told apart it is not
                // handled, and the summary says so with a status of its own.
                const LoggerResult row =
                    left_alone_row(*probe.model.logger_id, other->logger->port(), probe.port);
                add_row(row, identity_of(probe.model), true);
                write_json(row);
            }
            say_elsewhere(probe.port,
                          probe.model.logger_id
                              ? already_handled_text(*probe.model.logger_id, other->logger->port(),
                                                     probe.port)
                              : QStringLiteral("%1 is the same device as %2; it is handled there.")
                                    .arg(probe.port, other->logger->port()));
            return;
        }
        auto logger =
            std::make_unique<StationLogger>(probe.port, m_plan, m_history.get(), m_progress, m_io);
        StationLogger *raw = logger.get();
        connect(raw, &StationLogger::finished, this, [this, raw] { on_finished(*raw); });
        m_loggers.emplace(probe.port, Watched{std::move(logger), device, probe.model.logger_id,
                                              probe.model.logger_id ? std::optional<LoggerIdentity>(
                                                                          identity_of(probe.model))
                                                                    : std::nullopt});
        say(station_line(logger_id_text(probe.model), probe.port, QStringLiteral("plugged in")));
        raw->start();
    }

    // Every second: ports gone (or now another device) are forgotten, so that a logger plugged
    // in again is handled again; every other port without a running logger is asked, each on a
    // thread of its own so that a silent port holds up nobody, a finished one to tell a logger
    // swapped in from the one that is done, and a lost one to go on once it answers again.
    void rescan() {
        if (m_stopping) {
            return;
        }
        const QStringList present = candidate_ports(m_args.port_globs);
        for (auto it = m_loggers.begin(); it != m_loggers.end();) {
            const bool gone =
                !present.contains(it->first) || device_of(it->first) != it->second.device;
            if (it->second.logger->stage() == StationLogger::Stage::Finished && gone &&
                m_probes.count(it->first) == 0) {
                say(station_line(id_text(it->second.logger_id), it->first,
                                 QStringLiteral("unplugged")));
                it = m_loggers.erase(it);
            } else {
                ++it;
            }
        }
        for (auto it = m_said_elsewhere.begin(); it != m_said_elsewhere.end();) {
            it = present.contains(*it) ? std::next(it) : m_said_elsewhere.erase(it);
        }
        for (const QString &port : present) {
            const auto found = m_loggers.find(port);
            if (m_probes.count(port) > 0 ||
                (found != m_loggers.end() &&
                 found->second.logger->stage() != StationLogger::Stage::Finished)) {
                continue;
            }
            // Two names of one device are never asked at once, nor asked while it is handled
            // under the other: both conversations would garble.
            const QString device = device_of(port);
            if (const Watched *other = handling(port, device, std::nullopt)) {
                say_elsewhere(port, QStringLiteral("%1 is the same device as %2; it is handled "
                                                   "there.")
                                        .arg(port, other->logger->port()));
                continue;
            }
            const bool asked =
                std::any_of(m_probes.begin(), m_probes.end(),
                            [&device](const auto &probe) { return probe.second.device == device; });
            if (asked) {
                continue;
            }
            auto answer = std::make_shared<PortProbe>();
            std::unique_ptr<QThread> thread(QThread::create(
                [port, answer] { *answer = probe_port(port, probe_timeout_ms()); }));
            connect(thread.get(), &QThread::finished, this, [this, port, answer] {
                m_probes.erase(port);
                take_probe(*answer);
                maybe_quit();
            });
            thread->start();
            m_probes.emplace(port, Probe{std::move(thread), device});
        }
    }

    void on_finished(const StationLogger &logger) {
        LoggerResult result = logger.result();
        const auto watched = m_loggers.find(logger.port());
        std::optional<LoggerIdentity> identity;
        if (watched != m_loggers.end()) {
            identity = watched->second.identity;
            if (!result.logger_id) {
                result.logger_id = watched->second.logger_id;
            }
        }
        add_row(result, identity);
        const QString id = id_text(result.logger_id);
        write_json(result);
        const QString port = logger.port();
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
            say(station_line(id, port,
                             QStringLiteral("%1 — unplug it").arg(row_word(result).toLower()),
                             result.what));
        }
        maybe_quit();
    }

    void stop(int signal_number) {
        if (m_stopping) {
            return;
        }
        m_stopping = true;
        m_stop_signal = signal_number;
        m_rescan.stop();
        say(QStringLiteral("Stopping: each logger stops after its current block."));
        for (auto &entry : m_loggers) {
            entry.second.logger->stop();
        }
        maybe_quit();
    }

    void maybe_quit() {
        if ((!m_once && !m_stopping) || !m_probes.empty()) {
            return;
        }
        for (const auto &entry : m_loggers) {
            if (entry.second.logger->stage() != StationLogger::Stage::Finished) {
                return;
            }
        }
        m_loop.quit();
    }

    const CliArguments &m_args;
    StationPlan m_plan;
    CliStreams m_io;
    ProgressRenderer m_progress;
    std::unique_ptr<HistoryRecorder> m_history;
    StopSignals m_signals;
    QTimer m_rescan;
    QEventLoop m_loop;
    struct Probe {
        std::unique_ptr<QThread> thread;
        QString device;
    };
    std::map<QString, Probe> m_probes; // the ports being asked now
    std::map<QString, Watched> m_loggers;
    QSet<QString> m_said_elsewhere; // ports told already that their logger is handled elsewhere
    std::vector<Row> m_rows;
    bool m_once = false;
    bool m_stopping = false;
    int m_stop_signal = 0;
};

} // namespace

int run_station(const CliArguments &args, const CliStreams &io) {
    // Each logger's data would be read off it for nothing: said once, before any is touched.
    if (const std::optional<ExitStatus> refused =
            refuse_unusable_folder(args, true, QStringLiteral("no logger was touched"), io)) {
        return exit_code(*refused);
    }
    StationPlan plan;
    plan.folder = output_folder(args);
    std::optional<DeploymentPlan> deployment;
    if (args.profile().has_value() || args.plan().has_value()) {
        QString error;
        deployment = read_deployment(args.profile().value_or(QString()),
                                     args.plan().value_or(QString()), error);
        if (!deployment) {
            complain(io, error + QStringLiteral("; nothing was done."));
            return exit_code(ExitStatus::BadUsage);
        }
    }
    plan.history_file = history_path(args);
    if (history_switched_off(plan.history_file)) {
        plan.history_file.clear();
    }
    plan.steps.folder = plan.folder;
    plan.steps.erase = args.erase_when_saved();
    plan.steps.plan = deployment ? &*deployment : nullptr;
    plan.steps.set_time = args.set_time();
    plan.steps.activate = args.activate();
    plan.prepares =
        plan.steps.erase || plan.steps.plan || plan.steps.set_time || plan.steps.activate;
    Station station(args, plan, io);
    return station.run();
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
    station.run = run_station;
    return station;
}
