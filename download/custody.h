#pragma once

#include "download/block_set.h"
#include "download/saved_blocks.h"
#include "logger/sensors.h"

#include <QByteArray>
#include <QHash>
#include <QRandomGenerator>
#include <QString>
#include <QStringList>
#include <QVector>

#include <atomic>
#include <map>
#include <optional>
#include <set>
#include <vector>

// "Is it saved?" has one answer, asked of the logger as it is now: the erase guard, the sync's
// plan of what to fetch, the station and scan all take it from judge_custody().

// What the logger reported just now for one sensor.
struct SensorNow {
    const SensorMemory *sensor = &kAccelerometer;
    // Written blocks; nullopt when the logger did not tell.
    std::optional<quint32> blocks;
    // Blocks read from the logger, by number: block 1 always, others as the judgement asks.
    std::map<qint64, QByteArray> data;
    // Blocks asked for that could not be read.
    std::set<qint64> unreadable;
    // Picks the middle blocks each file is held against; a new one for each check, so that the
    // blocks looked at are never known beforehand, and the same through one check's rounds.
    quint64 sample_seed = QRandomGenerator::global()->generate64();
};

// The blocks of a saved range held against the logger: both ends, where two recordings differ
// most often, and kMiddleBlocksCompared from the middle picked by `seed`, so that no recording
// can be made (or happen) to agree with a file only where the tool looks; a short range whole.
std::vector<qint64> compared_blocks(const BlockRange &range, quint64 seed);

// A file of at most this many blocks is held against the logger block by block.
constexpr qint64 kCompareWholeBelow = 8;
// Blocks from a longer file's middle held against the logger besides its first and last.
constexpr int kMiddleBlocksCompared = 3;
// When the blocks compared are all alike, every block of a file up to this size is compared;
// a larger one counts for nothing.
constexpr qint64 kCompareEveryBytes = 4 * 1024 * 1024;

// What this computer holds of the recording a logger's sensor holds now.
struct Custody {
    enum class Verdict {
        Saved,        // every block of this recording is in an intact file, checked against it
        NotSaved,     // some are not (see `missing`), or a block could not be compared
        CountUnknown, // the logger did not tell how many blocks it holds
        NeedsBlocks,  // read the `needed` blocks from the logger, then ask again
    };
    Verdict verdict = Verdict::NotSaved;
    const SensorMemory *sensor = &kAccelerometer;
    qint64 blocks_on_logger = 0;
    // SHA-256 of block 1 as the logger holds it now; empty when it has no blocks.
    QByteArray recording;
    // Blocks of this recording held by the copies.
    BlockSet saved;
    // The intact files of this recording that hold them, as few as will do; each one's first
    // and last block were found byte for byte as the logger holds them.
    QVector<ReceiptedFile> copies;
    std::vector<BlockRange> missing;
    std::vector<qint64> needed;
    // Files of this logger's sensor that hold another recording, newest first.
    QStringList other_recording;
    // Files saved when the logger held more blocks than now: from before an erase.
    QStringList stale;
    // Files of this recording whose first or last block differs from the logger's.
    QStringList differing;
    // Files of this recording whose compared blocks were all alike and too many to compare every
    // one: they cannot be told from a copy of another recording, so they count for nothing.
    QStringList undistinguished;
    qint64 differing_block = 0;
    // The first block a copy holds that could not be read from the logger to compare.
    std::optional<qint64> unreadable_block;
    QStringList unreadable_paths;

    qint64 blocks_saved() const { return saved.count(); }
    bool complete() const { return verdict == Verdict::Saved; }
};

// The receipts of this logger and sensor in all `folders`, newest first.
QVector<ReceiptedFile> receipts_in(const QStringList &folders, const LoggerIdentity &logger,
                                   const SensorMemory &sensor);

// Holds `files` (receipts_in()) against what the logger reported: a file counts only when it
// belongs to the recording block 1 names, is intact (its hash matches its receipt), and its first
// and last block and a few from its middle (compared_blocks: chosen by `now.sample_seed`) are what
// the logger holds at those numbers; two recordings may begin and end alike. When those blocks
// are all alike each other, every block of the file is compared, or for a long file it counts for
// nothing (`undistinguished`). A receipt marked erased or being erased, or one that says the
// logger held more blocks than it does, vouches for nothing. Reads no logger: when it needs a block
// not in `now.data`, the verdict is NeedsBlocks with the blocks to read. Hashes files (gigabytes
// for a full region), so it runs off the wire; `intact` keeps what was hashed across the rounds.
// nullopt once `stop` is set.
std::optional<Custody> judge_custody(const QVector<ReceiptedFile> &files, const SensorNow &now,
                                     IntactFiles &intact, const std::atomic_bool *stop = nullptr);

// A download of this command has just written `written` from the logger `now` describes: the
// blocks the judgement will hold it against are the logger's blocks at those numbers, and are
// taken from the file instead of crossing the link again (every block of a short or alike file,
// as the judgement would ask).
void take_downloaded_blocks(SensorNow &now, const ReceiptedFile &written);

// "acc 6/6": blocks saved of those on the logger, as the command line's summaries say it.
QString custody_words(const Custody &custody);
