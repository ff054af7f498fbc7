#pragma once

#include "download/file_identity.h"

#include <QByteArray>
#include <QHash>
#include <QString>
#include <QStringList>

#include <optional>

// What was last found of a data file: the SHA-256 of all its bytes and what its header says, with
// the file's identity at that moment. Kept so that a later command can answer "is it still what its
// receipt says?" without reading gigabytes, as long as nothing about the file changed since.
struct VerifiedEntry {
    QByteArray sha256; // lower-case hex
    FileIdentity identity;
    quint32 header_logger_id = 0;
    quint8 header_sensor_bit = 0;
    // When the identity was taken (ns since 1970 UTC, this computer's clock).
    qint64 verified_ns = 0;
    // The tool wrote these bytes itself and hashed them as it wrote; nobody read them back. Such
    // an entry is trusted without the wait of a clock tick: only a writer that ignores the
    // download's lock and writes within the tick of its last write would go unseen, and an
    // erase hashes afresh anyway.
    bool written_here = false;
};

// The record of verified files, one small index per data folder (kIndexName, beside the files, so
// that it moves with a copied folder; a copy has new identities, so there it only costs time).
// An index that is missing, cut short or edited is passed over as a whole, with a line in
// warnings(): it only ever saves a hash, so losing it costs time and nothing else. Saving merges
// with what another process wrote meanwhile, entry by entry, and replaces the index in one step.
class VerifiedStore final {
public:
    static const QString kIndexName;

    VerifiedStore() = default;
    Q_DISABLE_COPY_MOVE(VerifiedStore)

    // The entry of this file, when its identity now is the one recorded and that identity can tell
    // a later change: a file changed within the same tick of the file system's clock as it was
    // hashed would keep its times, so an entry taken that soon after a write is not trusted.
    std::optional<VerifiedEntry> trusted(const QString &data_path, const FileIdentity &now);

    void record(const QString &data_path, const VerifiedEntry &entry);
    void drop(const QString &data_path);

    // Writes the folders with changes. Keeps going past a folder that cannot be written.
    void save();

    // Lines for the user: an index passed over, or one that could not be saved.
    const QStringList &warnings() const { return m_warnings; }

private:
    struct Folder {
        bool loaded = false;
        QHash<QString, VerifiedEntry> entries;                // by file name
        QHash<QString, std::optional<VerifiedEntry>> changes; // nullopt: dropped
    };

    Folder &folder_of(const QString &data_path, QString *name);
    // The index's entries; nullopt when it is absent (not a problem) or unusable (`problem` says
    // why).
    std::optional<QHash<QString, VerifiedEntry>> read_index(const QString &folder,
                                                            QString *problem) const;
    void warn(const QString &line);

    QHash<QString, Folder> m_folders; // by absolute folder path
    QStringList m_warnings;
};

// The index's text for these entries, and back; the last line is a SHA-256 of all before it, so a
// torn or hand-edited index is told from a sound one. Exposed for the tests.
QByteArray verified_index_text(const QHash<QString, VerifiedEntry> &entries);
std::optional<QHash<QString, VerifiedEntry>> parse_verified_index(const QByteArray &text,
                                                                  QString *problem);
