/*
 * Takes one logger through its turn on one port. start() opens the port, reads the configuration
 * and claims the logger's id; fetch_next() and on_fetched() then hand over to one another until
 * the sensors are done or given up. after_sync() closes that session and either ends the turn or
 * runs prepare() on a thread of its own, whose result after_prepare() folds into the row before
 * finish(). The steps are linked by queued calls, so none starts inside a signal of the one
 * before. m_status, m_failure and the word lists gather how the turn went.
 */
#include "session/station_logger.h"

#include "history/history_recorder.h"
#include "report/session_words.h"
#include "session/logger_claims.h"
#include "session/logger_session.h"

#include <QJsonArray>
#include <QPointer>

#include <algorithm>
#include <memory>
#include <utility>

namespace {

// The split between LoggerFailed and PortFailed steers the turn: after a download that ended
// LoggerFailed the next sensor is still tried, while PortFailed gives up the others.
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
    // Reached by a value outside the enumerators; the switch has no default, so a compiler can
    // warn when a new status is not placed.
    return StationStatus::LoggerFailed;
}

// The command's own status comes first, and the read-back counts only when the command went well:
// an Ok command whose read-back ended PortLost gives PortFailed.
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
    // A lost port outweighs the way the download itself ended: another error with port_failed set
    // still counts as PortFailed, so that on_fetched() does not try the next sensor on a dead
    // port.
    return result.end == DownloadEnd::PortLost || result.port_failed ? StationStatus::PortFailed
                                                                     : StationStatus::LoggerFailed;
}

// The usual failure for a status, for callers that know nothing closer. NeedsFixing becomes
// FolderUnusable here, so word_setup() sets NotInPlan itself for a logger the plan does not name.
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

// Keeps the order of the differences; an empty list gives an empty array, so the key in the row's
// details then holds [] and not null.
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

// Only prepares the session, the memo and the timer; the port is opened by start().
StationLogger::StationLogger(const QString &port, const StationRequest &request,
                             HistoryRecorder *history, QObject *parent)
    : QObject(parent), m_port(port), m_request(request),
      m_session(std::make_unique<LoggerSession>()) {
    m_session->set_history(history);
    // A hub of loggers wakes the station's thread for each of them: their progress comes in
    // batches as often as a front end redraws, not at a single download's pace.
    m_session->set_progress_interval(kFetchingEveryMs);
    // One memo per plug for its sync and its erase. An erase hashes afresh, once: the older
    // copies when the sync looks at them, and the file the sync just wrote not at all (it is
    // vouched for at its running hash). Without an erase the record is trusted.
    m_intact = std::make_shared<IntactFiles>(
        request.erase_when_saved ? IntactFiles::Mode::Fresh : IntactFiles::Mode::Remembered);
    // The hashing threads tell; the events go out on this object's thread, and a report that
    // comes after the turn ended is dropped. They post to a relay that lives as long as the
    // callback does, so nothing there touches this object; whether it is still there is asked on
    // its own thread.
    QPointer<StationLogger> self(this);
    // The last copy of the callback may be dropped on a hashing thread, so the relay is deleted
    // through its own event loop and not on the spot.
    const std::shared_ptr<QObject> relay(new QObject,
                                         [](QObject *object) { object->deleteLater(); });
    m_intact->set_progress([self, relay](const IntactFiles::Progress &progress) {
        QMetaObject::invokeMethod(
            relay.get(),
            [self, progress] {
                if (self) {
                    StationEvent event = self->event_of(StationEvent::Kind::Checking);
                    event.checking = progress;
                    self->tell(event);
                }
            },
            Qt::QueuedConnection);
    });
    m_row.port = port;
    // Single-shot, and started by the first block held back: with no blocks coming in, nothing
    // ticks.
    m_progress_timer.setSingleShot(true);
    m_progress_timer.setInterval(kFetchingEveryMs);
    connect(&m_progress_timer, &QTimer::timeout, this, &StationLogger::let_progress_go);
}

// Events leave through here so that their order holds: a block count still held back goes out
// before the new event, and a Fetched cannot overtake the last Fetching of its sensor. The
// parameter hides the signal of the same name, hence `this->`.
void StationLogger::tell(const StationEvent &event) {
    if (m_held_progress) {
        // Left running, the timer would cut the next batch short, since fetch_next()'s handler
        // does not restart an active one.
        m_progress_timer.stop();
        // The held event is taken out before it is emitted, so a handler that leads back into
        // tell() finds nothing to send twice.
        const StationEvent held = *std::exchange(m_held_progress, std::nullopt);
        emit this->event(held);
    }
    emit this->event(event);
}

void StationLogger::let_progress_go() {
    if (m_held_progress) {
        emit event(*std::exchange(m_held_progress, std::nullopt));
    }
}

// The order matters. The flag goes up first, as prepare()'s session watches it; the job goes while
// the session it was given still exists; the thread is waited for because prepare() uses this
// object's members. The claim is released last, so that no other turn gets the id while this one
// may still be talking to the logger.
StationLogger::~StationLogger() {
    m_stopping = true;
    delete m_fetch;
    if (m_thread) {
        m_thread->wait();
    }
    if (m_claimed) {
        logger_claims().release(*m_claimed, m_port);
    }
}

// Returns after the open and the configuration read have been tried. A failure is still told as a
// Reading event, with `read` empty when the port did not open, and then takes the same way out as
// a finished sync, through after_sync().
void StationLogger::start() {
    const OpenOutcome opened = m_session->open(m_port);
    if (!opened.ok()) {
        StationEvent event = event_of(StationEvent::Kind::Reading);
        event.open = opened;
        tell(event);
        // Set before give_up(), which puts in its general words only when none are there yet.
        m_failure_words = unreached_words(opened.status, opened.port_error);
        give_up(status_of(opened.status));
        // Queued, so that finished() is not emitted while the caller is still inside start().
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
    tell(event);
    if (!read.ok()) {
        m_failure_words = unreached_words(read.status, read.port_error);
        give_up(status_of(read.status));
        QMetaObject::invokeMethod(this, &StationLogger::after_sync, Qt::QueuedConnection);
        return;
    }
    const LoggerModel &model = m_session->model();
    m_row.logger_id = model.logger_id;
    // Without an id there is nothing to claim: m_claimed stays empty and the destructor releases
    // nothing.
    if (model.logger_id) {
        m_row.identity = identity_of(model);
        if (const std::optional<QString> handled_on =
                logger_claims().claim(*m_row.identity, m_port)) {
            // Reached under another name meanwhile: that turn handles it.
            m_elsewhere = *handled_on;
            // m_status is still Ok here; it is m_elsewhere that keeps after_sync() from erasing or
            // setting up a logger another turn is handling.
            m_session->close();
            QMetaObject::invokeMethod(this, &StationLogger::after_sync, Qt::QueuedConnection);
            return;
        }
        // Set only once the claim is ours; set earlier, the destructor would try to release an id
        // that another port holds.
        m_claimed = model.logger_id;
    }
    fetch_next();
}

// With no download running the flag alone does the work: fetch_next() starts no further sensor,
// after_sync() starts no setup, and a setup under way sees it through its session's stop pointer.
void StationLogger::stop() {
    m_stopping = true;
    if (m_fetch) {
        m_fetch->stop();
    }
}

// Once after_sync() has dropped the session the model stays at its default, which is why
// after_prepare() fills it in from m_prepared.
StationEvent StationLogger::event_of(StationEvent::Kind kind) const {
    StationEvent event;
    event.kind = kind;
    event.port = m_port;
    event.logger = m_row.identity;
    if (m_session) {
        event.model = m_session->model();
    }
    return event;
}

void StationLogger::fetch_next() {
    // give_up() ends the sync by moving m_next to the end of the table, so a turn given up and one
    // that ran through its sensors leave by the same door.
    if (m_next >= kSensors.size() || m_stopping) {
        QMetaObject::invokeMethod(this, &StationLogger::after_sync, Qt::QueuedConnection);
        return;
    }
    // The handlers below keep this reference after the function has returned; it names the object
    // the table points to, not a local.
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
        tell(event);
    });
    connect(m_fetch, &FetchJob::event, this, [this, &sensor](const DownloadEvent &download) {
        if (download.kind == DownloadEvent::Kind::Started) {
            // Blocks count from 1 and those before the first one fetched are in the folder
            // already: a download starting at block 41 begins with 40 saved, and storing block 41
            // makes it 41.
            m_first_block = download.block;
            m_stored = std::max<qint64>(m_first_block - 1, 0);
        } else if (download.kind == DownloadEvent::Kind::BlockStored) {
            m_stored = download.block;
        }
        StationEvent event = event_of(StationEvent::Kind::Fetching);
        event.sensor = &sensor;
        event.download = download;
        event.blocks_on_logger = download.total;
        event.blocks_saved = m_stored;
        event.bytes = download.bytes;
        // Twenty loggers at full speed store hundreds of blocks a second between them; a front
        // end shows the newest count, so the blocks stored within kFetchingEveryMs go out as one
        // report, and every other event lets it go first.
        if (download.kind == DownloadEvent::Kind::BlockStored) {
            // Only the newest count is kept: if blocks 41, 42 and 43 arrive before the timer
            // fires, one event goes out, with 43 saved.
            m_held_progress = event;
            // The timer is not restarted for later blocks; in a steady flow that would put the
            // report off again and again.
            if (!m_progress_timer.isActive()) {
                m_progress_timer.start();
            }
            return;
        }
        tell(event);
    });
    connect(m_fetch, &FetchJob::finished, this, &StationLogger::on_fetched);
    // Started after the handlers are connected, so no early signal is missed.
    m_fetch->start();
}

// Weighs one sensor's end and moves on. Cases that call give_up() drop the remaining sensors as
// well; the others add their words and facts, and the next sensor follows.
void StationLogger::on_fetched(const FetchOutcome &outcome) {
    // The job is inside its own signal: it goes once that has returned.
    m_fetch->deleteLater();
    // Cleared before anything is told, so a stop() called from an event handler does not reach a
    // job that has ended.
    m_fetch = nullptr;
    const SensorMemory &sensor = *kSensors[m_next];
    StationEvent event = event_of(StationEvent::Kind::Fetched);
    event.sensor = &sensor;
    event.fetched = outcome;
    if (outcome.custody) {
        event.blocks_saved = outcome.custody->blocks_saved();
        event.blocks_on_logger = outcome.custody->blocks_on_logger;
    }
    tell(event);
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
        // No download result exists in this case: the words come from the custody, and
        // note_saved() fills in 0 fetched blocks.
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
        // The gravest status stays: a sensor that ended LoggerFailed is not made good by a later
        // one that ended Ok.
        m_status = graver(m_status, status);
        if (m_status == status && status != StationStatus::Ok) {
            m_failure = failure_of(status);
        }
        // After a give_up() in the switch `status` is still Ok and this runs too, leaving m_next
        // one past the table's size; fetch_next() therefore compares with >= and not ==.
        ++m_next;
    }
    // The session is still inside its signal: the next download starts once it has returned.
    QMetaObject::invokeMethod(this, &StationLogger::fetch_next, Qt::QueuedConnection);
}

// Needs an outcome that ended Downloaded, as it reads `result` unchecked. Records the file, the
// facts and the words, and returns the graver of the download's own end and what the look at the
// folder after it showed.
StationStatus StationLogger::on_downloaded(const SensorMemory &sensor,
                                           const FetchOutcome &outcome) {
    const DownloadResult &result = *outcome.result;
    StationStatus status = status_of(result);
    if (result.end == DownloadEnd::DiskError) {
        m_failure = StationFailure::FolderUnusable;
    }
    if (result.end != DownloadEnd::FileNotCreated) {
        m_files.append(result.path);
    }
    const QString key = QString::fromLatin1(sensor.key);
    // value() gives a copy, so the changed object has to be inserted again below.
    QJsonObject facts = m_sensor_facts.value(key).toObject();
    facts.insert(QStringLiteral("fetched"), result.blocks_stored);
    facts.insert(QStringLiteral("on_logger"), static_cast<qint64>(result.total_blocks));
    facts.insert(QStringLiteral("files"), result.end == DownloadEnd::FileNotCreated
                                              ? QJsonArray()
                                              : QJsonArray{result.path});
    m_sensor_facts.insert(key, facts);
    if (result.end == DownloadEnd::Cancelled) {
        // The last block in the folder: started at 41 with 10 stored, it is 41 + 10 - 1 = 50,
        // worded "stopped at 50/220". With none stored it is 40, the block before the start.
        m_sensor_words.append(QStringLiteral("%1 stopped at %2/%3")
                                  .arg(key)
                                  .arg(result.first_block + result.blocks_stored - 1)
                                  .arg(result.total_blocks));
        return status;
    }
    if (outcome.custody) {
        m_sensor_words.append(custody_words(*outcome.custody));
        note_saved(sensor, *outcome.custody);
        // A download can end without an error and still leave blocks missing; that must not pass
        // as Ok, since Ok is what lets after_sync() go on to the erase.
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

// Runs after a download or in place of one. The custody's count replaces the on_logger figure the
// download gave, while its "fetched" and "files" are kept; with no download they become 0 and an
// empty list, so a script finds the same keys either way.
void StationLogger::note_saved(const SensorMemory &sensor, const Custody &custody) {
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

// Ends the sync early: the remaining sensors are skipped, and the next fetch_next() goes on to
// after_sync(). More exact words set beforehand are kept.
void StationLogger::give_up(StationStatus status) {
    if (m_failure_words.isEmpty() && status != StationStatus::Ok) {
        m_failure_words = status == StationStatus::PortFailed ? QStringLiteral("port failed")
                          : status == StationStatus::Stopped  ? QStringLiteral("stopped")
                                                              : QStringLiteral("logger failed");
    }
    // Compared with the old m_status, so this has to come before the update below. A cause already
    // noted gives way only to a graver status: LoggerFailed followed by PortFailed becomes Pulled,
    // while a second LoggerFailed changes nothing.
    if (graver(m_status, status) != m_status || m_failure == StationFailure::None) {
        m_failure = failure_of(status);
    }
    m_status = graver(m_status, status);
    m_next = kSensors.size();
}

bool StationLogger::prepares() const {
    return m_request.erase_when_saved || m_request.plan || m_request.set_time || m_request.activate;
}

// Writes the sync's part of the row, then decides whether the logger is set up at all.
void StationLogger::after_sync() {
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
        // The word goes on the last entry because the list is read as one line: "acc 220/220, mag
        // 0/0, light 3/3, temp 3/3 saved".
        words.last() += QStringLiteral(" saved");
    }
    m_row.words = words;
    m_row.details.insert(QStringLiteral("files"), QJsonArray::fromStringList(m_files));
    m_row.details.insert(QStringLiteral("sensors"), m_sensor_facts);
    // The gate before anything on the logger is changed: the turn ends here when another port
    // handles the logger, the sync was not Ok, no setup step was asked for, or a stop has come.
    if (!m_elsewhere.isEmpty() || m_status != StationStatus::Ok || !prepares() || m_stopping) {
        finish();
        return;
    }
    m_stage = Stage::Preparing;
    tell(event_of(m_request.erase_when_saved ? StationEvent::Kind::Erasing
                                             : StationEvent::Kind::Configuring));
    m_thread.reset(QThread::create([this] { prepare(); }));
    // The signal is delivered on this object's thread, after prepare() has returned. Until then
    // m_prepared belongs to the worker, and nothing else here reads it.
    connect(m_thread.get(), &QThread::finished, this, &StationLogger::after_prepare);
    m_thread->start();
}

// Runs on m_thread, with a session and a history recorder of its own. It emits nothing and leaves
// its result in m_prepared for after_prepare().
void StationLogger::prepare() {
    std::unique_ptr<HistoryRecorder> history;
    if (!m_request.history_file.isEmpty()) {
        history = std::make_unique<HistoryRecorder>(m_request.history_file);
    }
    {
        // The inner scope ends the session, which holds a bare pointer to the recorder, before the
        // recorder is waited for and destroyed.
        LoggerSession session;
        session.set_history(history.get());
        // A stop while the files are checked or the logger is set up sends nothing more.
        session.set_stop(&m_stopping);
        const OpenOutcome opened = session.open(m_port);
        m_prepared.open = opened;
        if (opened.ok()) {
            m_prepared.read = session.read_configuration();
        }
        // If the port did not open there was no read; the default merely stands in, and the open's
        // status is the one used.
        const ConfigReadOutcome read = m_prepared.read.value_or(ConfigReadOutcome{});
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
        // Taken on failure too, so the closing event carries what this session last knew of the
        // logger.
        m_prepared.model = session.model();
    }
    if (history) {
        history->wait_idle();
    }
}

// Turns the setup's outcome into words, status, failure and details. The steps are worded in the
// order they ran, and the first failed one returns: the words then tell how far the setup came,
// and the details below are not filled in.
void StationLogger::word_setup(const SetupOutcome &outcome, const LoggerModel &model) {
    SetupResult &prepared = m_prepared;
    QStringList &done = prepared.words;
    const auto fail = [&](StationStatus status, StationFailure failure, const QString &step) {
        done << step + QStringLiteral(" failed");
        prepared.status = status;
        // A stop or a lost port explains the failure better than the step does: a clock command
        // that ends PortLost reads "clock failed" with Pulled, not LoggerFailed.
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
            // Refused rather than failed: the data is still on the logger, and returning here
            // keeps the later steps from being worded.
            done << QStringLiteral("not erased: data not saved");
            prepared.status = StationStatus::Refused;
            prepared.failure = StationFailure::NotSaved;
            return;
        case EraseOutcome::Result::Stopped:
            return fail(StationStatus::Stopped, StationFailure::Stopped, QStringLiteral("erase"));
        case EraseOutcome::Result::CheckFailed:
            return fail(status_of(erase.status), StationFailure::LoggerFailed,
                        QStringLiteral("erase"));
        case EraseOutcome::Result::CommandFailed:
        case EraseOutcome::Result::Erased:
            // Both results come here because erased() decides, not the result's name.
            if (!outcome.erased()) {
                return fail(status_of(erase.command), StationFailure::LoggerFailed,
                            QStringLiteral("erase"));
            }
            done << (outcome.held_data ? QStringLiteral("erased")
                                       : QStringLiteral("nothing to erase"));
            break;
        }
    }
    // Each case reads the outcome of the step it names without a check, so set_up_logger() must
    // have filled in that step's outcome before naming it as failed. Plan has returned above.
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
    // Recording or not counts as well: a logger whose settings match but whose state does not
    // still "differs".
    const bool differs = !outcome.differences.empty() || !outcome.state_difference.isEmpty();
    if (outcome.profile) {
        done << (differs ? QStringLiteral("config differs") : QStringLiteral("config ok"));
    }
    if (m_request.set_time) {
        // Both texts are put in by one arg() call, so a percent sign in the first cannot be taken
        // for a place marker.
        done << QStringLiteral("clock %1 (was %2)")
                    .arg(offset_seconds_text(outcome.offset_after_s),
                         offset_seconds_text(outcome.offset_before_s));
    }
    done << state_words(model);
    QJsonObject &details = prepared.details;
    details.insert(QStringLiteral("erased"), outcome.erased());
    details.insert(QStringLiteral("config_differences"), differences_json(outcome.differences));
    // An unknown offset is written as null, so a script can tell it from an offset of 0.
    details.insert(QStringLiteral("clock_offset_s"),
                   outcome.offset_after_s ? QJsonValue(*outcome.offset_after_s) : QJsonValue());
    if (m_request.set_time) {
        details.insert(QStringLiteral("clock_offset_before_s"),
                       outcome.offset_before_s ? QJsonValue(*outcome.offset_before_s)
                                               : QJsonValue());
    }
    details.insert(QStringLiteral("state"), state_words(model));
    // Every command may have gone well and the logger still not be as wanted; that turn must not
    // end Ok.
    if (differs || outcome.not_recording) {
        prepared.status = StationStatus::LoggerFailed;
        prepared.failure = StationFailure::Differs;
    }
}

// Merges the setup into the row. The row's status was Ok, or after_sync() would not have started
// the thread, so a setup that ended otherwise brings its own failure along.
void StationLogger::after_prepare() {
    m_thread.reset();
    StationEvent event = event_of(StationEvent::Kind::Configuring);
    event.ended = true;
    event.open = m_prepared.open;
    event.read = m_prepared.read;
    event.model = m_prepared.model;
    event.setup = m_prepared.outcome;
    tell(event);
    // Compared before the status is merged below; afterwards the two would be equal and the
    // failure would be lost.
    if (graver(m_row.status, m_prepared.status) != m_row.status) {
        m_row.failure = m_prepared.failure;
    }
    m_row.status = graver(m_row.status, m_prepared.status);
    m_row.words += m_prepared.words;
    // The setup's keys differ from "files" and "sensors", so what the sync recorded stays.
    for (auto it = m_prepared.details.begin(); it != m_prepared.details.end(); ++it) {
        m_row.details.insert(it.key(), it.value());
    }
    finish();
}

// The single end of a turn, reached from after_sync() or after_prepare(). The signal comes last,
// when the memo has been saved and the row is complete for whoever receives it.
void StationLogger::finish() {
    m_intact->save();
    m_stage = Stage::Finished;
    emit finished();
}
