#include "download/download.h"

#include "download/data_file.h"
#include "link/crc16.h"
#include "link/frames.h"
#include "link/serial_io.h"

#include <QCoreApplication>
#include <QSerialPort>

namespace {

constexpr int kMaxAttempts = 3;
const char *const kClearMarker = "!!CLEAR!!";

// The terminal's words for each sensor; users search for them, so the odd typo stays.
struct SensorTexts {
    const char *start;
    const char *fetching;
    const char *count;
    const char *attempt;
    const char *end_ok;
    const char *end_errors;
};

const SensorTexts kAccTexts{"Read Acc. data starting from block %1! \n",
                            "Fetching number of Acc. data block saved \n",
                            "%1 Acc. Data Block saved \n",
                            "Loading Acc block %1/%2 \n",
                            "End Read Acc. Data without errors\n",
                            "End Read Acc. Data with ERRORS. NOT ALL LOG DATA HAS BEEN SAVED\n"};
const SensorTexts kMagTexts{"Read Mag. data starting from block %1! \n",
                            "Fetching number of Mag. data block saved \n",
                            "%1 Mag. Data Block saved \n",
                            "Loading Mag block %1/%2 \n",
                            "End Read Mag. Data without errors\n",
                            "End Read Mag. Data with ERRORS. NOT ALL LOG DATA HAS BEEN SAVED\n"};
const SensorTexts kLightTexts{"Read Light data starting from block %1! \n",
                              "Fetching number of Light data block saved \n",
                              "%1 Light Data Block saved \n",
                              "Loading Light block %1/%2 \n",
                              "End Read Light Data without errors\n",
                              "End Read Ligth Data with ERRORS. NOT ALL LOG DATA HAS BEEN SAVED\n"};
const SensorTexts kTempTexts{"Read Temp. data starting from block %1! \n",
                             "Fetching number of Temp. data block saved \n",
                             "%1 Temp. Data Block saved \n",
                             "Loading Temp block %1/%2 \n",
                             "End Read Temp. Data without errors\n",
                             "End Read Temp. Data with ERRORS. NOT ALL LOG DATA HAS BEEN SAVED\n"};

const SensorTexts &texts_for(const SensorMemory &sensor) {
    switch (sensor.code) {
    case 2:
        return kMagTexts;
    case 4:
        return kLightTexts;
    case 5:
        return kTempTexts;
    default:
        return kAccTexts;
    }
}

QString text(const char *latin1) {
    return QString::fromLatin1(latin1);
}

// Hex lines on standard output, for the accelerometer only; a debugging aid, not an interface.
class Dump {
public:
    Dump(const SensorMemory &sensor, std::FILE *out)
        : m_out(sensor.code == kAccelerometer.code ? out : nullptr) {}

    void hex(const QByteArray &bytes) const {
        if (m_out == nullptr) {
            return;
        }
        const QByteArray line = to_hex_line(bytes);
        std::fwrite(line.constData(), 1, static_cast<size_t>(line.size()), m_out);
        std::fputc('\n', m_out);
    }

    void number(int value) const {
        if (m_out != nullptr) {
            std::fprintf(m_out, "%d\n", value);
        }
    }

    void flush() const {
        if (m_out != nullptr) {
            std::fflush(m_out);
        }
    }

private:
    std::FILE *m_out;
};

enum class Attempt { Complete, AcksDiffer, PortFailed };

struct Transfer {
    QByteArray data;
    QByteArray crc;
};

class Downloader {
public:
    Downloader(QSerialPort &port, const DownloadRequest &request, const LogSink &log,
               std::FILE *diagnostics)
        : m_port(port), m_request(request), m_texts(texts_for(request.sensor)), m_log(log),
          m_dump(request.sensor, diagnostics) {}

    DownloadResult run();

private:
    void say(const QString &message) const {
        if (m_log) {
            m_log(message);
        }
    }
    // False when the count never came; the reason has been logged.
    bool query_block_count();
    // False when the download has to stop at block b; the reason has been logged and is in
    // m_failure.
    bool fetch_block(qint64 b);
    Attempt attempt(quint32 sector_address, int number, Transfer &transfer);
    // Takes up the unfinished file the request names; empty text, or why it cannot be continued.
    QString reopen_earlier_file(quint32 logger_id);
    void finish(ReceiptOutcome outcome, std::optional<qint64> failed_block = std::nullopt);
    void save_receipt_now();
    bool cancelled() const { return m_request.cancel != nullptr && m_request.cancel->load(); }
    QString port_reason() const;

    QSerialPort &m_port;
    const DownloadRequest &m_request;
    const SensorTexts &m_texts;
    const LogSink &m_log;
    Dump m_dump;
    SensorDataFile m_file;
    Receipt m_receipt;
    // Blocks the file held before this download appended to it.
    qint64 m_blocks_before = 0;
    bool m_continued = false;
    ReceiptOutcome m_failure = ReceiptOutcome::Complete;
    DownloadResult m_result;
};

QString Downloader::port_reason() const {
    const QString reason = m_port.errorString();
    return reason.isEmpty() ? QStringLiteral("the port was closed") : reason;
}

DownloadResult Downloader::run() {
    const SensorMemory &sensor = m_request.sensor;
    // Block 0 would lie before the region start, where another sensor's data may live.
    qint64 start_block = qMax(1, m_request.start_block);
    const std::optional<quint32> logger_id = parse_logger_id(m_request.logger_id);

    QString continue_problem;
    if (logger_id && m_request.continue_receipt) {
        continue_problem = reopen_earlier_file(*logger_id);
        if (continue_problem.isEmpty()) {
            start_block = m_receipt.first_block + m_blocks_before;
        }
    }
    // The file comes first, so a logger is never asked for data that would have nowhere to go.
    if (!m_file.is_open()) {
        // One time for the file's name and its receipt.
        const QDateTime started = receipt_time_now();
        const QString file_error =
            m_file.create(m_request.documents_folder, sensor, m_request.logger_id, started);
        m_result.path = m_file.path();
        if (!file_error.isEmpty()) {
            say(QStringLiteral("Cannot create the data file %1: %2\nNothing was downloaded.\n")
                    .arg(m_file.path(), file_error));
            m_result.end = DownloadEnd::FileNotCreated;
            return m_result;
        }
        m_receipt.logger_id = *logger_id;
        m_receipt.sensor = sensor_by_code(sensor.code);
        m_receipt.first_block = start_block;
        m_receipt.started_utc = started;
    }
    m_result.path = m_file.path();
    m_receipt.tool_version = QCoreApplication::applicationVersion();
    save_receipt_now();

    say(text(kClearMarker));
    say(text(m_texts.start).arg(start_block, 2, 10, QLatin1Char('0')));
    if (m_continued) {
        say(QStringLiteral("Continuing the data file %1 after its block %2.\n")
                .arg(m_file.path())
                .arg(start_block - 1));
    } else if (!continue_problem.isEmpty()) {
        say(QStringLiteral("The data file %1 cannot be continued: %2. A new file is started.\n")
                .arg(m_request.continue_path, continue_problem));
    }
    say(text(m_texts.fetching));

    if (!query_block_count()) {
        finish(m_result.port_failed ? ReceiptOutcome::PortLost : ReceiptOutcome::NoCount);
        return m_result;
    }
    const quint32 total = m_result.total_blocks;
    m_receipt.blocks_on_logger = total;
    say(text(m_texts.count).arg(total));
    if (total == 0) {
        m_file.close();
        m_result.end = DownloadEnd::NoBlocks;
        m_receipt.outcome = ReceiptOutcome::Complete;
        m_receipt.finished_utc = receipt_time_now();
        save_receipt_now();
        return m_result;
    }

    for (qint64 b = start_block; b <= total; ++b) {
        // Between exchanges only: the logger always sees whole exchanges.
        if (cancelled()) {
            say(QStringLiteral("The user stopped the download at block %1/%2.\n")
                    .arg(b)
                    .arg(total));
            finish(ReceiptOutcome::Cancelled);
            return m_result;
        }
        if (!fetch_block(b)) {
            finish(m_failure, b);
            return m_result;
        }
    }
    finish(ReceiptOutcome::Complete);
    return m_result;
}

QString Downloader::reopen_earlier_file(quint32 logger_id) {
    const Receipt &earlier = *m_request.continue_receipt;
    // The window may be connected to another logger than the one the file came from.
    if (earlier.logger_id != logger_id || earlier.sensor->code != m_request.sensor.code) {
        return QStringLiteral("it holds another logger's or sensor's data");
    }
    if (earlier.logger_erased_utc.isValid()) {
        return QStringLiteral("the logger has been erased since");
    }
    const QString problem = m_file.reopen(m_request.continue_path, m_request.sensor, logger_id,
                                          earlier.blocks_saved, earlier.sha256);
    if (!problem.isEmpty()) {
        return problem;
    }
    m_receipt = earlier;
    m_receipt.outcome = ReceiptOutcome::Running;
    m_receipt.failed_block.reset();
    m_receipt.finished_utc = QDateTime();
    m_receipt.continued_at.append(earlier.next_block());
    m_blocks_before = earlier.blocks_saved;
    m_continued = true;
    return QString();
}

void Downloader::save_receipt_now() {
    m_receipt.blocks_saved = m_blocks_before + m_result.blocks_stored;
    m_receipt.sha256 = m_file.sha256_hex();
    const QString error = save_receipt(m_file.path(), m_receipt);
    if (!error.isEmpty() && m_result.receipt_error.isEmpty()) {
        m_result.receipt_error = error;
        say(QStringLiteral("Cannot write the receipt %1: %2\n")
                .arg(receipt_path(m_file.path()), error));
    }
    m_result.receipt = m_receipt;
}

bool Downloader::query_block_count() {
    flush(m_port);
    serial_write(handshake_frame(OpReadParameters, 0, 2), m_port);
    serial_read(kAckLength, m_port);
    const char payload[] = {0x0F, static_cast<char>(m_request.sensor.count_id)};
    serial_write(command_frame(QByteArray(payload, 2)), m_port);
    serial_read(kAckLength, m_port);
    const QByteArray reply = serial_read(kCountReplyLength, m_port);

    if (port_failed(m_port)) {
        m_result.port_failed = true;
        say(QStringLiteral("The serial port failed during the block count query: %1\n")
                .arg(port_reason()));
        return false;
    }
    if (reply.size() < 8) {
        say(QStringLiteral("No answer to the block count query: the logger sent %1 of %2 bytes.\n")
                .arg(reply.size())
                .arg(kCountReplyLength));
        return false;
    }
    // The reply is the count's own record; a count read out of line noise would send the download
    // after blocks that were never written.
    if (static_cast<quint8>(reply.at(0)) != 0x0F ||
        static_cast<quint8>(reply.at(1)) != m_request.sensor.count_id) {
        say(QStringLiteral("The logger's answer to the block count query was garbled.\n"));
        return false;
    }
    m_result.total_blocks = read_u32_le(reply, 4);
    return true;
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
        m_dump.flush();
        return Attempt::PortFailed;
    }
    if (m_request.old_firmware) {
        m_dump.flush();
        return Attempt::Complete;
    }
    const QByteArray completion_ack = serial_read(kAckLength, m_port);
    m_dump.number(number);
    m_dump.hex(completion_ack);
    m_dump.flush();
    if (port_failed(m_port)) {
        return Attempt::PortFailed;
    }
    return completion_ack == first_ack ? Attempt::Complete : Attempt::AcksDiffer;
}

bool Downloader::fetch_block(qint64 b) {
    const SensorMemory &sensor = m_request.sensor;
    const quint32 total = m_result.total_blocks;
    const quint64 address =
        sensor.start_address + static_cast<quint64>(b - 1) * sectors_per_block(sensor);
    if (address > 0xFFFFFFFFull) {
        m_failure = ReceiptOutcome::BeyondMemory;
        // A count this large is a corrupt reply; wrapping round would read another region.
        say(QStringLiteral("Block %1/%2 lies beyond the logger's memory.\n").arg(b).arg(total));
        return false;
    }

    Transfer transfer;
    Attempt outcome = Attempt::AcksDiffer;
    for (int iterations = 0; iterations < kMaxAttempts; ++iterations) {
        say(text(kClearMarker));
        say(text(m_texts.attempt).arg(b).arg(total));
        outcome = attempt(static_cast<quint32>(address), iterations, transfer);
        if (outcome != Attempt::AcksDiffer) {
            break;
        }
        say(QStringLiteral(".. \n"));
    }

    switch (outcome) {
    case Attempt::PortFailed:
        m_failure = ReceiptOutcome::PortLost;
        m_result.port_failed = true;
        say(QStringLiteral("The serial port failed during block %1/%2: %3\n")
                .arg(b)
                .arg(total)
                .arg(port_reason()));
        return false;
    case Attempt::AcksDiffer:
        m_failure = ReceiptOutcome::UartError;
        say(QStringLiteral("UART ERROR of block %1/%2!!\n").arg(b).arg(total));
        return false;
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
        m_failure = ReceiptOutcome::CrcError;
        say(QStringLiteral("CRC ERROR of block %1/%2!!\n").arg(b).arg(total));
        return false;
    }
    const QString write_error = m_file.append(transfer.data);
    if (!write_error.isEmpty()) {
        m_failure = ReceiptOutcome::DiskError;
        say(QStringLiteral("Cannot write block %1/%2 to the data file: %3\n")
                .arg(b)
                .arg(total)
                .arg(write_error));
        return false;
    }
    ++m_result.blocks_stored;
    return true;
}

void Downloader::finish(ReceiptOutcome outcome, std::optional<qint64> failed_block) {
    const bool errors = outcome != ReceiptOutcome::Complete;
    say(text(errors ? m_texts.end_errors : m_texts.end_ok));
    say(QStringLiteral("Binary Path:\n") + m_file.path() + QStringLiteral("\n"));
    // The receipt describes the closed file, so it is written last.
    m_file.close();
    m_result.end = errors ? DownloadEnd::Errors : DownloadEnd::Complete;
    m_receipt.outcome = outcome;
    m_receipt.failed_block = failed_block;
    m_receipt.finished_utc = receipt_time_now();
    save_receipt_now();
}

} // namespace

DownloadResult read_log_data(QSerialPort &port, const DownloadRequest &request,
                             const LogSink &println_log, std::FILE *diagnostics) {
    Downloader downloader(port, request, println_log, diagnostics);
    return downloader.run();
}
