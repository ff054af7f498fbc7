#pragma once

#include "history/sql_dialect.h"

#include <QSqlDatabase>
#include <QSqlError>

#include <optional>

// Brings the database up to target_version, one migration at a time, each in a transaction
// together with its new version number, so a crash leaves either version intact. The version it
// starts from is read inside that transaction: another station may have migrated meanwhile.
// The error of the first statement that failed, if any; a layout newer than any this build knows
// is left alone, its version in `too_new`.
std::optional<QSqlError> migrate_history_schema(QSqlDatabase &db, const SqlDialect &dialect,
                                                int target_version, std::optional<int> &too_new);
