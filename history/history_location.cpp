/*
 * Turns the text given for the history into a file path or the parts of a PostgreSQL address, and
 * derives from it where unsent events wait. Parsing fills either the location or the problem and
 * opens nothing. The history worker parses first, then fetches the station name and the spool
 * path, and only then opens the store.
 */
#include "history/history_location.h"

#include <QCryptographicHash>
#include <QStandardPaths>
#include <QSysInfo>
#include <QUrl>

ParsedLocation parse_history_location(const QString &text) {
    ParsedLocation parsed;
    parsed.shown = text;
    const bool server = text.startsWith(QLatin1String("postgresql://"), Qt::CaseInsensitive) ||
                        text.startsWith(QLatin1String("postgres://"), Qt::CaseInsensitive);
    if (!server) {
        HistoryLocation file;
        file.text = text;
        file.file = text;
        parsed.location = file;
        return parsed;
    }
    const QUrl url(text, QUrl::StrictMode);
    parsed.shown =
        url.isValid() ? url.toString(QUrl::RemovePassword) : QStringLiteral("postgresql://...");
    // The address ends up in messages, logs and shell histories; a password there would leak.
    if (!url.password().isEmpty() || text.section(QLatin1Char('@'), 0, 0).count(':') > 1) {
        parsed.problem = QStringLiteral(
            "a password does not belong in the history's address; give it in PGPASSWORD or "
            "~/.pgpass");
        return parsed;
    }
    // The path "/lab" gives "lab"; a bare "/" gives an empty name, refused below.
    const QString database = url.path().mid(1);
    if (!url.isValid() || url.host().isEmpty() || url.userName().isEmpty() || database.isEmpty() ||
        database.contains(QLatin1Char('/')) || url.hasQuery() || url.hasFragment()) {
        parsed.problem =
            QStringLiteral(
                "%1 is not a history server address (postgresql://USER@HOST:PORT/DBNAME)")
                .arg(text);
        return parsed;
    }
    HistoryLocation location;
    location.kind = HistoryLocation::Kind::PostgreSql;
    location.text = text;
    location.user = url.userName();
    location.host = url.host();
    location.port = url.port(5432);
    location.database = database;
    parsed.location = location;
    return parsed;
}

QString history_station_name() {
    // A variable of blanks only counts as unset. fleet() compares this name with each download's
    // station, so renaming a station makes its earlier files count as another's.
    const QString named = qEnvironmentVariable("TALMUR_MOTION_STATION").trimmed();
    if (!named.isEmpty()) {
        return named;
    }
    const QString host = QSysInfo::machineHostName();
    return host.isEmpty() ? QStringLiteral("unknown station") : host;
}

QString history_spool_path(const HistoryLocation &location) {
    if (!location.is_server()) {
        return location.file + QStringLiteral(".unsent");
    }
    // Named after a hash: an address holds characters a file name may not.
    const QByteArray id =
        QCryptographicHash::hash(location.text.toUtf8(), QCryptographicHash::Sha256).toHex();
    // 16 hex digits are the hash's first 8 bytes. Another spelling of the same address gives
    // another file, and events waiting under the old name are not found.
    return QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) +
           QStringLiteral("/talmur-motion/unsent-%1.jsonl").arg(QString::fromLatin1(id.left(16)));
}
