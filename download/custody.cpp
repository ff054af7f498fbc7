#include "download/custody.h"

#include "download/receipt.h"

#include <algorithm>
#include <random>

QVector<ReceiptedFile> receipts_in(const QStringList &folders, const LoggerIdentity &logger,
                                   const SensorMemory &sensor) {
    QVector<ReceiptedFile> found;
    for (const QString &folder : folders) {
        found += find_receipts(folder, logger, sensor);
    }
    // Newest first across the folders too: of two equal copies the newer is hashed first.
    std::stable_sort(found.begin(), found.end(),
                     [](const ReceiptedFile &a, const ReceiptedFile &b) {
                         return a.receipt.started_utc > b.receipt.started_utc;
                     });
    return found;
}

namespace {

BlockRange on_logger(const ReceiptedFile &file, qint64 blocks_on_logger) {
    return {std::max<qint64>(1, file.receipt.first_block),
            std::min(blocks_on_logger, file.receipt.next_block() - 1)};
}

std::vector<qint64> every_block(const BlockRange &range) {
    std::vector<qint64> blocks;
    for (qint64 block = range.first; block <= range.last; ++block) {
        blocks.push_back(block);
    }
    return blocks;
}

// The blocks of a file held against the logger: its ends, where two recordings differ most
// often, and a few from its middle chosen by the check's seed, so that no recording can be made
// (or happen) to agree with a file only where the tool looks. A short file is compared whole.
std::vector<qint64> compared_blocks(const ReceiptedFile &file, qint64 blocks_on_logger,
                                    quint64 seed) {
    return compared_blocks(on_logger(file, blocks_on_logger), seed ^ qHash(file.data_path));
}

} // namespace

std::vector<qint64> compared_blocks(const BlockRange &range, quint64 seed) {
    if (range.last < range.first) {
        return {};
    }
    if (range.length() <= kCompareWholeBelow) {
        return every_block(range);
    }
    std::set<qint64> chosen{range.first, range.last};
    std::mt19937_64 pick(seed);
    std::uniform_int_distribution<qint64> middle(range.first + 1, range.last - 1);
    while (chosen.size() < 2 + static_cast<size_t>(kMiddleBlocksCompared)) {
        chosen.insert(middle(pick));
    }
    return {chosen.begin(), chosen.end()};
}

namespace {

// Whether the logger's blocks at these numbers are all alike, so that they cannot tell one
// recording from another (constant data: a light sensor in the dark).
bool all_alike(const std::vector<qint64> &blocks, const SensorNow &now) {
    const QByteArray *first = nullptr;
    int seen = 0;
    for (const qint64 block : blocks) {
        const auto found = now.data.find(block);
        if (found == now.data.end()) {
            continue;
        }
        if (first && found->second != *first) {
            return false;
        }
        first = &found->second;
        ++seen;
    }
    return seen >= 2;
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
        return !file.receipt.retired() && file.receipt.blocks_saved > 0;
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
            if (!file.receipt.retired()) {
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
        if (file.receipt.retired() || file.receipt.blocks_saved <= 0) {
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
    // Held against the logger's blocks: a file either passes whole, is passed over, or waits for
    // blocks to be read.
    enum class Held { Same, Passed, Waiting };
    const auto hold = [&](const ReceiptedFile &file, const std::vector<qint64> &compared,
                          std::set<qint64> &needed) {
        bool waiting = false;
        for (const qint64 block : compared) {
            if (now.unreadable.count(block) != 0) {
                if (!custody.unreadable_block) {
                    custody.unreadable_block = block;
                }
                if (custody.unreadable_block == block &&
                    !custody.unreadable_paths.contains(file.data_path)) {
                    custody.unreadable_paths.append(file.data_path);
                }
                continue;
            }
            const auto logger_block = now.data.find(block);
            if (logger_block == now.data.end()) {
                needed.insert(block);
                waiting = true;
                continue;
            }
            if (block_in_file(file, block) != logger_block->second) {
                custody.differing.append(file.data_path);
                custody.differing_block = block;
                passed_over.append(file.data_path);
                return Held::Passed;
            }
        }
        return waiting ? Held::Waiting : Held::Same;
    };
    for (;;) {
        const std::optional<CoveringFiles> covering =
            covering_files(candidates, blocks, passed_over, intact, stop);
        if (!covering) {
            return std::nullopt;
        }
        std::set<qint64> needed;
        bool ask_again = false;
        for (const ReceiptedFile &file : covering->files) {
            const std::vector<qint64> compared = compared_blocks(file, blocks, now.sample_seed);
            Held held = hold(file, compared, needed);
            const BlockRange range = on_logger(file, blocks);
            const bool whole = static_cast<qint64>(compared.size()) == range.length();
            if (held == Held::Same && !whole && all_alike(compared, now)) {
                // The blocks looked at cannot tell this recording from another: only every block
                // of the file can, and only while that is a moment on the link.
                if (range.length() * now.sensor->block_length <= kCompareEveryBytes) {
                    held = hold(file, every_block(range), needed);
                } else {
                    custody.undistinguished.append(file.data_path);
                    passed_over.append(file.data_path);
                    held = Held::Passed;
                }
            }
            if (held == Held::Passed) {
                ask_again = true;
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

void take_downloaded_blocks(SensorNow &now, const ReceiptedFile &written) {
    if (!now.blocks) {
        return;
    }
    const BlockRange range = on_logger(written, *now.blocks);
    const auto take = [&](const std::vector<qint64> &blocks) {
        for (const qint64 block : blocks) {
            if (now.data.count(block) == 0) {
                if (const std::optional<QByteArray> bytes = block_in_file(written, block)) {
                    now.data[block] = *bytes;
                }
            }
        }
    };
    const std::vector<qint64> compared = compared_blocks(written, *now.blocks, now.sample_seed);
    take(compared);
    if (all_alike(compared, now) &&
        range.length() * now.sensor->block_length <= kCompareEveryBytes) {
        take(every_block(range));
    }
}

QString custody_words(const Custody &custody) {
    return QStringLiteral("%1 %2/%3")
        .arg(QLatin1String(custody.sensor->key))
        .arg(custody.blocks_saved())
        .arg(custody.blocks_on_logger);
}
