#pragma once

#include "cli/summary.h"
#include "session/logger_claims.h"

#include <QString>
#include <QtGlobal>

#include <map>
#include <mutex>
#include <optional>
#include <utility>
#include <vector>

// "logger 304 is already being handled on /dev/ttyUSB0; /dev/ttyUSB7 is left alone."
QString already_handled_text(quint32 logger_id, const QString &handled_on, const QString &port);

// The summary row of a logger left alone because another one answers with its id on
// `handled_on`: the two cannot be told apart, and one's files would be taken for the other's.
// Refused, so that a script sees that a logger was not handled.
LoggerResult left_alone_row(quint32 logger_id, const QString &handled_on, const QString &port);
