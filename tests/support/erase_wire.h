#pragma once

#include "config/config_exchange.h"
#include "download/data_file.h"
#include "link/frames.h"
#include "download/receipt.h"
#include "support/download_files.h"
#include "support/hex.h"
#include "support/sim_files.h"

#include <QByteArray>
#include <QList>

// What an erase puts on the wire before the erase itself: the count queries and the block reads
// of its check, then, right before the erase, the identity read, the counts and block 1 asked
// again.
namespace erase_wire {

inline bool is_check_frame(const QByteArray &frame) {
    const bool count_handshake = frame == hex("65 00 00 00 00 02 00");
    const bool count_command = frame.size() == 4 && frame.startsWith('\x0F');
    const bool block_read = frame.size() == 7 && frame.startsWith('\x6A');
    const QByteArray payload = config_read_payload();
    const bool identity_read =
        frame == handshake_frame(OpReadParameters, 0, static_cast<quint16>(payload.size())) ||
        frame == command_frame(payload);
    return count_handshake || count_command || block_read || identity_read;
}

inline QList<QByteArray> erases_sent(const QList<QByteArray> &wire) {
    QList<QByteArray> erases;
    for (const QByteArray &frame : wire) {
        if (frame.startsWith(hex("6C 01 00"))) {
            erases.append(frame);
        }
    }
    return erases;
}

// The wire without the check's frames: those before the erase (all of them when none was sent);
// whatever follows it, a read back included, stays.
inline QList<QByteArray> without_check(const QList<QByteArray> &wire) {
    QList<QByteArray> rest;
    bool erased = false;
    for (const QByteArray &frame : wire) {
        erased = erased || frame.startsWith(hex("6C 01 00"));
        if (erased || !is_check_frame(frame)) {
            rest.append(frame);
        }
    }
    return rest;
}

// A download of blocks 1..blocks that the simulated logger in `state` holds, saved in `folder`
// with its receipt, as a download would leave it. Empty text when it could not be written.
inline QString write_sim_download(const QString &folder, const SensorMemory &sensor,
                                  const SimState &state, qint64 blocks) {
    download_files::Download download;
    download.sensor = &sensor;
    download.logger_id = state.logger_id;
    download.blocks = blocks;
    download.blocks_on_logger = static_cast<quint32>(blocks);
    const QString path = download_files::write_download(folder, download);
    if (path.isEmpty() ||
        !download_files::write_all(path, expected_file(sensor, state, 1, blocks))) {
        return QString();
    }
    Receipt receipt = load_receipt(path).receipt;
    receipt.sha256 = file_sha256(path).value_or(QByteArray());
    return save_receipt(path, receipt).isEmpty() ? path : QString();
}

} // namespace erase_wire
