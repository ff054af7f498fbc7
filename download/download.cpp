#include "download/download.h"

#include "download/data_file.h"
#include "link/crc16.h"
#include "link/frames.h"
#include "link/serial_io.h"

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
    // False when the download has to stop at block b; the reason has been logged.
    bool fetch_block(qint64 b);
    Attempt attempt(quint32 sector_address, int number, Transfer &transfer);
    void finish(bool errors);
    QString port_reason() const;

    QSerialPort &m_port;
    const DownloadRequest &m_request;
    const SensorTexts &m_texts;
    const LogSink &m_log;
    Dump m_dump;
    SensorDataFile m_file;
    DownloadResult m_result;
};

QString Downloader::port_reason() const {
    const QString reason = m_port.errorString();
    return reason.isEmpty() ? QStringLiteral("the port was closed") : reason;
}

DownloadResult Downloader::run() {
    const SensorMemory &sensor = m_request.sensor;
    // Block 0 would lie before the region start, where another sensor's data may live.
    const qint64 start_block = qMax(1, m_request.start_block);

    // The file comes first, so a logger is never asked for data that would have nowhere to go.
    const QString file_error =
        m_file.create(m_request.documents_folder, sensor, m_request.logger_id);
    m_result.path = m_file.path();
    if (!file_error.isEmpty()) {
        say(QStringLiteral("Cannot create the data file %1: %2\nNothing was downloaded.\n")
                .arg(m_file.path(), file_error));
        m_result.end = DownloadEnd::FileNotCreated;
        return m_result;
    }

    say(text(kClearMarker));
    say(text(m_texts.start).arg(start_block, 2, 10, QLatin1Char('0')));
    say(text(m_texts.fetching));

    if (!query_block_count()) {
        finish(true);
        return m_result;
    }
    const quint32 total = m_result.total_blocks;
    say(text(m_texts.count).arg(total));
    if (total == 0) {
        m_file.close();
        m_result.end = DownloadEnd::NoBlocks;
        return m_result;
    }

    bool errors = false;
    for (qint64 b = start_block; b <= total; ++b) {
        if (!fetch_block(b)) {
            errors = true;
            break;
        }
    }
    finish(errors);
    return m_result;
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
        m_result.port_failed = true;
        say(QStringLiteral("The serial port failed during block %1/%2: %3\n")
                .arg(b)
                .arg(total)
                .arg(port_reason()));
        return false;
    case Attempt::AcksDiffer:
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
        say(QStringLiteral("CRC ERROR of block %1/%2!!\n").arg(b).arg(total));
        return false;
    }
    const QString write_error = m_file.append(transfer.data);
    if (!write_error.isEmpty()) {
        say(QStringLiteral("Cannot write block %1/%2 to the data file: %3\n")
                .arg(b)
                .arg(total)
                .arg(write_error));
        return false;
    }
    ++m_result.blocks_stored;
    return true;
}

void Downloader::finish(bool errors) {
    say(text(errors ? m_texts.end_errors : m_texts.end_ok));
    say(QStringLiteral("Binary Path:\n") + m_file.path() + QStringLiteral("\n"));
    m_file.close();
    m_result.end = errors ? DownloadEnd::Errors : DownloadEnd::Complete;
}

} // namespace

DownloadResult read_log_data(QSerialPort &port, const DownloadRequest &request,
                             const LogSink &println_log, std::FILE *diagnostics) {
    Downloader downloader(port, request, println_log, diagnostics);
    return downloader.run();
}
