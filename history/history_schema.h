#pragma once

#include <QSqlDatabase>
#include <QSqlError>

#include <optional>

// Brings the database from the version it holds up to target, one migration at a time, each in a
// transaction together with its new version number, so a crash leaves either version intact.
// The error of the first statement that failed, if any.
std::optional<QSqlError> migrate_history_schema(QSqlDatabase &db, int from_version,
                                                int target_version);
