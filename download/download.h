#pragma once

#include "logger/sensors.h"

#include "download/receipt.h"

#include <QString>

#include <atomic>
#include <cstdio>
#include <functional>
#include <optional>

class QSerialPort;

// Everything a download needs, taken by value when it starts: nothing the window does while the
// download runs (a reconnect, a reload, a rebuilt model) can change what it reads.
struct DownloadRequest {
    SensorMemory sensor = kAccelerometer;
    // Counted from 1; anything lower is taken as 1.
    int start_block = 1;
    QString logger_id;
    bool old_firmware = false;
    // Where the data file goes; never created by the download.
    QString documents_folder;
    // An unfinished earlier file to append to instead of starting a new one, with its receipt; the
    // download then starts at the receipt's next block. Checked again when the download starts: if
    // it no longer matches its receipt, a new file is started and the terminal says why.
    QString continue_path;
    std::optional<Receipt> continue_receipt;
    // Set from any thread to stop after the exchange in progress; may be null. Owned by whoever
    // starts the download and outlives it.
    const std::atomic_bool *cancel = nullptr;
};

enum class DownloadEnd {
    FileNotCreated, // nothing was sent to the logger
    NoBlocks,       // the logger reported no written block
    Complete,       // every requested block was stored
    Errors,         // stopped early: CRC, acknowledges, no count, port or disk failure, cancel
};

struct DownloadResult {
    DownloadEnd end = DownloadEnd::FileNotCreated;
    QString path;
    quint32 total_blocks = 0;
    qint64 blocks_stored = 0;
    bool port_failed = false;
    // What the file's receipt says, for the front end's next step (continue from next_block()).
    std::optional<Receipt> receipt;
    // Empty, or why the receipt could not be written.
    QString receipt_error;
};

// Receives each terminal message; called on the download's thread.
using LogSink = std::function<void(const QString &)>;

// Downloads the sensor's blocks from the start block to the last written one into a new data
// file, block by block, stopping at the first block that fails. Runs on the thread that owns the
// port and returns once the file is closed. The accelerometer's transfers are dumped in hex to
// `diagnostics` when it is not null.
DownloadResult read_log_data(QSerialPort &port, const DownloadRequest &request,
                             const LogSink &println_log, std::FILE *diagnostics);
