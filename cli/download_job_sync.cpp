// The sync side of the download job: what a folder lacks decides what is fetched.
#include "cli/download_job.h"

#include "cli/progress.h"
#include "download/download.h"
#include "download/saved_blocks.h"
#include "link/thread_handoff.h"
#include "logger/sensors.h"
#include "session/logger_session.h"

#include <QDir>

namespace {

std::optional<qint64> blocks_on_logger(const LoggerModel &model, const SensorMemory &sensor) {
    const std::optional<quint32> &count = model.*sensor.written_blocks;
    return count ? std::optional<qint64>(*count) : std::nullopt;
}

QString saved_words(const SensorMemory &sensor, const Coverage &coverage) {
    return QStringLiteral("%1 %2/%3")
        .arg(QLatin1String(sensor.key))
        .arg(coverage.blocks_saved)
        .arg(coverage.blocks_on_logger);
}

} // namespace

void DownloadJob::check_folder(const SensorMemory &sensor, quint32 logger_id) {
    const std::optional<qint64> on_logger =
        m_plan.sync ? blocks_on_logger(m_session->model(), sensor) : std::nullopt;
    if (m_check.joinable()) {
        m_check.join(); // the look before, which has handed its answer over already
    }
    m_check = std::thread([this, folder = m_plan.folder, logger_id, &sensor, on_logger] {
        FolderCheck check;
        if (on_logger) {
            check.coverage = saved_coverage(folder, logger_id, sensor, *on_logger, &m_check_stop);
        }
        if (!m_check_stop && !(check.coverage && check.coverage->complete())) {
            check.choice = continue_choice(folder, logger_id, sensor);
        }
        post_call(this, [this, check = std::move(check)] {
            m_folder_check = check;
            download_next();
        });
    });
}

bool DownloadJob::prepare_sync(const SensorMemory &sensor, DownloadRequest &request,
                               const FolderCheck &check) {
    if (check.coverage && check.coverage->complete()) {
        m_sensor_words.append(saved_words(sensor, *check.coverage));
        note_saved(sensor, *check.coverage);
        return false;
    }
    // Nothing of this logger here is a sync's first run, not worth a line per sensor; anything
    // else follows the continue rules (and the download asks the logger before it appends).
    if (check.choice.state == ContinueChoice::State::None) {
        request.start_block = 1;
        return true;
    }
    return choose_continuation(sensor, request, check.choice);
}

void DownloadJob::check_saved(const SensorMemory &sensor, std::function<void()> then) {
    const LoggerModel &model = m_session->model();
    const std::optional<qint64> on_logger = blocks_on_logger(model, sensor);
    if (!model.logger_id || !on_logger) {
        m_sensor_words.append(QStringLiteral("%1 ?").arg(QLatin1String(sensor.key)));
        then();
        return;
    }
    if (m_check.joinable()) {
        m_check.join(); // the check before, which has handed its answer over already
    }
    m_check = std::thread([this, folder = m_plan.folder, logger_id = *model.logger_id, &sensor,
                           blocks = *on_logger, then = std::move(then)] {
        const Coverage coverage = saved_coverage(folder, logger_id, sensor, blocks, &m_check_stop);
        post_call(this, [this, &sensor, coverage, then] {
            if (m_check_stop) {
                // Given up part-way: the answer says nothing, and a stop is being reported.
                m_sensor_words.append(
                    QStringLiteral("%1 not checked").arg(QLatin1String(sensor.key)));
            } else {
                m_sensor_words.append(saved_words(sensor, coverage));
                note_saved(sensor, coverage);
                if (!coverage.complete()) {
                    note(ExitStatus::LoggerFailed);
                }
            }
            then();
        });
    });
}
