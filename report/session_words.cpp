/*
 * Puts the outcome of a session, the state of a logger and the trouble with a folder into short
 * phrases. The functions keep no state, but folder_problem() and port_went_away() look at the file
 * system. unreached_words() chooses by status and leaves it to port_went_away() to tell a vanished
 * device from an error whose text is passed on.
 */
#include "report/session_words.h"

#include "logger/clock_offset.h"
#include "report/logger_texts.h"

#include <QDir>
#include <QFileInfo>
#include <QStringList>
#include <QTemporaryFile>

#include <cstdlib>

QString offset_seconds_text(std::optional<qint64> offset_s) {
    if (!offset_s) {
        return QStringLiteral("?");
    }
    // The amount is formatted without its sign, which is written here: -95 goes in as 95 behind a
    // "-", and zero counts as positive.
    return (*offset_s < 0 ? QStringLiteral("-") : QStringLiteral("+")) +
           clock_amount_text(std::llabs(*offset_s));
}

QString state_words(const LoggerModel &model) {
    return LoggerTexts(model).state_word().value_or(QStringLiteral("state unknown"));
}

QString folder_problem(const QString &folder, bool try_writing) {
    const QFileInfo info(folder);
    const QString shown = QDir::toNativeSeparators(folder);
    if (!info.exists()) {
        return QStringLiteral("the folder %1 does not exist").arg(shown);
    }
    if (!info.isDir()) {
        return QStringLiteral("%1 is a file, not a folder").arg(shown);
    }
    if (!try_writing) {
        return QString();
    }
    // The XXXXXX is replaced to make an unused name, so no existing file is touched, and the file
    // is removed when probe goes out of scope.
    QTemporaryFile probe(QDir(folder).filePath(QStringLiteral(".talmur-write-test-XXXXXX")));
    if (!probe.open()) {
        // Both texts go in with one arg() call, so a "%2" in the folder's own name is not taken
        // for the second place.
        return QStringLiteral("nothing can be written in the folder %1 (%2)")
            .arg(shown, probe.errorString());
    }
    return QString();
}

bool port_went_away(const QString &port, const QString &port_error) {
    static const QStringList kNoNews{
        QStringLiteral("unknown error"), QStringLiteral("inappropriate ioctl for device"),
        QStringLiteral("input/output error"), QStringLiteral("no such device"),
        QStringLiteral("no such file or directory")};
    // Brings the system's words into the form of the list: "No such device." becomes "no such
    // device".
    QString bare = port_error.trimmed().toLower();
    while (bare.endsWith(QLatin1Char('.'))) {
        bare.chop(1);
    }
    // A port named by its path whose path is gone went away whatever the system said; COM3 is
    // no path to look for.
    const bool path_gone = port.contains(QLatin1Char('/')) && !QFileInfo::exists(port);
    // An empty error counts as gone too, so unreached_words() does not end in "connection lost: "
    // with nothing behind it.
    return bare.isEmpty() || kNoNews.contains(bare) || path_gone;
}

QString unreached_words(SessionStatus status, const QString &port_error) {
    switch (status) {
    case SessionStatus::OpenFailed:
        return port_error == QLatin1String("in use by another program")
                   ? QStringLiteral("port in use by another program")
                   : QStringLiteral("port could not be opened: %1").arg(port_error);
    case SessionStatus::Silent:
        return QStringLiteral("no answer");
    case SessionStatus::Incomplete:
        return QStringLiteral("incomplete answer");
    case SessionStatus::Refused:
        return QStringLiteral("read refused");
    case SessionStatus::PortLost:
    case SessionStatus::NotConnected:
    case SessionStatus::Busy:
    case SessionStatus::Stopped:
        // No port is passed, so only the words of the error decide here, not the path.
        return port_went_away(QString(), port_error)
                   ? QStringLiteral("port went away")
                   : QStringLiteral("connection lost: %1").arg(port_error);
    case SessionStatus::Ok:
        break;
    }
    return QString();
}
