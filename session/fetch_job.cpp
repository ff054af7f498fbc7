#include "session/fetch_job.h"

#include "download/saved_blocks.h"
#include "session/custody_check.h"

#include <utility>

namespace {

QByteArray recording_now(const SensorNow &now) {
    const auto first = now.data.find(1);
    return first == now.data.end() ? QByteArray() : recording_of(first->second);
}

// The look at the folder, on the custody check's worker: the sensor's files of this logger, held
// against what the logger holds (a sync), and the newest one to go on in (`choose`). Block 1 is
// asked for first when there are files to tell apart by the recording it names.
EraseCheck::Check fetch_look(const QString &folder, bool sync, bool choose) {
    return [folder, sync, choose](const QStringList &folders, const LoggerIdentity &logger,
                                  const LoggerNow &now, IntactFiles &intact,
                                  const std::atomic_bool &stop) -> std::optional<EraseVerdict> {
        const SensorNow &sensor = now.sensors.front();
        EraseVerdict verdict;
        verdict.folders = folders;
        const QVector<ReceiptedFile> files = intact.receipts(folders, logger, *sensor.sensor);
        const bool recording_unknown = sensor.blocks && *sensor.blocks > 0 &&
                                       sensor.data.count(1) == 0 && sensor.unreadable.count(1) == 0;
        if (!files.isEmpty() && recording_unknown) {
            verdict.needed[sensor.sensor->code] = {1};
            return verdict;
        }
        bool settled = false;
        if (sync) {
            const std::optional<Custody> custody = judge_custody(files, sensor, intact, &stop);
            if (!custody) {
                return std::nullopt;
            }
            if (custody->verdict == Custody::Verdict::NeedsBlocks) {
                verdict.needed[sensor.sensor->code] = custody->needed;
                return verdict;
            }
            verdict.custody = {*custody};
            settled = custody->complete();
        }
        if (choose && !settled) {
            verdict.choice = continue_choice(folder, logger, *sensor.sensor, recording_now(sensor),
                                             &stop, &intact);
        }
        if (stop) {
            return std::nullopt;
        }
        return verdict;
    };
}

} // namespace

FetchJob::FetchJob(LoggerSession &session, FetchRequest request, QObject *parent)
    : QObject(parent), m_session(session), m_request(std::move(request)) {
    if (!m_request.intact) {
        m_request.intact = std::make_shared<IntactFiles>(IntactFiles::Mode::Remembered);
    }
}

FetchJob::~FetchJob() {
    if (m_look) {
        m_look->give_up();
    }
    disconnect(m_events);
}

void FetchJob::start() {
    const SensorMemory &sensor = *m_request.sensor;
    const std::optional<DownloadRequest> request =
        m_session.download_request(sensor, m_request.start_block, m_request.folder);
    if (!request) {
        finish(FetchOutcome::End::NoId);
        return;
    }
    m_download = *request;
    m_now = SensorNow();
    m_now.sensor = &sensor;
    m_now.blocks = m_session.model().*sensor.written_blocks;
    if (m_request.mode == FetchRequest::Mode::Fresh) {
        m_outcome.plan.start_block = m_request.start_block;
        download(EraseVerdict(), m_now);
        return;
    }
    LoggerNow now;
    now.sensors = {m_now};
    look(Look::Before, now);
}

void FetchJob::stop() {
    m_stopping = true;
    if (m_look) {
        m_look->give_up();
        m_look = nullptr;
        // The look's answer will not come: the job ends here, having fetched nothing new.
        QMetaObject::invokeMethod(
            this,
            [this] {
                finish(m_outcome.result ? FetchOutcome::End::Downloaded
                                        : FetchOutcome::End::Stopped);
            },
            Qt::QueuedConnection);
        return;
    }
    if (m_session.busy()) {
        m_session.request_cancel();
    }
}

void FetchJob::look(Look which, const LoggerNow &now) {
    CustodyCheck::Request request;
    request.folders = QStringList{m_request.folder};
    request.logger = identity_of(m_session.model());
    request.mask = static_cast<quint8>(1u << m_request.sensor->code);
    request.known = now;
    request.known_whole = true;
    request.intact = m_request.intact;
    request.check = fetch_look(m_request.folder, m_request.mode == FetchRequest::Mode::Sync,
                               which == Look::Before);
    // Only the judgement after a download, or one that found all saved, is what the folder holds
    // at the end of the command.
    request.record = false;
    m_look = new CustodyCheck(m_session, std::move(request), this);
    connect(m_look, &CustodyCheck::answered, this,
            [this, which](const CustodyAnswer &answer) { on_looked(which, answer); });
    m_look->start();
}

void FetchJob::on_looked(Look which, const CustodyAnswer &answer) {
    if (m_look) {
        m_look->deleteLater();
        m_look = nullptr;
    }
    if (!answer.now.ok()) {
        m_outcome.failed_look = answer.now;
        finish(which == Look::Before ? FetchOutcome::End::LookFailed
                                     : FetchOutcome::End::Downloaded);
        return;
    }
    if (!answer.verdict || m_stopping) {
        finish(which == Look::Before ? FetchOutcome::End::Stopped : FetchOutcome::End::Downloaded);
        return;
    }
    const EraseVerdict &verdict = *answer.verdict;
    if (!verdict.custody.empty()) {
        m_outcome.custody = verdict.custody.front();
    }
    if (which == Look::After) {
        if (m_outcome.custody) {
            record_custody(m_session.history(), identity_of(m_session.model()),
                           {*m_outcome.custody});
        }
        finish(FetchOutcome::End::Downloaded);
        return;
    }
    download(verdict, answer.now.now.sensors.front());
}

void FetchJob::download(const EraseVerdict &verdict, const SensorNow &now) {
    m_now = now;
    if (m_request.mode != FetchRequest::Mode::Fresh) {
        m_outcome.plan = plan_fetch(m_outcome.custody, verdict.choice);
        const FetchPlan &plan = m_outcome.plan;
        if (plan.kind == FetchPlan::Kind::Saved) {
            record_custody(m_session.history(), identity_of(m_session.model()),
                           {*m_outcome.custody});
            finish(FetchOutcome::End::Saved);
            return;
        }
        m_download.start_block = static_cast<int>(plan.start_block);
        if (plan.kind == FetchPlan::Kind::Continue) {
            if (m_request.ask_continue && !m_request.ask_continue(plan.choice)) {
                m_outcome.declined = true;
                m_download.start_block = m_request.start_block;
            } else {
                m_download.continue_path = plan.choice.data_path;
                m_download.continue_receipt = plan.choice.receipt;
            }
        } else if (m_request.mode == FetchRequest::Mode::Continue) {
            m_download.start_block = m_request.start_block;
        }
        // What the look read a moment ago on this connection is not asked for again: the
        // recording's block 1 and the blocks the continued file was held against.
        m_download.logger_blocks = now.data;
        // The question may have waited for a person: a stop meanwhile starts nothing.
        if (m_stopping) {
            finish(FetchOutcome::End::Stopped);
            return;
        }
        emit planned(plan);
    }
    m_events =
        connect(&m_session, &LoggerSession::download_event, this, &FetchJob::on_download_event);
    m_outcome.started = m_session.start_download(m_download, m_request.dump);
    if (m_outcome.started != SessionStatus::Ok) {
        disconnect(m_events);
        finish(FetchOutcome::End::NotStarted);
    }
}

void FetchJob::on_download_event(const DownloadEvent &event) {
    emit this->event(event);
    if (event.kind != DownloadEvent::Kind::Finished) {
        return;
    }
    disconnect(m_events);
    const DownloadResult &result = event.result;
    m_outcome.result = result;
    if (result.receipt) {
        // Hashed as it was written: the look after, and an erase after the sync, take it at that
        // hash instead of reading it back.
        m_request.intact->vouch(result.path, result.receipt->sha256);
    }
    const bool counted = result.end != DownloadEnd::CountMissing &&
                         result.end != DownloadEnd::CountGarbled &&
                         result.end != DownloadEnd::FileNotCreated;
    m_outcome.custody.reset();
    if (m_request.mode != FetchRequest::Mode::Sync || result.end == DownloadEnd::Cancelled ||
        m_stopping || !m_session.model().logger_id) {
        finish(FetchOutcome::End::Downloaded);
        return;
    }
    SensorNow now = m_now;
    if (counted) {
        now.blocks = result.total_blocks;
    }
    if (!now.blocks) {
        finish(FetchOutcome::End::Downloaded);
        return;
    }
    // The blocks this download just took from the logger are the logger's blocks at those
    // numbers: asking for them again would only cost the time.
    if (result.receipt && counted) {
        take_downloaded_blocks(now, ReceiptedFile{result.path, *result.receipt});
    }
    LoggerNow after;
    after.sensors = {now};
    // The session is still inside its signal: the look starts once it has returned.
    QMetaObject::invokeMethod(
        this, [this, after] { look(Look::After, after); }, Qt::QueuedConnection);
}

void FetchJob::finish(FetchOutcome::End end) {
    if (m_finished) {
        return;
    }
    m_finished = true;
    m_outcome.end = end;
    emit finished(m_outcome);
}
