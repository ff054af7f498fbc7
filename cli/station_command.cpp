#include "cli/station_command.h"

#include "cli/captured_streams.h"
#include "cli/command_options.h"
#include "cli/command_reports.h"
#include "cli/confirm.h"
#include "cli/deploy_command.h"
#include "cli/download_job.h"
#include "cli/history_commands.h"
#include "cli/logger_claims.h"
#include "cli/port_selection.h"
#include "cli/profile.h"
#include "cli/progress.h"
#include "cli/summary.h"
#include "download/stop_signals.h"
#include "history/history_recorder.h"
#include "history/history_store.h"
#include "link/ports.h"
#include "logger/sensors.h"
#include "session/logger_session.h"

#include <QCoreApplication>
#include <QDir>
#include <QEventLoop>
#include <QFileInfo>
#include <QJsonDocument>
#include <QPointer>
#include <QSet>
#include <QThread>
#include <QTimer>

#include <algorithm>
#include <map>
#include <memory>
#include <optional>
#include <vector>

namespace {

constexpr int kRescanMs = 1000;

std::vector<const SensorMemory *> all_sensors() {
    return std::vector<const SensorMemory *>(kSensors.begin(), kSensors.end());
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
            const OpenOutcome opened = session.open(m_port);
            ExitStatus status = opened.ok() ? report_read(session.read_configuration(), session, io)
                                            : report_status(opened.status, m_port,
                                                            opened.port_error, QString(), io);
            if (status == ExitStatus::Ok) {
                SharedSecond::Turn clock(nullptr);
                status = run_deploy(m_plan.steps, session, io, clock, m_prepared);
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
        m_stage = Stage::Finished;
        emit finished();
    }

    QString m_port;
    const StationPlan &m_plan;
    ProgressRenderer &m_progress;
    CliStreams m_io;
    std::unique_ptr<DownloadJob> m_job;
    std::unique_ptr<QThread> m_thread;
    LoggerResult m_prepared; // written on the thread, read once it has finished
    QByteArray m_prepared_err;
    LoggerResult m_result;
    Stage m_stage = Stage::Syncing;
    bool m_stopping = false;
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
                return exit_code(ExitStatus::LoggerFailed);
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
        if (!m_args.json()) {
            std::stable_sort(m_results.begin(), m_results.end(),
                             [](const LoggerResult &a, const LoggerResult &b) {
                                 return port_name_less(a.port, b.port);
                             });
            write_text(m_io.out, summary_table(m_results));
        }
        const int status = exit_code(worst_status(m_results));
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
    };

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
                say(QStringLiteral("%1 on %2: unplugged")
                        .arg(watched.logger_id ? QString::number(*watched.logger_id)
                                               : QStringLiteral("?"),
                             probe.port));
            }
            m_loggers.erase(found);
        }
        if (const Watched *other =
                handling(probe.port, device_of(probe.port), probe.model.logger_id)) {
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
        m_loggers.emplace(probe.port,
                          Watched{std::move(logger), device_of(probe.port), probe.model.logger_id});
        say(QStringLiteral("%1 on %2: plugged in").arg(logger_id_text(probe.model), probe.port));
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
                say(QStringLiteral("%1: unplugged").arg(it->first));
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
        const LoggerResult &result = logger.result();
        // A logger lost on the way and handled again has one row: how it ended.
        m_results.erase(std::remove_if(m_results.begin(), m_results.end(),
                                       [&result](const LoggerResult &earlier) {
                                           return earlier.port == result.port &&
                                                  earlier.logger_id == result.logger_id;
                                       }),
                        m_results.end());
        m_results.push_back(result);
        const QString id =
            result.logger_id ? QString::number(*result.logger_id) : QStringLiteral("?");
        if (m_args.json()) {
            write_text(m_io.out, QString::fromUtf8(
                                     QJsonDocument(result_json(QStringLiteral("station"), result))
                                         .toJson(QJsonDocument::Compact)) +
                                     QLatin1Char('\n'));
        }
        if (result.status == ExitStatus::Ok) {
            say(QStringLiteral("%1 done: %2 — unplug it").arg(id, result.what));
        } else if (result.status == ExitStatus::PortFailed) {
            say(QStringLiteral("%1 on %2 was lost (%3); plug it in again to go on")
                    .arg(id, logger.port(), result.what));
        } else if (result.status == ExitStatus::Interrupted) {
            say(QStringLiteral("%1 on %2 %3; run the station again to go on")
                    .arg(id, logger.port(), result.what));
        } else {
            say(QStringLiteral("%1 on %2 %3: %4 — unplug it")
                    .arg(id, logger.port(), result_word(result.status).toLower(), result.what));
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
    std::vector<LoggerResult> m_results;
    bool m_once = false;
    bool m_stopping = false;
    int m_stop_signal = 0;
};

} // namespace

int run_station(const CliArguments &args, const CliStreams &io) {
    StationPlan plan;
    plan.folder = output_folder(args);
    if (!QFileInfo(plan.folder).isDir()) {
        complain(io, QStringLiteral("the folder %1 does not exist; nothing was done.")
                         .arg(QDir::toNativeSeparators(plan.folder)));
        return exit_code(ExitStatus::BadUsage);
    }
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
