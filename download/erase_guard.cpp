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

// The bytes a saved file holds for block `block`; nullopt when it cannot be read.
std::optional<QByteArray> block_in_file(const ReceiptedFile &file, qint64 block) {
    const qint64 length = file.receipt.sensor->block_length;
    QFile data(file.data_path);
    if (!data.open(QIODevice::ReadOnly) ||
        !data.seek(kDataFileHeaderLength + (block - file.receipt.first_block) * length)) {
        return std::nullopt;
    }
    const QByteArray bytes = data.read(length);
    if (bytes.size() != length) {
        return std::nullopt;
    }
    return bytes;
}

bool holds(const ReceiptedFile &file, qint64 block) {
    return file.receipt.first_block <= block && block < file.receipt.next_block();
}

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

// Data file, receipt, and the folder that names them.
QStringList sync_copy(const QString &data_path) {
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
std::optional<std::vector<EraseProblem>> judge_sensor(const QStringList &folders, quint32 logger_id,
                                                      const SensorNow &now, QStringList &copies,
                                                      const std::atomic_bool *stop) {
    EraseProblem problem;
    problem.sensor = now.sensor;
    problem.logger_id = logger_id;
    if (!now.blocks) {
        problem.kind = EraseProblem::Kind::CountUnknown;
        return std::vector<EraseProblem>{problem};
    }
    const qint64 blocks = *now.blocks;
    problem.blocks_on_logger = blocks;
    if (blocks == 0) {
        return std::vector<EraseProblem>{};
    }

    QVector<ReceiptedFile> candidates;
    QStringList stale;
    for (const ReceiptedFile &file : receipts_in(folders, logger_id, *now.sensor)) {
        const bool erased = file.receipt.logger_erased_utc.isValid();
        if (!erased && file.receipt.blocks_on_logger && *file.receipt.blocks_on_logger > blocks) {
            stale.append(file.data_path);
        } else {
            candidates.append(file);
        }
    }

    // A file found to hold other data than the logger is passed over and the rest asked again:
    // another file may still hold that block as the logger has it.
    QStringList differing;
    QHash<QString, bool> intact;
    for (;;) {
        const std::optional<CoveringFiles> covering =
            covering_files(candidates, blocks, differing, intact, stop);
        if (!covering) {
            return std::nullopt;
        }
        problem.blocks_saved = covering->blocks_saved;
        bool passed_over_more = false;
        std::optional<qint64> unreadable;
        QStringList unreadable_holders;
        for (const qint64 block : now.compared_blocks()) {
            QVector<const ReceiptedFile *> holders;
            for (const ReceiptedFile &file : covering->files) {
                if (holds(file, block)) {
                    holders.append(&file);
                }
            }
            if (holders.isEmpty()) {
                continue;
            }
            const auto logger_block = now.data.find(block);
            if (logger_block == now.data.end()) {
                if (!unreadable) {
                    unreadable = block;
                    for (const ReceiptedFile *file : holders) {
                        unreadable_holders.append(file->data_path);
                    }
                }
                continue;
            }
            const bool matches =
                std::any_of(holders.begin(), holders.end(), [&](const ReceiptedFile *file) {
                    return block_in_file(*file, block) == logger_block->second;
                });
            if (!matches) {
                for (const ReceiptedFile *file : holders) {
                    differing.append(file->data_path);
                }
                problem.block = block;
                passed_over_more = true;
                break;
            }
        }
        if (passed_over_more) {
            continue;
        }
        for (const ReceiptedFile &file : covering->files) {
            copies.append(file.data_path);
        }
        if (covering->blocks_saved < blocks) {
            problem.kind = !differing.isEmpty() ? EraseProblem::Kind::Differs
                           : !stale.isEmpty()   ? EraseProblem::Kind::Stale
                                                : EraseProblem::Kind::NotSaved;
            problem.paths = !differing.isEmpty() ? differing : stale;
            return std::vector<EraseProblem>{problem};
        }
        if (unreadable) {
            problem.kind = EraseProblem::Kind::Unreadable;
            problem.block = *unreadable;
            problem.paths = unreadable_holders;
            return std::vector<EraseProblem>{problem};
        }
        std::vector<EraseProblem> problems;
        for (const ReceiptedFile &file : covering->files) {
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
}

} // namespace

std::vector<qint64> SensorNow::compared_blocks() const {
    if (!blocks || *blocks == 0) {
        return {};
    }
    if (*blocks == 1) {
        return {1};
    }
    return {1, static_cast<qint64>(*blocks)};
}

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
        if (count.ok()) {
            sensor_now.blocks = count.blocks;
        }
        for (const qint64 block : sensor_now.compared_blocks()) {
            const BlockReading reading = read_one_block(port, *sensor, block, old_firmware);
            if (reading.status == BlockReading::Status::PortLost) {
                now.port_lost = true;
                return now;
            }
            if (reading.ok()) {
                sensor_now.data[block] = reading.data;
            }
        }
        now.sensors.push_back(sensor_now);
    }
    return now;
}

bool EraseProblem::operator==(const EraseProblem &other) const {
    return kind == other.kind && sensor->code == other.sensor->code &&
           logger_id == other.logger_id && blocks_on_logger == other.blocks_on_logger &&
           blocks_saved == other.blocks_saved && block == other.block && paths == other.paths &&
           reason == other.reason;
}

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
        return QStringLiteral("The %1 data of logger %2 in %3 could not be written to the disk "
                              "itself (%4).")
            .arg(sensor)
            .arg(problem.logger_id)
            .arg(native_list(problem.paths), problem.reason);
    case EraseProblem::Kind::CountChanged:
        return QStringLiteral("Logger %1 now holds %2 %3 blocks, %4 when its files were checked: "
                              "it is still recording.")
            .arg(problem.logger_id)
            .arg(problem.blocks_on_logger)
            .arg(sensor)
            .arg(problem.block);
    }
    return QString();
}

QStringList erase_problem_texts(const std::vector<EraseProblem> &problems) {
    QStringList texts;
    for (const EraseProblem &problem : problems) {
        texts.append(erase_problem_text(problem));
    }
    return texts;
}

std::optional<EraseVerdict> judge_erase(const QStringList &folders, quint32 logger_id,
                                        const LoggerNow &now, const std::atomic_bool *stop) {
    EraseVerdict verdict;
    verdict.folders = folders;
    for (const SensorNow &sensor : now.sensors) {
        std::optional<std::vector<EraseProblem>> problems =
            judge_sensor(folders, logger_id, sensor, verdict.copies, stop);
        if (!problems) {
            return std::nullopt;
        }
        verdict.problems.insert(verdict.problems.end(), problems->begin(), problems->end());
    }
    return verdict;
}

std::vector<EraseProblem> recount(QSerialPort &port, const LoggerNow &checked, quint32 logger_id,
                                  bool &port_lost) {
    std::vector<EraseProblem> problems;
    port_lost = false;
    for (const SensorNow &sensor : checked.sensors) {
        const CountReading count = query_block_count(port, *sensor.sensor);
        if (count.status == CountReading::Status::PortLost) {
            port_lost = true;
            return problems;
        }
        EraseProblem problem;
        problem.sensor = sensor.sensor;
        problem.logger_id = logger_id;
        if (!count.ok()) {
            problem.kind = EraseProblem::Kind::CountUnknown;
            problems.push_back(problem);
        } else if (!sensor.blocks || count.blocks != *sensor.blocks) {
            problem.kind = EraseProblem::Kind::CountChanged;
            problem.blocks_on_logger = count.blocks;
            problem.block = sensor.blocks.value_or(0);
            problems.push_back(problem);
        }
    }
    return problems;
}

QStringList erase_folders(const QString &folder, const QStringList &history_folders) {
    QStringList folders;
    QStringList seen;
    for (const QString &candidate : QStringList{folder} + history_folders) {
        if (candidate.isEmpty()) {
            continue;
        }
        const QFileInfo info(candidate);
        const QString key =
            info.canonicalFilePath().isEmpty() ? info.absoluteFilePath() : info.canonicalFilePath();
        if (!seen.contains(key)) {
            seen.append(key);
            folders.append(candidate);
        }
    }
    return folders;
}

QStringList mark_erased(const QStringList &folders, quint32 logger_id, quint8 mask,
                        const QDateTime &erased_utc) {
    QStringList failures;
    for (const QString &folder : folders) {
        for (const SensorMemory *sensor : kSensors) {
            if (in_mask(*sensor, mask)) {
                failures += mark_erased(folder, logger_id, *sensor, erased_utc);
            }
        }
    }
    return failures;
}
