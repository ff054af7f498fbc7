/*
 * Words one logger's downloads and weighs each into an exit status. For a sensor, planned says why
 * a new file is begun, event follows the running download on the shared progress line, and fetched
 * says how it ended, passing a finished download on to report_result. Paths of data files go to
 * the output stream, while explanations go through complain. The events depend on their order: the
 * Started event stores the first block, and the later counts are taken from it. The model has to
 * be set before the first line that names the logger, since the id comes from there.
 */
#include "cli/fetch_words.h"

#include "cli/command_reports.h"
#include "cli/progress.h"
#include "download/receipt.h"

#include <QDir>

#include <algorithm>

namespace {

// Why a download stopped, in the words of the window's terminal lines.
QString end_reason(const DownloadResult &result, const QString &port) {
    // Reads like "3838/4000": the block that failed and the logger's total, not the number of
    // blocks this run had to fetch.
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
    // report_result deals with NoBlocks and FileNotCreated before it asks for a reason, and a
    // complete download has none to give, so these end in the empty string.
    case DownloadEnd::Complete:
    case DownloadEnd::NoBlocks:
    case DownloadEnd::FileNotCreated:
        break;
    }
    return QString();
}

} // namespace

FetchWords::FetchWords(const QString &port, Plan plan, ProgressRenderer &progress,
                       const CliStreams &io)
    : m_port(port), m_plan(std::move(plan)), m_progress(progress), m_io(io) {}

void FetchWords::event(const SensorMemory &sensor, const DownloadEvent &event) {
    // Port and sensor together keep apart the entries of several loggers on one progress line.
    // Started, advanced and finished must all be given the same key, or an entry would not be
    // found again.
    const QString key = m_port + QLatin1Char(' ') + QLatin1String(sensor.key);
    switch (event.kind) {
    case DownloadEvent::Kind::Started:
        // Must be set before the count and the stored blocks arrive. For a start at block 2380 of
        // 4000, CountKnown reports 2379 blocks as already held; the floor of 0 there keeps a start
        // below 1 from wrapping round when it is made unsigned.
        m_first_block = event.block;
        if (event.logger_erased_since) {
            // The progress line is interrupted before each message here, so that the text does not
            // land in the middle of it.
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
        m_progress.started(
            key,
            QStringLiteral("%1 %2").arg(logger_id_text(m_model), QString::fromLatin1(sensor.key)),
            event.total, static_cast<quint64>(std::max<qint64>(m_first_block - 1, 0)));
        break;
    case DownloadEvent::Kind::BlockStored:
        // Counts the blocks of this run, the one just stored included: with a start at 2380, block
        // 3838 is number 3838 - 2380 + 1 = 1459.
        m_progress.advanced(key, quint64(event.block - m_first_block + 1), event.bytes);
        break;
    // Says the trouble when it happens but leaves the progress entry open; that is closed at
    // Finished, and the exit status is weighed later from the result.
    case DownloadEvent::Kind::ReceiptNotWritten:
        m_progress.interrupt();
        complain(m_io, QStringLiteral("%1: the receipt beside %2 could not be written: %3")
                           .arg(m_port, QDir::toNativeSeparators(event.path), event.reason));
        break;
    case DownloadEvent::Kind::Finished:
        m_progress.finished(key);
        m_progress.interrupt();
        break;
    // Single attempts and retries stay unsaid; a block that fails for good is worded by
    // end_reason.
    case DownloadEvent::Kind::Attempt:
    case DownloadEvent::Kind::Retry:
        break;
    }
}

void FetchWords::planned(const SensorMemory &sensor, const FetchPlan &plan) {
    const ContinueChoice &choice = plan.choice;
    // Going on with a file needs no explanation. If the download then cannot continue it, the
    // Started event says so.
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
    // The braces are needed: without them the jump to the next case label would pass over the
    // initialisation of `why`, which C++ does not allow.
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
    // A gap gets no line of its own; the file that took the blocks shows in the path written at
    // the end.
    case FetchPlan::Why::Gap:
        break;
    }
}

ExitStatus FetchWords::report_result(const SensorMemory &sensor, const DownloadResult &result) {
    if (result.end == DownloadEnd::FileNotCreated) {
        // A problem of this computer's, not of the logger's: the folder is to be mended first.
        complain(m_io,
                 who(sensor) + QStringLiteral(": cannot create the data file %1: %2; "
                                              "nothing was downloaded.")
                                   .arg(QDir::toNativeSeparators(result.path), result.reason));
        return ExitStatus::BadUsage;
    }
    // Comes after the FileNotCreated return, so a path that could not be created never reaches the
    // output. Every other end writes its path, those with errors and an empty logger included.
    write_text(m_io.out, QDir::toNativeSeparators(result.path) + QLatin1Char('\n'));
    if (result.end == DownloadEnd::NoBlocks) {
        complain(m_io,
                 who(sensor) + QStringLiteral(": the logger holds no blocks of this sensor."));
        return ExitStatus::Ok;
    }
    if (!ended_with_errors(result.end)) {
        return ExitStatus::Ok;
    }
    // The colon belongs to the hint, so that without one the sentence simply ends: "vouches for
    // 1459 block(s): run sync again." or "vouches for 1459 block(s)."
    const QString again = m_plan.again.isEmpty() ? QString() : QStringLiteral(": ") + m_plan.again;
    // Has to be tested before the failure text below. The block named is the last one stored: a
    // start at 2380 with 1459 blocks stored gives 2380 + 1459 - 1 = 3838.
    if (result.end == DownloadEnd::Cancelled) {
        // Asked for, so no failure: once per logger, since the sensors after it are not started.
        complain(m_io, QStringLiteral("%1: stopped at %2/%3%4.")
                           .arg(who(sensor))
                           .arg(result.first_block + result.blocks_stored - 1)
                           .arg(result.total_blocks)
                           .arg(again));
        return ExitStatus::Interrupted;
    }
    // Taken from the receipt and not from blocks_stored: without a receipt the text says 0 blocks,
    // even when every block was written to the file.
    const qint64 vouched = result.receipt ? result.receipt->blocks_saved : 0;
    complain(m_io, who(sensor) + QStringLiteral(": ") + end_reason(result, m_port) +
                       QStringLiteral(".\nNot all log data has been saved: the receipt of %1 "
                                      "vouches for %2 block(s)%3.")
                           .arg(QDir::toNativeSeparators(result.path))
                           .arg(vouched)
                           .arg(again));
    // The condition spans the whole "or": a download that ended for another reason, such as a CRC
    // error, still gives PortFailed when port_failed is set.
    return result.end == DownloadEnd::PortLost || result.port_failed ? ExitStatus::PortFailed
                                                                     : ExitStatus::LoggerFailed;
}

QString FetchWords::who(const SensorMemory &sensor) const {
    return QStringLiteral("%1 (logger %2, %3)")
        .arg(m_port, logger_id_text(m_model), QString::fromLatin1(sensor.name));
}

ExitStatus FetchWords::fetched(const SensorMemory &sensor, const FetchOutcome &outcome) {
    switch (outcome.end) {
    case FetchOutcome::End::NoId:
        complain(m_io, QStringLiteral("%1: the logger did not report its ID, so its data files "
                                      "can be neither named nor headed.")
                           .arg(m_port));
        return ExitStatus::LoggerFailed;
    case FetchOutcome::End::NotStarted:
        return report_status(outcome.started, m_port, QString(), QStringLiteral("download"), m_io);
    case FetchOutcome::End::LookFailed:
        return report_status(outcome.failed_look->status, m_port, outcome.failed_look->port_error,
                             QStringLiteral("check of the saved files"), m_io);
    // No download ended in these two cases, so nothing is written here and they do not worsen the
    // status.
    case FetchOutcome::End::Stopped:
    case FetchOutcome::End::Saved:
        return ExitStatus::Ok;
    case FetchOutcome::End::Downloaded:
        break;
    }
    // Read without a test, so a Downloaded outcome must carry a result, just as LookFailed must
    // carry a failed_look.
    const DownloadResult &result = *outcome.result;
    ExitStatus status = report_result(sensor, result);
    // In a sync the folder is judged after the download. When that look failed and left no
    // custody, its failure is reported too, except after a stop on request, which has been
    // reported already.
    if (m_plan.sync && result.end != DownloadEnd::Cancelled && !outcome.custody &&
        outcome.failed_look) {
        // The higher number wins: a download that was Ok (0) with a look that ended in PortFailed
        // (4) gives 4, so a good download does not hide the failed check.
        status = worse(status, report_status(outcome.failed_look->status, m_port,
                                             outcome.failed_look->port_error,
                                             QStringLiteral("check of the saved files"), m_io));
    }
    return status;
}
