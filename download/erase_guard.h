#pragma once

#include "logger/logger_model.h"

#include <QDateTime>
#include <QString>
#include <QStringList>

#include <atomic>
#include <optional>

// What an erase of `mask` (sensor bits, 0xFF for all) would lose: one sentence per sensor whose
// blocks from the last read are not all held by intact files in `folder`. Empty when everything
// is saved, or when nothing is written. A logger whose id was not read cannot be matched to any
// file, so all its written data counts as unsaved.
QStringList unsaved_data_warnings(const QString &folder, const LoggerModel &model, quint8 mask);
// The same for a check that may be given up: it reads every data file that could hold the
// logger's blocks, gigabytes for a full accelerometer region. nullopt once `stop` was set, which
// it looks at between files and between pieces of a file.
std::optional<QStringList> unsaved_data_warnings(const QString &folder, const LoggerModel &model,
                                                 quint8 mask, const std::atomic_bool &stop);

// After an erase of `mask` went through: marks the receipts in `folder` of those sensors of this
// logger, so they no longer count as copies of what the logger will record next. Returns the
// receipts that could not be rewritten, with the reason.
QStringList mark_erased(const QString &folder, const LoggerModel &model, quint8 mask,
                        const QDateTime &erased_utc);
