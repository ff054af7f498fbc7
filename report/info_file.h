#pragma once

#include "logger/logger_model.h"
#include "logger/sensors.h"

#include <QByteArray>
#include <QDateTime>
#include <QString>
#include <QStringList>
#include <QtGlobal>

#include <functional>
#include <optional>

class QTextCodec;

// "[1] ON", "[0] OFF" or "undefined" for one sensor in an effective device mode, followed by the
// legend. A mode that is unset (0xFF) or was never sent leaves every sensor undefined.
QString sensor_mode_text(std::optional<quint8> mode, const SensorMemory &sensor);

// Whole megabytes of data memory. 64-bit, because sectors times sector size reaches about 2^48.
quint64 data_memory_size_mb(quint32 sector_count, quint16 sector_size);

// The values the report needs but the logger has not reported, by the report's own names. Empty
// when the report can be written.
QStringList missing_info_fields(const LoggerModel &model);

// The 61 lines of the report, without line ends. readout_utc is the "Date of Readout". Absent
// values come out empty; check missing_info_fields first.
QStringList info_lines(const LoggerModel &model, const QDateTime &readout_utc);

// The lines in the 8-bit text the report is read with: the system's ANSI code page on Windows,
// Windows-1252 elsewhere. A character the code page cannot hold becomes "?". Every line, the last
// one too, ends with CR LF.
QByteArray encode_info_text(const QStringList &lines);
// The same in the given code page.
QByteArray encode_info_text(const QStringList &lines, QTextCodec *codec);

// The code page of the report on a system whose code page for non-Unicode text has the number
// code_page (0 where there is none) and is written by locale_codec: that one on Windows, unless
// the system has been switched to UTF-8 and so has no 8-bit page; Windows-1252 otherwise.
QTextCodec *info_codec(unsigned code_page, QTextCodec *locale_codec);

// "Info_Motion" + logger id + "_" + the UTC time as 14 digits + ".txt".
QString info_file_name(const QString &logger_id, const QDateTime &utc);

struct InfoFileResult {
    QString path;  // the file written; empty when nothing was written
    QString error; // why nothing was written, for the user; empty on success
};

// Writes the report into documents_dir, which must exist (it is not created). utc_now is read once
// for the file name and once for the "Date of Readout", so the two may be a second apart. The file
// appears complete or not at all: a failed write leaves no partial file behind and keeps an earlier
// file of the same name.
InfoFileResult
write_info_file(const QString &documents_dir, const LoggerModel &model,
                const std::function<QDateTime()> &utc_now = &QDateTime::currentDateTimeUtc);
