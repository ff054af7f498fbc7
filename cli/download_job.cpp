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

namespace {

// Why a download stopped, in the words of the window's terminal lines.
QString end_reason(const DownloadResult &result, const QString &port) {
    const QString block = QStringLiteral("%1/%2").arg(result.failed_block).arg(result.total_blocks);
    switch (result.end) {
    case DownloadEnd::CountMissing:
        return QStringLiteral("no answer to the block count query");
    case DownloadEnd::CountGarbled:
        return QStringLiteral("the logger's answer to the block count query was garbled");
    case DownloadEnd::CrcError:
        return QStringLiteral("CRC error of block %1 (it arrived damaged or incomplete)")
            .arg(block);
    case DownloadEnd::UartError:
        return QStringLiteral("UART error of block %1 (the logger did not confirm it in three "
                              "attempts)")
            .arg(block);
    case DownloadEnd::PortLost:
        // "Unknown error." is what the system says of a device that is gone: the fact is that the
        // port went away.
        if (port_went_away(port, result.reason)) {
            return QStringLiteral("the port %1 went away at block %2 (cable pulled or logger "
                                  "switched off)")
                .arg(port, block);
        }
        return QStringLiteral("the connection was lost at block %1: %2").arg(block, result.reason);
    case DownloadEnd::DiskError:
        return QStringLiteral("cannot write block %1 to %2: %3")
            .arg(block, QDir::toNativeSeparators(result.path), result.reason);
    case DownloadEnd::BeyondMemory:
        return QStringLiteral("the logger reports more blocks than its memory holds");
    case DownloadEnd::Cancelled:
        return QStringLiteral("stopped at block %1 on request").arg(block);
    case DownloadEnd::ReceiptNotWritten:
        return QStringLiteral("every block was stored, but the receipt %1 could not be written "
                              "(%2), so nothing vouches for them")
            .arg(QDir::toNativeSeparators(receipt_path(result.path)), result.receipt_error);
    case DownloadEnd::Complete:
    case DownloadEnd::NoBlocks:
    case DownloadEnd::FileNotCreated:
        break;
    }
    return QString();
}

} // namespace

DownloadJob::DownloadJob(const QString &port, std::vector<const SensorMemory *> sensors, Plan plan,
                         HistoryRecorder *history, ProgressRenderer &progress, const CliStreams &io)
    : m_port(port), m_sensors(std::move(sensors)), m_plan(std::move(plan)), m_progress(progress),
      m_io(io), m_session(std::make_unique<LoggerSession>()) {
    m_session->set_history(history);
    if (!m_plan.intact) {
        m_plan.intact = std::make_shared<IntactFiles>(IntactFiles::Mode::Remembered);
    }
}

DownloadJob::~DownloadJob() {
    delete m_fetch;
    if (m_claimed) {
        logger_claims().release(*m_claimed, m_port);
    }
}

bool DownloadJob::open_and_read() {
    const OpenOutcome opened = m_session->open(m_port);
    if (!opened.ok()) {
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
    if (const std::optional<quint32> id = m_session->model().logger_id) {
        if (const std::optional<QString> handled_on =
                logger_claims().claim(identity_of(m_session->model()), m_port)) {
            complain(m_io, already_handled_text(*id, *handled_on, m_port));
            m_session->close();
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
    m_stopping = true;
    if (m_fetch) {
        m_fetch->stop();
    }
}

void DownloadJob::download_next() {
    for (; m_next < m_sensors.size() && !m_stopping; ++m_next) {
        const SensorMemory &sensor = *m_sensors[m_next];
        if (!m_plan.sync && m_plan.start_block > 1 && beyond_count(sensor)) {
            give_up(ExitStatus::BadUsage);
            break;
        }
        FetchRequest request;
        request.sensor = &sensor;
        request.folder = m_plan.folder;
        request.start_block = m_plan.continue_unfinished ? 1 : m_plan.start_block;
        request.mode = m_plan.sync                  ? FetchRequest::Mode::Sync
                       : m_plan.continue_unfinished ? FetchRequest::Mode::Continue
                                                    : FetchRequest::Mode::Fresh;
        request.intact = m_plan.intact;
        // No hex dump: standard output carries the file paths.
        m_fetch = new FetchJob(*m_session, std::move(request), this);
        connect(m_fetch, &FetchJob::planned, this, &DownloadJob::on_planned);
        connect(m_fetch, &FetchJob::event, this, &DownloadJob::on_download_event);
        connect(m_fetch, &FetchJob::finished, this, &DownloadJob::on_fetched);
        m_fetch->start();
        return;
    }
    m_done = true;
    emit finished();
}

void DownloadJob::on_download_event(const DownloadEvent &event) {
    // The running download is always the current sensor's.
    const SensorMemory &sensor = *m_sensors[m_next];
    const QString key = m_port + QLatin1Char(' ') + QLatin1String(sensor.key);
    switch (event.kind) {
    case DownloadEvent::Kind::Started:
        m_first_block = event.block;
        if (event.logger_erased_since) {
            m_progress.interrupt();
            complain(m_io, QStringLiteral("%1: recorded again since %2: a new file.")
                               .arg(m_port, QDir::toNativeSeparators(event.continue_path)));
        } else if (!event.continue_problem.isEmpty()) {
            m_progress.interrupt();
            complain(m_io, QStringLiteral("%1: %2 was not continued (%3); a new file is started.")
                               .arg(m_port, QDir::toNativeSeparators(event.continue_path),
                                    event.continue_problem));
        }
        break;
    case DownloadEvent::Kind::CountKnown:
        // A continued download counts against the whole: 3838/4000, not 1459/1621.
        m_progress.started(key,
                           QStringLiteral("%1 %2").arg(logger_id_text(m_session->model()),
                                                       QString::fromLatin1(sensor.key)),
                           event.total,
                           static_cast<quint64>(std::max<qint64>(m_first_block - 1, 0)));
        break;
    case DownloadEvent::Kind::BlockStored:
        m_progress.advanced(key, quint64(event.block - m_first_block + 1), event.bytes);
        break;
    case DownloadEvent::Kind::ReceiptNotWritten:
        m_progress.interrupt();
        complain(m_io, QStringLiteral("%1: the receipt beside %2 could not be written: %3")
                           .arg(m_port, QDir::toNativeSeparators(event.path), event.reason));
        break;
    case DownloadEvent::Kind::Finished:
        m_progress.finished(key);
        m_progress.interrupt();
        break;
    case DownloadEvent::Kind::Attempt:
    case DownloadEvent::Kind::Retry:
        break;
    }
}

void DownloadJob::on_fetched(const FetchOutcome &outcome) {
    // The job is inside its own signal: it goes once that has returned.
    m_fetch->deleteLater();
    m_fetch = nullptr;
    const SensorMemory &sensor = *m_sensors[m_next];
    switch (outcome.end) {
    case FetchOutcome::End::NoId:
        complain(m_io, QStringLiteral("%1: the logger did not report its ID, so its data files "
                                      "can be neither named nor headed.")
                           .arg(m_port));
        give_up(ExitStatus::LoggerFailed);
        after_download(ExitStatus::Ok);
        return;
    case FetchOutcome::End::NotStarted:
        give_up(
            report_status(outcome.started, m_port, QString(), QStringLiteral("download"), m_io));
        after_download(ExitStatus::Ok);
        return;
    case FetchOutcome::End::LookFailed:
        give_up(report_status(outcome.failed_look->status, m_port, outcome.failed_look->port_error,
                              QStringLiteral("check of the saved files"), m_io));
        after_download(ExitStatus::Ok);
        return;
    case FetchOutcome::End::Stopped:
        after_download(ExitStatus::Ok);
        return;
    case FetchOutcome::End::Saved:
        m_sensor_words.append(custody_words(*outcome.custody));
        note_saved(sensor, *outcome.custody);
        after_download(ExitStatus::Ok);
        return;
    case FetchOutcome::End::Downloaded:
        break;
    }
    const DownloadResult &result = *outcome.result;
    ExitStatus status = report_result(sensor, result);
    if (result.end != DownloadEnd::FileNotCreated) {
        m_files.append(result.path);
    }
    note_fetched(sensor, result);
    if (m_plan.sync && result.end != DownloadEnd::Cancelled) {
        if (outcome.custody) {
            m_sensor_words.append(custody_words(*outcome.custody));
            note_saved(sensor, *outcome.custody);
            if (!outcome.custody->complete()) {
                status = worse(status, ExitStatus::LoggerFailed);
            }
        } else if (outcome.failed_look) {
            status = worse(status, report_status(outcome.failed_look->status, m_port,
                                                 outcome.failed_look->port_error,
                                                 QStringLiteral("check of the saved files"), m_io));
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
    const SensorMemory &sensor = *m_sensors[m_next];
    const ContinueChoice &choice = plan.choice;
    if (plan.kind == FetchPlan::Kind::Continue) {
        return;
    }
    switch (plan.why) {
    case FetchPlan::Why::RecordedAgain:
        m_progress.interrupt();
        complain(m_io, QStringLiteral("%1: recorded again since %2: a new file.")
                           .arg(m_port, QDir::toNativeSeparators(choice.other_recording)));
        break;
    case FetchPlan::Why::NothingHere:
        // Nothing of this logger here is a sync's first run, not worth a line per sensor.
        if (m_plan.sync) {
            break;
        }
        complain(m_io, who(sensor) + QStringLiteral(": nothing of this logger to continue in %1; "
                                                    "a new file from block 1.")
                                         .arg(QDir::toNativeSeparators(m_plan.folder)));
        break;
    case FetchPlan::Why::Changed: {
        QStringList why;
        for (const Mismatch &mismatch : choice.mismatches) {
            why.append(describe(mismatch));
        }
        complain(m_io, who(sensor) + QStringLiteral(": %1 cannot be continued (%2); a new file "
                                                    "from block 1.")
                                         .arg(QDir::toNativeSeparators(choice.data_path),
                                              why.join(QStringLiteral("; "))));
        break;
    }
    case FetchPlan::Why::Gap:
        break;
    }
}

ExitStatus DownloadJob::report_result(const SensorMemory &sensor, const DownloadResult &result) {
    if (result.end == DownloadEnd::FileNotCreated) {
        // A problem of this computer's, not of the logger's: the folder is to be mended first.
        complain(m_io,
                 who(sensor) + QStringLiteral(": cannot create the data file %1: %2; "
                                              "nothing was downloaded.")
                                   .arg(QDir::toNativeSeparators(result.path), result.reason));
        return ExitStatus::BadUsage;
    }
    write_text(m_io.out, QDir::toNativeSeparators(result.path) + QLatin1Char('\n'));
    if (result.end == DownloadEnd::NoBlocks) {
        complain(m_io,
                 who(sensor) + QStringLiteral(": the logger holds no blocks of this sensor."));
        return ExitStatus::Ok;
    }
    if (!ended_with_errors(result.end)) {
        return ExitStatus::Ok;
    }
    const QString again = m_plan.again.isEmpty() ? QString() : QStringLiteral(": ") + m_plan.again;
    if (result.end == DownloadEnd::Cancelled) {
        // Asked for, so no failure: once per logger, since the sensors after it are not started.
        complain(m_io, QStringLiteral("%1: stopped at %2/%3%4.")
                           .arg(who(sensor))
                           .arg(result.first_block + result.blocks_stored - 1)
                           .arg(result.total_blocks)
                           .arg(again));
        return ExitStatus::Interrupted;
    }
    const qint64 vouched = result.receipt ? result.receipt->blocks_saved : 0;
    complain(m_io, who(sensor) + QStringLiteral(": ") + end_reason(result, m_port) +
                       QStringLiteral(".\nNot all log data has been saved: the receipt of %1 "
                                      "vouches for %2 block(s)%3.")
                           .arg(QDir::toNativeSeparators(result.path))
                           .arg(vouched)
                           .arg(again));
    return result.end == DownloadEnd::PortLost || result.port_failed ? ExitStatus::PortFailed
                                                                     : ExitStatus::LoggerFailed;
}

bool DownloadJob::beyond_count(const SensorMemory &sensor) {
    const std::optional<quint32> &count = m_session->model().*sensor.written_blocks;
    if (!count || static_cast<qint64>(m_plan.start_block) <= static_cast<qint64>(*count)) {
        return false;
    }
    complain(m_io, who(sensor) + QStringLiteral(": --from %1 is beyond the %2 block(s) the logger "
                                                "holds; nothing was downloaded.")
                                     .arg(m_plan.start_block)
                                     .arg(*count));
    return true;
}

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

QString DownloadJob::who(const SensorMemory &sensor) const {
    return QStringLiteral("%1 (logger %2, %3)")
        .arg(m_port, logger_id_text(m_session->model()), QString::fromLatin1(sensor.name));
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
    if (m_plan.say_nothing_new && m_files.isEmpty() && m_status == ExitStatus::Ok &&
        !words.isEmpty()) {
        row.what = QStringLiteral("nothing new: ") + row.what;
    }
    row.details.insert(QStringLiteral("files"), QJsonArray::fromStringList(m_files));
    row.details.insert(QStringLiteral("sensors"), m_sensor_facts);
    return row;
}
