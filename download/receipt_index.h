#pragma once

#include "download/file_identity.h"
#include "download/receipt.h"
#include "logger/logger_identity.h"
#include "logger/sensors.h"

#include <QHash>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QVector>

// The receipts of the folders one command looks at, each folder listed and each sidecar parsed once
// for all the loggers and sensors the command handles: beside thousands of other loggers'
// receipts, reading them again per logger, sensor and round cost more than the questions did.
// A receipt asked about is read again when its sidecar's identity changed (this command's
// download, an erase's marks or another process wrote it), so an answer never rests on a receipt
// that was replaced; a file that appeared since the folder was listed is not seen unless forget()
// names it, which only leaves blocks uncounted. Not thread-safe.
class ReceiptIndex final {
public:
    ReceiptIndex() = default;
    Q_DISABLE_COPY_MOVE(ReceiptIndex)

    // The receipts in `folder` itself for this logger and sensor, newest download first; the same
    // files in the same order as find_receipts().
    QVector<ReceiptedFile> in_folder(const QString &folder, const LoggerIdentity &logger,
                                     const SensorMemory &sensor);
    // The same across `folders`, newest first across them too: the same as receipts_in().
    QVector<ReceiptedFile> in_folders(const QStringList &folders, const LoggerIdentity &logger,
                                      const SensorMemory &sensor);
    // After this command wrote receipts in `folder` (or may have): its next question lists and
    // parses the folder again.
    void refresh(const QString &folder);
    // After this command wrote or removed one receipt: its next question reads that one again.
    void forget(const QString &data_path);

    // How many sidecars were parsed so far: a figure for the benchmark.
    qint64 receipts_read() const { return m_receipts_read; }

private:
    struct Folder {
        QVector<ReceiptedFile> receipts;       // every readable receipt, in the folder's name order
        QSet<QString> stale;                   // data paths to read again
        QHash<QString, FileIdentity> sidecars; // by data path, as each receipt was read
    };

    Folder &folder(const QString &path);
    void reread(Folder &folder, const QString &data_path);

    QHash<QString, Folder> m_folders;
    qint64 m_receipts_read = 0;
};
