// The sync side of the download job: what a folder lacks of the recording the logger holds now
// decides what is fetched.
#include "cli/download_job.h"

#include "cli/command_reports.h"
#include "cli/progress.h"
#include "download/custody.h"
#include "download/download.h"
#include "download/saved_blocks.h"
#include "link/thread_handoff.h"
#include "logger/sensors.h"
#include "session/custody_check.h"
#include "session/download_plan.h"
#include "session/logger_session.h"

#include <QDir>

namespace {

QByteArray recording_now(const SensorNow &now) {
    const auto first = now.data.find(1);
    return first == now.data.end() ? QByteArray() : recording_of(first->second);
}

} // namespace

bool DownloadJob::check_folder(const SensorMemory &sensor, quint32 logger_id) {
    // The count of the read at the start; block 1 (which names the recording the logger holds)
    // is read only when the folder holds a file of this logger's sensor to tell apart by it.
    m_sensor_now = SensorNow();
    m_sensor_now.sensor = &sensor;
    m_sensor_now.blocks = m_session->model().*sensor.written_blocks;
    judge_folder(sensor, logger_id, m_sensor_now, true, m_plan.intact,
                 [this](const FolderCheck &check) {
                     m_sensor_now = check.now;
                     m_folder_check = check;
                     download_next();
                 });
    return true;
}

void DownloadJob::judge_folder(const SensorMemory &sensor, quint32 logger_id, SensorNow now,
                               bool choose, std::shared_ptr<IntactFiles> intact,
                               std::function<void(const FolderCheck &)> done) {
    if (m_check.joinable()) {
        m_check.join(); // the look before, which has handed its answer over already
    }
    // Taken here: the session's model belongs to this thread.
    LoggerIdentity logger = identity_of(m_session->model());
    logger.logger_id = logger_id;
    m_check = std::thread([this, folder = m_plan.folder, sync = m_plan.sync, logger, logger_id,
                           &sensor, now, choose, intact, done = std::move(done)] {
        FolderCheck check;
        check.now = now;
        const QVector<ReceiptedFile> files = intact->receipts({folder}, logger, sensor);
        const bool recording_unknown =
            now.blocks && *now.blocks > 0 && now.data.count(1) == 0 && now.unreadable.count(1) == 0;
        if (!files.isEmpty() && recording_unknown) {
            check.needed = {1};
        } else {
            if (sync) {
                check.custody = judge_custody(files, now, *intact, &m_check_stop);
                if (check.custody && check.custody->verdict == Custody::Verdict::NeedsBlocks) {
                    check.needed = check.custody->needed;
                }
            }
            const bool settled = check.custody && check.custody->complete();
            if (choose && check.needed.empty() && !m_check_stop && !settled) {
                check.choice = continue_choice(folder, logger, sensor, recording_now(now),
                                               &m_check_stop, intact.get());
            }
        }
        post_call(this, [this, &sensor, logger_id, check, choose, intact, done] {
            if (!m_check_stop && !check.needed.empty()) {
                // The files to count are told apart by block 1, or begin or end at blocks not
                // read yet.
                LoggerNow asked;
                asked.sensors = {check.now};
                const LoggerNowOutcome more =
                    m_session->read_needed_blocks(asked, {{sensor.code, check.needed}});
                if (!more.ok()) {
                    give_up(report_status(more.status, m_port, more.port_error,
                                          QStringLiteral("check of the saved files"), m_io));
                    download_next();
                    return;
                }
                judge_folder(sensor, logger_id, more.now.sensors.front(), choose, intact, done);
                return;
            }
            done(check);
        });
    });
}

bool DownloadJob::prepare_sync(const SensorMemory &sensor, DownloadRequest &request,
                               const FolderCheck &check) {
    const FetchPlan plan = plan_fetch(check.custody, check.choice);
    if (plan.kind == FetchPlan::Kind::Saved) {
        m_sensor_words.append(custody_words(*check.custody));
        note_saved(sensor, *check.custody);
        return false;
    }
    // Nothing of this logger here is a sync's first run, not worth a line per sensor.
    if (plan.kind == FetchPlan::Kind::NewFile && plan.why == FetchPlan::Why::NothingHere) {
        request.start_block = 1;
        return true;
    }
    return follow_plan(sensor, request, plan);
}

void DownloadJob::check_saved(const SensorMemory &sensor, const DownloadResult &result,
                              std::function<void()> then) {
    const LoggerModel &model = m_session->model();
    SensorNow now = m_sensor_now;
    const bool counted = result.end != DownloadEnd::CountMissing &&
                         result.end != DownloadEnd::CountGarbled &&
                         result.end != DownloadEnd::FileNotCreated;
    if (counted) {
        now.blocks = result.total_blocks;
    }
    if (!model.logger_id || !now.blocks) {
        m_sensor_words.append(QStringLiteral("%1 ?").arg(QLatin1String(sensor.key)));
        then();
        return;
    }
    // The blocks this download just took from the logger are the logger's blocks at those
    // numbers: asking for them again would only cost the time.
    if (result.receipt && counted) {
        take_downloaded_blocks(now, ReceiptedFile{result.path, *result.receipt});
    }
    judge_folder(sensor, *model.logger_id, now, false, m_plan.intact,
                 [this, &sensor, then = std::move(then)](const FolderCheck &check) {
                     if (m_check_stop || !check.custody) {
                         // Given up part-way: the answer says nothing, and a stop is being
                         // reported.
                         m_sensor_words.append(
                             QStringLiteral("%1 not checked").arg(QLatin1String(sensor.key)));
                     } else {
                         record_custody(m_session->history(), identity_of(m_session->model()),
                                        {*check.custody});
                         m_sensor_words.append(custody_words(*check.custody));
                         note_saved(sensor, *check.custody);
                         if (!check.custody->complete()) {
                             note(ExitStatus::LoggerFailed);
                         }
                     }
                     then();
                 });
}
