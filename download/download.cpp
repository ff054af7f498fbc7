#include "download/download.h"

#include "download/custody.h"

#include "download/block_writer.h"
#include "download/data_file.h"
#include "link/crc16.h"
#include "link/frames.h"
#include "link/serial_io.h"

#include <QCoreApplication>
#include <QRandomGenerator>
#include <QSerialPort>

#include <deque>
#include <memory>
#include <optional>
#include <vector>

namespace {

constexpr int kMaxAttempts = 3;

// The accelerometer's transfers, gathered a block at a time: a block's attempts reach the hex dump
// together, or are dropped together when its reader is behind.
class Dump {
public:
    Dump(const SensorMemory &sensor, HexDump *out)
        : m_out(sensor.code == kAccelerometer.code ? out : nullptr) {}

    void hex(const QByteArray &bytes) {
        if (m_out != nullptr) {
            m_block.hex(bytes);
        }
    }

    void number(int value) {
        if (m_out != nullptr) {
            m_block.number(value);
        }
    }

    void end_block() {
        if (m_out != nullptr && !m_block.isEmpty()) {
            m_out->post(std::move(m_block));
            m_block = HexDump::Block();
        }
    }

private:
    HexDump *m_out;
    HexDump::Block m_block;
};

enum class Attempt { Complete, AcksDiffer, PortFailed };

struct Transfer {
    QByteArray data;
    QByteArray crc;
};

class Downloader {
public:
    Downloader(QSerialPort &port, const DownloadRequest &request, const DownloadEventSink &events,
               HexDump *dump)
        : m_port(port), m_request(request), m_events(events), m_dump(request.sensor, dump) {}

    DownloadResult run();

private:
    DownloadEvent event(DownloadEvent::Kind kind) const {
        DownloadEvent e;
        e.kind = kind;
        // The table's own row: the request's copy is gone by the time a front end reads this.
        e.sensor = sensor_by_code(m_request.sensor.code);
        e.path = m_result.path;
        e.total = m_result.total_blocks;
        return e;
    }
    // Events reach the front end in the order they happen, and a block's BlockStored only once the
    // writer has it in the file: what follows such an event waits behind it.
    void tell(const DownloadEvent &e) {
        if (m_held.empty() && e.kind != DownloadEvent::Kind::BlockStored) {
            deliver(e);
        } else {
            m_held.push_back(e);
        }
    }
    void deliver(const DownloadEvent &e) const {
        if (m_events) {
            m_events(e);
        }
    }
    // Passes on the held events up to the first block the writer has not saved.
    void release_held(const BlockWriter::State &written);
    // Between two block requests: keeps the front end no more than a block behind the link, and
    // stops the download when the writer could not write a block.
    std::optional<DownloadEnd> keep_up_with_the_writer(qint64 next_block);
    bool cancelled() const { return m_request.cancel != nullptr && m_request.cancel->load(); }
    // The end when the count could not be had; nullopt once it is known.
    std::optional<DownloadEnd> query_block_count();
    // The end when block b could not be had whole; nullopt once `transfer` holds it, CRC checked.
    std::optional<DownloadEnd> receive_block(qint64 b, Transfer &transfer, bool tell_attempts);
    // The end when the download has to stop at block b; nullopt once the block is stored.
    std::optional<DownloadEnd> fetch_block(qint64 b);
    Attempt attempt(quint32 sector_address, int number, Transfer &transfer);
    // Takes up the unfinished file the request names; empty text, or why it cannot be continued.
    QString reopen_earlier_file();
    // Asks the logger whether it still holds the reopened file's blocks: its count, then the
    // file's last block and its first, byte for byte. Sets m_logger_erased when it does not; the
    // end when the logger could not be asked.
    std::optional<DownloadEnd> check_logger_holds_file();
    // The logger holds another recording than the reopened file: the file is left as it is.
    void leave_earlier_file();
    // A file that starts after block 1 is told by the recording it belongs to: block 1 is read
    // first (one block more) unless the receipt knows it. From block 1 the first block fetched
    // tells it. The end when the port failed; a block 1 that cannot be had leaves it unknown.
    std::optional<DownloadEnd> learn_recording(qint64 start_block);
    // The reopened file goes on: whatever came after its receipt's blocks is cut (the logger still
    // holds those blocks, so they are fetched again) and the receipt tells of the new start.
    std::optional<DownloadEnd> take_up_earlier_file();
    DownloadResult finish(DownloadEnd end);
    // Writes the receipt as the file stands now; false when it could not be written. The first
    // failure is reported, as an event while the download runs and in the result when it is the
    // final receipt.
    bool save_receipt_now(bool final_one);
    // The final receipt; written by the writer, once it has closed the file, when blocks went to
    // it. False when it could not be written.
    bool save_final_receipt();
    void note_receipt_error(const QString &error, bool final_one);
    QString port_reason() const;

    QSerialPort &m_port;
    const DownloadRequest &m_request;
    const DownloadEventSink &m_events;
    Dump m_dump;
    SensorDataFile m_file;
    Receipt m_receipt;
    // Blocks the file held before this download appended to it.
    qint64 m_blocks_before = 0;
    // The file was made by this download, or the continued one passed the logger's check: only
    // then is its receipt rewritten.
    bool m_file_taken_up = false;
    bool m_logger_erased = false;
    // The last receipt that reached the disk.
    std::optional<Receipt> m_written;
    DownloadResult m_result;
    BlockWriter::Clock::time_point m_receipt_written_at = BlockWriter::Clock::now();
    // Started with the first block; from then on it alone writes the file and the receipt.
    std::unique_ptr<BlockWriter> m_writer;
    std::deque<DownloadEvent> m_held;
};

QString Downloader::port_reason() const {
    const QString reason = m_port.errorString();
    return reason.isEmpty() ? QStringLiteral("the port was closed") : reason;
}

DownloadResult Downloader::run() {
    const SensorMemory &sensor = m_request.sensor;
    // Block 0 would lie before the region start, where another sensor's data may live.
    qint64 start_block = qMax(1, m_request.start_block);

    DownloadEvent started = event(DownloadEvent::Kind::Started);
    bool count_known = false;
    if (m_request.continue_receipt) {
        started.continue_problem = reopen_earlier_file();
        if (!started.continue_problem.isEmpty()) {
            started.continue_path = m_request.continue_path;
        } else {
            // A receipt says what the logger held when it was written; whether it still holds
            // those blocks only the logger can say, and it is asked before the file grows.
            m_result.path = m_file.path();
            m_result.first_block = m_receipt.first_block + m_blocks_before;
            started.path = m_result.path;
            started.block = m_result.first_block;
            started.continued = true;
            std::optional<DownloadEnd> end = check_logger_holds_file();
            if (!end && !m_logger_erased) {
                end = take_up_earlier_file();
            }
            if (end) {
                tell(started);
                return finish(*end);
            }
            count_known = true;
            if (m_logger_erased) {
                leave_earlier_file();
                started.continued = false;
                started.continue_path = m_request.continue_path;
                started.logger_erased_since = true;
                // The logger's blocks are another recording: all of it goes into a new file.
                start_block = 1;
            } else {
                start_block = m_result.first_block;
            }
        }
    }
    m_result.first_block = start_block;
    // The file comes first, so a logger is never asked for data that would have nowhere to go.
    if (!m_file.is_open()) {
        // One time for the file's name and its receipt.
        const QDateTime when = receipt_time_now();
        const QString file_error =
            m_file.create(m_request.documents_folder, sensor, m_request.logger_id, when);
        m_result.path = m_file.path();
        if (!file_error.isEmpty()) {
            m_result.reason = file_error;
            return finish(DownloadEnd::FileNotCreated);
        }
        m_file_taken_up = true;
        m_receipt = Receipt();
        m_receipt.logger_id = m_request.logger_id;
        m_receipt.logger_production_number = m_request.production_number;
        m_receipt.logger_production_date = m_request.production_date;
        m_receipt.sensor = sensor_by_code(sensor.code);
        m_receipt.first_block = start_block;
        m_receipt.started_utc = when;
        if (count_known) {
            m_receipt.blocks_on_logger = m_result.total_blocks;
        }
    }
    m_result.path = m_file.path();
    m_receipt.tool_version = QCoreApplication::applicationVersion();
    save_receipt_now(false);

    started.path = m_result.path;
    started.block = start_block;
    tell(started);

    if (!count_known) {
        if (const std::optional<DownloadEnd> end = query_block_count()) {
            return finish(*end);
        }
    }
    m_receipt.blocks_on_logger = m_result.total_blocks;
    tell(event(DownloadEvent::Kind::CountKnown));
    const quint32 total = m_result.total_blocks;
    if (total == 0) {
        return finish(DownloadEnd::NoBlocks);
    }
    if (const std::optional<DownloadEnd> end = learn_recording(start_block)) {
        return finish(*end);
    }

    for (qint64 b = start_block; b <= total; ++b) {
        if (const std::optional<DownloadEnd> end = keep_up_with_the_writer(b)) {
            m_result.failed_block = b;
            return finish(*end);
        }
        // Between exchanges only: the logger always sees whole exchanges.
        if (cancelled()) {
            m_result.failed_block = b;
            return finish(DownloadEnd::Cancelled);
        }
        if (const std::optional<DownloadEnd> end = fetch_block(b)) {
            m_result.failed_block = b;
            return finish(*end);
        }
    }
    return finish(DownloadEnd::Complete);
}

QString Downloader::reopen_earlier_file() {
    const Receipt &earlier = *m_request.continue_receipt;
    // The window may be connected to another logger than the one the file came from.
    const LoggerIdentity logger(m_request.logger_id, m_request.production_number,
                                m_request.production_date);
    if (!logger.may_be(earlier.identity()) || earlier.sensor->code != m_request.sensor.code) {
        return QStringLiteral("it holds another logger's or sensor's data");
    }
    if (earlier.retired()) {
        return QStringLiteral("the logger has been erased since");
    }
    // Only a download that never reached its end leaves blocks after its receipt's.
    const QString problem = m_file.reopen(m_request.continue_path, m_request.sensor,
                                          m_request.logger_id, earlier.blocks_saved, earlier.sha256,
                                          earlier.outcome == ReceiptOutcome::Running);
    if (!problem.isEmpty()) {
        return problem;
    }
    m_receipt = earlier;
    // A receipt from before the tool kept the whole identity learns it from the logger that
    // continues it (may_be() let only a logger with that id through).
    if (!m_receipt.logger_production_number) {
        m_receipt.logger_production_number = m_request.production_number;
    }
    if (m_receipt.logger_production_date.isEmpty()) {
        m_receipt.logger_production_date = m_request.production_date;
    }
    m_blocks_before = earlier.blocks_saved;
    return QString();
}

std::optional<DownloadEnd> Downloader::check_logger_holds_file() {
    if (const std::optional<DownloadEnd> end = query_block_count()) {
        return end;
    }
    if (m_blocks_before == 0) {
        return std::nullopt;
    }
    const qint64 first = m_receipt.first_block;
    const qint64 last = first + m_blocks_before - 1;
    if (m_result.total_blocks < last) {
        m_logger_erased = true;
        return std::nullopt;
    }
    // The last block tells a refilled memory from the same recording grown; the first one and a
    // few from the middle also catch a refill that happens to begin and end alike. The plan of
    // this download has held the file against such blocks a moment ago on this connection: those
    // serve again, and the logger is asked for nothing it has just sent.
    const std::map<qint64, QByteArray> &known = m_request.logger_blocks;
    std::vector<qint64> compared;
    if (known.count(first) && known.count(last)) {
        for (auto it = known.lower_bound(first); it != known.end() && it->first <= last; ++it) {
            compared.push_back(it->first);
        }
    } else {
        compared = compared_blocks({first, last}, QRandomGenerator::global()->generate64());
    }
    std::reverse(compared.begin(), compared.end());
    std::set<QByteArray> seen;
    bool whole = static_cast<qint64>(compared.size()) == m_blocks_before;
    for (size_t i = 0; i < compared.size(); ++i) {
        const qint64 b = compared[i];
        Transfer transfer;
        if (const auto had = known.find(b); had != known.end()) {
            transfer.data = had->second;
        } else if (const std::optional<DownloadEnd> end = receive_block(b, transfer, false)) {
            m_result.failed_block = b;
            return end;
        }
        const std::optional<QByteArray> stored = m_file.stored_block(b - first);
        if (!stored) {
            m_result.reason =
                QStringLiteral("block %1 of the data file could not be read back").arg(b);
            m_result.failed_block = b;
            return DownloadEnd::DiskError;
        }
        if (*stored != transfer.data) {
            m_logger_erased = true;
            return std::nullopt;
        }
        seen.insert(transfer.data);
        // Blocks all alike (constant data) cannot tell this recording from another: every block
        // of the file is compared then, while that is a moment on the link; a longer file is
        // left, and the logger's blocks go into a new one.
        if (i + 1 == compared.size() && !whole && seen.size() == 1) {
            if (m_blocks_before * static_cast<qint64>(m_request.sensor.block_length) >
                kCompareEveryBytes) {
                m_logger_erased = true;
                return std::nullopt;
            }
            for (qint64 block = last; block >= first; --block) {
                if (std::find(compared.begin(), compared.end(), block) == compared.end()) {
                    compared.push_back(block);
                }
            }
            whole = true;
        }
        if (b == 1 && m_receipt.recording_sha256.isEmpty()) {
            // A receipt from before recordings were told apart: its own first block tells it.
            m_receipt.recording_sha256 = recording_of(transfer.data);
        }
    }
    // A file that starts later is held against the recording its receipt names: two recordings
    // may hold alike blocks at the file's numbers and differ in block 1.
    if (first > 1) {
        Transfer block_1;
        if (const auto had = known.find(1); had != known.end()) {
            block_1.data = had->second;
        } else if (const std::optional<DownloadEnd> end = receive_block(1, block_1, false)) {
            if (end == DownloadEnd::PortLost) {
                m_result.failed_block = 1;
                return end;
            }
            block_1.data.clear(); // unreadable: the recording stays as the receipt says
        }
        if (!block_1.data.isEmpty()) {
            if (m_receipt.recording_sha256.isEmpty()) {
                m_receipt.recording_sha256 = recording_of(block_1.data);
            } else if (m_receipt.recording_sha256 != recording_of(block_1.data)) {
                m_logger_erased = true;
            }
        }
    }
    return std::nullopt;
}

void Downloader::leave_earlier_file() {
    // Its receipt is left as it is: the file names the recording it belongs to (or its first
    // block does), so it never counts as a copy of this one, and a file of another logger that
    // reports the same id must never be marked from here.
    m_file.close();
    m_blocks_before = 0;
}

std::optional<DownloadEnd> Downloader::learn_recording(qint64 start_block) {
    if (start_block <= 1 || start_block > m_result.total_blocks ||
        !m_receipt.recording_sha256.isEmpty()) {
        return std::nullopt;
    }
    Transfer transfer;
    std::optional<DownloadEnd> end;
    if (const auto had = m_request.logger_blocks.find(1); had != m_request.logger_blocks.end()) {
        transfer.data = had->second;
    } else {
        end = receive_block(1, transfer, false);
    }
    if (end == DownloadEnd::PortLost) {
        m_result.failed_block = 1;
        return end;
    }
    if (!end) {
        m_receipt.recording_sha256 = recording_of(transfer.data);
        save_receipt_now(false);
    }
    return std::nullopt;
}

std::optional<DownloadEnd> Downloader::take_up_earlier_file() {
    const QString cut_error = m_file.cut_unvouched_tail();
    if (!cut_error.isEmpty()) {
        m_result.reason = cut_error;
        return DownloadEnd::DiskError;
    }
    m_file_taken_up = true;
    m_receipt.outcome = ReceiptOutcome::Running;
    m_receipt.failed_block.reset();
    m_receipt.finished_utc = QDateTime();
    // A file already up to date takes no block; nothing took it up again.
    if (m_receipt.next_block() <= m_result.total_blocks) {
        m_receipt.continued_at.append(m_receipt.next_block());
    }
    return std::nullopt;
}

bool Downloader::save_receipt_now(bool final_one) {
    m_receipt.blocks_saved = m_blocks_before + m_result.blocks_stored;
    m_receipt.sha256 = m_file.sha256_hex();
    const QString error = save_receipt(m_file.path(), m_receipt);
    if (error.isEmpty()) {
        m_written = m_receipt;
    }
    note_receipt_error(error, final_one);
    m_receipt_written_at = BlockWriter::Clock::now();
    m_result.receipt = m_receipt;
    return error.isEmpty();
}

void Downloader::note_receipt_error(const QString &error, bool final_one) {
    if (!error.isEmpty() && m_result.receipt_error.isEmpty()) {
        m_result.receipt_error = error;
        if (final_one) {
            m_result.receipt_error_at_end = true;
        } else {
            DownloadEvent failed = event(DownloadEvent::Kind::ReceiptNotWritten);
            failed.reason = error;
            tell(failed);
        }
    }
}

void Downloader::release_held(const BlockWriter::State &written) {
    const qint64 saved_through = m_result.first_block + written.saved - 1;
    while (!m_held.empty()) {
        const DownloadEvent &next = m_held.front();
        if (next.kind == DownloadEvent::Kind::BlockStored && next.block > saved_through) {
            return;
        }
        DownloadEvent e = std::move(m_held.front());
        if (e.kind == DownloadEvent::Kind::BlockStored) {
            ++m_result.blocks_stored;
            e.bytes = m_result.blocks_stored * static_cast<qint64>(m_request.sensor.block_length);
        }
        m_held.pop_front();
        deliver(e);
    }
}

bool Downloader::save_final_receipt() {
    if (!m_writer) {
        return save_receipt_now(true);
    }
    const BlockWriter::Final final_receipt = m_writer->finish(m_receipt);
    m_receipt = final_receipt.receipt;
    m_result.receipt = m_receipt;
    if (final_receipt.on_disk) {
        m_written = final_receipt.on_disk;
    }
    note_receipt_error(final_receipt.error, true);
    return final_receipt.error.isEmpty();
}

std::optional<DownloadEnd> Downloader::keep_up_with_the_writer(qint64 next_block) {
    if (!m_writer) {
        return std::nullopt;
    }
    // The writer may have the last block in hand, not the one before: the front end hears of the
    // block before the last being asked for (and can cancel on it) before the next one is.
    const BlockWriter::State written =
        m_writer->wait_until_saved(next_block - m_result.first_block - 1);
    release_held(written);
    note_receipt_error(written.receipt_error, false);
    if (!written.write_error.isEmpty()) {
        return DownloadEnd::DiskError;
    }
    return std::nullopt;
}

std::optional<DownloadEnd> Downloader::query_block_count() {
    flush(m_port);
    serial_write(handshake_frame(OpReadParameters, 0, 2), m_port);
    serial_read(kAckLength, m_port);
    const char payload[] = {0x0F, static_cast<char>(m_request.sensor.count_id)};
    serial_write(command_frame(QByteArray(payload, 2)), m_port);
    serial_read(kAckLength, m_port);
    const QByteArray reply = serial_read(kCountReplyLength, m_port);

    if (port_failed(m_port)) {
        m_result.reason = port_reason();
        return DownloadEnd::PortLost;
    }
    if (reply.size() < 8) {
        m_result.count_reply_bytes = reply.size();
        return DownloadEnd::CountMissing;
    }
    // The reply is the count's own record; a count read out of line noise would send the download
    // after blocks that were never written.
    if (static_cast<quint8>(reply.at(0)) != 0x0F ||
        static_cast<quint8>(reply.at(1)) != m_request.sensor.count_id) {
        return DownloadEnd::CountGarbled;
    }
    m_result.total_blocks = read_u32_le(reply, 4);
    return std::nullopt;
}

Attempt Downloader::attempt(quint32 sector_address, int number, Transfer &transfer) {
    const quint32 block_length = m_request.sensor.block_length;
    serial_write(read_block_frame(sector_address, m_request.sensor.data_type), m_port);
    const QByteArray first_ack = serial_read(kAckLength, m_port);
    const QByteArray header = serial_read(kBlockHeaderLength, m_port);
    transfer.data = serial_read(block_length, m_port);
    transfer.crc = serial_read(kBlockCrcLength, m_port);
    m_dump.hex(first_ack);
    m_dump.hex(header);
    m_dump.hex(transfer.data);
    m_dump.hex(transfer.crc);

    if (port_failed(m_port)) {
        return Attempt::PortFailed;
    }
    if (m_request.old_firmware) {
        return Attempt::Complete;
    }
    const QByteArray completion_ack = serial_read(kAckLength, m_port);
    m_dump.number(number);
    m_dump.hex(completion_ack);
    if (port_failed(m_port)) {
        return Attempt::PortFailed;
    }
    return completion_ack == first_ack ? Attempt::Complete : Attempt::AcksDiffer;
}

std::optional<DownloadEnd> Downloader::receive_block(qint64 b, Transfer &transfer,
                                                     bool tell_attempts) {
    const SensorMemory &sensor = m_request.sensor;
    const quint64 address =
        sensor.start_address + static_cast<quint64>(b - 1) * sectors_per_block(sensor);
    if (address > 0xFFFFFFFFull) {
        // A count this large is a corrupt reply; wrapping round would read another region.
        return DownloadEnd::BeyondMemory;
    }

    Attempt outcome = Attempt::AcksDiffer;
    for (int iterations = 0; iterations < kMaxAttempts; ++iterations) {
        DownloadEvent trying = event(DownloadEvent::Kind::Attempt);
        trying.block = b;
        trying.attempt = iterations + 1;
        if (tell_attempts) {
            tell(trying);
        }
        outcome = attempt(static_cast<quint32>(address), iterations, transfer);
        if (outcome != Attempt::AcksDiffer) {
            break;
        }
        DownloadEvent retry = event(DownloadEvent::Kind::Retry);
        retry.block = b;
        retry.attempt = iterations + 1;
        if (tell_attempts) {
            tell(retry);
        }
    }
    m_dump.end_block();

    switch (outcome) {
    case Attempt::PortFailed:
        m_result.reason = port_reason();
        return DownloadEnd::PortLost;
    case Attempt::AcksDiffer:
        return DownloadEnd::UartError;
    case Attempt::Complete:
        break;
    }

    // A logger that stalls part-way through a block leaves the data short, and the bytes that
    // trickle in later are taken for its CRC. An all-zero block (light at night) has CRC 0000, so
    // a torn one would pass the comparison: only a block that arrived whole can be good.
    const bool whole = transfer.data.size() == static_cast<int>(sensor.block_length) &&
                       transfer.crc.size() == kBlockCrcLength;
    const quint16 crc = crc16(transfer.data);
    const bool crc_matches = whole && static_cast<quint8>(transfer.crc.at(0)) == (crc & 0xFF) &&
                             static_cast<quint8>(transfer.crc.at(1)) == (crc >> 8);
    if (!crc_matches) {
        return DownloadEnd::CrcError;
    }
    return std::nullopt;
}

std::optional<DownloadEnd> Downloader::fetch_block(qint64 b) {
    Transfer transfer;
    if (const std::optional<DownloadEnd> end = receive_block(b, transfer, true)) {
        return end;
    }
    if (b == 1) {
        m_receipt.recording_sha256 = recording_of(transfer.data);
        // Named at once rather than at the first checkpoint: from this moment the file belongs
        // to one recording, and nobody may take it for another's.
        if (!m_writer) {
            save_receipt_now(false);
        }
    }
    if (!m_writer) {
        BlockWriter::Options options;
        options.last_receipt = m_receipt_written_at;
        m_writer = std::make_unique<BlockWriter>(m_file, m_receipt, m_blocks_before, options);
    }
    // The block is stored once the writer has it in the file; finish() tells why it could not be.
    if (!m_writer->push(std::move(transfer.data))) {
        return DownloadEnd::DiskError;
    }
    DownloadEvent stored = event(DownloadEvent::Kind::BlockStored);
    stored.block = b;
    tell(stored);
    return std::nullopt;
}

ReceiptOutcome receipt_outcome(DownloadEnd end) {
    switch (end) {
    case DownloadEnd::Complete:
    case DownloadEnd::NoBlocks:
    case DownloadEnd::FileNotCreated:
        break;
    case DownloadEnd::CountMissing:
    case DownloadEnd::CountGarbled:
        return ReceiptOutcome::NoCount;
    case DownloadEnd::CrcError:
        return ReceiptOutcome::CrcError;
    case DownloadEnd::UartError:
        return ReceiptOutcome::UartError;
    case DownloadEnd::PortLost:
        return ReceiptOutcome::PortLost;
    case DownloadEnd::DiskError:
        return ReceiptOutcome::DiskError;
    case DownloadEnd::BeyondMemory:
        return ReceiptOutcome::BeyondMemory;
    case DownloadEnd::Cancelled:
        return ReceiptOutcome::Cancelled;
    case DownloadEnd::ReceiptNotWritten:
        return ReceiptOutcome::DiskError;
    }
    return ReceiptOutcome::Complete;
}

DownloadResult Downloader::finish(DownloadEnd end) {
    if (m_writer) {
        const BlockWriter::State written = m_writer->drain();
        release_held(written);
        // Whatever the link did after it, the download ends at the first block not written.
        m_held.clear();
        note_receipt_error(written.receipt_error, false);
        if (!written.write_error.isEmpty()) {
            end = DownloadEnd::DiskError;
            m_result.failed_block = m_result.first_block + written.saved;
            m_result.reason = written.write_error;
        }
    }
    m_result.end = end;
    m_result.port_failed = end == DownloadEnd::PortLost;
    if (end != DownloadEnd::FileNotCreated) {
        // The receipt describes the closed file, so it is written last; the writer closes the
        // file itself before its final receipt.
        if (!m_writer) {
            m_file.close();
        }
        m_receipt.outcome = receipt_outcome(end);
        // A cancel stops between blocks: no block failed.
        if (ended_with_errors(end) && end != DownloadEnd::Cancelled && m_result.failed_block > 0) {
            m_receipt.failed_block = m_result.failed_block;
        }
        m_receipt.finished_utc = receipt_time_now();
        if (!m_file_taken_up) {
            // The earlier file was left as it was, and its receipt still tells the truth about it;
            // only the result tells how this download ended.
            m_result.receipt = m_receipt;
        } else if (!save_final_receipt()) {
            // Blocks no receipt vouches for are not saved, whatever the file holds.
            if (end == DownloadEnd::Complete || end == DownloadEnd::NoBlocks) {
                m_result.end = DownloadEnd::ReceiptNotWritten;
            }
            m_result.receipt = m_written;
            if (m_result.receipt) {
                m_result.receipt->outcome = receipt_outcome(m_result.end);
            }
        }
    }
    DownloadEvent finished = event(DownloadEvent::Kind::Finished);
    finished.block = m_result.failed_block;
    finished.bytes = m_result.blocks_stored * static_cast<qint64>(m_request.sensor.block_length);
    finished.result = m_result;
    tell(finished);
    return m_result;
}

} // namespace

std::optional<DownloadRequest> download_request(const LoggerModel &model,
                                                const SensorMemory &sensor, int start_block,
                                                const QString &folder) {
    if (!model.logger_id) {
        return std::nullopt;
    }
    DownloadRequest request;
    request.sensor = sensor;
    request.start_block = start_block;
    request.logger_id = *model.logger_id;
    const LoggerIdentity identity = identity_of(model);
    request.production_number = identity.production_number;
    request.production_date = identity.production_date;
    request.old_firmware = model.Read_data_old_fw.value_or(false);
    request.documents_folder = folder;
    return request;
}

DownloadResult read_log_data(QSerialPort &port, const DownloadRequest &request,
                             const DownloadEventSink &events, HexDump *dump) {
    Downloader downloader(port, request, events, dump);
    return downloader.run();
}
