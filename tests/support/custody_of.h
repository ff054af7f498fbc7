#pragma once

#include "download/custody.h"
#include "download/saved_blocks.h"

#include <QByteArray>
#include <QHash>
#include <QString>

#include <functional>
#include <optional>

// What the tool makes of a folder against a logger that holds `blocks_on_logger` blocks of
// `sensor`, asked as the front ends ask it: judge_custody() round after round, each block it
// needs read from `logger_block` (nullopt: the logger cannot send that block). nullopt when the
// judgement keeps asking for blocks it was given: a fault, never an answer.
inline std::optional<Custody>
custody_of(const QString &folder, quint32 logger_id, const SensorMemory &sensor,
           std::optional<quint32> blocks_on_logger,
           const std::function<std::optional<QByteArray>(qint64 block)> &logger_block) {
    const QVector<ReceiptedFile> files = find_receipts(folder, logger_id, sensor);
    SensorNow now;
    now.sensor = &sensor;
    now.blocks = blocks_on_logger;
    IntactFiles intact;
    std::optional<Custody> custody = judge_custody(files, now, intact);
    while (custody && custody->verdict == Custody::Verdict::NeedsBlocks) {
        bool read_any = false;
        for (const qint64 block : custody->needed) {
            if (now.data.count(block) != 0 || now.unreadable.count(block) != 0) {
                continue;
            }
            read_any = true;
            if (const std::optional<QByteArray> data = logger_block(block)) {
                now.data[block] = *data;
            } else {
                now.unreadable.insert(block);
            }
        }
        if (!read_any) {
            return std::nullopt;
        }
        custody = judge_custody(files, now, intact);
    }
    return custody;
}
