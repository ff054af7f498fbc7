#pragma once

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

// What the logger reported just now for one sensor the erase would touch.
struct SensorNow {
    const SensorMemory *sensor = &kAccelerometer;
    // Written blocks; nullopt when the logger did not tell.
    std::optional<quint32> blocks;
    // Block 1 and the last block, by number, as read; a block missing here could not be read.
    std::map<qint64, QByteArray> data;

    // The blocks compared with the saved files: the first and the last.
    std::vector<qint64> compared_blocks() const;
};

struct LoggerNow {
    bool port_lost = false;
    std::vector<SensorNow> sensors;
};

// Asks the logger for the count of each sensor in `mask` (sensor bits, 0xFF for all) and reads
// that sensor's first and last block. Stops at a port failure.
LoggerNow read_logger_now(QSerialPort &port, quint8 mask, bool old_firmware);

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
    // The data files that hold the logger's blocks, synced to disk with their receipts.
    QStringList copies;
    // Where the files were looked for; after the erase, their receipts there are marked.
    QStringList folders;

    bool safe() const { return problems.empty(); }
};

// Holds what the logger reported against the receipted files of this logger in `folders`: every
// block from 1 to the count must be in an intact file, and the saved copies of the first and the
// last block must be byte for byte what the logger sent. A receipt that says the logger held more
// blocks than it does now is from before an erase and vouches for nothing. The files that hold
// the blocks are then synced to disk, receipts and folders included. Hashes every file it needs
// (gigabytes for a full accelerometer region), so it runs off the wire; nullopt once `stop` is
// set, which it looks at between files and between pieces of a file.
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

// After an erase of `mask` went through: marks the receipts in every folder of those sensors of
// this logger, so they no longer count as copies of what the logger will record next. Returns the
// receipts that could not be rewritten, with the reason.
QStringList mark_erased(const QStringList &folders, quint32 logger_id, quint8 mask,
                        const QDateTime &erased_utc);
