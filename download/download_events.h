#pragma once

#include "download/receipt.h"
#include "logger/sensors.h"

#include <QMetaType>
#include <QString>
#include <QtGlobal>

#include <algorithm>
#include <functional>
#include <optional>

// Why a download ended. Every value but Complete and NoBlocks leaves the data file short of what
// the logger holds; FileNotCreated sends the logger nothing at all.
enum class DownloadEnd {
    Complete,       // every requested block was stored
    NoBlocks,       // the logger reported no written block
    FileNotCreated, // the data file could not be made; nothing was sent
    CountMissing,   // no (or too short an) answer to the block count query
    CountGarbled,   // the count's answer was not the count's record
    CrcError,       // a block arrived torn or with a CRC that does not match
    UartError,      // the completion acknowledges kept differing from the first ones
    PortLost,       // the port failed under the download
    DiskError,      // a block could not be written to the data file
    BeyondMemory,   // a count so large that the next block would lie outside the memory
    Cancelled,      // stopped on request between two exchanges
    // Every block asked for was stored, but the final receipt could not be written: nothing on
    // disk vouches for them, so they count as unsaved (`receipt_error` says why).
    ReceiptNotWritten,
};

// True for every end that leaves blocks the logger holds out of the file.
constexpr bool ended_with_errors(DownloadEnd end) {
    return end != DownloadEnd::Complete && end != DownloadEnd::NoBlocks &&
           end != DownloadEnd::FileNotCreated;
}

struct DownloadResult {
    DownloadEnd end = DownloadEnd::FileNotCreated;
    // The data file; for FileNotCreated the file that could not be made.
    QString path;
    // N of the block count query; 0 while it is unknown.
    quint32 total_blocks = 0;
    // The block the download started from (the first block of the file).
    qint64 first_block = 1;
    qint64 blocks_stored = 0;
    // The block at which the download stopped, for the ends that stop at one.
    qint64 failed_block = 0;
    // The system's words for FileNotCreated, PortLost and DiskError.
    QString reason;
    // Bytes of the count's answer that did arrive, for CountMissing.
    int count_reply_bytes = 0;
    bool port_failed = false;
    // What the file's receipt says, for the front end's next step (continue from next_block()).
    // When the final receipt could not be written: the last one that was (what the disk vouches
    // for), with this download's outcome; nothing when none was.
    std::optional<Receipt> receipt;
    // Empty, or why the receipt could not be written (reported once, at the first failure);
    // at_end when that was the final receipt, so no event told of it.
    QString receipt_error;
    bool receipt_error_at_end = false;
};

// One step of a download, in the order they happen. A front end turns these into its own words.
struct DownloadEvent {
    enum class Kind {
        Started, // the file exists; `path`, `block` = the start block; whether an earlier file
                 // was continued, or why `continue_path` could not be: its receipt did not
                 // match it (`continue_problem`), or the logger no longer holds its blocks
                 // (`logger_erased_since`, a new file from block 1)
        ReceiptNotWritten, // the receipt beside `path` could not be written: `reason`
        CountKnown,        // `total` blocks are written on the logger
        Attempt,           // block `block` of `total`, attempt number `attempt` (1, 2, 3)
        Retry,             // the acknowledges of that attempt differed; another one follows
        BlockStored,       // block `block` is in the file; `bytes` of data are stored so far
        Finished,          // the last event; `result` says how it ended
    };
    Kind kind = Kind::Started;
    // A row of the sensor table, valid for as long as the program runs.
    const SensorMemory *sensor = &kAccelerometer;
    QString path;
    qint64 block = 0;
    quint32 total = 0;
    int attempt = 0;
    qint64 bytes = 0;
    bool continued = false;
    QString continue_path;
    QString continue_problem;
    bool logger_erased_since = false;
    QString reason;
    DownloadResult result;
};

Q_DECLARE_METATYPE(DownloadEvent)

// Receives each event on the thread that runs the download.
using DownloadEventSink = std::function<void(const DownloadEvent &)>;
