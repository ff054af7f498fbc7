#pragma once

#include "download/erase_guard.h"
#include "logger/logger_identity.h"
#include "session/outcomes.h"

#include <QString>

#include <vector>

class QSerialPort;

// Right before the erase goes out, on the link: is the logger on the port still the one checked,
// holding what was checked? Its identity records are read again and held against `identity`, and
// each checked sensor's count and block 1 against `checked`. A count that moved (the logger kept
// recording) or that the logger no longer tells is a problem; so is another identity or another
// block 1 (a logger swapped on the port while the files were hashed or the question waited).
// None means the logger holds what was checked, since it only ever appends. `port_lost` is set on
// a port failure; `unanswered` (otherwise Ok) says how a logger that would not say who it is
// failed, and nothing may then be sent.
std::vector<EraseProblem> last_moment_check(QSerialPort &port, const LoggerNow &checked,
                                            const LoggerIdentity &identity, bool old_firmware,
                                            const QString &port_name, bool &port_lost,
                                            SessionStatus &unanswered);
