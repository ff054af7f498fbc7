/*
 * Fetches one logger's sensors in turn, driven by signals in the caller's event loop. After
 * open_and_read() has filled the session's model, start() enters download_next(), which launches
 * one fetch and returns. The end of that fetch reaches on_fetched(), which records words and
 * numbers for the row, and after_download() then moves m_next on and queues download_next() again.
 * When m_next has passed the last sensor or a stop was asked for, that call sets m_done and emits
 * finished().
 */
#include "cli/download_job.h"

#include "cli/command_reports.h"
#include "cli/logger_claims.h"
#include "cli/port_selection.h"
#include "cli/progress.h"
#include "download/download_events.h"
#include "download/receipt.h"
#include "download/saved_blocks.h"
#include "session/logger_session.h"

#include <QDir>
#include <QJsonArray>

#include <algorithm>
#include <optional>
#include <utility>

DownloadJob::DownloadJob(const QString &port, std::vector<const SensorMemory *> sensors, Plan plan,
                         HistoryRecorder *history, ProgressRenderer &progress, const CliStreams &io)
    : m_port(port), m_sensors(std::move(sensors)), m_plan(std::move(plan)), m_progress(progress),
      m_io(io), m_session(std::make_unique<LoggerSession>()),
      m_words(port, FetchWords::Plan{m_plan.folder, m_plan.sync, m_plan.again}, progress, io) {
    m_session->set_history(history);
    // Settled before any fetch is made, so the requests built in download_next() carry a memo.
    if (!m_plan.intact) {
        m_plan.intact = std::make_shared<IntactFiles>(IntactFiles::Mode::Remembered);
    }
}

DownloadJob::~DownloadJob() {
    // The fetch works on *m_session. Left to QObject's own child cleanup, it would go only after
    // the members, the session among them, were destroyed.
    delete m_fetch;
    // A job that found its logger handled elsewhere never set m_claimed, so it cannot release the
    // other job's claim.
    if (m_claimed) {
        logger_claims().release(*m_claimed, m_port);
    }
}

bool DownloadJob::open_and_read() {
    const OpenOutcome opened = m_session->open(m_port);
    if (!opened.ok()) {
        // Set before give_up(), which puts in its general words only where m_failure is still
        // empty.
        m_failure = unreached_words(opened.status, opened.port_error);
        give_up(report_status(opened.status, m_port, opened.port_error, QString(), m_io));
        return false;
    }
    const ConfigReadOutcome outcome = m_session->read_configuration();
    const ExitStatus read = report_read(outcome, *m_session, m_io);
    if (read != ExitStatus::Ok) {
        m_failure = unreached_words(outcome.status, outcome.port_error);
        give_up(read);
        return false;
    }
    m_words.set_model(m_session->model());
    // A logger that reports no id cannot be claimed; the job goes on without a claim.
    if (const std::optional<quint32> id = m_session->model().logger_id) {
        if (const std::optional<QString> handled_on =
                logger_claims().claim(identity_of(m_session->model()), m_port)) {
            complain(m_io, already_handled_text(*id, *handled_on, m_port));
            m_session->close();
            // The status stays as it was, and with m_next at the end start() launches nothing and
            // reports finished() at once.
            m_elsewhere = true;
            m_next = m_sensors.size();
            return false;
        }
        m_claimed = id;
    }
    return true;
}

void DownloadJob::start() {
    download_next();
}

void DownloadJob::stop() {
    // Set before the fetch is told, so whatever its ending triggers starts no further sensor.
    // Between two fetches this flag alone does the work.
    m_stopping = true;
    if (m_fetch) {
        m_fetch->stop();
    }
}

void DownloadJob::download_next() {
    // One call launches at most one fetch: the body ends in a return or a break, and m_next moves
    // on in after_download().
    for (; m_next < m_sensors.size() && !m_stopping; ++m_next) {
        const SensorMemory &sensor = *m_sensors[m_next];
        if (!m_plan.sync && m_plan.start_block > 1 && beyond_count(sensor)) {
            give_up(ExitStatus::BadUsage);
            break;
        }
        FetchRequest request;
        request.sensor = &sensor;
        request.folder = m_plan.folder;
        // With --continue this is where a new file begins if there is none to go on in.
        request.start_block = m_plan.continue_unfinished ? 1 : m_plan.start_block;
        request.mode = m_plan.sync                  ? FetchRequest::Mode::Sync
                       : m_plan.continue_unfinished ? FetchRequest::Mode::Continue
                                                    : FetchRequest::Mode::Fresh;
        request.intact = m_plan.intact;
        // No hex dump: standard output carries the file paths.
        m_fetch = new FetchJob(*m_session, std::move(request), this);
        // Connected before start(), so nothing the fetch emits from within start() is missed.
        connect(m_fetch, &FetchJob::planned, this, &DownloadJob::on_planned);
        connect(m_fetch, &FetchJob::event, this, &DownloadJob::on_download_event);
        connect(m_fetch, &FetchJob::finished, this, &DownloadJob::on_fetched);
        m_fetch->start();
        return;
    }
    // Set before the signal, because the command's slot asks done() of its jobs to decide whether
    // to leave the event loop.
    m_done = true;
    emit finished();
}

void DownloadJob::on_download_event(const DownloadEvent &event) {
    // The running download is always the current sensor's.
    m_words.event(*m_sensors[m_next], event);
}

void DownloadJob::on_fetched(const FetchOutcome &outcome) {
    // The job is inside its own signal: it goes once that has returned.
    m_fetch->deleteLater();
    // Cleared at once so that a stop() arriving before the next sensor does not reach a fetch that
    // has ended.
    m_fetch = nullptr;
    const SensorMemory &sensor = *m_sensors[m_next];
    ExitStatus status = m_words.fetched(sensor, outcome);
    switch (outcome.end) {
    case FetchOutcome::End::NoId:
    case FetchOutcome::End::NotStarted:
    case FetchOutcome::End::LookFailed:
        // This records the status and moves m_next to the end. The after_download() below may push
        // it one further, which the "less than" test in download_next() allows.
        give_up(status);
        after_download(ExitStatus::Ok);
        return;
    case FetchOutcome::End::Stopped:
        after_download(ExitStatus::Ok);
        return;
    case FetchOutcome::End::Saved:
        // Relies on a Saved outcome carrying its custody, as the code after the switch relies on a
        // Downloaded one carrying its result.
        m_sensor_words.append(custody_words(*outcome.custody));
        note_saved(sensor, *outcome.custody);
        after_download(ExitStatus::Ok);
        return;
    case FetchOutcome::End::Downloaded:
        break;
    }
    const DownloadResult &result = *outcome.result;
    if (result.end != DownloadEnd::FileNotCreated) {
        m_files.append(result.path);
    }
    // Must come before note_saved(), which writes zero fetched blocks and no files when it finds
    // no "fetched" entry.
    note_fetched(sensor, result);
    if (m_plan.sync && result.end != DownloadEnd::Cancelled) {
        if (outcome.custody) {
            m_sensor_words.append(custody_words(*outcome.custody));
            note_saved(sensor, *outcome.custody);
            // A download may end well and still leave gaps: with 200 of 220 blocks saved, the sync
            // counts as failed for this logger.
            if (!outcome.custody->complete()) {
                status = worse(status, ExitStatus::LoggerFailed);
            }
        } else if (outcome.failed_look) {
            m_sensor_words.append(QStringLiteral("%1 not checked").arg(QLatin1String(sensor.key)));
        } else {
            // Given up part-way (a stop is being reported), or the logger told no count.
            m_sensor_words.append(QStringLiteral("%1 %2").arg(
                QLatin1String(sensor.key),
                m_stopping ? QStringLiteral("not checked") : QStringLiteral("?")));
        }
        after_download(status);
        return;
    }
    // Shows the last block reached, not the number fetched: from block 41 with 60 stored of 220,
    // 41 + 60 - 1 gives "acc 100/220", or "acc stopped at 100/220" when cancelled.
    m_sensor_words.append(
        QStringLiteral("%1 %2%3/%4")
            .arg(QLatin1String(sensor.key))
            .arg(result.end == DownloadEnd::Cancelled ? QStringLiteral("stopped at ") : QString())
            .arg(result.first_block + result.blocks_stored - 1)
            .arg(result.total_blocks));
    after_download(status);
}

void DownloadJob::note_saved(const SensorMemory &sensor, const Custody &custody) {
    const QString key = QString::fromLatin1(sensor.key);
    // value() returns a copy, empty for a new sensor, so the changed object has to be inserted
    // again at the end.
    QJsonObject facts = m_sensor_facts.value(key).toObject();
    facts.insert(QStringLiteral("saved"), custody.blocks_saved());
    facts.insert(QStringLiteral("on_logger"), custody.blocks_on_logger);
    if (!facts.contains(QStringLiteral("fetched"))) {
        facts.insert(QStringLiteral("fetched"), 0);
        facts.insert(QStringLiteral("files"), QJsonArray());
    }
    m_sensor_facts.insert(key, facts);
}

void DownloadJob::note_fetched(const SensorMemory &sensor, const DownloadResult &result) {
    const QString key = QString::fromLatin1(sensor.key);
    QJsonObject facts = m_sensor_facts.value(key).toObject();
    facts.insert(QStringLiteral("fetched"), result.blocks_stored);
    facts.insert(QStringLiteral("on_logger"), static_cast<qint64>(result.total_blocks));
    facts.insert(QStringLiteral("files"), result.end == DownloadEnd::FileNotCreated
                                              ? QJsonArray()
                                              : QJsonArray{result.path});
    m_sensor_facts.insert(key, facts);
}

// Reads the status only to choose between ending the turn and moving on: a failure other than a
// lost port is noted and the next sensor is still tried.
void DownloadJob::after_download(ExitStatus status) {
    // A lost port ends this logger's turn; its other sensors cannot be reached.
    if (status == ExitStatus::PortFailed) {
        give_up(status);
    } else {
        note(status);
        ++m_next;
    }
    // The session is still inside its signal: the next download starts once it has returned.
    QMetaObject::invokeMethod(this, &DownloadJob::download_next, Qt::QueuedConnection);
}

void DownloadJob::on_planned(const FetchPlan &plan) {
    m_words.planned(*m_sensors[m_next], plan);
}

bool DownloadJob::beyond_count(const SensorMemory &sensor) {
    // written_blocks is a pointer to member that picks this sensor's count out of the model. An
    // unknown count refuses nothing; with 40 blocks held, --from 40 passes and --from 41 is
    // refused.
    const std::optional<quint32> &count = m_session->model().*sensor.written_blocks;
    if (!count || static_cast<qint64>(m_plan.start_block) <= static_cast<qint64>(*count)) {
        return false;
    }
    complain(m_io, m_words.who(sensor) +
                       QStringLiteral(": --from %1 is beyond the %2 block(s) the logger "
                                      "holds; nothing was downloaded.")
                           .arg(m_plan.start_block)
                           .arg(*count));
    return true;
}

// The first reason given is kept. Nothing is emitted here: finished() comes from download_next()
// once it sees no sensor left.
void DownloadJob::give_up(ExitStatus status) {
    if (m_failure.isEmpty() && status != ExitStatus::Ok) {
        m_failure = status == ExitStatus::PortFailed ? QStringLiteral("port failed")
                    : status == ExitStatus::BadUsage
                        ? QStringLiteral("start block beyond the count")
                        : QStringLiteral("logger failed");
    }
    note(status);
    m_next = m_sensors.size();
}

LoggerResult DownloadJob::result() const {
    LoggerResult row;
    row.port = m_port;
    row.logger_id = m_session->model().logger_id;
    row.status = m_status;
    QStringList words = m_sensor_words;
    if (!m_failure.isEmpty()) {
        words.append(m_failure);
    }
    row.what =
        words.isEmpty() ? QStringLiteral("nothing to download") : words.join(QStringLiteral(", "));
    // An empty m_files means no data file was written in this run. Without any words the row keeps
    // "nothing to download".
    if (m_plan.say_nothing_new && m_files.isEmpty() && m_status == ExitStatus::Ok &&
        !words.isEmpty()) {
        row.what = QStringLiteral("nothing new: ") + row.what;
    }
    row.details.insert(QStringLiteral("files"), QJsonArray::fromStringList(m_files));
    row.details.insert(QStringLiteral("sensors"), m_sensor_facts);
    return row;
}
