#include "download/intact_files.h"

#include "download/data_file.h"
#include "download/sha256.h"

#include <QDateTime>
#include <QFile>

#include <algorithm>
#include <array>
#include <condition_variable>
#include <memory>
#include <thread>
#include <utility>
#include <vector>

namespace {

constexpr qint64 kPiece = 2 << 20;

// Reads a file a piece ahead of its hash, on a thread of its own: the copy out of the system's
// cache is made while the piece before is hashed, so a check of gigabytes waits for the hash alone.
class ReadAhead final {
public:
    // `expected_size`: a file smaller than a piece gets buffers of its own size (one byte more, to
    // find its end), and none is filled before it is read into: many small files are checked.
    ReadAhead(QFile &file, qint64 expected_size)
        : m_file(file), m_piece(std::clamp<qint64>(expected_size + 1, 1, kPiece)) {
        for (std::unique_ptr<char[]> &buffer : m_buffers) {
            buffer.reset(new char[static_cast<size_t>(m_piece)]);
        }
        m_thread = std::thread([this] { read_pieces(); });
    }
    ~ReadAhead() {
        {
            const std::lock_guard<std::mutex> lock(m_mutex);
            m_quit = true;
        }
        m_changed.notify_all();
        m_thread.join();
    }
    Q_DISABLE_COPY_MOVE(ReadAhead)

    // The next piece, valid until the next call. A length of 0 is the file's end, a negative one
    // a failed read; nothing comes after either.
    std::pair<const char *, qint64> next() {
        std::unique_lock<std::mutex> lock(m_mutex);
        if (m_handed_out) {
            m_handed_out = false;
            --m_ready;
            m_taken = (m_taken + 1) % kBuffers;
            m_changed.notify_all();
        }
        m_changed.wait(lock, [this] { return m_ready > 0; });
        m_handed_out = true;
        return {m_buffers[m_taken].get(), m_lengths[m_taken]};
    }

private:
    static constexpr int kBuffers = 2;

    void read_pieces() {
        for (int slot = 0;; slot = (slot + 1) % kBuffers) {
            {
                std::unique_lock<std::mutex> lock(m_mutex);
                m_changed.wait(lock, [this] { return m_quit || m_ready < kBuffers; });
                if (m_quit) {
                    return;
                }
            }
            // The slot is free: the hashing side neither holds nor waits on it.
            const qint64 got = m_file.read(m_buffers[slot].get(), m_piece);
            {
                const std::lock_guard<std::mutex> lock(m_mutex);
                m_lengths[slot] = got;
                ++m_ready;
            }
            m_changed.notify_all();
            if (got <= 0) {
                return;
            }
        }
    }

    QFile &m_file;
    const qint64 m_piece;
    std::array<std::unique_ptr<char[]>, kBuffers> m_buffers;
    std::array<qint64, kBuffers> m_lengths{};
    std::mutex m_mutex; // guards the counts and flags below, and m_lengths
    std::condition_variable m_changed;
    int m_ready = 0; // pieces read and not yet given back, the one handed out included
    int m_taken = 0; // the slot handed out next, or now when m_handed_out
    bool m_handed_out = false;
    bool m_quit = false;
    std::thread m_thread;
};

qint64 now_ns() {
    return QDateTime::currentMSecsSinceEpoch() * 1000000;
}

bool header_agrees(const VerifiedEntry &entry, const Receipt &receipt) {
    return entry.header_logger_id == receipt.logger_id &&
           entry.header_sensor_bit == receipt.sensor->sensor_bit;
}

} // namespace

IntactFiles::IntactFiles(Mode mode) : m_mode(mode) {
    m_clock.start();
}

IntactFiles::~IntactFiles() {
    save();
}

std::optional<bool> IntactFiles::intact(const QString &data_path, const std::atomic_bool *stop) {
    {
        const std::lock_guard<std::mutex> lock(m_mutex);
        const auto known = m_known.constFind(data_path);
        if (known != m_known.constEnd()) {
            return known.value();
        }
    }
    const ReceiptReading reading = load_receipt(data_path);
    const std::optional<FileIdentity> identity = file_identity(data_path);
    // A wrong length says enough; no hash is needed to say it twice.
    if (!reading.ok() || !identity || identity->size != reading.receipt.expected_size()) {
        const std::lock_guard<std::mutex> lock(m_mutex);
        m_known.insert(data_path, false);
        return false;
    }
    if (m_mode == Mode::Remembered) {
        const std::lock_guard<std::mutex> lock(m_mutex);
        const std::optional<VerifiedEntry> entry = m_store.trusted(data_path, *identity);
        if (entry) {
            const bool whole =
                entry->sha256 == reading.receipt.sha256 && header_agrees(*entry, reading.receipt);
            m_known.insert(data_path, whole);
            return whole;
        }
    }
    const std::optional<bool> whole = hash_afresh(data_path, reading.receipt, *identity, stop);
    if (whole) {
        const std::lock_guard<std::mutex> lock(m_mutex);
        m_known.insert(data_path, *whole);
    }
    return whole;
}

bool IntactFiles::vouch(const QString &data_path, const QByteArray &sha256_hex) {
    const std::lock_guard<std::mutex> lock(m_mutex);
    m_known.remove(data_path);
    // The download has just rewritten its receipt, and a new file is not in the listing yet.
    m_receipts.forget(data_path);
    const ReceiptReading reading = load_receipt(data_path);
    const std::optional<FileIdentity> identity = file_identity(data_path);
    if (!reading.ok() || !identity || identity->size != reading.receipt.expected_size() ||
        reading.receipt.sha256 != sha256_hex) {
        return false;
    }
    QFile file(data_path);
    const std::optional<DataFileHeader> header =
        file.open(QIODevice::ReadOnly) ? parse_data_file_header(file.read(kDataFileHeaderLength))
                                       : std::nullopt;
    if (!header) {
        return false;
    }
    VerifiedEntry entry;
    entry.sha256 = sha256_hex;
    entry.identity = *identity;
    entry.header_logger_id = header->logger_id;
    entry.header_sensor_bit = header->sensor_bit;
    entry.verified_ns = now_ns();
    entry.written_here = true;
    if (!header_agrees(entry, reading.receipt)) {
        return false;
    }
    m_store.record(data_path, entry);
    m_known.insert(data_path, true);
    return true;
}

void IntactFiles::forget(const QString &data_path) {
    const std::lock_guard<std::mutex> lock(m_mutex);
    m_receipts.forget(data_path);
    m_known.remove(data_path);
    m_counted.remove(data_path);
    m_store.drop(data_path);
}

void IntactFiles::set_progress(ProgressCallback progress) {
    m_progress = std::move(progress);
}

void IntactFiles::expect(const QStringList &data_paths) {
    const std::lock_guard<std::mutex> lock(m_mutex);
    for (const QString &path : data_paths) {
        if (m_known.contains(path) || m_counted.contains(path)) {
            continue;
        }
        const std::optional<FileIdentity> identity = file_identity(path);
        if (!identity ||
            (m_mode == Mode::Remembered && m_store.trusted(path, *identity).has_value())) {
            continue;
        }
        count_in_total(path, identity->size);
    }
}

void IntactFiles::save() {
    const std::lock_guard<std::mutex> lock(m_mutex);
    m_store.save();
}

QStringList IntactFiles::warnings() const {
    const std::lock_guard<std::mutex> lock(m_mutex);
    return m_store.warnings();
}

QVector<ReceiptedFile> IntactFiles::receipts(const QStringList &folders,
                                             const LoggerIdentity &logger,
                                             const SensorMemory &sensor) {
    const std::lock_guard<std::mutex> lock(m_mutex);
    return m_receipts.in_folders(folders, logger, sensor);
}

qint64 IntactFiles::receipts_read() const {
    const std::lock_guard<std::mutex> lock(m_mutex);
    return m_receipts.receipts_read();
}

void IntactFiles::tell(const Progress &progress, bool file_done) {
    if (!m_progress) {
        return;
    }
    const qint64 now = m_clock.elapsed();
    qint64 last = m_last_told_ms.load();
    if (!file_done && last >= 0 && now - last < kProgressIntervalMs) {
        return;
    }
    // One thread of several hashing at once tells each interval.
    if (!m_last_told_ms.compare_exchange_strong(last, now) && !file_done) {
        return;
    }
    m_progress(progress);
}

std::optional<bool> IntactFiles::hash_afresh(const QString &data_path, const Receipt &receipt,
                                             const FileIdentity &identity,
                                             const std::atomic_bool *stop) {
    {
        const std::lock_guard<std::mutex> lock(m_mutex);
        count_in_total(data_path, identity.size);
    }
    // Taken before the first byte is read: a write during the hash made later than this shows in
    // the identity read after it; one within the same tick of the file system's clock may not,
    // which the record knows from this time.
    const qint64 started_ns = now_ns();
    QFile file(data_path);
    if (!file.open(QIODevice::ReadOnly | QIODevice::Unbuffered)) {
        return false;
    }
    Sha256 hash;
    QByteArray header_bytes;
    Progress progress{data_path, receipt.logger_id, 0, identity.size, m_bytes_done, m_bytes_total};
    ReadAhead pieces(file, identity.size);
    for (;;) {
        if (stop && stop->load()) {
            return std::nullopt;
        }
        const auto [piece, got] = pieces.next();
        if (got < 0) {
            return false;
        }
        if (got == 0) {
            break;
        }
        if (header_bytes.size() < kDataFileHeaderLength) {
            header_bytes.append(piece, static_cast<int>(std::min<qint64>(
                                           got, kDataFileHeaderLength - header_bytes.size())));
        }
        hash.add(piece, got);
        progress.file_bytes_done += got;
        progress.bytes_done = m_bytes_done += got;
        progress.bytes_total = m_bytes_total;
        tell(progress, progress.file_bytes_done == identity.size);
    }
    const QByteArray sha256 = hash.result().toHex();
    const std::optional<DataFileHeader> header = parse_data_file_header(header_bytes);
    if (!header) {
        return false;
    }
    VerifiedEntry entry;
    entry.sha256 = sha256;
    entry.identity = identity;
    entry.header_logger_id = header->logger_id;
    entry.header_sensor_bit = header->sensor_bit;
    entry.verified_ns = started_ns;
    // What was read is the file as it was found only when nothing about it changed meanwhile.
    if (progress.file_bytes_done == identity.size && file_identity(data_path) == identity) {
        const std::lock_guard<std::mutex> lock(m_mutex);
        m_store.record(data_path, entry);
    }
    return sha256 == receipt.sha256 && header_agrees(entry, receipt);
}

void IntactFiles::count_in_total(const QString &data_path, qint64 size) {
    if (!m_counted.contains(data_path)) {
        m_counted.insert(data_path);
        m_bytes_total += size;
    }
}

QString checking_words(const QString &whose, const IntactFiles::Progress &progress) {
    constexpr double kGiB = 1024.0 * 1024.0 * 1024.0;
    constexpr double kMiB = 1024.0 * 1024.0;
    const bool large = progress.bytes_total >= 1024 * 1024 * 1024;
    const double unit = large ? kGiB : kMiB;
    return QStringLiteral("checking the saved files of %1: %2 of %3 %4")
        .arg(whose)
        .arg(progress.bytes_done / unit, 0, 'f', 1)
        .arg(progress.bytes_total / unit, 0, 'f', 1)
        .arg(large ? QStringLiteral("GiB") : QStringLiteral("MiB"));
}
