/*
 * Words the line and the summary row for a port passed over because its logger is handled
 * elsewhere.
 */
#include "cli/logger_claims.h"

#include <algorithm>

QString already_handled_text(quint32 logger_id, const QString &handled_on, const QString &port) {
    // Both port names go in with one call, so a percent sign and digit in the first is not read as
    // a place marker.
    return QStringLiteral("logger %1 is already being handled on %2; %3 is left alone.")
        .arg(logger_id)
        .arg(handled_on, port);
}

LoggerResult left_alone_row(quint32 logger_id, const QString &handled_on, const QString &port) {
    LoggerResult row;
    row.port = port;
    row.logger_id = logger_id;
    row.status = ExitStatus::Refused;
    row.word = QStringLiteral("LEFT ALONE");
    row.what = QStringLiteral("same id as the logger on %1").arg(shortened_port(handled_on));
    return row;
}
