#pragma once

#include "download/custody.h"
#include "download/saved_blocks.h"
#include "logger/logger_identity.h"
#include "logger/sensors.h"

#include <QByteArray>
#include <QDateTime>
#include <QString>
#include <QStringList>

#include <atomic>
#include <map>
#include <optional>
#include <vector>

class QSerialPort;

// Before an erase the logger itself is asked what it holds, and its answer is held against the
// files saved on this computer. Counts read minutes ago (or at Connect) say nothing about blocks
// recorded since, and an equal count says nothing about a logger erased and refilled elsewhere.

struct LoggerNow {
    bool port_lost = false;
    std::vector<SensorNow> sensors;
};

// Asks the logger for the count of each sensor in `mask` (sensor bits, 0xFF for all) and reads
// that sensor's block 1, which names the recording. Stops at a port failure.
LoggerNow read_logger_now(QSerialPort &port, quint8 mask, bool old_firmware);

// Reads the blocks a judgement asked for (`needed`, by sensor code) into `now`; a block that
// cannot be read is noted as such. False on a port failure.
bool read_needed_blocks(QSerialPort &port, LoggerNow &now,
                        const std::map<int, std::vector<qint64>> &needed, bool old_firmware);

// One reason not to erase a sensor's data. The front ends word it with erase_problem_text().
struct EraseProblem {
    enum class Kind {
        CountUnknown, // the logger did not tell how many blocks it holds
        NotSaved,     // some of its blocks are in no intact file on this computer
        Stale,        // ... and files that held them were saved when the logger held more blocks
        Differs,      // ... and files that held them hold other data than the logger's block
        Unreadable,   // a block held by a saved file could not be read from the logger to compare
        NotSynced,    // a file holding the blocks could not be put on the disk
        CountChanged, // the logger's count moved between the check and the erase
        // Right before the erase, the logger on the port was not the one checked: its identity
        // or a sensor's block 1 differs (`port` names where)
        OtherLogger,
        Undistinguished, // the saved blocks are all alike: they cannot be told from another
                         // recording's (`paths`)
        NotMarked,       // a receipt could not be marked as being erased (`paths`, `reason`)
    };
    Kind kind = Kind::NotSaved;
    const SensorMemory *sensor = &kAccelerometer;
    quint32 logger_id = 0;
    qint64 blocks_on_logger = 0;
    qint64 blocks_saved = 0;
    // Differs, Unreadable: the block compared. CountChanged: the count when checked.
    qint64 block = 0;
    // The files concerned: the stale or differing ones, the one not synced.
    QStringList paths;
    QString reason; // NotSynced, NotMarked: the system's words
    QString port;   // OtherLogger

    bool operator==(const EraseProblem &other) const;
};

// One sentence, naming the sensor, the logger and any file concerned.
QString erase_problem_text(const EraseProblem &problem);
QStringList erase_problem_texts(const std::vector<EraseProblem> &problems);

struct EraseVerdict {
    std::vector<EraseProblem> problems;
    // The data files that hold the logger's blocks, synced to disk with their receipts: after the
    // erase, these and only these are marked.
    QStringList copies;
    // Blocks to read from the logger (by sensor code) before the verdict can be given; when any
    // are, `problems` and `copies` say nothing yet.
    std::map<int, std::vector<qint64>> needed;
    // Where the files were looked for; after the erase, their receipts there are marked.
    QStringList folders;
    // The judgement of each sensor, in the order of LoggerNow::sensors; empty while blocks are
    // needed.
    std::vector<Custody> custody;
    // A download's look (FetchJob): the file its one sensor would go on in, when it was asked.
    ContinueChoice choice;

    bool safe() const { return problems.empty() && needed.empty(); }
    bool needs_blocks() const { return !needed.empty(); }
};

// Holds what the logger reported against the receipted files of this logger in `folders`
// (judge_custody()): every block of the recording the logger holds must be in an intact file
// whose first and last block are byte for byte what the logger holds. When the judgement needs
// more of the logger's blocks, `needed` names them: read them (read_needed_blocks()) and ask
// again. The files that hold the blocks are then synced to disk, receipts and folders included.
// Hashes every file it needs (gigabytes for a full accelerometer region), so it runs off the
// wire; nullopt once `stop` is set, which it looks at between files and between pieces of a
// file.
// Whether the copies a verdict rests on are put on the disk before it is given: an erase must
// not rest on bytes a power cut could still take; a look that erases nothing (scan) leaves them
// to the system, which may take seconds to write what a sync has just left in memory.
enum class CopiesOnDisk { Flushed, AsTheyAre };
std::optional<EraseVerdict> judge_erase(const QStringList &folders, const LoggerIdentity &logger,
                                        const LoggerNow &now, IntactFiles &intact,
                                        const std::atomic_bool *stop = nullptr,
                                        CopiesOnDisk on_disk = CopiesOnDisk::Flushed);
// The same with a memo of its own, for a single question.
std::optional<EraseVerdict> judge_erase(const QStringList &folders, const LoggerIdentity &logger,
                                        const LoggerNow &now,
                                        const std::atomic_bool *stop = nullptr);

// The folders that may hold this logger's files: `folder` first, then the ones the history names,
// each once.
QStringList erase_folders(const QString &folder, const QStringList &history_folders);

// An erase retires every file of the recording it ends, in every folder the tool knows, so that no
// file of it is ever taken for a copy of what the logger records next. Before the erase frame
// goes out, each receipt of the logger's sensors in `mask` that may be this logger's
// (LoggerIdentity::may_be(): a file of another logger that reports the same identity is marked
// too, and that logger is then protected by its own refusal) is marked as being erased; once the
// logger confirmed, the mark says erased. A file so marked counts for nothing. Returns the
// receipts that could not be rewritten, with the reason; `marked` gets those that were.
enum class RetireStage { Erasing, Erased };
QStringList retire_recordings(const QStringList &folders, const LoggerIdentity &identity,
                              quint8 mask, RetireStage stage, const QDateTime &when,
                              QStringList *marked = nullptr);
