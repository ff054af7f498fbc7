/*
 * Turns an InfoView into the overview a person reads or the JSON object a script reads. Both forms
 * rest on the same steps: LoggerTexts words the model's identity and state, and sensors_of works
 * out one Sensor row for each of the four sensors. They differ in their treatment of gaps and
 * units: the text shows a dash and adds units to its figures, while the JSON gives null and plain
 * numbers. The small helpers in between come in matching pairs for the two forms.
 */
#include "cli/info_view.h"

#include "config/overview.h"
#include "logger/records.h"
#include "logger/sensors.h"
#include "report/logger_texts.h"

#include <QDateTime>
#include <QJsonValue>
#include <QLocale>
#include <QTextStream>

#include <algorithm>
#include <array>

namespace {

const QString kUnknown = QStringLiteral("-");

// The general case, for types that QJsonValue can be built from directly, such as bool, int,
// double and QString. The overloads below take precedence for their exact types.
template <typename T> QJsonValue json_or_null(const std::optional<T> &value) {
    return value ? QJsonValue(*value) : QJsonValue(QJsonValue::Null);
}

// QJsonValue has no constructor for unsigned integers, so the conversion would be ambiguous. Every
// quint32 fits into qint64, so the cast changes no value.
QJsonValue json_or_null(const std::optional<quint32> &value) {
    return value ? QJsonValue(static_cast<qint64>(*value)) : QJsonValue(QJsonValue::Null);
}

QJsonValue json_or_null(const std::optional<quint64> &value) {
    return value ? QJsonValue(static_cast<qint64>(*value)) : QJsonValue(QJsonValue::Null);
}

QJsonValue json_or_null(const std::optional<qint64> &value) {
    return value ? QJsonValue(*value) : QJsonValue(QJsonValue::Null);
}

// Two decimals are what the logger's figures carry; more would only be noise from binary floats.
QJsonValue json_two_decimals(const std::optional<double> &value) {
    if (!value) {
        return QJsonValue(QJsonValue::Null);
    }
    // Formatting and parsing back does the rounding: 23.4567 becomes "23.46" and then 23.46. Both
    // directions use a decimal point whatever the locale.
    return QJsonValue(QString::number(*value, 'f', 2).toDouble());
}

// A firmware or bootloader release in the window's words.
struct Version {
    std::optional<QString> version; // "1.2.3"
    std::optional<QString> date;    // "15.06.2021"
    std::optional<QString> description;
};

Version firmware_of(const LoggerTexts &texts) {
    return {texts.qv_firmware_version(), texts.qv_firmware_date(), texts.qv_firmware_desctiption()};
}

Version bootloader_of(const LoggerTexts &texts) {
    return {texts.qv_bootloader_version(), texts.qv_bootloader_date(),
            texts.qv_bootloader_firmware_desctiption()};
}

// One sensor's row, worked out from the model.
struct Sensor {
    QString key;  // "acc"
    QString name; // "Accelerometer"
    // Empty when the device mode gives no answer, which is not the same as off.
    std::optional<bool> on;
    // Plain values: "25 Hz", "±4 g", "half"; the model's words ("0xFF", "undefined") for a code no
    // list knows. None for light and temperature.
    std::optional<QString> rate;
    // Holds the magnetometer's resolution too, as both share one column.
    std::optional<QString> range;
    // The same as numbers and words for scripts, only for codes the lists know.
    std::optional<int> rate_hz;
    std::optional<int> range_g;        // the accelerometer's
    std::optional<QString> resolution; // the magnetometer's: "half" or "full"
    // Without this value free_percent and days_left stay empty as well.
    std::optional<quint64> written_sectors;
    std::optional<quint32> blocks;
    std::optional<double> free_percent;
    std::optional<double> days_left;
};

// "accelerometer" as the first word of a table row.
QString capitalised(const char *name) {
    QString text = QString::fromLatin1(name);
    if (!text.isEmpty()) {
        text[0] = text.at(0).toUpper();
    }
    return text;
}

// A parameter as a person reads it: "25 Hz", "±4 g", "half"; the model's words for a code no row
// has, so an odd logger still shows what it holds; nothing when the logger sent neither value.
std::optional<QString> parameter_text(const Setting &setting,
                                      const RecordingParameters &effective) {
    // setting.code is a pointer to a member of RecordingParameters, so this one function reads
    // whichever parameter the setting describes.
    const std::optional<quint8> code = effective.*setting.code;
    if (!code) {
        return std::nullopt;
    }
    const SettingRow *row = setting.row(code);
    if (!row) {
        return setting.text(*code);
    }
    const QString word = QString::fromLatin1(row->word);
    // The list's words carry no units, so they are added by kind; a resolution such as "half"
    // stands alone.
    switch (setting.id) {
    case SettingId::AccRate:
    case SettingId::MagRate:
        return word + QStringLiteral(" Hz");
    case SettingId::AccRange:
        return QStringLiteral("±") + word + QStringLiteral(" g");
    case SettingId::MagResolution:
    case SettingId::Switch:
        break;
    }
    return word;
}

// Reads the number out of the list's word, "25" giving 25. Use it only for settings whose words
// are whole numbers, since toInt gives 0 for a word such as "half". A code without a row gives
// nothing.
std::optional<int> parameter_number(const Setting &setting, const RecordingParameters &effective) {
    const SettingRow *row = setting.row(effective.*setting.code);
    return row ? std::optional<int>(QString::fromLatin1(row->word).toInt()) : std::nullopt;
}

// The rate and range columns show the effective values as the window's lists name them; the days
// left follow the rate the window's list would be set to.
std::array<Sensor, 4> sensors_of(const LoggerModel &m) {
    const RecordingParameters effective = effective_parameters(m);
    std::array<Sensor, 4> sensors;
    for (size_t i = 0; i < sensors.size(); ++i) {
        const SensorMemory &memory = *kSensors[i];
        Sensor &sensor = sensors[i];
        sensor.key = QString::fromLatin1(memory.key);
        sensor.name = capitalised(memory.name);
        // Index 1 means on. Without an index sensor.on stays empty, which prints as a dash.
        if (const std::optional<int> on = switch_index(effective.device_mode, memory)) {
            sensor.on = *on == 1;
        }
        // Stays 0 for a sensor without a rate setting, and full_region_days is then asked with
        // that index.
        int rate_index = 0;
        // A sensor with a rate must have a range too: memory.range is used below on the strength
        // of this test alone.
        if (memory.rate) {
            sensor.rate = parameter_text(*memory.rate, effective);
            sensor.range = parameter_text(*memory.range, effective);
            sensor.rate_hz = parameter_number(*memory.rate, effective);
            // The accelerometer's range goes out as a number, the other kind as its word. A code
            // without a row leaves resolution empty, though range may still show the model's words
            // for it.
            if (memory.range->id == SettingId::AccRange) {
                sensor.range_g = parameter_number(*memory.range, effective);
            } else if (const SettingRow *row = memory.range->row(effective.*memory.range->code)) {
                sensor.resolution = QString::fromLatin1(row->word);
            }
            rate_index = list_index(*memory.rate, effective);
        }
        sensor.written_sectors = written_sectors(m, memory);
        sensor.blocks = m.*memory.written_blocks;
        if (sensor.written_sectors) {
            sensor.free_percent = free_percentage(*sensor.written_sectors, memory);
            if (const std::optional<int> full_days = full_region_days(memory, rate_index)) {
                // The days a whole empty region would last, scaled by the free share: 75 percent
                // free of 40 days gives 75 / 100 * 40 = 30 days.
                sensor.days_left = *sensor.free_percent / 100.0 * *full_days;
            }
        }
    }
    return sensors;
}

// Millivolts to volts, 3650 giving 3.65; dividing by 1000.0 and not by 1000 keeps the fraction.
std::optional<double> voltage_v(const LoggerModel &model) {
    return model.voltage_mv ? std::optional<double>(*model.voltage_mv / 1000.0) : std::nullopt;
}

// The logger counts seconds from its own epoch, and adding kLoggerEpochUnix turns them into Unix
// seconds: a count of 86400 is one day after that epoch.
std::optional<qint64> logger_time_unix(const LoggerModel &model) {
    return model.logger_time ? std::optional<qint64>(kLoggerEpochUnix + *model.logger_time)
                             : std::nullopt;
}

QJsonObject version_json(const Version &version) {
    return {{QStringLiteral("version"), json_or_null(version.version)},
            {QStringLiteral("date"), json_or_null(version.date)},
            {QStringLiteral("description"), json_or_null(version.description)}};
}

QString iso_utc(qint64 unix_seconds) {
    return QDateTime::fromSecsSinceEpoch(unix_seconds, Qt::UTC).toString(Qt::ISODate);
}

// An empty text counts as unknown here, while json_or_null passes it on as an empty string.
QString text_or_unknown(const std::optional<QString> &text) {
    return text && !text->isEmpty() ? *text : kUnknown;
}

// The unit is added only to a real value, so a missing one shows a bare dash.
QString number_or_unknown(const std::optional<double> &value, const QString &unit = QString()) {
    return value ? QString::number(*value, 'f', 2) + unit : kUnknown;
}

template <typename T> QString whole_or_unknown(const std::optional<T> &value) {
    return value ? QString::number(*value) : kUnknown;
}

// Gives "1.2.3 of 15.06.2021 (description)" when all is known. A missing version leaves a dash in
// front; a missing date or description drops only its own part.
QString version_text(const Version &version) {
    QString text = text_or_unknown(version.version);
    if (version.date) {
        text += QStringLiteral(" of ") + *version.date;
    }
    if (version.description && !version.description->isEmpty()) {
        text += QStringLiteral(" (") + *version.description + QLatin1Char(')');
    }
    return text;
}

// The sign is shown for zero as well: 12 gives "+12 s", 0 gives "+0 s" and -3 gives "-3 s".
QString offset_text(qint64 seconds) {
    return (seconds >= 0 ? QStringLiteral("+") : QString()) + QString::number(seconds) +
           QStringLiteral(" s");
}

} // namespace

QString info_text(const InfoView &view) {
    QString text;
    QTextStream out(&text);
    // Pads the label to 20 characters so that the values line up; a longer label would push its
    // own value to the right.
    const auto row = [&out](const char *label, const QString &value) {
        out << "  " << QString::fromLatin1(label).leftJustified(20) << value << "\n";
    };

    const LoggerModel &m = view.model;
    const LoggerTexts texts(m);
    out << "Logger " << whole_or_unknown(m.logger_id) << " on " << view.port << "\n";
    row("Production number", whole_or_unknown(m.production_number));
    row("Production date", text_or_unknown(texts.ef_production_date()));
    row("PCB type", text_or_unknown(texts.qv_device_pcb_type()));
    row("Firmware",
        version_text(firmware_of(texts)) +
            (m.Read_data_old_fw.value_or(false) ? QStringLiteral(", old firmware") : QString()));
    row("Bootloader", version_text(bootloader_of(texts)));
    QString time = kUnknown;
    if (const std::optional<qint64> unix_time = logger_time_unix(m)) {
        // ASCII digits whatever the locale, as in the window and the files.
        time = QLocale::c().toString(QDateTime::fromSecsSinceEpoch(*unix_time, Qt::UTC),
                                     QStringLiteral("yyyy-MM-dd HH:mm:ss 'UTC'"));
        // Appended only to a known time, so a logger that sent none shows just the dash.
        if (view.clock_offset_s) {
            time += QStringLiteral(" (") + offset_text(*view.clock_offset_s) +
                    QStringLiteral(" from this computer)");
        }
    }
    row("Logger time", time);
    if (view.drift) {
        row("Clock", drift_text(*view.drift));
    }
    row("State", text_or_unknown(texts.state_word()));
    row("Temperature", number_or_unknown(m.temperature_c, QStringLiteral(" °C")));
    row("Voltage", number_or_unknown(voltage_v(m), QStringLiteral(" V")));

    out << "\n";
    const QStringList headers = {QStringLiteral("Sensor"),
                                 QStringLiteral("On"),
                                 QStringLiteral("Rate"),
                                 QStringLiteral("Range"),
                                 QStringLiteral("Written sectors"),
                                 QStringLiteral("Blocks"),
                                 QStringLiteral("Free"),
                                 QStringLiteral("Days left")};
    // The header is the first row, so its words count towards the column widths. The cells pushed
    // below must keep its order.
    std::vector<QStringList> rows{headers};
    for (const Sensor &sensor : sensors_of(m)) {
        rows.push_back(
            {sensor.name,
             sensor.on ? (*sensor.on ? QStringLiteral("on") : QStringLiteral("off")) : kUnknown,
             text_or_unknown(sensor.rate), text_or_unknown(sensor.range),
             whole_or_unknown(sensor.written_sectors), whole_or_unknown(sensor.blocks),
             number_or_unknown(sensor.free_percent, QStringLiteral("%")),
             number_or_unknown(sensor.days_left)});
    }
    // The widths need a pass of their own, because no line can be padded before the longest cell
    // of each column is known.
    std::vector<int> widths(headers.size(), 0);
    for (const QStringList &cells : rows) {
        for (int i = 0; i < cells.size(); ++i) {
            widths[static_cast<size_t>(i)] =
                std::max(widths[static_cast<size_t>(i)], cells.at(i).size());
        }
    }
    for (const QStringList &cells : rows) {
        QString line = QStringLiteral("  ");
        for (int i = 0; i < cells.size(); ++i) {
            // Two blanks part the columns: one whose longest cell is "Written sectors", 15
            // characters, takes 17. The last cell is not padded, which keeps blanks off the line's
            // end.
            line += i + 1 < cells.size()
                        ? cells.at(i).leftJustified(widths[static_cast<size_t>(i)] + 2)
                        : cells.at(i);
        }
        out << line << "\n";
    }
    out.flush();
    return text;
}

QJsonObject info_json(const InfoView &view) {
    const LoggerModel &m = view.model;
    const LoggerTexts texts(m);
    const std::array<Sensor, 4> all = sensors_of(m);
    // A key that is not found gives an empty Sensor, so the acc and mag fields below become null.
    const auto sensor_of = [&all](const QString &key) {
        const auto found =
            std::find_if(all.begin(), all.end(), [&key](const Sensor &s) { return s.key == key; });
        return found != all.end() ? *found : Sensor();
    };
    const Sensor acc = sensor_of(QStringLiteral("acc"));
    const Sensor mag = sensor_of(QStringLiteral("mag"));
    QJsonObject sensors;
    // Holds only what all sensors have in common; rate, range and resolution stand at the top
    // level under keys of their own.
    for (const Sensor &sensor : all) {
        sensors.insert(
            sensor.key,
            QJsonObject{{QStringLiteral("on"), json_or_null(sensor.on)},
                        {QStringLiteral("written_sectors"), json_or_null(sensor.written_sectors)},
                        {QStringLiteral("blocks"), json_or_null(sensor.blocks)},
                        {QStringLiteral("free_percent"), json_two_decimals(sensor.free_percent)},
                        {QStringLiteral("days_left"), json_two_decimals(sensor.days_left)}});
    }
    // Unknown values are null but keep their keys, so a script finds the same top-level keys each
    // time. A drift without a rate still gives last_set_utc while drift_ppm is null. An unreported
    // old_firmware is null here, where the text simply adds no remark.
    return {
        {QStringLiteral("port"), view.port},
        {QStringLiteral("logger_id"), json_or_null(m.logger_id)},
        {QStringLiteral("production_number"), json_or_null(m.production_number)},
        {QStringLiteral("production_date"), json_or_null(texts.ef_production_date())},
        {QStringLiteral("pcb_type"), json_or_null(texts.qv_device_pcb_type())},
        {QStringLiteral("firmware"), version_json(firmware_of(texts))},
        {QStringLiteral("bootloader"), version_json(bootloader_of(texts))},
        {QStringLiteral("logger_time_utc"), logger_time_unix(m)
                                                ? QJsonValue(iso_utc(*logger_time_unix(m)))
                                                : QJsonValue(QJsonValue::Null)},
        {QStringLiteral("clock_offset_s"), json_or_null(view.clock_offset_s)},
        {QStringLiteral("drift_ppm"),
         json_or_null(view.drift ? view.drift->ppm : std::optional<double>())},
        {QStringLiteral("last_set_utc"),
         view.drift ? QJsonValue(iso_utc(view.drift->set_utc)) : QJsonValue(QJsonValue::Null)},
        {QStringLiteral("state"), json_or_null(texts.state_word())},
        {QStringLiteral("temperature_c"), json_two_decimals(m.temperature_c)},
        {QStringLiteral("voltage_v"), json_two_decimals(voltage_v(m))},
        {QStringLiteral("old_firmware"), json_or_null(m.Read_data_old_fw)},
        {QStringLiteral("acc_rate_hz"), json_or_null(acc.rate_hz)},
        {QStringLiteral("acc_range_g"), json_or_null(acc.range_g)},
        {QStringLiteral("mag_rate_hz"), json_or_null(mag.rate_hz)},
        {QStringLiteral("mag_resolution"), json_or_null(mag.resolution)},
        {QStringLiteral("sensors"), sensors},
    };
}
