#include "session/station.h"

#include "history/history_recorder.h"
#include "report/session_words.h"
#include "session/logger_claims.h"
#include "session/logger_session.h"
#include "session/port_probe.h"

#include <QJsonArray>
#include <QPointer>
#include <QThread>

#include <algorithm>
#include <atomic>

namespace {

constexpr int kRescanMs = 1000;

StationStatus status_of(SessionStatus status) {
    switch (status) {
    case SessionStatus::Ok:
        return StationStatus::Ok;
    case SessionStatus::Silent:
    case SessionStatus::Incomplete:
    case SessionStatus::Refused:
        return StationStatus::LoggerFailed;
    case SessionStatus::Stopped:
        return StationStatus::Stopped;
    case SessionStatus::OpenFailed:
    case SessionStatus::PortLost:
    case SessionStatus::NotConnected:
    case SessionStatus::Busy:
        return StationStatus::PortFailed;
    }
    return StationStatus::LoggerFailed;
}

StationStatus status_of(const CommandOutcome &outcome) {
    const StationStatus command = status_of(outcome.status);
    if (command != StationStatus::Ok || !outcome.read_back) {
        return command;
    }
    return status_of(outcome.read_back->status);
}

// How a download's end weighs on the turn.
StationStatus status_of(const DownloadResult &result) {
    if (result.end == DownloadEnd::FileNotCreated) {
        return StationStatus::NeedsFixing;
    }
    if (!ended_with_errors(result.end)) {
        return StationStatus::Ok;
    }
    if (result.end == DownloadEnd::Cancelled) {
        return StationStatus::Stopped;
    }
    return result.end == DownloadEnd::PortLost || result.port_failed ? StationStatus::PortFailed
                                                                     : StationStatus::LoggerFailed;
}

StationFailure failure_of(StationStatus status) {
    switch (status) {
    case StationStatus::Ok:
        return StationFailure::None;
    case StationStatus::LoggerFailed:
        return StationFailure::LoggerFailed;
    case StationStatus::NeedsFixing:
        return StationFailure::FolderUnusable;
    case StationStatus::Refused:
        return StationFailure::NotSaved;
    case StationStatus::PortFailed:
        return StationFailure::Pulled;
    case StationStatus::Stopped:
        return StationFailure::Stopped;
    }
    return StationFailure::LoggerFailed;
}

QJsonArray differences_json(const std::vector<Profile::Difference> &differences) {
    QJsonArray array;
    for (const Profile::Difference &difference : differences) {
        array.append(QJsonObject{{QStringLiteral("setting"), difference.setting},
                                 {QStringLiteral("logger"), difference.logger},
                                 {QStringLiteral("wanted"), difference.wanted}});
    }
    return array;
}

} // namespace

StationStatus graver(StationStatus a, StationStatus b) {
    return static_cast<int>(a) >= static_cast<int>(b) ? a : b;
}

// What the setup on its thread came to, read once the thread has finished.
struct SetupResult {
    StationStatus status = StationStatus::Ok;
    StationFailure failure = StationFailure::None;
    std::optional<SetupOutcome> outcome;
    QStringList words;
    QJsonObject details;
};

// One logger plugged in: its sync on the station's thread (the downloads run on the session's
// link thread), then the other steps on a thread of their own, since they wait on the port.
class StationLogger final : public QObject {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(StationLogger)

public:
    enum class Stage { Syncing, Preparing, Finished };

    StationLogger(const QString &port, const StationRequest &request, HistoryRecorder *history,
                  QObject *parent)
        : QObject(parent), m_port(port), m_request(request),
          m_session(std::make_unique<LoggerSession>()) {
        m_session->set_history(history);
        // One memo per plug for its sync and its erase. An erase hashes afresh, once: the older
        // copies when the sync looks at them, and the file the sync just wrote not at all (it is
        // vouched for at its running hash). Without an erase the record is trusted.
        m_intact = std::make_shared<IntactFiles>(
            request.erase_when_saved ? IntactFiles::Mode::Fresh : IntactFiles::Mode::Remembered);
        QPointer<StationLogger> self(this);
        m_intact->set_progress([self](const IntactFiles::Progress &progress) {
            QMetaObject::invokeMethod(
                self.data(),
                [self, progress] {
                    if (self) {
                        StationEvent event = self->event_of(StationEvent::Kind::Checking);
                        event.checking = progress;
                        emit self->event(event);
                    }
                },
                Qt::QueuedConnection);
        });
        m_row.port = port;
    }
    ~StationLogger() override {
        m_stopping = true;
        delete m_fetch;
        if (m_thread) {
            m_thread->wait();
        }
        m_intact->set_progress({});
        if (m_claimed) {
            logger_claims().release(*m_claimed, m_port);
        }
    }

    void start() {
        const OpenOutcome opened = m_session->open(m_port);
        if (!opened.ok()) {
            StationEvent event = event_of(StationEvent::Kind::Reading);
            event.open = opened;
            emit this->event(event);
            m_failure_words = unreached_words(opened.status, opened.port_error);
            give_up(status_of(opened.status));
            QMetaObject::invokeMethod(this, &StationLogger::after_sync, Qt::QueuedConnection);
            return;
        }
        const ConfigReadOutcome read = m_session->read_configuration();
        StationEvent event = event_of(StationEvent::Kind::Reading);
        event.open = opened;
        event.read = read;
        event.model = m_session->model();
        if (const std::optional<ClockOffset> offset = m_session->clock_offset()) {
            event.clock_offset_s = offset->seconds;
        }
        emit this->event(event);
        if (!read.ok()) {
            m_failure_words = unreached_words(read.status, read.port_error);
            give_up(status_of(read.status));
            QMetaObject::invokeMethod(this, &StationLogger::after_sync, Qt::QueuedConnection);
            return;
        }
        const LoggerModel &model = m_session->model();
        m_row.logger_id = model.logger_id;
        if (model.logger_id) {
            m_row.identity = identity_of(model);
            if (const std::optional<QString> handled_on =
                    logger_claims().claim(*m_row.identity, m_port)) {
                // Reached under another name meanwhile: that turn handles it.
                m_elsewhere = *handled_on;
                m_session->close();
                QMetaObject::invokeMethod(this, &StationLogger::after_sync, Qt::QueuedConnection);
                return;
            }
            m_claimed = model.logger_id;
        }
        fetch_next();
    }

    void stop() {
        m_stopping = true;
        if (m_fetch) {
            m_fetch->stop();
        }
    }

    Stage stage() const { return m_stage; }
    QString port() const { return m_port; }
    const StationRow &row() const { return m_row; }
    // Reached under another name already handled: no row of its own.
    const QString &elsewhere() const { return m_elsewhere; }
    QStringList intact_warnings() const { return m_intact->warnings(); }

signals:
    void event(const StationEvent &event);
    void finished();

private:
    StationEvent event_of(StationEvent::Kind kind) const {
        StationEvent event;
        event.kind = kind;
        event.port = m_port;
        event.logger = m_row.identity;
        if (m_session) {
            event.model = m_session->model();
        }
        return event;
    }

    void fetch_next() {
        if (m_next >= kSensors.size() || m_stopping) {
            QMetaObject::invokeMethod(this, &StationLogger::after_sync, Qt::QueuedConnection);
            return;
        }
        const SensorMemory &sensor = *kSensors[m_next];
        FetchRequest request;
        request.sensor = &sensor;
        request.folder = m_request.folder;
        request.mode = FetchRequest::Mode::Sync;
        request.intact = m_intact;
        m_fetch = new FetchJob(*m_session, std::move(request), this);
        connect(m_fetch, &FetchJob::planned, this, [this, &sensor](const FetchPlan &plan) {
            StationEvent event = event_of(StationEvent::Kind::Planned);
            event.sensor = &sensor;
            event.plan = plan;
            emit this->event(event);
        });
        connect(m_fetch, &FetchJob::event, this, [this, &sensor](const DownloadEvent &download) {
            if (download.kind == DownloadEvent::Kind::Started) {
                m_first_block = download.block;
            }
            StationEvent event = event_of(StationEvent::Kind::Fetching);
            event.sensor = &sensor;
            event.download = download;
            event.blocks_on_logger = download.total;
            event.blocks_saved = download.kind == DownloadEvent::Kind::BlockStored
                                     ? download.block
                                     : std::max<qint64>(m_first_block - 1, 0);
            event.bytes = download.bytes;
            emit this->event(event);
        });
        connect(m_fetch, &FetchJob::finished, this, &StationLogger::on_fetched);
        m_fetch->start();
    }

    void on_fetched(const FetchOutcome &outcome) {
        // The job is inside its own signal: it goes once that has returned.
        m_fetch->deleteLater();
        m_fetch = nullptr;
        const SensorMemory &sensor = *kSensors[m_next];
        StationEvent event = event_of(StationEvent::Kind::Fetched);
        event.sensor = &sensor;
        event.fetched = outcome;
        if (outcome.custody) {
            event.blocks_saved = outcome.custody->blocks_saved();
            event.blocks_on_logger = outcome.custody->blocks_on_logger;
        }
        emit this->event(event);
        StationStatus status = StationStatus::Ok;
        switch (outcome.end) {
        case FetchOutcome::End::NoId:
            give_up(StationStatus::LoggerFailed);
            break;
        case FetchOutcome::End::NotStarted:
            give_up(status_of(outcome.started));
            break;
        case FetchOutcome::End::LookFailed:
            give_up(status_of(outcome.failed_look->status));
            break;
        case FetchOutcome::End::Stopped:
            // Nothing of this sensor was looked at: the turn did not end, it was cut short.
            give_up(StationStatus::Stopped);
            break;
        case FetchOutcome::End::Saved:
            m_sensor_words.append(custody_words(*outcome.custody));
            note_saved(sensor, *outcome.custody);
            break;
        case FetchOutcome::End::Downloaded:
            status = on_downloaded(sensor, outcome);
            break;
        }
        // A lost port ends this logger's turn; its other sensors cannot be reached.
        if (status == StationStatus::PortFailed) {
            give_up(status);
        } else {
            m_status = graver(m_status, status);
            if (m_status == status && status != StationStatus::Ok) {
                m_failure = failure_of(status);
            }
            ++m_next;
        }
        // The session is still inside its signal: the next download starts once it has returned.
        QMetaObject::invokeMethod(this, &StationLogger::fetch_next, Qt::QueuedConnection);
    }

    StationStatus on_downloaded(const SensorMemory &sensor, const FetchOutcome &outcome) {
        const DownloadResult &result = *outcome.result;
        StationStatus status = status_of(result);
        if (result.end == DownloadEnd::DiskError) {
            m_failure = StationFailure::FolderUnusable;
        }
        if (result.end != DownloadEnd::FileNotCreated) {
            m_files.append(result.path);
        }
        const QString key = QString::fromLatin1(sensor.key);
        QJsonObject facts = m_sensor_facts.value(key).toObject();
        facts.insert(QStringLiteral("fetched"), result.blocks_stored);
        facts.insert(QStringLiteral("on_logger"), static_cast<qint64>(result.total_blocks));
        facts.insert(QStringLiteral("files"), result.end == DownloadEnd::FileNotCreated
                                                  ? QJsonArray()
                                                  : QJsonArray{result.path});
        m_sensor_facts.insert(key, facts);
        if (result.end == DownloadEnd::Cancelled) {
            m_sensor_words.append(QStringLiteral("%1 stopped at %2/%3")
                                      .arg(key)
                                      .arg(result.first_block + result.blocks_stored - 1)
                                      .arg(result.total_blocks));
            return status;
        }
        if (outcome.custody) {
            m_sensor_words.append(custody_words(*outcome.custody));
            note_saved(sensor, *outcome.custody);
            if (!outcome.custody->complete()) {
                status = graver(status, StationStatus::LoggerFailed);
            }
        } else if (outcome.failed_look) {
            status = graver(status, status_of(outcome.failed_look->status));
            m_sensor_words.append(QStringLiteral("%1 not checked").arg(key));
        } else {
            // Given up part-way (a stop: what was fetched is not vouched for by a look after it),
            // or the logger told no count.
            m_sensor_words.append(QStringLiteral("%1 %2").arg(
                key, m_stopping ? QStringLiteral("not checked") : QStringLiteral("?")));
            if (m_stopping) {
                status = graver(status, StationStatus::Stopped);
            }
        }
        return status;
    }

    void note_saved(const SensorMemory &sensor, const Custody &custody) {
        const QString key = QString::fromLatin1(sensor.key);
        QJsonObject facts = m_sensor_facts.value(key).toObject();
        facts.insert(QStringLiteral("saved"), custody.blocks_saved());
        facts.insert(QStringLiteral("on_logger"), custody.blocks_on_logger);
        if (!facts.contains(QStringLiteral("fetched"))) {
            facts.insert(QStringLiteral("fetched"), 0);
            facts.insert(QStringLiteral("files"), QJsonArray());
        }
        m_sensor_facts.insert(key, facts);
    }

    // Ends the sync: the sensors left are not tried.
    void give_up(StationStatus status) {
        if (m_failure_words.isEmpty() && status != StationStatus::Ok) {
            m_failure_words = status == StationStatus::PortFailed ? QStringLiteral("port failed")
                              : status == StationStatus::Stopped  ? QStringLiteral("stopped")
                                                                  : QStringLiteral("logger failed");
        }
        if (graver(m_status, status) != m_status || m_failure == StationFailure::None) {
            m_failure = failure_of(status);
        }
        m_status = graver(m_status, status);
        m_next = kSensors.size();
    }

    bool prepares() const {
        return m_request.erase_when_saved || m_request.plan || m_request.set_time ||
               m_request.activate;
    }

    void after_sync() {
        // Closes the port for the steps that follow.
        m_session.reset();
        m_row.status = m_status;
        m_row.failure = m_status == StationStatus::Ok ? StationFailure::None : m_failure;
        QStringList words = m_sensor_words;
        if (!m_failure_words.isEmpty()) {
            words.append(m_failure_words);
        }
        if (words.isEmpty()) {
            words.append(QStringLiteral("nothing to download"));
        }
        if (m_status == StationStatus::Ok) {
            words.last() += QStringLiteral(" saved");
        }
        m_row.words = words;
        m_row.details.insert(QStringLiteral("files"), QJsonArray::fromStringList(m_files));
        m_row.details.insert(QStringLiteral("sensors"), m_sensor_facts);
        if (!m_elsewhere.isEmpty() || m_status != StationStatus::Ok || !prepares() || m_stopping) {
            finish();
            return;
        }
        m_stage = Stage::Preparing;
        emit event(event_of(m_request.erase_when_saved ? StationEvent::Kind::Erasing
                                                       : StationEvent::Kind::Configuring));
        m_thread.reset(QThread::create([this] { prepare(); }));
        connect(m_thread.get(), &QThread::finished, this, &StationLogger::after_prepare);
        m_thread->start();
    }

    // On the thread: its own session and history connection.
    void prepare() {
        std::unique_ptr<HistoryRecorder> history;
        if (!m_request.history_file.isEmpty()) {
            history = std::make_unique<HistoryRecorder>(m_request.history_file);
        }
        {
            LoggerSession session;
            session.set_history(history.get());
            // A stop while the files are checked or the logger is set up sends nothing more.
            session.set_stop(&m_stopping);
            const OpenOutcome opened = session.open(m_port);
            const ConfigReadOutcome read =
                opened.ok() ? session.read_configuration() : ConfigReadOutcome{};
            if (!opened.ok() || !read.ok()) {
                m_prepared.status = status_of(opened.ok() ? read.status : opened.status);
                m_prepared.failure = failure_of(m_prepared.status);
                m_prepared.words.append(QStringLiteral("lost before it was set up"));
            } else {
                SetupSteps steps;
                steps.erase = m_request.erase_when_saved;
                steps.folder = m_request.folder;
                steps.plan = m_request.plan;
                steps.set_time = m_request.set_time;
                steps.activate = m_request.activate;
                steps.intact = m_intact;
                m_prepared.outcome = set_up_logger(session, steps);
                word_setup(*m_prepared.outcome, session.model());
            }
        }
        if (history) {
            history->wait_idle();
        }
    }

    // The setup's share of the row, in the words `deploy` uses for it.
    void word_setup(const SetupOutcome &outcome, const LoggerModel &model) {
        SetupResult &prepared = m_prepared;
        QStringList &done = prepared.words;
        const auto fail = [&](StationStatus status, StationFailure failure, const QString &step) {
            done << step + QStringLiteral(" failed");
            prepared.status = status;
            prepared.failure = status == StationStatus::Stopped      ? StationFailure::Stopped
                               : status == StationStatus::PortFailed ? StationFailure::Pulled
                                                                     : failure;
        };
        using Step = SetupOutcome::Step;
        if (outcome.failed == Step::Plan) {
            done << QStringLiteral("not in the plan");
            prepared.status = StationStatus::NeedsFixing;
            prepared.failure = StationFailure::NotInPlan;
            return;
        }
        if (outcome.erase) {
            const EraseOutcome &erase = *outcome.erase;
            switch (erase.result) {
            case EraseOutcome::Result::NotSaved:
            case EraseOutcome::Result::Changed:
            case EraseOutcome::Result::Declined:
                done << QStringLiteral("not erased: data not saved");
                prepared.status = StationStatus::Refused;
                prepared.failure = StationFailure::NotSaved;
                return;
            case EraseOutcome::Result::Stopped:
                return fail(StationStatus::Stopped, StationFailure::Stopped,
                            QStringLiteral("erase"));
            case EraseOutcome::Result::CheckFailed:
                return fail(status_of(erase.status), StationFailure::LoggerFailed,
                            QStringLiteral("erase"));
            case EraseOutcome::Result::CommandFailed:
            case EraseOutcome::Result::Erased:
                if (!outcome.erased()) {
                    return fail(status_of(erase.command), StationFailure::LoggerFailed,
                                QStringLiteral("erase"));
                }
                done << (outcome.held_data ? QStringLiteral("erased")
                                           : QStringLiteral("nothing to erase"));
                break;
            }
        }
        switch (outcome.failed) {
        case Step::Configure:
            return fail(status_of(*outcome.configured), StationFailure::LoggerFailed,
                        QStringLiteral("configure"));
        case Step::Clock:
            return fail(status_of(*outcome.clock), StationFailure::LoggerFailed,
                        QStringLiteral("clock"));
        case Step::State:
            return fail(status_of(*outcome.state), StationFailure::LoggerFailed,
                        *outcome.wanted_active ? QStringLiteral("activate")
                                               : QStringLiteral("deactivate"));
        case Step::ReadBack:
            return fail(status_of(outcome.read_back->status), StationFailure::LoggerFailed,
                        QStringLiteral("read back"));
        case Step::None:
        case Step::Plan:
        case Step::Erase:
            break;
        }
        const bool differs = !outcome.differences.empty() || !outcome.state_difference.isEmpty();
        if (outcome.profile) {
            done << (differs ? QStringLiteral("config differs") : QStringLiteral("config ok"));
        }
        if (m_request.set_time) {
            done << QStringLiteral("clock %1 (was %2)")
                        .arg(offset_seconds_text(outcome.offset_after_s),
                             offset_seconds_text(outcome.offset_before_s));
        }
        done << state_words(model);
        QJsonObject &details = prepared.details;
        details.insert(QStringLiteral("erased"), outcome.erased());
        details.insert(QStringLiteral("config_differences"), differences_json(outcome.differences));
        details.insert(QStringLiteral("clock_offset_s"),
                       outcome.offset_after_s ? QJsonValue(*outcome.offset_after_s) : QJsonValue());
        if (m_request.set_time) {
            details.insert(QStringLiteral("clock_offset_before_s"),
                           outcome.offset_before_s ? QJsonValue(*outcome.offset_before_s)
                                                   : QJsonValue());
        }
        details.insert(QStringLiteral("state"), state_words(model));
        if (differs || outcome.not_recording) {
            prepared.status = StationStatus::LoggerFailed;
            prepared.failure = StationFailure::Differs;
        }
    }

    void after_prepare() {
        m_thread.reset();
        if (m_prepared.outcome) {
            StationEvent event = event_of(StationEvent::Kind::Configuring);
            event.setup = m_prepared.outcome;
            emit this->event(event);
        }
        if (graver(m_row.status, m_prepared.status) != m_row.status) {
            m_row.failure = m_prepared.failure;
        }
        m_row.status = graver(m_row.status, m_prepared.status);
        m_row.words += m_prepared.words;
        for (auto it = m_prepared.details.begin(); it != m_prepared.details.end(); ++it) {
            m_row.details.insert(it.key(), it.value());
        }
        finish();
    }

    void finish() {
        m_intact->save();
        m_stage = Stage::Finished;
        emit finished();
    }

    QString m_port;
    const StationRequest &m_request;
    std::unique_ptr<LoggerSession> m_session;
    std::shared_ptr<IntactFiles> m_intact;
    QPointer<FetchJob> m_fetch;
    size_t m_next = 0;
    qint64 m_first_block = 1;
    StationStatus m_status = StationStatus::Ok;
    StationFailure m_failure = StationFailure::None;
    QString m_failure_words;
    QStringList m_sensor_words;
    QStringList m_files;
    QJsonObject m_sensor_facts;
    std::optional<quint32> m_claimed;
    QString m_elsewhere;
    std::unique_ptr<QThread> m_thread;
    SetupResult m_prepared; // written on the thread, read once it has finished
    StationRow m_row;
    Stage m_stage = Stage::Syncing;
    // Read by the setup thread's session before each step that changes the logger.
    std::atomic_bool m_stopping{false};
};

// One logger handled on each port, and each logger on one port only.
struct Station::Watched {
    std::unique_ptr<StationLogger> logger;
    QString device;
    std::optional<quint32> logger_id;
    std::optional<LoggerIdentity> identity; // when the logger told its id
};

struct Station::Probe {
    std::unique_ptr<QThread> thread;
    QString device;
};

Station::Station(StationRequest request, QObject *parent)
    : QObject(parent), m_request(std::move(request)) {
    qRegisterMetaType<StationEvent>();
    connect(&m_rescan, &QTimer::timeout, this, &Station::rescan);
}

Station::~Station() {
    for (auto &entry : m_probes) {
        entry.second->thread->wait();
    }
    m_loggers.clear();
    if (m_history) {
        m_history->wait_idle();
    }
}

QString Station::folder_problem() const {
    return ::folder_problem(m_request.folder, true);
}

StationStatus Station::status() const {
    StationStatus status = StationStatus::Ok;
    for (const StationRow &row : m_rows) {
        status = graver(status, row.status);
    }
    return status;
}

bool Station::start() {
    if (m_started || !folder_problem().isEmpty()) {
        return false;
    }
    m_started = true;
    if (!m_request.history_file.isEmpty()) {
        m_history = std::make_unique<HistoryRecorder>(m_request.history_file);
        connect(m_history.get(), &HistoryRecorder::turned_off, this, [this](const QString &text) {
            StationEvent event;
            event.kind = StationEvent::Kind::HistoryOff;
            event.text = text;
            emit_event(event);
        });
    }
    if (m_request.once) {
        // The ports are asked off this thread; the loggers that answer are taken up together.
        const QStringList ports = candidate_ports(m_request.port_globs);
        const int budget = probe_timeout_ms(
            m_request.probe_ms > 0 ? std::optional<int>(m_request.probe_ms) : std::nullopt);
        auto answers = std::make_shared<std::vector<PortProbe>>();
        auto probe = std::make_unique<Probe>();
        probe->thread.reset(
            QThread::create([ports, budget, answers] { *answers = probe_ports(ports, budget); }));
        connect(probe->thread.get(), &QThread::finished, this, [this, ports, answers] {
            const auto done = m_probes.find(QString());
            std::unique_ptr<Probe> finished_probe = std::move(done->second);
            m_probes.erase(done);
            for (const PortProbe &answer : *answers) {
                if (answer.same_as.isEmpty()) {
                    take_probe(answer);
                } else if (answer.answered()) {
                    left_alone(answer.port, std::nullopt, answer.same_as, true, false);
                }
            }
            if (m_loggers.empty()) {
                StationEvent event;
                event.kind = StationEvent::Kind::NoLogger;
                event.ports_looked_at = ports.size();
                emit_event(event);
            }
            finished_probe->thread->wait();
            maybe_finish();
        });
        probe->thread->start();
        m_probes.emplace(QString(), std::move(probe));
        return true;
    }
    StationEvent watching;
    watching.kind = StationEvent::Kind::Watching;
    emit_event(watching);
    rescan();
    m_rescan.start(kRescanMs);
    return true;
}

void Station::stop() {
    if (m_stopping || !m_started || m_finished) {
        return;
    }
    m_stopping = true;
    m_rescan.stop();
    StationEvent event;
    event.kind = StationEvent::Kind::Stopping;
    emit_event(event);
    for (auto &entry : m_loggers) {
        entry.second->logger->stop();
    }
    maybe_finish();
}

void Station::emit_event(StationEvent event) {
    emit this->event(event);
}

// One row per logger, its last state. A logger left alone is told from the one handled with its
// id by its port only, as nothing else tells them apart.
void Station::add_row(const StationRow &row) {
    const auto same_logger = [&](const StationRow &earlier) {
        if (earlier.logger_id != row.logger_id) {
            return false;
        }
        if (earlier.port == row.port) {
            return true;
        }
        return !row.left_alone && !earlier.left_alone && row.identity && earlier.identity &&
               *row.identity == *earlier.identity;
    };
    m_rows.erase(std::remove_if(m_rows.begin(), m_rows.end(), same_logger), m_rows.end());
    m_rows.push_back(row);
}

const Station::Watched *Station::handling(const QString &port, const QString &device,
                                          const std::optional<quint32> &logger_id) const {
    for (const auto &entry : m_loggers) {
        if (entry.first != port && (entry.second->device == device ||
                                    (logger_id && entry.second->logger_id == logger_id))) {
            return entry.second.get();
        }
    }
    return nullptr;
}

// Said once while the port is there.
void Station::left_alone(const QString &port, const std::optional<LoggerIdentity> &logger,
                         const QString &handled_on, bool same_device, bool with_row) {
    if (m_said_elsewhere.contains(port)) {
        return;
    }
    m_said_elsewhere.append(port);
    StationEvent event;
    event.kind = StationEvent::Kind::LeftAlone;
    event.port = port;
    event.logger = logger;
    event.handled_on = handled_on;
    event.same_device = same_device;
    if (with_row && logger) {
        StationRow row;
        row.port = port;
        row.logger_id = logger->logger_id;
        row.identity = logger;
        row.status = StationStatus::Refused;
        row.left_alone = true;
        row.handled_on = handled_on;
        add_row(row);
        event.row = row;
    }
    emit_event(event);
}

void Station::take_probe(const PortProbe &probe) {
    if (!probe.answered() || m_stopping) {
        return;
    }
    const std::optional<LoggerIdentity> identity =
        probe.model.logger_id ? std::optional<LoggerIdentity>(identity_of(probe.model))
                              : std::nullopt;
    const auto found = m_loggers.find(probe.port);
    if (found != m_loggers.end()) {
        const Watched &watched = *found->second;
        if (watched.logger->stage() != StationLogger::Stage::Finished) {
            return;
        }
        const bool lost = watched.logger->row().status == StationStatus::PortFailed;
        const bool swapped = probe.model.logger_id != watched.logger_id;
        if (!lost && !swapped) {
            return; // done, and still plugged in
        }
        if (swapped) {
            StationEvent event;
            event.kind = StationEvent::Kind::Unplugged;
            event.port = probe.port;
            event.logger = watched.identity;
            if (!event.logger && watched.logger_id) {
                event.logger = LoggerIdentity(*watched.logger_id);
            }
            emit_event(event);
        }
        m_loggers.erase(found);
    }
    const QString device = device_of(probe.port);
    if (const Watched *other = handling(probe.port, device, probe.model.logger_id)) {
        // Another logger with this id: until the two can be told apart it is not handled, and
        // the summary says so with a status of its own.
        const bool twin = probe.model.logger_id && other->device != device;
        left_alone(probe.port, identity, other->logger->port(), !twin, twin);
        return;
    }
    auto logger = std::make_unique<StationLogger>(probe.port, m_request, m_history.get(), nullptr);
    StationLogger *raw = logger.get();
    connect(raw, &StationLogger::event, this, &Station::on_logger_event);
    connect(raw, &StationLogger::finished, this, [this, raw] { on_logger_finished(raw); });
    auto watched = std::make_unique<Watched>();
    watched->logger = std::move(logger);
    watched->device = device;
    watched->logger_id = probe.model.logger_id;
    watched->identity = identity;
    m_loggers.emplace(probe.port, std::move(watched));
    StationEvent plugged;
    plugged.kind = StationEvent::Kind::Plugged;
    plugged.port = probe.port;
    plugged.logger = identity;
    plugged.model = probe.model;
    emit_event(plugged);
    raw->start();
}

// Every second: ports gone (or now another device) are forgotten, so that a logger plugged in
// again is handled again; every other port without a running logger is asked, each on a thread
// of its own so that a silent port holds up nobody, a finished one to tell a logger swapped in
// from the one that is done, and a lost one to go on once it answers again.
void Station::rescan() {
    if (m_stopping) {
        return;
    }
    const QStringList present = candidate_ports(m_request.port_globs);
    for (auto it = m_loggers.begin(); it != m_loggers.end();) {
        const bool gone =
            !present.contains(it->first) || device_of(it->first) != it->second->device;
        if (it->second->logger->stage() == StationLogger::Stage::Finished && gone &&
            m_probes.count(it->first) == 0) {
            StationEvent event;
            event.kind = StationEvent::Kind::Unplugged;
            event.port = it->first;
            event.logger = it->second->identity;
            if (!event.logger && it->second->logger_id) {
                event.logger = LoggerIdentity(*it->second->logger_id);
            }
            it = m_loggers.erase(it);
            emit_event(event);
        } else {
            ++it;
        }
    }
    m_said_elsewhere.erase(
        std::remove_if(m_said_elsewhere.begin(), m_said_elsewhere.end(),
                       [&](const QString &port) { return !present.contains(port); }),
        m_said_elsewhere.end());
    const int budget = probe_timeout_ms(
        m_request.probe_ms > 0 ? std::optional<int>(m_request.probe_ms) : std::nullopt);
    for (const QString &port : present) {
        const auto found = m_loggers.find(port);
        if (m_probes.count(port) > 0 ||
            (found != m_loggers.end() &&
             found->second->logger->stage() != StationLogger::Stage::Finished)) {
            continue;
        }
        // Two names of one device are never asked at once, nor asked while it is handled under
        // the other: both conversations would garble.
        const QString device = device_of(port);
        if (const Watched *other = handling(port, device, std::nullopt)) {
            left_alone(port, std::nullopt, other->logger->port(), true, false);
            continue;
        }
        const bool asked =
            std::any_of(m_probes.begin(), m_probes.end(),
                        [&device](const auto &probe) { return probe.second->device == device; });
        if (asked) {
            continue;
        }
        auto answer = std::make_shared<PortProbe>();
        auto probe = std::make_unique<Probe>();
        probe->device = device;
        probe->thread.reset(
            QThread::create([port, answer, budget] { *answer = probe_port(port, budget); }));
        connect(probe->thread.get(), &QThread::finished, this, [this, port, answer] {
            const auto done = m_probes.find(port);
            std::unique_ptr<Probe> finished_probe = std::move(done->second);
            m_probes.erase(done);
            finished_probe->thread->wait();
            take_probe(*answer);
            maybe_finish();
        });
        probe->thread->start();
        m_probes.emplace(port, std::move(probe));
    }
}

void Station::on_logger_event(const StationEvent &event) {
    emit this->event(event);
}

void Station::on_logger_finished(StationLogger *logger) {
    if (!logger->elsewhere().isEmpty()) {
        StationEvent event;
        event.kind = StationEvent::Kind::LeftAlone;
        event.port = logger->port();
        event.logger = logger->row().identity;
        event.handled_on = logger->elsewhere();
        emit_event(event);
        maybe_finish();
        return;
    }
    StationRow row = logger->row();
    const auto watched = m_loggers.find(logger->port());
    if (watched != m_loggers.end()) {
        if (!row.identity) {
            row.identity = watched->second->identity;
        }
        if (!row.logger_id) {
            row.logger_id = watched->second->logger_id;
        }
    }
    add_row(row);
    StationEvent event;
    event.kind =
        row.status == StationStatus::Ok ? StationEvent::Kind::Done : StationEvent::Kind::Failed;
    event.port = row.port;
    event.logger = row.identity;
    if (!event.logger && row.logger_id) {
        event.logger = LoggerIdentity(*row.logger_id);
    }
    event.failure = row.failure;
    event.row = row;
    event.text = logger->intact_warnings().join(QLatin1Char('\n'));
    emit_event(event);
    maybe_finish();
}

void Station::maybe_finish() {
    if (m_finished || (!m_request.once && !m_stopping) || !m_probes.empty()) {
        return;
    }
    for (const auto &entry : m_loggers) {
        if (entry.second->logger->stage() != StationLogger::Stage::Finished) {
            return;
        }
    }
    m_finished = true;
    m_rescan.stop();
    emit finished();
}

#include "station.moc"
