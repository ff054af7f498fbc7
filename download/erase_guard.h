#pragma once

#include "download/custody.h"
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
    QString reason; // NotSynced: the system's words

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
std::optional<EraseVerdict> judge_erase(const QStringList &folders, quint32 logger_id,
                                        const LoggerNow &now,
                                        const std::atomic_bool *stop = nullptr);

// Right before the erase goes out: asks for the counts again. Any count that moved since `checked`
// (the logger kept recording) or that the logger no longer tells is a problem; none means the
// logger holds what was checked, since it only ever appends. `port_lost` is set on a port failure.
std::vector<EraseProblem> recount(QSerialPort &port, const LoggerNow &checked, quint32 logger_id,
                                  bool &port_lost);

// The folders that may hold this logger's files: `folder` first, then the ones the history names,
// each once.
QStringList erase_folders(const QString &folder, const QStringList &history_folders);

// After a checked erase went through: marks the receipts of the copies the verdict counted, and no
// other (a file of another logger that reports the same id is no copy of this one's). Returns the
// receipts that could not be rewritten, with the reason.
QStringList mark_erased(const QStringList &copies, const QDateTime &erased_utc);
