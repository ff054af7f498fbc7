#pragma once

#include "logger/logger_model.h"

#include <QByteArray>
#include <QString>
#include <QtGlobal>

// Unix time of 2000-01-01 00:00:00 UTC, where the logger's clock starts counting.
constexpr qint64 kLoggerEpochUnix = 946684800;

// Group bytes of the parameter keys.
constexpr quint8 kSystemGroup = 0x01;
constexpr quint8 kFactoryGroup = 0x0F;
constexpr quint8 kUserGroup = 0x8F;

// The only flag byte a record the tool understands carries.
constexpr quint8 kRecordFlag = 0x01;

// Splits a record stream into records in read form (group, id, flag, length, value) and decodes
// each one into the model, in stream order. A length byte that runs past the end of the stream
// ends the split: the incomplete tail is ignored. One or two stray bytes at the end are ignored.
void chop_input(const QByteArray &stream, LoggerModel &model);

// Decodes one record in read form into its model field. Unknown keys, flags other than 0x01,
// records shorter than their header and values shorter than their decoding needs are skipped and
// leave the model as it was.
void process_chunk(const QByteArray &record, LoggerModel &model);

// Seconds since 2000-01-01 00:00:00 UTC as "dd.MM.yyyy HH:mm:ss" in UTC.
QString logger_time_text(quint32 logger_seconds);
