#include "logger/settings.h"

QString device_mode_text(quint8 mode) {
    return QString::asprintf("0x%02X", mode);
}

const SettingRow *Setting::row(std::optional<quint8> code) const {
    if (!code) {
        return nullptr;
    }
    for (const SettingRow &candidate : *this) {
        if (candidate.code == *code) {
            return &candidate;
        }
    }
    return nullptr;
}

int Setting::index(std::optional<quint8> code) const {
    const SettingRow *found = row(code);
    return found ? static_cast<int>(found - rows) : 0;
}

int Setting::index_of_word(const QString &word) const {
    for (int i = 0; i < count; ++i) {
        if (word == QLatin1String(rows[i].word)) {
            return i;
        }
    }
    return -1;
}

QStringList Setting::words() const {
    QStringList list;
    for (const SettingRow &value : *this) {
        list << QString::fromLatin1(value.word);
    }
    return list;
}

QString Setting::text(quint8 code) const {
    if (const SettingRow *found = row(code)) {
        return QString::fromUtf8(found->text);
    }
    return code == kUnsetCode ? QStringLiteral("0xFF") : QStringLiteral("undefined");
}

QString Setting::legend() const {
    QStringList entries;
    for (const SettingRow &value : *this) {
        entries << QString::fromUtf8(value.legend);
    }
    return QString::fromLatin1(lead) + QLatin1Char('(') + entries.join(QStringLiteral(", ")) +
           QLatin1Char(')');
}

const LoggerStateRow *logger_state_row(std::optional<bool> active) {
    for (const LoggerStateRow &row : kLoggerStates) {
        if (active == row.active) {
            return &row;
        }
    }
    return nullptr;
}

const LoggerStateRow *logger_state_row_of_code(quint8 code) {
    for (const LoggerStateRow &row : kLoggerStates) {
        if (row.code == code) {
            return &row;
        }
    }
    return nullptr;
}
