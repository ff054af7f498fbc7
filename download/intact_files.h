#pragma once

#include "download/receipt.h"
#include "download/receipt_index.h"
#include "download/verified_store.h"

#include <QElapsedTimer>
#include <QHash>
#include <QSet>
#include <QString>
#include <QStringList>

#include <atomic>
#include <functional>
#include <mutex>
#include <optional>

// Whether saved data files still hold what their receipts vouch for, asked by every custody
// question of one command. Hashing is what custody costs (gigabytes for a full accelerometer
// region), so a command hashes each file at most once and remembers the answer for its later
// questions; what it hashed goes into the folder's record of verified files (VerifiedStore), so
// that a later command which sends nothing to a logger need not hash an unchanged file again.
// The receipts are read once per command too (receipts()). Loggers checked side by side share
// one object from their threads: a file is hashed outside the lock, so two files are hashed at
// once.
class IntactFiles final {
public:
    enum class Mode {
        // For questions that change nothing on a logger (scan, sync, the station's look, fleet,
        // the window's look before a continue): a file whose identity is the one recorded when it
        // was last hashed is taken at that hash, and none of its bytes are read.
        Remembered,
        // For every question an erase rests on: each file is hashed afresh, once, whatever the
        // record says. Files this command wrote and vouched for are taken at their running hash.
        Fresh,
    };

    // How far the hashing has got, told after each piece read. `bytes_total` counts the files
    // announced with expect() and every file hashed since; it grows when one not announced comes.
    struct Progress {
        QString data_path;
        quint32 logger_id = 0; // as the file's receipt names it
        qint64 file_bytes_done = 0;
        qint64 file_bytes = 0;
        qint64 bytes_done = 0;
        qint64 bytes_total = 0;
    };
    using ProgressCallback = std::function<void(const Progress &)>;

    explicit IntactFiles(Mode mode = Mode::Fresh);
    // Saves the record (save()).
    ~IntactFiles();
    Q_DISABLE_COPY_MOVE(IntactFiles)

    Mode mode() const { return m_mode; }

    // Whether the file matches its receipt (size, header, hash); nullopt once `stop` was set
    // before the answer was known (a hash cut short proves nothing, so nothing is remembered).
    std::optional<bool> intact(const QString &data_path, const std::atomic_bool *stop = nullptr);

    // This command has just written the file and hashed its bytes as it wrote them: it counts as
    // intact without being read again, when its receipt names that hash and its size and header
    // agree. False (and nothing remembered) when they do not; intact() then hashes it.
    bool vouch(const QString &data_path, const QByteArray &sha256_hex);

    // Forgets what is known of a file, so its next question hashes it again: after the file was
    // written to, or when a question must not rest on an earlier answer.
    void forget(const QString &data_path);

    // Called on the thread that hashes, at most every kProgressIntervalMs and at each file's end:
    // keep it cheap. Set it before any question.
    void set_progress(ProgressCallback progress);
    static constexpr qint64 kProgressIntervalMs = 100;
    // The files about to be asked about, so that the progress knows its total from the start:
    // adds the sizes of those that will need hashing.
    void expect(const QStringList &data_paths);
    qint64 bytes_hashed() const { return m_bytes_done; }

    // The receipts of this logger's sensor in `folders` (receipts_in()), each folder listed and
    // each receipt parsed once for the command; a receipt rewritten since is read again.
    QVector<ReceiptedFile> receipts(const QStringList &folders, const LoggerIdentity &logger,
                                    const SensorMemory &sensor);
    qint64 receipts_read() const;

    // Writes what was hashed or vouched for to each folder's record. The destructor does it too;
    // call it where a later command may start before this object goes.
    void save();
    // Lines for the user: a record passed over (it only costs time), or one that could not be
    // saved.
    QStringList warnings() const;

private:
    // Hashes the file; nullopt once `stop` was set.
    std::optional<bool> hash_afresh(const QString &data_path, const Receipt &receipt,
                                    const FileIdentity &identity, const std::atomic_bool *stop);
    void count_in_total(const QString &data_path, qint64 size);
    void tell(const Progress &progress, bool file_done);

    Mode m_mode;
    mutable std::mutex m_mutex; // guards everything below but the progress callback
    ReceiptIndex m_receipts;
    VerifiedStore m_store;
    QHash<QString, bool> m_known;
    QSet<QString> m_counted;
    ProgressCallback m_progress;
    std::atomic<qint64> m_bytes_done{0};
    std::atomic<qint64> m_bytes_total{0};
    QElapsedTimer m_clock;
    std::atomic<qint64> m_last_told_ms{-1};
};

// "checking the saved files of 501: 1.2 of 3.4 GiB", as the command line and the window say it.
QString checking_words(const QString &whose, const IntactFiles::Progress &progress);
