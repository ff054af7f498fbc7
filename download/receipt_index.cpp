/*
 * Answers which data files in given folders have a receipt for one sensor of one logger, newest
 * first, without parsing every sidecar at each question. A folder is listed and its receipts read
 * at the first question about it, then kept in m_folders. Later questions reread the files marked
 * by forget() and those matching receipts whose sidecar has changed its identity since it was
 * read. refresh() drops a folder, so the next question lists it anew.
 */
#include "download/receipt_index.h"

#include <QDir>
#include <QFileInfo>

#include <algorithm>
#include <utility>

namespace {

// As find_receipts() orders one folder: two downloads started in the same second took the names
// of later seconds.
bool newer_in_folder(const ReceiptedFile &a, const ReceiptedFile &b) {
    if (a.receipt.started_utc != b.receipt.started_utc) {
        return a.receipt.started_utc > b.receipt.started_utc;
    }
    // On equal start times the later name wins, so the descending order holds for the path as
    // well.
    return a.data_path > b.data_path;
}

} // namespace

QVector<ReceiptedFile> ReceiptIndex::in_folder(const QString &folder_path,
                                               const LoggerIdentity &logger,
                                               const SensorMemory &sensor) {
    Folder &listed = folder(folder_path);
    QVector<ReceiptedFile> found;
    QStringList rewritten;
    for (const ReceiptedFile &file : listed.receipts) {
        if (file.receipt.sensor->code == sensor.code && logger.may_be(file.receipt.identity())) {
            // A sidecar that yields no identity also compares unequal here, so it goes to the
            // reread instead of being answered from memory.
            if (file_identity(receipt_path(file.data_path)) !=
                listed.sidecars.value(file.data_path)) {
                // Only noted for now: reread() erases from and appends to the list this loop is
                // walking.
                rewritten.append(file.data_path);
            } else {
                found.append(file);
            }
        }
    }
    for (const QString &data_path : rewritten) {
        reread(listed, data_path);
        // A successful reread() appends its receipt last; a failed one leaves the path out of the
        // list, so the last entry is then another file's or there is none.
        if (listed.receipts.isEmpty() || listed.receipts.back().data_path != data_path) {
            continue; // gone, or no longer readable
        }
        const ReceiptedFile &file = listed.receipts.back();
        // Asked again because the rewritten receipt may name another sensor or logger.
        if (file.receipt.sensor->code == sensor.code && logger.may_be(file.receipt.identity())) {
            found.append(file);
        }
    }
    std::sort(found.begin(), found.end(), newer_in_folder);
    return found;
}

QVector<ReceiptedFile> ReceiptIndex::in_folders(const QStringList &folders,
                                                const LoggerIdentity &logger,
                                                const SensorMemory &sensor) {
    QVector<ReceiptedFile> found;
    for (const QString &folder_path : folders) {
        found += in_folder(folder_path, logger, sensor);
    }
    // Newest first across the folders too: of two equal copies the newer is hashed first.
    std::stable_sort(found.begin(), found.end(),
                     [](const ReceiptedFile &a, const ReceiptedFile &b) {
                         return a.receipt.started_utc > b.receipt.started_utc;
                     });
    return found;
}

void ReceiptIndex::refresh(const QString &folder_path) {
    m_folders.remove(folder_path);
}

// Only marks the file, and only in folders already listed; any other folder is read in full at its
// first question anyway.
void ReceiptIndex::forget(const QString &data_path) {
    const QString folder_path = QFileInfo(data_path).path();
    for (auto folder = m_folders.begin(); folder != m_folders.end(); ++folder) {
        if (QFileInfo(folder.key()).absoluteFilePath() ==
            QFileInfo(folder_path).absoluteFilePath()) {
            // The path as this folder's listing spells it, so that answers keep one spelling.
            folder->stale.insert(QDir(folder.key()).filePath(QFileInfo(data_path).fileName()));
        }
    }
}

ReceiptIndex::Folder &ReceiptIndex::folder(const QString &path) {
    auto found = m_folders.find(path);
    if (found == m_folders.end()) {
        found = m_folders.insert(path, Folder());
        const QDir dir(path);
        const QStringList sidecars =
            dir.entryList({QStringLiteral("*.json")}, QDir::Files | QDir::Readable, QDir::Name);
        for (const QString &sidecar : sidecars) {
            // Cuts ".json" off to get the data file's path: "a.bin.json" gives "a.bin".
            reread(found.value(), dir.filePath(sidecar.chopped(5)));
        }
        return found.value();
    }
    // Taking the set leaves it empty, so each mark costs one reread.
    const QSet<QString> stale = std::exchange(found->stale, {});
    for (const QString &data_path : stale) {
        reread(found.value(), data_path);
    }
    return found.value();
}

void ReceiptIndex::reread(Folder &folder, const QString &data_path) {
    const auto same = [&data_path](const ReceiptedFile &file) {
        return file.data_path == data_path;
    };
    // The old entry goes first, so a path is never listed twice and a failed read leaves none
    // behind.
    folder.receipts.erase(std::remove_if(folder.receipts.begin(), folder.receipts.end(), same),
                          folder.receipts.end());
    ++m_receipts_read;
    // Taken before the read: a write after it shows as a change at the next question.
    const std::optional<FileIdentity> sidecar = file_identity(receipt_path(data_path));
    const ReceiptReading reading = load_receipt(data_path);
    if (reading.ok() && sidecar) {
        folder.receipts.append({data_path, reading.receipt});
        folder.sidecars.insert(data_path, *sidecar);
    } else {
        folder.sidecars.remove(data_path);
    }
}
