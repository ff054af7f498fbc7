/*
 * Builds the logger's information file as lines of text, encodes them for an 8-bit code page and
 * saves them. One walk through build_info produces both the lines and the names of unreported
 * values; missing_info_fields keeps the names and info_lines keeps the lines. write_info_file asks
 * for the missing names first and writes nothing if there are any, then checks the folder, encodes
 * the lines and saves. Its result carries either a path or an error text.
 */
#include "report/info_file.h"

#include "report/code_page.h"
#include "report/logger_texts.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QLocale>
#include <QSaveFile>
#include <QTextCodec>

namespace {

// Looks the text up in the "MainWindow" translation context; without a translation, Qt returns the
// text itself.
QString tr_main(const char *text) {
    return QCoreApplication::translate("MainWindow", text);
}

// Collects the lines and, on the way, the names of the values the logger has not reported, so the
// check and the report can never disagree about which fields are needed.
class InfoBuilder {
public:
    explicit InfoBuilder(const LoggerModel &model) : m_model(model), m_texts(model) {}

    void heading(int indent, const QString &label) { m_lines << pad(indent) + label; }

    // The tabs line up the value column by label length. The text in after is added even when the
    // value is empty.
    void line(int indent, const QString &label, int tabs, const QString &value,
              const QString &after = QString()) {
        m_lines << pad(indent) + label + QString(tabs, QLatin1Char('\t')) + value + after;
    }

    // For texts that need no argument. Those that take one, such as the counters, are fetched by
    // the caller and go to the overload below.
    QString field(LoggerTexts::Of text, const QString &name) {
        return field((m_texts.*text)(), name);
    }

    // An absent value is noted and becomes an empty string instead of stopping the build, so one
    // pass finds every missing value.
    QString field(const LoggerTexts::Text &value, const QString &name) {
        if (!value) {
            note_missing(name);
            return QString();
        }
        return *value;
    }

    // The effective code of a recording parameter; a user value the logger did not send, or an
    // unset one whose factory value it did not send, is missing.
    std::optional<quint8> effective(std::optional<quint8> RecordingParameters::*code,
                                    const QString &name) {
        const std::optional<quint8> user = m_model.user_parameters.*code;
        if (!user) {
            note_missing(name + QStringLiteral(" (user setting)"));
            return std::nullopt;
        }
        // A user code of 2 is returned as it is, whatever the factory value. A user code of 0xFF
        // with a factory code of 1 gives 1. If the factory code is 0xFF too, 0xFF is returned and
        // does not count as missing.
        if (*user != kUnsetCode) {
            return user;
        }
        const std::optional<quint8> factory = m_model.factory_parameters.*code;
        if (!factory) {
            note_missing(name + QStringLiteral(" (factory setting)"));
        }
        return factory;
    }

    // The line of a recording parameter: its effective value in the model's words, then the
    // setting's legend.
    void parameter(const QString &label, int tabs, const Setting &setting, const QString &name) {
        const std::optional<quint8> code = effective(setting.code, name);
        line(4, label, tabs, code ? setting.text(*code) : QString(), setting.legend());
    }

    QString memory_size() {
        // Both parts are tested before returning, so the error message names both when neither was
        // reported.
        if (!m_model.mem_sector_nr) {
            note_missing(QStringLiteral("Data Memory Size (number of sectors)"));
        }
        if (!m_model.mem_sector_size) {
            note_missing(QStringLiteral("Data Memory Size (sector size)"));
        }
        if (!m_model.mem_sector_nr || !m_model.mem_sector_size) {
            return QString();
        }
        return QString::number(
            data_memory_size_mb(*m_model.mem_sector_nr, *m_model.mem_sector_size));
    }

    const QStringList &lines() const { return m_lines; }
    const QStringList &missing() const { return m_missing; }

private:
    static QString pad(int indent) { return QString(indent, QLatin1Char(' ')); }

    // Keeps each name once, in the order the report first needs it, which is also the order of the
    // error message.
    void note_missing(const QString &name) {
        if (!m_missing.contains(name)) {
            m_missing << name;
        }
    }

    // A reference, so the model must outlive the builder.
    const LoggerModel &m_model;
    const LoggerTexts m_texts;
    QStringList m_lines;
    QStringList m_missing;
};

// The order of the calls is the layout of the file. The readout time affects only a line, never
// the missing names.
void build_info(InfoBuilder &b, const LoggerModel &m, const QDateTime &readout_utc) {
    // Fetched before everything else and used in two lines, so a missing serial number heads the
    // list of missing values.
    const QString id = b.field(&LoggerTexts::qv_device_vl_id, QStringLiteral("Serial Number"));
    b.line(0, QStringLiteral("Information File of TALMUR Motion No."), 0, id);
    // In the user's own digits the date would not survive the report's 8-bit code page.
    b.line(0, QStringLiteral("Date of Readout:"), 0,
           QLocale::c().toString(readout_utc.toUTC(), QStringLiteral("dd.MM.yyyy HH:mm:ss")),
           QStringLiteral(" UTC"));
    b.heading(0, QStringLiteral("Tool Version: XXXXXXXX"));
    b.heading(0, QString(40, QLatin1Char('-')));
    b.heading(0, QString());

    b.heading(0, QStringLiteral("SYSTEM:"));
    b.line(2, QStringLiteral("Device State:"), 4,
           b.field(&LoggerTexts::qv_logger_stateactive_standby, QStringLiteral("Device State")));
    b.heading(2, QStringLiteral("Device:"));
    b.line(4, QStringLiteral("Serial Number:"), 3, id);
    b.line(4, QStringLiteral("Production Number:"), 3,
           b.field(&LoggerTexts::qv_device_prodution_number, QStringLiteral("Production Number")));
    b.line(4, QStringLiteral("Production Date:"), 3,
           b.field(&LoggerTexts::ef_production_date, QStringLiteral("Production Date")));
    b.line(4, QStringLiteral("PCB Type:"), 4,
           b.field(&LoggerTexts::qv_device_pcb_type, QStringLiteral("PCB Type")));
    b.heading(2, QStringLiteral("Time:"));
    b.line(4, QStringLiteral("Device Time (UTC):"), 3,
           b.field(&LoggerTexts::qv_time_vl_time_utc, QStringLiteral("Device Time (UTC)")));
    b.heading(2, QStringLiteral("Firmware:"));
    b.line(4, QStringLiteral("Bootloader Version:"), 3,
           b.field(&LoggerTexts::qv_bootloader_version, QStringLiteral("Bootloader Version")));
    b.line(4, QStringLiteral("Bootloader Description:"), 2,
           b.field(&LoggerTexts::qv_bootloader_firmware_desctiption,
                   QStringLiteral("Bootloader Description")));
    b.line(4, QStringLiteral("Bootloader Date:"), 3,
           b.field(&LoggerTexts::qv_bootloader_date, QStringLiteral("Bootloader Date")));
    b.line(4, QStringLiteral("Firmware Version:"), 3,
           b.field(&LoggerTexts::qv_firmware_version, QStringLiteral("Firmware Version")));
    b.line(4, QStringLiteral("Firmware Description:"), 2,
           b.field(&LoggerTexts::qv_firmware_desctiption, QStringLiteral("Firmware Description")));
    b.line(4, QStringLiteral("Firmware Date:"), 3,
           b.field(&LoggerTexts::qv_firmware_date, QStringLiteral("Firmware Date")));
    b.heading(2, QStringLiteral("Internal Sensors:"));
    b.line(4, QStringLiteral("Main Voltage:"), 3,
           b.field(&LoggerTexts::qv_logger_state_main_voltage, QStringLiteral("Main Voltage")));
    b.line(4, QStringLiteral("Temperature::"), 3,
           b.field(&LoggerTexts::qv_logger_statetemperature, QStringLiteral("Temperature")));
    b.heading(2, QStringLiteral("Memory:"));
    b.line(4, QStringLiteral("Data Memory Size:"), 3, b.memory_size(), QStringLiteral(" MB"));

    // The builder's own texts are private; this second set serves the calls that take a counter or
    // a sensor.
    const LoggerTexts texts(m);
    struct Counter {
        const char *label;
        int tabs;
        std::optional<quint8> LoggerModel::*field;
    };
    const auto counters = [&](const QString &heading, std::initializer_list<Counter> list) {
        b.heading(2, heading);
        for (const Counter &c : list) {
            QString name = QString::fromLatin1(c.label);
            // Drops the colon, so "NMI Count:" is listed as "NMI Count" when it is missing.
            name.chop(1);
            b.line(4, QString::fromLatin1(c.label), c.tabs, b.field(texts.counter(c.field), name));
        }
    };
    counters(QStringLiteral("Reset Counter:"),
             {{"Independent Watchdog Reset Count:", 1, &LoggerModel::iwrc},
              {"Power On Reset Count:", 2, &LoggerModel::porc},
              {"Window Watchdog Reset Count:", 1, &LoggerModel::wwrc},
              {"Brownout Regulated Reset Count:", 1, &LoggerModel::brrc},
              {"System Request Reset Count:", 2, &LoggerModel::srrc},
              {"EM4 Wakeup Reset Count:", 2, &LoggerModel::ewrc},
              {"EM4 Pin Reset Count:", 2, &LoggerModel::eprc}});
    counters(QStringLiteral("IRQ Counter:"), {{"NMI Count:", 4, &LoggerModel::nmic},
                                              {"Hard Fault IRQ Count:", 2, &LoggerModel::hfic},
                                              {"Memory Fault IRQ Count:", 2, &LoggerModel::mfic},
                                              {"Bus Fault IRQ Count:", 2, &LoggerModel::bfic},
                                              {"Usage Fault IRQ Count:", 2, &LoggerModel::ufic},
                                              {"SVC Count:", 4, &LoggerModel::svcc},
                                              {"PendSV IRQ counter:", 3, &LoggerModel::psvic}});
    b.heading(0, QString());

    b.heading(0, QStringLiteral("SENSORS:"));
    // Resolved once for the mode line and the four sensor mode lines. If it is absent, it is noted
    // once under "Motion Mode" and the sensor lines read "undefined".
    const std::optional<quint8> mode =
        b.effective(&RecordingParameters::device_mode, QStringLiteral("Motion Mode"));
    b.line(2, QStringLiteral("Motion Mode:"), 4, mode ? device_mode_text(*mode) : QString());

    b.heading(2, QStringLiteral("Accelerometer:"));
    b.line(4, QStringLiteral("Accelerometer Mode:"), 3, sensor_mode_text(mode, kAccelerometer));
    b.parameter(QStringLiteral("Acc. Sensor Range:"), 3, kAccRange,
                QStringLiteral("Acc. Sensor Range"));
    b.parameter(QStringLiteral("Acc. Recording Sample Rate:"), 2, kAccRate,
                QStringLiteral("Acc. Recording Sample Rate"));
    b.line(4, QStringLiteral("Written Acc. Data Block Nr."), 2,
           b.field(texts.written_sectors(kAccelerometer),
                   QStringLiteral("Written Acc. Data Block Nr.")));

    b.heading(2, QStringLiteral("Magnetometer:"));
    b.line(4, QStringLiteral("Magnetometer Mode:"), 3, sensor_mode_text(mode, kMagnetometer));
    b.parameter(QStringLiteral("Mag. Resolution::"), 3, kMagResolution,
                QStringLiteral("Mag. Resolution"));
    b.parameter(QStringLiteral("Mag. Recording Sample Rate:"), 2, kMagRate,
                QStringLiteral("Mag. Recording Sample Rate"));
    b.line(4, QStringLiteral("Written Mag. Data Block Nr."), 2,
           b.field(texts.written_sectors(kMagnetometer),
                   QStringLiteral("Written Mag. Data Block Nr.")));

    b.heading(2, QStringLiteral("Light Sensor:"));
    b.line(4, QStringLiteral("Light Sensor Mode:"), 3, sensor_mode_text(mode, kLight));
    b.line(4, QStringLiteral("Written Light Data Block Nr."), 1,
           b.field(texts.written_sectors(kLight), QStringLiteral("Written Light Data Block Nr.")));

    b.heading(2, QStringLiteral("Temperature Sensor:"));
    b.line(4, QStringLiteral("Temperature Sensor  Mode:"), 2, sensor_mode_text(mode, kTemperature));
    b.line(4, QStringLiteral("Written Temp. Data Block Nr."), 1,
           b.field(texts.written_sectors(kTemperature),
                   QStringLiteral("Written Temp. Data Block Nr.")));
}

} // namespace

QString sensor_mode_text(std::optional<quint8> mode, const SensorMemory &sensor) {
    QString state = QStringLiteral("undefined");
    // The unset code has every bit set, so without this test it would show all sensors as on.
    if (mode && *mode != kUnsetCode) {
        // Relies on the switch's rows being in the order off, on. Mode 0x13 contains the
        // accelerometer's 0x01 and gives "[1] ON"; it lacks the light sensor's 0x08 and gives "[0]
        // OFF".
        state = QString::fromUtf8(kSwitch.at((*mode & sensor.sensor_bit) ? 1 : 0).text);
    }
    return state + kSwitch.legend();
}

quint64 data_memory_size_mb(quint32 sector_count, quint16 sector_size) {
    // Widened before multiplying: 8388608 sectors of 512 bytes are 4294967296 bytes, which would
    // wrap to 0 in 32 bits but gives 4096 here. The division drops any fraction, so 3000 such
    // sectors give 1.
    return static_cast<quint64>(sector_count) * sector_size / 1048576u;
}

QStringList missing_info_fields(const LoggerModel &model) {
    InfoBuilder builder(model);
    // Any time would do, because the lines of this pass are thrown away.
    build_info(builder, model, QDateTime::fromSecsSinceEpoch(0, Qt::UTC));
    return builder.missing();
}

// Unreported values appear as empty text here; call missing_info_fields first to find out whether
// there are any.
QStringList info_lines(const LoggerModel &model, const QDateTime &readout_utc) {
    InfoBuilder builder(model);
    build_info(builder, model, readout_utc);
    return builder.lines();
}

// Code page 1252 with a locale codec returns that codec; 0, 65001 or a null locale codec leads to
// Windows-1252. The result is null if Qt has no codec of that name, which encode_info_text allows
// for.
QTextCodec *info_codec(unsigned code_page, QTextCodec *locale_codec) {
    // 65001 is UTF-8: a system switched to it has no 8-bit page left. Its locale codec writes
    // UTF-8 then under the same name as ever, so only the number tells.
    if (code_page != 0 && code_page != 65001 && locale_codec != nullptr) {
        return locale_codec;
    }
    return QTextCodec::codecForName("Windows-1252");
}

QByteArray encode_info_text(const QStringList &lines) {
    return encode_info_text(lines, info_codec(ansi_code_page(), QTextCodec::codecForLocale()));
}

// With Windows-1252, "±2" becomes the bytes B1 32. Without a codec only ASCII is kept, so the same
// text becomes "?2".
QByteArray encode_info_text(const QStringList &lines, QTextCodec *codec) {
    QByteArray bytes;
    for (const QString &line : lines) {
        // One code point at a time, so that a character outside the code page (a surrogate pair
        // included) becomes exactly one "?" instead of whatever the codec substitutes.
        const QVector<uint> points = line.toUcs4();
        for (uint point : points) {
            const QString ch = QString::fromUcs4(&point, 1);
            if (codec && codec->canEncode(ch)) {
                bytes += codec->fromUnicode(ch);
            } else if (!codec && point < 0x80) {
                bytes += static_cast<char>(point);
            } else {
                bytes += '?';
            }
        }
        // Written on every platform and after the last line too. The file is later opened without
        // text mode, so these bytes are not translated again.
        bytes += "\r\n";
    }
    return bytes;
}

// Year first and seconds last, so the names of one logger sort by time. Two files made for it
// within the same second get the same name.
QString info_file_name(const QString &logger_id, const QDateTime &utc) {
    // ASCII digits in every locale, as in the data file names.
    return QStringLiteral("Info_Motion") + logger_id + QLatin1Char('_') +
           QLocale::c().toString(utc.toUTC(), QStringLiteral("yyyyMMddHHmmss")) +
           QStringLiteral(".txt");
}

InfoFileResult write_info_file(const QString &documents_dir, const LoggerModel &model,
                               const std::function<QDateTime()> &utc_now) {
    InfoFileResult result;
    const QStringList missing = missing_info_fields(model);
    // This return has to precede the file name, which dereferences logger_id without a test of its
    // own and relies on a missing id being listed as "Serial Number".
    if (!missing.isEmpty()) {
        result.error = tr_main("The information file was not written because the logger did not "
                               "report these values:\n%1")
                           .arg(missing.join(QLatin1Char('\n')));
        return result;
    }

    const QString path =
        QDir(documents_dir).filePath(info_file_name(QString::number(*model.logger_id), utc_now()));
    // Native separators are for the messages only; result.path keeps Qt's form.
    const QString shown = QDir::toNativeSeparators(path);
    // Checked separately so that the message can name the folder; nothing here creates it.
    if (!QFileInfo(documents_dir).isDir()) {
        result.error = tr_main("The information file %1 was not written:\nthe folder %2 does not "
                               "exist.")
                           .arg(shown, QDir::toNativeSeparators(documents_dir));
        return result;
    }

    const QByteArray bytes = encode_info_text(info_lines(model, utc_now()));
    QSaveFile file(path);
    // The order counts: open, write in full, then commit. QSaveFile writes to a temporary file and
    // replaces the target only on commit, so a failure at any step leaves an existing file of that
    // name as it was. A short write counts as a failure.
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size() || !file.commit()) {
        result.error =
            tr_main("The information file %1 was not written:\n%2").arg(shown, file.errorString());
        return result;
    }
    result.path = path;
    return result;
}
