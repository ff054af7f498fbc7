#pragma once

#include "download/download.h"
#include "history/history_event.h"
#include "logger/logger_model.h"

#include <QString>
#include <QtGlobal>

#include <optional>

// The events a workflow leaves in the history, made from the logger model the way every front end
// has it, so the window and the command line file the same facts under the same words.

// A whole configuration read; nothing when the logger did not say who it is.
std::optional<HistoryEvent> readout_event(const LoggerModel &model, qint64 read_utc_ms);

// A logger command as it ended. `model` is what the tool knew of the logger when it sent the
// command (its id, its clock offset); "ok" for a command that went through.
HistoryEvent command_event(HistoryEventKind kind, const LoggerModel &model, qint64 utc_ms,
                           const QString &outcome, HistoryFacts facts = std::monostate{});

// A set time: the second written and the offset the read before it had found.
HistoryEvent clock_set_event(const LoggerModel &model_before, std::optional<qint64> model_read_ms,
                             qint64 sent_unix, qint64 utc_ms, const QString &outcome);

// A download as it ended, with the data file's SHA-256 and block range from its receipt. Without
// a receipt the hash is left to the history thread (the file may be gigabytes).
HistoryEvent download_history_event(const LoggerModel &model, const SensorMemory &sensor,
                                    const DownloadResult &result, qint64 utc_ms);
