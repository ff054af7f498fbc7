#pragma once

#include "logger/logger_model.h"
#include "session/outcomes.h"

#include <QString>
#include <QtGlobal>

#include <optional>

// The few words a summary row or a complaint says of a session, the same in every front end.

// "active", "standby" or "state unknown", as the logger last said.
QString state_words(const LoggerModel &model);

// "+0 s", "-95 s", "-3 d 2 h", "?"
QString offset_seconds_text(std::optional<qint64> offset_s);

// Why no file can be made in `folder`, in words that end a sentence: "the folder /data does not
// exist", "/data is a file, not a folder", "nothing can be written in the folder /data
// (Read-only file system)"; empty when files can be made there. Writing is tried only when
// `try_writing`: a test file is made and removed, as only that tells of a read-only mount or an
// immutable folder, which permissions do not show (nor do they stop root).
QString folder_problem(const QString &folder, bool try_writing);

// Whether the system's words for a failed port (its `port_error`) are those of a device that
// went away ("Unknown error", "Inappropriate ioctl for device", "Input/output error"), or the
// path of the port is gone.
bool port_went_away(const QString &port, const QString &port_error);

// Why a port could not be looked at or a logger not read, in the summary's few words ("port in
// use by another program", "no answer").
QString unreached_words(SessionStatus status, const QString &port_error);
