/*
 * Answers from a folder's receipts which files cover a logger's blocks and which file a download
 * can go on in. find_receipts() gathers and orders the receipts; covering_files() leans on that
 * newest-first order for ties, and newest_of() leans on it to stop at the first retired receipt.
 * newest_to_continue() and continue_choice() share newest_of(), so both settle on a file by the
 * same rules, and continue_choice() then checks it against its receipt. What was hashed is
 * remembered between calls by the caller's IntactFiles, not here.
 */
#include "download/saved_blocks.h"

#include "download/block_set.h"

#include "download/data_file.h"
#include "download/file_lock.h"

#include <QDir>
#include <QFile>

#include <algorithm>

QVector<ReceiptedFile> find_receipts(const QString &folder, const LoggerIdentity &logger,
                                     const SensorMemory &sensor) {
    QVector<ReceiptedFile> found;
    const QDir dir(folder);
    const QStringList sidecars =
        dir.entryList({QStringLiteral("*.json")}, QDir::Files | QDir::Readable, QDir::Name);
    for (const QString &sidecar : sidecars) {
        // The data file's name is the sidecar's without the five characters of ".json":
        // run1.dat.json belongs to run1.dat.
        const QString data_path = dir.filePath(sidecar.chopped(5));
        const ReceiptReading reading = load_receipt(data_path);
        // ok() is asked first, so identity and sensor are looked at only in a receipt that was
        // really read.
        if (reading.ok() && logger.may_be(reading.receipt.identity()) &&
            reading.receipt.sensor->code == sensor.code) {
            found.append({data_path, reading.receipt});
        }
    }
    // Two downloads started in the same second: the later one took the name of a later second.
    std::sort(found.begin(), found.end(), [](const ReceiptedFile &a, const ReceiptedFile &b) {
        if (a.receipt.started_utc != b.receipt.started_utc) {
            return a.receipt.started_utc > b.receipt.started_utc;
        }
        return a.data_path > b.data_path;
    });
    return found;
}

std::optional<CoveringFiles> covering_files(const QVector<ReceiptedFile> &candidates,
                                            qint64 blocks_on_logger, const QStringList &passed_over,
                                            IntactFiles &intact, const std::atomic_bool *stop) {
    CoveringFiles covering;
    // A logger without blocks needs no files: the answer is an empty cover, not nullopt, which
    // stands for a stopped check.
    if (blocks_on_logger <= 0) {
        return covering;
    }
    struct Candidate {
        // Points into `candidates`, which outlives this list; a file is copied only once it is
        // chosen.
        const ReceiptedFile *file;
        BlockRange range;
    };
    QVector<Candidate> usable;
    for (const ReceiptedFile &file : candidates) {
        // A file another download still writes vouches for nothing yet.
        if (file.receipt.retired() || file.receipt.blocks_saved <= 0 ||
            passed_over.contains(file.data_path) || data_file_in_use(file.data_path)) {
            continue;
        }
        // Cut to the blocks the logger has: with 100 on it, a file of 80 blocks from 41 on would
        // end at 120 and gives 41 to 100. One that starts at 101 gives 101 to 100, an empty range,
        // and is dropped below.
        const BlockRange range{
            std::max<qint64>(1, file.receipt.first_block),
            std::min(blocks_on_logger, file.receipt.first_block + file.receipt.blocks_saved - 1)};
        if (range.first <= range.last) {
            usable.append({&file, range});
        }
    }
    // Largest first: a complete download usually settles the question with a single hash.
    std::stable_sort(usable.begin(), usable.end(), [](const Candidate &a, const Candidate &b) {
        // Equal lengths keep the order of `candidates`, so the newest of them comes first only
        // when the caller passed the list newest first.
        return a.range.length() > b.range.length();
    });

    BlockSet held;
    for (const Candidate &candidate : usable) {
        if (stop && stop->load()) {
            return std::nullopt;
        }
        // With 1 to 100 held, a file of 41 to 80 is passed over without being hashed.
        if (held.covers(candidate.range)) {
            continue;
        }
        const QString &path = candidate.file->data_path;
        const std::optional<bool> whole = intact.intact(path, stop);
        // No answer means the hashing was given up; a partial count must not pass for a finished
        // one.
        if (!whole) {
            return std::nullopt;
        }
        // A file that fails adds no range, so a smaller one with the same blocks still gets its
        // turn.
        if (*whole) {
            held.add(candidate.range);
            covering.files.append(*candidate.file);
        }
    }
    // Taken from the set, since the chosen files may overlap: 1 to 60 and 41 to 100 add up to 120
    // blocks but hold only 100.
    covering.blocks_saved = held.count();
    return covering;
}

QString unsaved_data_warning(const SensorMemory &sensor, quint32 logger_id,
                             const Coverage &coverage) {
    // Zero of zero blocks is complete, so an empty sensor gives no warning.
    if (coverage.complete()) {
        return QString();
    }
    return QStringLiteral("The %1 data of logger %2 has not been saved completely (%3 of %4 blocks "
                          "saved on this computer).")
        .arg(QLatin1String(sensor.name))
        .arg(logger_id)
        .arg(coverage.blocks_saved)
        .arg(coverage.blocks_on_logger);
}

std::optional<QByteArray> block_in_file(const ReceiptedFile &file, qint64 block) {
    const qint64 length = file.receipt.sensor->block_length;
    if (block < file.receipt.first_block || block >= file.receipt.next_block()) {
        return std::nullopt;
    }
    // Blocks lie one after another behind the header, counted from the file's own first: in a file
    // from block 41 on, block 43 starts two block lengths after the header.
    QFile data(file.data_path);
    if (!data.open(QIODevice::ReadOnly) ||
        !data.seek(kDataFileHeaderLength + (block - file.receipt.first_block) * length)) {
        return std::nullopt;
    }
    const QByteArray bytes = data.read(length);
    // A file cut off inside the block reads short without an error; part of a block must not pass
    // for a whole one.
    if (bytes.size() != length) {
        return std::nullopt;
    }
    return bytes;
}

QByteArray file_recording(const ReceiptedFile &file) {
    if (!file.receipt.recording_sha256.isEmpty()) {
        return file.receipt.recording_sha256;
    }
    // The recording is told by block 1 alone, so a file that starts later cannot answer. Neither
    // can one whose block 1 cannot be read; both end in the empty result.
    if (file.receipt.first_block == 1) {
        if (const std::optional<QByteArray> first = block_in_file(file, 1)) {
            return recording_of(*first);
        }
    }
    return QByteArray();
}

namespace {

// The newest file of this logger's sensor since its last erase that holds `recording` or does not
// tell; `other` names the newest one passed over for holding another recording.
std::optional<ReceiptedFile> newest_of(const QString &folder, const LoggerIdentity &logger,
                                       const SensorMemory &sensor, const QByteArray &recording,
                                       QString *other) {
    for (const ReceiptedFile &file : find_receipts(folder, logger, sensor)) {
        if (file.receipt.retired()) {
            // Anything older was erased with it.
            break;
        }
        if (data_file_in_use(file.data_path)) {
            // Another download is writing it: going on in it would write between its blocks.
            continue;
        }
        if (!recording.isEmpty()) {
            const QByteArray its = file_recording(file);
            if (!its.isEmpty() && its != recording) {
                if (other && other->isEmpty()) {
                    *other = file.data_path;
                }
                continue;
            }
        }
        return file;
    }
    return std::nullopt;
}

} // namespace

std::optional<ReceiptedFile> newest_to_continue(const QString &folder, const LoggerIdentity &logger,
                                                const SensorMemory &sensor,
                                                const QByteArray &recording) {
    return newest_of(folder, logger, sensor, recording, nullptr);
}

ContinueChoice continue_choice(const QString &folder, const LoggerIdentity &logger,
                               const SensorMemory &sensor, const QByteArray &recording,
                               const std::atomic_bool *stop, IntactFiles *intact) {
    ContinueChoice choice;
    const std::optional<ReceiptedFile> file =
        newest_of(folder, logger, sensor, recording, &choice.other_recording);
    // The state stays None, but other_recording may be filled: that tells a folder with only
    // another recording's files from one with nothing to offer.
    if (!file) {
        return choice;
    }
    choice.data_path = file->data_path;
    choice.receipt = file->receipt;
    // Whole to its last byte is intact by the looser rule below too; anything else is read for
    // what differs (a killed download's tail may still pass).
    if (intact && intact->intact(file->data_path, stop).value_or(false)) {
        choice.state = ContinueChoice::State::Intact;
        return choice;
    }
    // Also reached when `intact` said no, because its answer does not say which parts differ.
    const Verification verification =
        verify_data_file(file->data_path, stop, UnvouchedTail::AllowedWhileRunning);
    choice.state =
        verification.intact() ? ContinueChoice::State::Intact : ContinueChoice::State::Changed;
    choice.data_path = file->data_path;
    choice.receipt = file->receipt;
    choice.mismatches = verification.mismatches;
    return choice;
}
