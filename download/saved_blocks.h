#pragma once

#include "download/intact_files.h"
#include "download/receipt.h"

#include <QHash>
#include <QString>
#include <QStringList>
#include <QVector>

#include <atomic>
#include <optional>

// What a folder holds of one logger's sensor: the questions asked before an erase ("is all of it
// saved?") and before a download ("is there a file to continue?").

// The receipts in `folder` itself (not below it) for this logger and sensor, newest download first.
// A sidecar that cannot be read is passed over: it vouches for nothing.
// A receipt matches when it may be this logger's (LoggerIdentity::may_be()).
QVector<ReceiptedFile> find_receipts(const QString &folder, const LoggerIdentity &logger,
                                     const SensorMemory &sensor);

// Which of these files hold blocks 1..blocks_on_logger, as few as will do: largest first (the
// newest of equal ones), each hashed only when it would add blocks, and counted only when intact.
// Receipts marked as erased (or as being erased) count for nothing; files in `passed_over` or
// held by a download that still writes them neither. `intact` remembers
// what was hashed (by data path) across calls. nullopt once `stop` is set.
struct CoveringFiles {
    qint64 blocks_saved = 0;
    QVector<ReceiptedFile> files;
};
std::optional<CoveringFiles> covering_files(const QVector<ReceiptedFile> &candidates,
                                            qint64 blocks_on_logger, const QStringList &passed_over,
                                            IntactFiles &intact,
                                            const std::atomic_bool *stop = nullptr);

struct Coverage {
    qint64 blocks_on_logger = 0;
    // Of blocks 1 to blocks_on_logger, how many are saved (judge_custody(), download/custody.h).
    qint64 blocks_saved = 0;

    bool complete() const { return blocks_saved >= blocks_on_logger; }
};

// The first line of an erase question, and the command line's refusal; empty when all is saved.
QString unsaved_data_warning(const SensorMemory &sensor, quint32 logger_id,
                             const Coverage &coverage);

// The bytes a saved file holds for block `block`; nullopt when it holds no such block or it
// cannot be read.
std::optional<QByteArray> block_in_file(const ReceiptedFile &file, qint64 block);

// The recording a file's blocks belong to: what its receipt names, or for a receipt from before
// recordings were told apart, the SHA-256 of the file's own block 1. Empty when neither tells (an
// old receipt of a file that starts after block 1): such a file counts as saved for nothing.
QByteArray file_recording(const ReceiptedFile &file);

struct ContinueChoice {
    enum class State {
        None,    // no download of this logger's sensor here since its last erase
        Intact,  // the newest file matches its receipt: it can take the blocks after its last
        Changed, // it was changed or removed since; `mismatches` say how
    };
    State state = State::None;
    QString data_path;
    Receipt receipt;
    QVector<Mismatch> mismatches;
    // The newest file passed over because it holds another recording than `recording`; empty
    // when none was.
    QString other_recording;

    qint64 next_block() const { return receipt.next_block(); }
};

// The newest file of this logger's sensor, finished or not: a complete file is brought up to date
// with what the logger recorded since. Only the newest is offered: continuing an older one would
// skip what the newer one fetched. A file that goes on past its receipt's blocks (its download was
// killed) counts as intact when the blocks the receipt vouches for are; the download checks or
// cuts the rest. Whether the logger still holds these blocks only the logger can say: the
// download asks it before it appends anything.
// With `recording` (block 1's SHA-256 as the logger holds it now), only files of that recording
// and files that do not tell theirs are offered.
// Hashes the file: `stop` gives it up (the answer is then worthless). With `intact`, a file it
// knows to be whole is taken without reading it again; any other is verified for what differs.
ContinueChoice continue_choice(const QString &folder, const LoggerIdentity &logger,
                               const SensorMemory &sensor, const QByteArray &recording = {},
                               const std::atomic_bool *stop = nullptr,
                               IntactFiles *intact = nullptr);

// The file continue_choice() would look at, from the receipts alone (nothing is hashed); nullopt
// when there is none.
std::optional<ReceiptedFile> newest_to_continue(const QString &folder, const LoggerIdentity &logger,
                                                const SensorMemory &sensor,
                                                const QByteArray &recording = {});
