/*
 * Turns one download event into the terminal lines that report it. download_terminal_lines()
 * chooses by the event's kind and answers most kinds directly. A finished download goes through
 * finished_lines(), which takes the closing lines from end_lines() and adds a receipt complaint
 * where one is due; failure_line() words the cause. Nothing is kept between calls, so repeated
 * events simply give their lines again.
 */
#include "app/download_text.h"

#include "app/log_queue.h"
#include "download/receipt.h"
#include "link/frames.h"

namespace {

QString latin1(const char *text) {
    return QString::fromLatin1(text);
}

// Failed block 7 of 120 reads "7/120".
QString block_of(const DownloadResult &result) {
    return QStringLiteral("%1/%2").arg(result.failed_block).arg(result.total_blocks);
}

// The line that names why a download stopped early; empty when the end has none.
QString failure_line(const DownloadResult &r) {
    switch (r.end) {
    case DownloadEnd::PortLost:
        // Block 0 marks a port lost while the number of blocks was still being asked for, so there
        // is no block to name.
        if (r.failed_block == 0) {
            return QStringLiteral("The serial port failed during the block count query: %1\n")
                .arg(r.reason);
        }
        // Both texts go in through one arg() call, so a sequence such as %2 inside the reason is
        // not taken for a placeholder. Chained calls would not give that protection.
        return QStringLiteral("The serial port failed during block %1: %2\n")
            .arg(block_of(r), r.reason);
    case DownloadEnd::CountMissing:
        return QStringLiteral("No answer to the block count query: the logger sent %1 of %2 "
                              "bytes.\n")
            .arg(r.count_reply_bytes)
            .arg(kCountReplyLength);
    case DownloadEnd::CountGarbled:
        return QStringLiteral("The logger's answer to the block count query was garbled.\n");
    case DownloadEnd::BeyondMemory:
        return QStringLiteral("Block %1 lies beyond the logger's memory.\n").arg(block_of(r));
    case DownloadEnd::UartError:
        return QStringLiteral("UART ERROR of block %1!!\n").arg(block_of(r));
    case DownloadEnd::CrcError:
        return QStringLiteral("CRC ERROR of block %1!!\n").arg(block_of(r));
    case DownloadEnd::DiskError:
        return QStringLiteral("Cannot write block %1 to the data file: %2\n")
            .arg(block_of(r), r.reason);
    case DownloadEnd::Cancelled:
        return QStringLiteral("The user stopped the download at block %1.\n").arg(block_of(r));
    case DownloadEnd::ReceiptNotWritten:
        return QStringLiteral("Every block is in the data file, but its receipt %1 could not be "
                              "written: %2\nNothing vouches for these blocks.\n")
            .arg(receipt_path(r.path), r.receipt_error);
    case DownloadEnd::Complete:
    case DownloadEnd::NoBlocks:
    case DownloadEnd::FileNotCreated:
        break;
    }
    return QString();
}

QString receipt_line(const QString &data_path, const QString &reason) {
    return QStringLiteral("Cannot write the receipt %1: %2\n").arg(receipt_path(data_path), reason);
}

// A file that could not be created gets its one message and nothing else, and an end without
// blocks gets no lines at all. Every other end lists the cause, if it has one, then the verdict,
// then the path of the data file.
QStringList end_lines(const SensorMemory &sensor, const DownloadResult &r) {
    if (r.end == DownloadEnd::FileNotCreated) {
        return {QStringLiteral("Cannot create the data file %1: %2\nNothing was downloaded.\n")
                    .arg(r.path, r.reason)};
    }
    if (r.end == DownloadEnd::NoBlocks) {
        return {};
    }
    QStringList lines;
    const QString failure = failure_line(r);
    if (!failure.isEmpty()) {
        lines << failure;
    }
    // The verdict rests on ended_with_errors() alone, not on whether a failure line was added. The
    // two branches also take the sensor's name from different fields, so a change to one name does
    // not reach the other text.
    if (ended_with_errors(r.end)) {
        lines << QStringLiteral("End Read %1 Data with ERRORS. NOT ALL LOG DATA HAS BEEN SAVED\n")
                     .arg(latin1(sensor.terminal_errors_name));
    } else {
        lines << QStringLiteral("End Read %1 Data without errors\n")
                     .arg(latin1(sensor.terminal_name));
    }
    lines << QStringLiteral("Binary Path:\n") + r.path + QStringLiteral("\n");
    return lines;
}

QStringList finished_lines(const SensorMemory &sensor, const DownloadResult &r) {
    QStringList lines = end_lines(sensor, r);
    // ReceiptNotWritten already gives the receipt error in its failure line, so it is kept from
    // appearing twice. For other ends the line is added even when end_lines() returned nothing.
    if (r.receipt_error_at_end && r.end != DownloadEnd::ReceiptNotWritten) {
        lines << receipt_line(r.path, r.receipt_error);
    }
    return lines;
}

} // namespace

QStringList download_terminal_lines(const DownloadEvent &event) {
    // The sensor is dereferenced before the kind is looked at, so every event must carry one,
    // whatever its kind.
    const SensorMemory &sensor = *event.sensor;
    const QString clear = latin1(LogQueue::kClearMarker);
    switch (event.kind) {
    case DownloadEvent::Kind::Started: {
        // The block number is padded to two digits: 5 reads "05", while 123 stays as it is.
        QStringList lines{clear, QStringLiteral("Read %1 data starting from block %2! \n")
                                     .arg(latin1(sensor.terminal_name))
                                     .arg(event.block, 2, 10, QLatin1Char('0'))};
        // At most one of these notes appears, and the order decides: a continued file first, then
        // a logger erased since, then a file that cannot be continued. Continuing at block 42
        // names block 41 as the last one the file holds.
        if (event.continued) {
            lines << QStringLiteral("Continuing the data file %1 after its block %2.\n")
                         .arg(event.path)
                         .arg(event.block - 1);
        } else if (event.logger_erased_since) {
            lines << QStringLiteral("Recorded again since %1: a new file.\n")
                         .arg(event.continue_path);
        } else if (!event.continue_problem.isEmpty()) {
            lines << QStringLiteral("The data file %1 cannot be continued: %2. A new file is "
                                    "started.\n")
                         .arg(event.continue_path, event.continue_problem);
        }
        lines << QStringLiteral("Fetching number of %1 data block saved \n")
                     .arg(latin1(sensor.terminal_name));
        return lines;
    }
    case DownloadEvent::Kind::ReceiptNotWritten:
        return {receipt_line(event.path, event.reason)};
    case DownloadEvent::Kind::CountKnown:
        // The total is made a string first because the arg() overload that fills several
        // placeholders at once takes only strings.
        return {QStringLiteral("%1 %2 Data Block saved \n")
                    .arg(QString::number(event.total), latin1(sensor.terminal_name))};
    case DownloadEvent::Kind::Attempt:
        // An attempt opens with the clear marker, as Started does; the count and the retry dots
        // come without one.
        return {clear, QStringLiteral("Loading %1 block %2/%3 \n")
                           .arg(latin1(sensor.terminal_block_name), QString::number(event.block),
                                QString::number(event.total))};
    case DownloadEvent::Kind::Retry:
        return {QStringLiteral(".. \n")};
    case DownloadEvent::Kind::BlockStored:
        return {};
    case DownloadEvent::Kind::Finished:
        return finished_lines(sensor, event.result);
    }
    // Each case above returns, so this is reached only by a value that none of them names.
    return {};
}
