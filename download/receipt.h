#pragma once

#include "logger/logger_identity.h"
#include "logger/sensors.h"

#include <QByteArray>
#include <QDateTime>
#include <QString>
#include <QVector>

#include <atomic>
#include <optional>

// How the download that wrote a file ended. Running is what the receipt says while the download is
// under way; found on a file later, it means the tool never reached the end (a crash, a power cut).
enum class ReceiptOutcome {
    Running,
    Complete,
    NoCount, // the logger never told how many blocks it holds
    CrcError,
    UartError, // the completion acknowledges kept differing
    Cancelled, // the user stopped it
    PortLost,
    DiskError,
    BeyondMemory, // a count so large that a block would lie outside the logger's memory
};

QString outcome_key(ReceiptOutcome outcome);
std::optional<ReceiptOutcome> outcome_from_key(const QString &key);

// The sidecar of one sensor data file: which blocks of which logger it holds, how its download
// ended and the fingerprint of its bytes, so the file can be checked, continued, or counted as a
// safe copy before the logger is erased.
struct Receipt {
    quint32 logger_id = 0;
    // Compare sensors by code: each file that includes the table has its own copy of it.
    const SensorMemory *sensor = &kAccelerometer;
    // A file's blocks are contiguous: first_block .. first_block + blocks_saved - 1.
    qint64 first_block = 1;
    qint64 blocks_saved = 0;
    // N of the block count query; unknown when the logger never answered it.
    std::optional<quint32> blocks_on_logger;
    ReceiptOutcome outcome = ReceiptOutcome::Running;
    std::optional<qint64> failed_block;
    QByteArray sha256; // lower-case hex of the whole data file
    QDateTime started_utc;
    QDateTime finished_utc; // null while the download runs
    QString tool_version;
    // The blocks at which a later download took this file up again, oldest first.
    QVector<qint64> continued_at;
    // When this tool erased these blocks from the logger. From then on the logger's block 1 is new
    // data, so this file neither counts as its copy nor may be continued with it.
    QDateTime logger_erased_utc;
    // Lower-case hex SHA-256 of block 1 as the logger sent it: the logger only appends after an
    // erase, so its first block tells which recording the file's blocks belong to. Empty in a
    // receipt written before recordings were told apart, or when block 1 could not be read.
    QByteArray recording_sha256;
    // Set when an erase of this logger's sensor was about to go out: from that moment the file
    // may be a copy of a recording the logger no longer holds, so it counts for nothing, as an
    // erased one. Left standing by an erase that did not go through (the safe direction: at
    // worst a sync downloads again).
    QDateTime logger_erasing_utc;
    // The factory's production number and date as the logger reported them, which tell apart
    // loggers that report one id; absent in a receipt written before they were kept.
    std::optional<quint32> logger_production_number;
    QString logger_production_date; // "YYYY-MM-DD"; empty when not known

    // The logger this file was saved from, as far as the receipt tells.
    LoggerIdentity identity() const {
        return {logger_id, logger_production_number, logger_production_date};
    }
    // Marked as erased from the logger, or as about to be: it vouches for nothing the logger
    // holds now.
    bool retired() const { return logger_erased_utc.isValid() || logger_erasing_utc.isValid(); }

    // Every block from 1 to N is in this file.
    bool complete() const;
    qint64 expected_size() const;
    qint64 next_block() const { return first_block + blocks_saved; }

    bool operator==(const Receipt &other) const;
    bool operator!=(const Receipt &other) const { return !(*this == other); }
};

// The recording a block 1 begins, as receipts keep it: lower-case hex SHA-256 of its bytes.
QByteArray recording_of(const QByteArray &block_1);

// The current UTC time to the second, as a receipt keeps its times.
QDateTime receipt_time_now();

// "<data file name>.json" beside the data file.
QString receipt_path(const QString &data_path);

QByteArray receipt_json(const Receipt &receipt);

enum class ReceiptProblem { None, Missing, Unreadable, Malformed };

struct ReceiptReading {
    ReceiptProblem problem = ReceiptProblem::None;
    QString reason; // for Unreadable and Malformed
    Receipt receipt;

    bool ok() const { return problem == ReceiptProblem::None; }
};

// Checks every field: a sidecar edited by hand or cut short is reported, never half believed.
ReceiptReading parse_receipt(const QByteArray &json);

// Replaces the sidecar of `data_path` in one step, so a crash leaves the old receipt or the new
// one, never a torn one. Empty text on success, otherwise the reason.
QString save_receipt(const QString &data_path, const Receipt &receipt);
ReceiptReading load_receipt(const QString &data_path);

// Lower-case hex SHA-256 of the file, read in pieces (data files run to gigabytes); nullopt when it
// cannot be read to the end, or when `stop` was set before it got there.
std::optional<QByteArray> file_sha256(const QString &path, const std::atomic_bool *stop = nullptr);
// The same of the file's first `length` bytes; nullopt when it is shorter.
std::optional<QByteArray> file_sha256(const QString &path, qint64 length,
                                      const std::atomic_bool *stop = nullptr);

// One way a data file differs from its receipt. `expected` and `found` are shown to the user.
struct Mismatch {
    enum class Kind {
        NoReceipt,
        BadReceipt,
        NoDataFile,
        Size,
        Sha256,
        NotADataFile, // the header's magic text is missing
        LoggerId,
        Sensor,
    };
    Kind kind;
    QString expected;
    QString found;

    bool operator==(const Mismatch &other) const {
        return kind == other.kind && expected == other.expected && found == other.found;
    }
};

struct Verification {
    QString data_path;
    std::optional<Receipt> receipt;
    QVector<Mismatch> mismatches;
    // Bytes after the blocks the receipt vouches for, when they were allowed (see UnvouchedTail).
    qint64 unvouched_bytes = 0;

    bool intact() const { return receipt && mismatches.isEmpty(); }
};

// A download that never reached its end (killed, a power cut) wrote blocks after its last
// receipt. Whether a longer file is a mismatch, or its first part is checked alone.
enum class UnvouchedTail {
    Mismatch,
    // Only for a receipt still saying `running`: the file may go on past the blocks it vouches
    // for, and those are what the size and hash are checked against.
    AllowedWhileRunning,
};

// Size, header and SHA-256 of the data file against its receipt. The hash is skipped when the size
// already differs: a wrong length says enough, and hashing gigabytes to say it twice costs seconds.
// A hash given up because `stop` was set counts as a mismatch: a check cut short proves nothing.
Verification verify_data_file(const QString &data_path, const std::atomic_bool *stop = nullptr,
                              UnvouchedTail tail = UnvouchedTail::Mismatch);

// "size: the receipt says 16896 bytes, the file has 16384" and the like, one line per mismatch.
QString describe(const Mismatch &mismatch);

// A data file and the receipt beside it.
struct ReceiptedFile {
    QString data_path;
    Receipt receipt;
};
