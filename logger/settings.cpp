/*
 * Answers questions about settings and logger states by searching the constant tables of the
 * header. All settings share kSettingRows, so each Setting method filters by its id, and the list
 * positions used by at, index and words count only that setting's rows, in table order.
 */
#include "logger/settings.h"

QString device_mode_text(quint8 mode) {
    return QString::asprintf("0x%02X", mode);
}

int Setting::count() const {
    int n = 0;
    for (const SettingRow &candidate : kSettingRows) {
        n += candidate.setting == id ? 1 : 0;
    }
    return n;
}

// The index drops only on rows of this setting, because && skips the decrement for the others. For
// kMagRate, at(1) passes seven foreign rows, counts down on "10" and returns "20". The index must
// lie in 0 to count() - 1.
const SettingRow &Setting::at(int index) const {
    for (const SettingRow &candidate : kSettingRows) {
        if (candidate.setting == id && index-- == 0) {
            return candidate;
        }
    }
    Q_ASSERT_X(false, "Setting::at", "index beyond the setting's rows");
    return kSettingRows[0];
}

const SettingRow *Setting::row(std::optional<quint8> code) const {
    if (!code) {
        return nullptr;
    }
    for (const SettingRow &candidate : kSettingRows) {
        if (candidate.setting == id && candidate.code == *code) {
            return &candidate;
        }
    }
    return nullptr;
}

// A result of 0 can mean the first row, an unknown code or no code; row() tells these apart.
int Setting::index(std::optional<quint8> code) const {
    for (int i = 0; i < count(); ++i) {
        if (code && at(i).code == *code) {
            return i;
        }
    }
    return 0;
}

const SettingRow *Setting::row_of_word(const QString &word) const {
    for (int i = 0; i < count(); ++i) {
        if (word == QLatin1String(at(i).word)) {
            return &at(i);
        }
    }
    return nullptr;
}

QStringList Setting::words() const {
    QStringList list;
    for (int i = 0; i < count(); ++i) {
        list << QString::fromLatin1(at(i).word);
    }
    return list;
}

QString Setting::text(quint8 code) const {
    if (const SettingRow *found = row(code)) {
        // Row texts can contain "±", so they are read as UTF-8; the command-line words are plain
        // ASCII.
        return QString::fromUtf8(found->text);
    }
    return code == kUnsetCode ? QStringLiteral("0xFF") : QStringLiteral("undefined");
}

QString Setting::legend() const {
    QStringList entries;
    for (int i = 0; i < count(); ++i) {
        entries << QString::fromUtf8(at(i).legend);
    }
    return QString::fromLatin1(lead) + QLatin1Char('(') + entries.join(QStringLiteral(", ")) +
           QLatin1Char(')');
}

const LoggerStateRow *logger_state_row(std::optional<bool> active) {
    for (const LoggerStateRow &row : kLoggerStates) {
        // An empty optional equals neither true nor false, so an unknown state yields nullptr.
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
