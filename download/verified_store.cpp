/*
 * Remembers the digests of data files folder by folder, so that an unchanged file need not be
 * hashed again. trusted() loads a folder's index at the first question about it and lets an entry
 * stand only while the file's identity is the same. record() and drop() change memory alone;
 * save() merges those changes into the index as it is on disk by then and replaces it.
 * verified_index_text() and parse_verified_index() are the two directions of the index's text
 * format and must agree on the order of the fields.
 */
#include "download/verified_store.h"

#include "download/sha256.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QUrl>

#include <algorithm>

const QString VerifiedStore::kIndexName = QStringLiteral(".talmur-motion-verified");

namespace {

const QByteArray kFirstLine = QByteArrayLiteral("talmur-motion verified files 1");
const QByteArray kLastLinePrefix = QByteArrayLiteral("end ");
// The parts of an entry's line, from the name to written_here. The writer, parse_entry() and this
// count have to change together.
constexpr int kFields = 11;

// The coarsest clock a data folder's file system keeps times with (FAT's two seconds): a file
// hashed sooner than this after its last write may be written again without a new time.
constexpr qint64 kClockTickNs = 2000000000LL;

QByteArray digest_hex(const QByteArray &bytes) {
    Sha256 hash;
    hash.add(bytes);
    return hash.result().toHex();
}

std::optional<qint64> whole(const QByteArray &field) {
    bool ok = false;
    // `ok` is false for empty text, for other characters and for a number beyond 64 bits, so a
    // failed reading is not mistaken for 0.
    const qint64 value = field.toLongLong(&ok);
    return ok ? std::optional<qint64>(value) : std::nullopt;
}

std::optional<quint64> unsigned_whole(const QByteArray &field) {
    bool ok = false;
    const quint64 value = field.toULongLong(&ok);
    return ok ? std::optional<quint64>(value) : std::nullopt;
}

// Lower case only, as toHex() writes it; 32 bytes give 64 digits.
bool is_hex_digest(const QByteArray &text) {
    return text.size() == 64 && std::all_of(text.begin(), text.end(), [](char c) {
               return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f');
           });
}

// Needs kFields parts, which the caller has counted: the fixed indexes below rest on it.
std::optional<VerifiedEntry> parse_entry(const QList<QByteArray> &fields) {
    const auto size = whole(fields[2]);
    const auto modified = whole(fields[3]);
    const auto changed = whole(fields[4]);
    const auto volume = unsigned_whole(fields[5]);
    const auto index = unsigned_whole(fields[6]);
    const auto logger_id = unsigned_whole(fields[7]);
    const auto sensor_bit = unsigned_whole(fields[8]);
    const auto verified = whole(fields[9]);
    // The ranges are checked before the casts below, which would cut silently: logger 4294967296
    // would become 0, and so would sensor bit 256.
    if (!is_hex_digest(fields[1]) || !size || !modified || !changed || !volume || !index ||
        !logger_id || *logger_id > 0xFFFFFFFFull || !sensor_bit || *sensor_bit > 0xFF ||
        !verified || (fields[10] != "0" && fields[10] != "1")) {
        return std::nullopt;
    }
    VerifiedEntry entry;
    entry.sha256 = fields[1];
    entry.identity.size = *size;
    entry.identity.modified_ns = *modified;
    entry.identity.changed_ns = *changed;
    entry.identity.volume = *volume;
    entry.identity.file_index = *index;
    entry.header_logger_id = static_cast<quint32>(*logger_id);
    entry.header_sensor_bit = static_cast<quint8>(*sensor_bit);
    entry.verified_ns = *verified;
    entry.written_here = fields[10] == "1";
    return entry;
}

} // namespace

QByteArray verified_index_text(const QHash<QString, VerifiedEntry> &entries) {
    QStringList names = entries.keys();
    // A QHash has no fixed order; sorted names make the same entries give the same text.
    names.sort();
    QByteArray text = kFirstLine + '\n';
    for (const QString &name : names) {
        const VerifiedEntry &entry = entries.value(name);
        // Encoded, so that no name can hold a space or a line break.
        text += QUrl::toPercentEncoding(name) + ' ' + entry.sha256 + ' ' +
                QByteArray::number(entry.identity.size) + ' ' +
                QByteArray::number(entry.identity.modified_ns) + ' ' +
                QByteArray::number(entry.identity.changed_ns) + ' ' +
                QByteArray::number(entry.identity.volume) + ' ' +
                QByteArray::number(entry.identity.file_index) + ' ' +
                QByteArray::number(entry.header_logger_id) + ' ' +
                QByteArray::number(entry.header_sensor_bit) + ' ' +
                QByteArray::number(entry.verified_ns) + ' ' + (entry.written_here ? "1" : "0") +
                '\n';
    }
    // The sum covers everything above it, the format's line included.
    return text + kLastLinePrefix + digest_hex(text) + '\n';
}

std::optional<QHash<QString, VerifiedEntry>> parse_verified_index(const QByteArray &text,
                                                                  QString *problem) {
    const auto fail = [problem](const QString &why) {
        *problem = why;
        return std::nullopt;
    };
    if (!text.endsWith('\n')) {
        return fail(QStringLiteral("it is cut short"));
    }
    // Searching from the last character but one skips the closing line break. With two lines of
    // one letter each (4 characters) the search starts at 2 and finds the break at 1, so the last
    // line starts at 2 and the body is the 2 characters before it.
    const int last_line = text.lastIndexOf('\n', text.size() - 2) + 1;
    const QByteArray body = text.left(last_line);
    const QByteArray last = text.mid(last_line).chopped(1);
    // Asked before the sum, so that a file of another format gets a message of its own.
    if (!body.startsWith(kFirstLine + '\n')) {
        return fail(QStringLiteral("it is not an index of this tool's"));
    }
    if (!last.startsWith(kLastLinePrefix) || last.mid(kLastLinePrefix.size()) != digest_hex(body)) {
        return fail(QStringLiteral("its check sum does not match (cut short or edited)"));
    }
    QHash<QString, VerifiedEntry> entries;
    const QList<QByteArray> lines = body.split('\n');
    // The first line is the format's, and the body ends with a line break: the split's last
    // part is empty.
    for (int i = 1; i + 1 < lines.size(); ++i) {
        const QList<QByteArray> fields = lines[i].split(' ');
        const std::optional<VerifiedEntry> entry =
            fields.size() == kFields ? parse_entry(fields) : std::nullopt;
        if (!entry) {
            // One bad line gives up the whole index. `i` counts from 0, so i + 1 is the line's
            // number in the file.
            return fail(QStringLiteral("line %1 is not an entry").arg(i + 1));
        }
        entries.insert(QUrl::fromPercentEncoding(fields[0]), *entry);
    }
    return entries;
}

std::optional<VerifiedEntry> VerifiedStore::trusted(const QString &data_path,
                                                    const FileIdentity &now) {
    QString name;
    Folder &folder = folder_of(data_path, &name);
    if (!folder.loaded) {
        QString problem;
        const QString folder_path = QFileInfo(data_path).absolutePath();
        const QString path = QDir(folder_path).filePath(kIndexName);
        // A missing index leaves `problem` empty and raises no warning; an unreadable or damaged
        // one counts as empty too, but is reported.
        folder.entries =
            read_index(folder_path, &problem).value_or(QHash<QString, VerifiedEntry>());
        if (!problem.isEmpty()) {
            warn(QStringLiteral("%1 is passed over: %2; its files are hashed again")
                     .arg(QDir::toNativeSeparators(path), problem));
        }
        // Set after a failed reading as well, so a folder's index is loaded, and complained about
        // here, once.
        folder.loaded = true;
    }
    // A change made in this run goes before the loaded entry. A dropped file has a change without
    // a value, which must not fall back to the entry from the index.
    const auto change = folder.changes.constFind(name);
    const std::optional<VerifiedEntry> entry =
        change != folder.changes.constEnd()
            ? change.value()
            : (folder.entries.contains(name) ? std::optional<VerifiedEntry>(folder.entries[name])
                                             : std::nullopt);
    if (!entry || entry->identity != now) {
        return std::nullopt;
    }
    const qint64 last_touched = std::max(now.modified_ns, now.changed_ns);
    // A file last touched at 10 s and hashed at 11.5 s could have been written again under the
    // same time, so it is refused; hashed at 12 s, it is accepted. Entries with written_here set
    // are exempt.
    if (!entry->written_here && entry->verified_ns - last_touched < kClockTickNs) {
        return std::nullopt;
    }
    return entry;
}

void VerifiedStore::record(const QString &data_path, const VerifiedEntry &entry) {
    QString name;
    folder_of(data_path, &name).changes.insert(name, entry);
}

void VerifiedStore::drop(const QString &data_path) {
    QString name;
    // Kept as a change without a value instead of being erased, so that trusted() ignores the
    // index's entry and save() removes it.
    folder_of(data_path, &name).changes.insert(name, std::nullopt);
}

void VerifiedStore::save() {
    for (auto folder = m_folders.begin(); folder != m_folders.end(); ++folder) {
        if (folder->changes.isEmpty()) {
            continue;
        }
        // What another process saved meanwhile stays, unless this one knows better of a file.
        QString problem;
        QHash<QString, VerifiedEntry> merged =
            read_index(folder.key(), &problem).value_or(QHash<QString, VerifiedEntry>());
        for (auto change = folder->changes.cbegin(); change != folder->changes.cend(); ++change) {
            if (change.value()) {
                merged.insert(change.key(), *change.value());
            } else {
                merged.remove(change.key());
            }
        }
        const QDir dir(folder.key());
        // Files that are gone would only make every later reading longer.
        for (auto entry = merged.begin(); entry != merged.end();) {
            // erase() returns the entry after the removed one, so the loop advances on either
            // branch.
            entry = QFileInfo::exists(dir.filePath(entry.key())) ? std::next(entry)
                                                                 : merged.erase(entry);
        }
        const QString path = dir.filePath(kIndexName);
        // QSaveFile puts the new text in place only on commit(), so a failed write leaves the
        // previous index as it was.
        QSaveFile file(path);
        const QByteArray text = verified_index_text(merged);
        if (!file.open(QIODevice::WriteOnly) || file.write(text) != text.size() || !file.commit()) {
            warn(QStringLiteral("%1 could not be saved (%2): the next check hashes its files again")
                     .arg(QDir::toNativeSeparators(path), file.errorString()));
            // The changes are kept, so the next save() tries them again.
            continue;
        }
        // The file now holds the changes, so memory takes over the merged state, other processes'
        // entries included.
        folder->entries = merged;
        folder->changes.clear();
    }
}

VerifiedStore::Folder &VerifiedStore::folder_of(const QString &data_path, QString *name) {
    const QFileInfo info(data_path);
    *name = info.fileName();
    // Creates the folder's record when there is none, which may move the others: a reference from
    // an earlier call must not be used after this one.
    return m_folders[info.absolutePath()];
}

std::optional<QHash<QString, VerifiedEntry>> VerifiedStore::read_index(const QString &folder,
                                                                       QString *problem) const {
    QFile file(QDir(folder).filePath(kIndexName));
    if (!file.exists()) {
        return std::nullopt;
    }
    if (!file.open(QIODevice::ReadOnly)) {
        *problem = QStringLiteral("it cannot be read (%1)").arg(file.errorString());
        return std::nullopt;
    }
    return parse_verified_index(file.readAll(), problem);
}

void VerifiedStore::warn(const QString &line) {
    // The same failure can come up at each save(); it is listed once.
    if (!m_warnings.contains(line)) {
        m_warnings.append(line);
    }
}
