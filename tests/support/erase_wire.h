#pragma once

#include "config/config_exchange.h"
#include "download/data_file.h"
#include "download/receipt.h"
#include "link/frames.h"
#include "support/download_files.h"
#include "support/hex.h"
#include "support/sim_files.h"

#include <QByteArray>
#include <QList>

// What an erase puts on the wire before the erase itself: the count queries and the block reads
// of its check, then, right before the erase, the identity read, the counts and block 1 asked
// again.
namespace erase_wire {

inline bool is_count_or_block_frame(const QByteArray &frame) {
    const bool count_handshake = frame == hex("65 00 00 00 00 02 00");
    const bool count_command = frame.size() == 4 && frame.startsWith('\x0F');
    const bool block_read = frame.size() == 7 && frame.startsWith('\x6A');
    return count_handshake || count_command || block_read;
}

inline bool is_config_read_frame(const QByteArray &frame) {
    const QByteArray payload = config_read_payload();
    return frame == handshake_frame(OpReadParameters, 0, static_cast<quint16>(payload.size())) ||
           frame == command_frame(payload);
}

// The frame at `at` belongs to the check: a count query or a block read, or the identity read
// an erase makes between its check and the erase itself (a configuration read with the check's
// frames on both sides).
inline bool is_check_frame(const QList<QByteArray> &wire, int at) {
    if (is_count_or_block_frame(wire.at(at))) {
        return true;
    }
    if (!is_config_read_frame(wire.at(at))) {
        return false;
    }
    const int first = at > 0 && is_config_read_frame(wire.at(at - 1)) ? at - 1 : at;
    const int last = first + 1;
    return first > 0 && last + 1 < wire.size() && is_count_or_block_frame(wire.at(first - 1)) &&
           is_config_read_frame(wire.at(last)) && is_count_or_block_frame(wire.at(last + 1));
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

// The wire without the check's frames.
inline QList<QByteArray> without_check(const QList<QByteArray> &wire) {
    QList<QByteArray> rest;
    for (int i = 0; i < wire.size(); ++i) {
        if (!is_check_frame(wire, i)) {
            rest.append(wire.at(i));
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
