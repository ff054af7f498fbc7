#pragma once

#include "download/download_events.h"
#include "download/hex_dump.h"
#include "download/receipt.h"
#include "logger/logger_identity.h"
#include "logger/logger_model.h"
#include "logger/sensors.h"

#include <QString>

#include <atomic>
#include <map>
#include <optional>

class QSerialPort;

// Everything a download needs, taken by value when it starts: nothing the window does while the
// download runs (a reconnect, a reload, a rebuilt model) can change what it reads.
struct DownloadRequest {
    SensorMemory sensor = kAccelerometer;
    // Counted from 1; anything lower is taken as 1.
    int start_block = 1;
    quint32 logger_id = 0;
    // The rest of the logger's identity, kept in the receipt so that a logger that reports the
    // same id is told apart from this one.
    std::optional<quint32> production_number;
    QString production_date;
    bool old_firmware = false;
    // Where the data file goes; never created by the download.
    QString documents_folder;
    // An unfinished earlier file to append to instead of starting a new one, with its receipt; the
    // download then starts at the receipt's next block. Checked again when the download starts: if
    // it no longer matches its receipt, a new file is started and the terminal says why.
    QString continue_path;
    std::optional<Receipt> continue_receipt;
    // Blocks of this sensor the connection read from the logger a moment before, for the plan of
    // this download, by number: a continued file is held against these instead of asking for
    // them again, when they include its first and last block.
    std::map<qint64, QByteArray> logger_blocks;
    // Set from any thread to stop after the exchange in progress; may be null. Owned by whoever
    // starts the download and outlives it.
    const std::atomic_bool *cancel = nullptr;
};

// A download with the logger id and the firmware mode the model holds; nothing when the logger id
// has not been read, as the file could be neither named nor headed.
std::optional<DownloadRequest> download_request(const LoggerModel &model,
                                                const SensorMemory &sensor, int start_block,
                                                const QString &folder);

// Downloads the sensor's blocks from the start block to the last written one into a new data
// file (or the unfinished one the request continues), block by block, stopping at the first block
// that fails. Runs on the thread that owns the port and returns once the file and its receipt are
// written; every step goes to `events` (the Finished event last, carrying the same result). The
// accelerometer's transfers go to the hex dump when there is one (the user asked for it).
DownloadResult read_log_data(QSerialPort &port, const DownloadRequest &request,
                             const DownloadEventSink &events, HexDump *dump);
