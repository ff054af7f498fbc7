#pragma once

#include "logger/logger_model.h"
#include "logger/records.h"
#include "report/logger_texts.h"

#include <QByteArray>
#include <QString>
#include <QtGlobal>

#include <optional>

// Tests state their cases in the words the model shows ("[3] 50 Hz", "0xFF", "undefined"); the
// tool decides on the codes behind them. These find the one-byte record whose decoding shows that
// text in the field, so a case sets the code behind the text, as a read does.

// The record, or nothing when no one-byte record shows that text in the field.
inline std::optional<QByteArray> record_showing(LoggerTexts::Of field, const QString &shown) {
    const auto record = [](quint8 group, int id, int code) {
        QByteArray bytes;
        bytes.append(static_cast<char>(group));
        bytes.append(static_cast<char>(id));
        bytes.append(static_cast<char>(kRecordFlag));
        bytes.append(static_cast<char>(1));
        bytes.append(static_cast<char>(code));
        return bytes;
    };
    for (quint8 group : {kSystemGroup, kFactoryGroup, kUserGroup}) {
        for (int id = 0; id < 0x40; ++id) {
            LoggerModel probe;
            process_chunk(record(group, id, 0), probe);
            if (!(LoggerTexts(probe).*field)()) {
                continue; // not this field's key
            }
            for (int code = 0; code < 256; ++code) {
                LoggerModel decoded;
                process_chunk(record(group, id, code), decoded);
                if ((LoggerTexts(decoded).*field)() == shown) {
                    return record(group, id, code);
                }
            }
            return std::nullopt;
        }
    }
    return std::nullopt;
}

// Decodes the record that shows `shown` into the model; an absent text leaves the model as it is.
// A text no record shows is a mistake in the test.
inline void set_shown(LoggerModel &model, LoggerTexts::Of field, const LoggerTexts::Text &shown) {
    if (!shown) {
        return;
    }
    const std::optional<QByteArray> record = record_showing(field, *shown);
    if (!record) {
        qFatal("no record shows \"%s\"", qPrintable(*shown));
    }
    process_chunk(*record, model);
}
