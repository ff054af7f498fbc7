/*
 * Judges whether a logger's memory may be erased and marks the receipts of the recording that the
 * erase ends. read_logger_now() takes counts and first blocks over the port; judge_erase() passes
 * each sensor to judge_sensor(), which adds its copies and custody to one shared verdict. If the
 * verdict asks for more blocks, read_needed_blocks() adds them to the same LoggerNow and
 * judge_erase() is called again. retire_recordings() is called twice around an erase, Erasing
 * before Erased, because the second stage skips receipts that lack the first mark.
 */
#include "download/erase_guard.h"

#include "download/data_file.h"
#include "download/disk_sync.h"
#include "download/logger_reads.h"
#include "download/saved_blocks.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>

#include <algorithm>

namespace {

// With a sensor_bit of 0x02, a mask of 0x03 takes the sensor in and a mask of 0x05 leaves it out.
bool in_mask(const SensorMemory &sensor, quint8 mask) {
    return (mask & sensor.sensor_bit) != 0;
}

QString native(const QString &path) {
    return QDir::toNativeSeparators(path);
}

QString native_list(const QStringList &paths) {
    QStringList shown;
    for (const QString &path : paths) {
        shown.append(native(path));
    }
    return shown.join(QStringLiteral(", "));
}

// Data file, receipt, and the folder that names them.
QStringList sync_copy(const QString &data_path) {
    // One failure does not end the work: the remaining syncs are still tried, so the reason shown
    // to the user names everything that went wrong. An empty list means that the data file, its
    // receipt and the folder were all synced.
    QStringList failures;
    for (const QString &path : {data_path, receipt_path(data_path)}) {
        const QString error = sync_file_to_disk(path);
        if (!error.isEmpty()) {
            failures.append(QStringLiteral("%1: %2").arg(native(path), error));
        }
    }
    const QString folder = QFileInfo(data_path).absolutePath();
    const QString error = sync_folder_to_disk(folder);
    if (!error.isEmpty()) {
        failures.append(QStringLiteral("%1: %2").arg(native(folder), error));
    }
    return failures;
}

// The verdict on one sensor; nullopt once `stop` is set.
std::optional<std::vector<EraseProblem>>
judge_sensor(const QStringList &folders, const LoggerIdentity &logger, const SensorNow &now,
             EraseVerdict &verdict, IntactFiles &intact, const std::atomic_bool *stop,
             CopiesOnDisk on_disk) {
    // This is filled once with what is common to every finding on the sensor; the branches below
    // add the kind, the block and the paths.
    EraseProblem problem;
    problem.sensor = now.sensor;
    problem.logger_id = logger.logger_id;
    const std::optional<Custody> custody =
        judge_custody(intact.receipts(folders, logger, *now.sensor), now, intact, stop);
    // A missing judgement means it was stopped, not that the sensor is fine, so it goes up as
    // nullopt and never as an empty list of problems.
    if (!custody) {
        return std::nullopt;
    }
    // Stored before the switch, so a sensor whose count is unknown has its entry too and the list
    // keeps the order of the sensors.
    verdict.custody.push_back(*custody);
    problem.blocks_on_logger = custody->blocks_on_logger;
    problem.blocks_saved = custody->blocks_saved();
    switch (custody->verdict) {
    case Custody::Verdict::CountUnknown:
        problem.kind = EraseProblem::Kind::CountUnknown;
        return std::vector<EraseProblem>{problem};
    case Custody::Verdict::NeedsBlocks:
        // The empty list returned here is no approval: the entry in `needed` keeps safe() false
        // until the blocks have been read and the sensor is judged again.
        verdict.needed[now.sensor->code] = custody->needed;
        return std::vector<EraseProblem>{};
    case Custody::Verdict::NotSaved:
    case Custody::Verdict::Saved:
        break;
    }
    // The copies are listed before the checks below, so a verdict that has problems can name files
    // that were not synced. Only a safe verdict reached with CopiesOnDisk::Flushed vouches for
    // them.
    for (const ReceiptedFile &file : custody->copies) {
        verdict.copies.append(file.data_path);
    }
    // Blocks are missing, and only one cause is reported, so the order of the tests matters: a
    // file shown to hold other data comes before one that cannot be told apart, then a stale one,
    // then a failed read. Plain NotSaved is left for when none of these explains the gap.
    if (!custody->missing.empty()) {
        if (!custody->differing.isEmpty()) {
            problem.kind = EraseProblem::Kind::Differs;
            problem.paths = custody->differing;
            problem.block = custody->differing_block;
        } else if (!custody->other_recording.isEmpty()) {
            // Block 1 names the recording: the logger's differs from theirs.
            problem.kind = EraseProblem::Kind::Differs;
            problem.paths = custody->other_recording;
            problem.block = 1;
        } else if (!custody->undistinguished.isEmpty()) {
            problem.kind = EraseProblem::Kind::Undistinguished;
            problem.paths = custody->undistinguished;
        } else if (!custody->stale.isEmpty()) {
            problem.kind = EraseProblem::Kind::Stale;
            problem.paths = custody->stale;
        } else if (custody->unreadable_block) {
            problem.kind = EraseProblem::Kind::Unreadable;
            problem.block = *custody->unreadable_block;
            problem.paths = custody->unreadable_paths;
        } else {
            problem.kind = EraseProblem::Kind::NotSaved;
        }
        return std::vector<EraseProblem>{problem};
    }
    // No block is missing here, yet a comparison could not be made because the logger did not give
    // up the block. The match is then unproven, so the erase is still refused.
    if (custody->unreadable_block) {
        problem.kind = EraseProblem::Kind::Unreadable;
        problem.block = *custody->unreadable_block;
        problem.paths = custody->unreadable_paths;
        return std::vector<EraseProblem>{problem};
    }
    std::vector<EraseProblem> problems;
    if (on_disk == CopiesOnDisk::AsTheyAre) {
        return problems;
    }
    // Each copy that fails gets its own problem, so two bad files among three give two entries,
    // each with its own path and reason. One failing copy is enough to make the verdict unsafe,
    // even if another one synced.
    for (const ReceiptedFile &file : custody->copies) {
        const QStringList failures = sync_copy(file.data_path);
        if (!failures.isEmpty()) {
            EraseProblem unsynced = problem;
            unsynced.kind = EraseProblem::Kind::NotSynced;
            unsynced.paths = QStringList{file.data_path};
            unsynced.reason = failures.join(QStringLiteral("; "));
            problems.push_back(unsynced);
        }
    }
    return problems;
}

} // namespace

// Works in two passes: the counts of all chosen sensors first, then block 1 of those that hold
// anything. When port_lost is set the list may be cut short or lack blocks, so check it before
// judging.
LoggerNow read_logger_now(QSerialPort &port, quint8 mask, bool old_firmware) {
    LoggerNow now;
    for (const SensorMemory *sensor : kSensors) {
        if (!in_mask(*sensor, mask)) {
            continue;
        }
        SensorNow sensor_now;
        sensor_now.sensor = sensor;
        const CountReading count = query_block_count(port, *sensor);
        if (count.status == CountReading::Status::PortLost) {
            now.port_lost = true;
            return now;
        }
        // A count that failed for another reason than a lost port leaves `blocks` unset. The
        // sensor stays in the list all the same, because one left out would not be judged at all.
        if (count.ok()) {
            sensor_now.blocks = count.blocks;
        }
        now.sensors.push_back(sensor_now);
    }
    std::map<int, std::vector<qint64>> first_blocks;
    for (const SensorNow &sensor : now.sensors) {
        // A sensor with no blocks, or with an unknown count, has no block 1 to ask for.
        if (sensor.blocks && *sensor.blocks > 0) {
            first_blocks[sensor.sensor->code] = {1};
        }
    }
    now.port_lost = !read_needed_blocks(port, now, first_blocks, old_firmware);
    return now;
}

// Can be called round after round on the same `now`, which gathers the results. Sensors without an
// entry in `needed` are left alone, and on a port failure the blocks read up to then stay in
// place.
bool read_needed_blocks(QSerialPort &port, LoggerNow &now,
                        const std::map<int, std::vector<qint64>> &needed, bool old_firmware) {
    for (SensorNow &sensor : now.sensors) {
        const auto blocks = needed.find(sensor.sensor->code);
        if (blocks == needed.end()) {
            continue;
        }
        for (const qint64 block : blocks->second) {
            // A block read in an earlier round is not fetched again over the port.
            if (sensor.data.count(block) != 0) {
                continue;
            }
            const BlockReading reading = read_one_block(port, *sensor.sensor, block, old_firmware);
            if (reading.status == BlockReading::Status::PortLost) {
                return false;
            }
            if (reading.ok()) {
                sensor.data[block] = reading.data;
            } else {
                sensor.unreadable.insert(block);
            }
        }
    }
    return true;
}

// Sensors are compared by code, not by address, and `sensor` must not be null on either side.
bool EraseProblem::operator==(const EraseProblem &other) const {
    return kind == other.kind && sensor->code == other.sensor->code &&
           logger_id == other.logger_id && blocks_on_logger == other.blocks_on_logger &&
           blocks_saved == other.blocks_saved && block == other.block && paths == other.paths &&
           reason == other.reason && port == other.port;
}

// NotSaved, Stale and Differs share the wording of unsaved_data_warning(), which takes its numbers
// from the coverage rebuilt here; the latter two add why the files found do not count.
QString erase_problem_text(const EraseProblem &problem) {
    const QString sensor = QString::fromLatin1(problem.sensor->name);
    Coverage coverage;
    coverage.blocks_on_logger = problem.blocks_on_logger;
    coverage.blocks_saved = problem.blocks_saved;
    switch (problem.kind) {
    case EraseProblem::Kind::CountUnknown:
        return QStringLiteral("Logger %1 did not tell how many %2 blocks it holds, so whether they "
                              "are saved on this computer cannot be checked.")
            .arg(problem.logger_id)
            .arg(sensor);
    case EraseProblem::Kind::NotSaved:
        return unsaved_data_warning(*problem.sensor, problem.logger_id, coverage);
    case EraseProblem::Kind::Stale:
        return unsaved_data_warning(*problem.sensor, problem.logger_id, coverage) +
               QStringLiteral(" The logger holds fewer blocks than when %1 was saved: it has been "
                              "erased since.")
                   .arg(native_list(problem.paths));
    case EraseProblem::Kind::Differs:
        return unsaved_data_warning(*problem.sensor, problem.logger_id, coverage) +
               QStringLiteral(" Block %1 on the logger differs from %2: the logger has been "
                              "erased and has recorded again since.")
                   .arg(problem.block)
                   .arg(native_list(problem.paths));
    case EraseProblem::Kind::Unreadable:
        return QStringLiteral("Block %1 of the %2 data of logger %3 could not be read from the "
                              "logger to compare it with %4.")
            .arg(problem.block)
            .arg(sensor)
            .arg(problem.logger_id)
            .arg(native_list(problem.paths));
    case EraseProblem::Kind::NotSynced:
        // The last two texts go into one arg() call, which replaces both markers in a single pass.
        // With separate calls, a path containing "%4" would have the reason inserted into it.
        return QStringLiteral("The %1 data of logger %2 in %3 could not be written to the disk "
                              "itself (%4).")
            .arg(sensor)
            .arg(problem.logger_id)
            .arg(native_list(problem.paths), problem.reason);
    case EraseProblem::Kind::OtherLogger:
        return QStringLiteral("Another logger is on %1 now: it is not logger %2 as checked, so "
                              "nothing was erased.")
            .arg(problem.port)
            .arg(problem.logger_id);
    case EraseProblem::Kind::Undistinguished:
        return QStringLiteral("%1: the saved blocks cannot be told from another recording; "
                              "download again before erasing (%2).")
            .arg(QLatin1String(problem.sensor->key), native_list(problem.paths));
    case EraseProblem::Kind::NotMarked:
        return QStringLiteral("The receipt of %1 could not be marked as being erased (%2), so its "
                              "file could later be taken for a copy of newer data.")
            .arg(native_list(problem.paths), problem.reason);
    // Here `block` carries a count, not a block number: blocks_on_logger 120 with block 118 reads
    // as 120 blocks now, 118 when the files were checked.
    case EraseProblem::Kind::CountChanged:
        return QStringLiteral("Logger %1 now holds %2 %3 blocks, %4 when its files were checked: "
                              "it is still recording.")
            .arg(problem.logger_id)
            .arg(problem.blocks_on_logger)
            .arg(sensor)
            .arg(problem.block);
    }
    // Every kind returns inside the switch; this is reached only by a value outside the enum.
    return QString();
}

QStringList erase_problem_texts(const std::vector<EraseProblem> &problems) {
    QStringList texts;
    for (const EraseProblem &problem : problems) {
        texts.append(erase_problem_text(problem));
    }
    return texts;
}

// The memo lives for this one call, so nothing learned about a file earlier is reused. The copies
// are flushed to disk, as that is the default of the overload called here.
std::optional<EraseVerdict> judge_erase(const QStringList &folders, const LoggerIdentity &logger,
                                        const LoggerNow &now, const std::atomic_bool *stop) {
    IntactFiles intact;
    return judge_erase(folders, logger, now, intact, stop);
}

std::optional<EraseVerdict> judge_erase(const QStringList &folders, const LoggerIdentity &logger,
                                        const LoggerNow &now, IntactFiles &intact,
                                        const std::atomic_bool *stop, CopiesOnDisk on_disk) {
    EraseVerdict verdict;
    verdict.folders = folders;
    for (const SensorNow &sensor : now.sensors) {
        std::optional<std::vector<EraseProblem>> problems =
            judge_sensor(folders, logger, sensor, verdict, intact, stop, on_disk);
        // A stop throws away the whole verdict, including sensors already judged, so that a
        // partial result cannot pass for a complete one.
        if (!problems) {
            return std::nullopt;
        }
        verdict.problems.insert(verdict.problems.end(), problems->begin(), problems->end());
    }
    // One sensor in need of blocks makes the whole round provisional. Findings of the other
    // sensors are dropped too, since the next call judges every sensor again and starts from an
    // empty verdict; `needed` and `folders` are kept.
    if (verdict.needs_blocks()) {
        verdict.problems.clear();
        verdict.copies.clear();
        verdict.custody.clear();
    }
    return verdict;
}

QStringList erase_folders(const QString &folder, const QStringList &history_folders) {
    QStringList folders;
    QStringList seen;
    for (const QString &candidate : QStringList{folder} + history_folders) {
        if (candidate.isEmpty()) {
            continue;
        }
        const QFileInfo info(candidate);
        // canonicalFilePath() resolves links and is empty for a path that does not exist, so the
        // absolute path stands in then. A folder and a link to it therefore give one key and are
        // searched once, under the spelling that came first.
        const QString key =
            info.canonicalFilePath().isEmpty() ? info.absoluteFilePath() : info.canonicalFilePath();
        if (!seen.contains(key)) {
            seen.append(key);
            folders.append(candidate);
        }
    }
    return folders;
}

// Receipts move one way: unmarked, erasing, erased. Those already past the requested stage are
// skipped and appear neither in the returned failures nor in `marked`.
QStringList retire_recordings(const QStringList &folders, const LoggerIdentity &identity,
                              quint8 mask, RetireStage stage, const QDateTime &when,
                              QStringList *marked) {
    QStringList failures;
    for (const SensorMemory *sensor : kSensors) {
        if (!in_mask(*sensor, mask)) {
            continue;
        }
        for (const QString &folder : folders) {
            for (ReceiptedFile &file : find_receipts(folder, identity, *sensor)) {
                Receipt &receipt = file.receipt;
                if (receipt.logger_erased_utc.isValid()) {
                    continue;
                }
                if (stage == RetireStage::Erasing) {
                    // An earlier mark keeps its time, so repeating this stage changes nothing for
                    // that receipt.
                    if (receipt.logger_erasing_utc.isValid()) {
                        continue;
                    }
                    receipt.logger_erasing_utc = when.toUTC();
                } else {
                    if (!receipt.logger_erasing_utc.isValid()) {
                        // Saved after the first mark (another process's download): it may
                        // already hold blocks recorded after the erase.
                        continue;
                    }
                    receipt.logger_erased_utc = when.toUTC();
                }
                // A receipt that cannot be saved does not stop the loop: the rest are still
                // marked, and the caller learns of the failure from the returned list.
                const QString error = save_receipt(file.data_path, receipt);
                if (!error.isEmpty()) {
                    failures.append(
                        QStringLiteral("%1: %2").arg(native(receipt_path(file.data_path)), error));
                } else if (marked) {
                    marked->append(file.data_path);
                }
            }
        }
    }
    return failures;
}
