#include "download/custody.h"

#include "download/receipt.h"

#include <algorithm>

QVector<ReceiptedFile> receipts_in(const QStringList &folders, quint32 logger_id,
                                   const SensorMemory &sensor) {
    QVector<ReceiptedFile> found;
    for (const QString &folder : folders) {
        found += find_receipts(folder, logger_id, sensor);
    }
    // Newest first across the folders too: of two equal copies the newer is hashed first.
    std::stable_sort(found.begin(), found.end(),
                     [](const ReceiptedFile &a, const ReceiptedFile &b) {
                         return a.receipt.started_utc > b.receipt.started_utc;
                     });
    return found;
}

namespace {

// The numbers of a file's first and last block that lie on the logger now.
std::vector<qint64> ends_of(const ReceiptedFile &file, qint64 blocks_on_logger) {
    const qint64 first = std::max<qint64>(1, file.receipt.first_block);
    const qint64 last = std::min(blocks_on_logger, file.receipt.next_block() - 1);
    if (last < first) {
        return {};
    }
    return first == last ? std::vector<qint64>{first} : std::vector<qint64>{first, last};
}

} // namespace

std::optional<Custody> judge_custody(const QVector<ReceiptedFile> &files, const SensorNow &now,
                                     IntactFiles &intact, const std::atomic_bool *stop) {
    Custody custody;
    custody.sensor = now.sensor;
    if (!now.blocks) {
        custody.verdict = Custody::Verdict::CountUnknown;
        return custody;
    }
    const qint64 blocks = *now.blocks;
    custody.blocks_on_logger = blocks;
    if (blocks == 0) {
        custody.verdict = Custody::Verdict::Saved;
        return custody;
    }
    const bool any_file = std::any_of(files.begin(), files.end(), [](const ReceiptedFile &file) {
        return !file.receipt.logger_erased_utc.isValid() && file.receipt.blocks_saved > 0;
    });
    if (!any_file) {
        // Nothing to hold against the logger: no block of it need cross the link.
        custody.missing = {{1, blocks}};
        return custody;
    }
    const auto first_block = now.data.find(1);
    if (first_block == now.data.end()) {
        custody.missing = {{1, blocks}};
        if (now.unreadable.count(1) == 0) {
            custody.verdict = Custody::Verdict::NeedsBlocks;
            custody.needed = {1};
            return custody;
        }
        // Without block 1 no file can be told to hold this recording.
        for (const ReceiptedFile &file : files) {
            if (!file.receipt.logger_erased_utc.isValid()) {
                custody.unreadable_paths.append(file.data_path);
            }
        }
        if (!custody.unreadable_paths.isEmpty()) {
            custody.unreadable_block = 1;
        }
        return custody;
    }
    custody.recording = recording_of(first_block->second);

    QVector<ReceiptedFile> candidates;
    for (const ReceiptedFile &file : files) {
        if (file.receipt.logger_erased_utc.isValid() || file.receipt.blocks_saved <= 0) {
            continue;
        }
        if (file.receipt.blocks_on_logger && *file.receipt.blocks_on_logger > blocks) {
            custody.stale.append(file.data_path);
            continue;
        }
        const QByteArray recording = file_recording(file);
        if (recording.isEmpty()) {
            continue;
        }
        if (recording != custody.recording) {
            custody.other_recording.append(file.data_path);
            continue;
        }
        candidates.append(file);
    }

    // A file found to hold other blocks than the logger is passed over and the rest asked again:
    // another file may still hold them as the logger has them.
    QStringList passed_over;
    for (;;) {
        const std::optional<CoveringFiles> covering =
            covering_files(candidates, blocks, passed_over, intact, stop);
        if (!covering) {
            return std::nullopt;
        }
        std::set<qint64> needed;
        bool ask_again = false;
        for (const ReceiptedFile &file : covering->files) {
            for (const qint64 block : ends_of(file, blocks)) {
                if (now.unreadable.count(block) != 0) {
                    if (!custody.unreadable_block) {
                        custody.unreadable_block = block;
                    }
                    if (custody.unreadable_block == block) {
                        custody.unreadable_paths.append(file.data_path);
                    }
                    continue;
                }
                const auto logger_block = now.data.find(block);
                if (logger_block == now.data.end()) {
                    needed.insert(block);
                    continue;
                }
                if (block_in_file(file, block) != logger_block->second) {
                    custody.differing.append(file.data_path);
                    custody.differing_block = block;
                    passed_over.append(file.data_path);
                    ask_again = true;
                    break;
                }
            }
            if (ask_again) {
                break;
            }
        }
        if (ask_again) {
            custody.unreadable_block.reset();
            custody.unreadable_paths.clear();
            continue;
        }
        if (!needed.empty()) {
            custody.verdict = Custody::Verdict::NeedsBlocks;
            custody.needed.assign(needed.begin(), needed.end());
            return custody;
        }
        for (const ReceiptedFile &file : covering->files) {
            custody.saved.add({std::max<qint64>(1, file.receipt.first_block),
                               std::min(blocks, file.receipt.next_block() - 1)});
        }
        custody.copies = covering->files;
        custody.missing = custody.saved.missing(blocks);
        custody.verdict = custody.missing.empty() && !custody.unreadable_block
                              ? Custody::Verdict::Saved
                              : Custody::Verdict::NotSaved;
        return custody;
    }
}

QString custody_words(const Custody &custody) {
    return QStringLiteral("%1 %2/%3")
        .arg(QLatin1String(custody.sensor->key))
        .arg(custody.blocks_saved())
        .arg(custody.blocks_on_logger);
}
