#include "report/info_file.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QLocale>
#include <QSaveFile>
#include <QTextCodec>

namespace {

const char *const kUnset = "0xFF";
const char *const kModeLegend = "    (0:OFF, 1:ON)";

QString tr_main(const char *text) {
    return QCoreApplication::translate("MainWindow", text);
}

// Collects the lines and, on the way, the names of the values the logger has not reported, so the
// check and the report can never disagree about which fields are needed.
class InfoBuilder {
public:
    explicit InfoBuilder(const LoggerModel &model) : m_model(model) {}

    void heading(int indent, const QString &label) { m_lines << pad(indent) + label; }

    void line(int indent, const QString &label, int tabs, const QString &value,
              const QString &after = QString()) {
        m_lines << pad(indent) + label + QString(tabs, QLatin1Char('\t')) + value + after;
    }

    QString field(const LoggerModel::Text &value, const QString &name) {
        if (!value) {
            note_missing(name);
            return QString();
        }
        return *value;
    }

    QString effective(const LoggerModel::Text &user, const LoggerModel::Text &factory,
                      const QString &name) {
        if (!user) {
            note_missing(name + QStringLiteral(" (user setting)"));
            return QString();
        }
        if (*user != QLatin1String(kUnset)) {
            return *user;
        }
        return field(factory, name + QStringLiteral(" (factory setting)"));
    }

    QString memory_size() {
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

    void note_missing(const QString &name) {
        if (!m_missing.contains(name)) {
            m_missing << name;
        }
    }

    const LoggerModel &m_model;
    QStringList m_lines;
    QStringList m_missing;
};

void build_info(InfoBuilder &b, const LoggerModel &m, const QDateTime &readout_utc) {
    const QString id = b.field(m.qv_device_vl_id, QStringLiteral("Serial Number"));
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
           b.field(m.qv_logger_stateactive_standby, QStringLiteral("Device State")));
    b.heading(2, QStringLiteral("Device:"));
    b.line(4, QStringLiteral("Serial Number:"), 3, id);
    b.line(4, QStringLiteral("Production Number:"), 3,
           b.field(m.qv_device_prodution_number, QStringLiteral("Production Number")));
    b.line(4, QStringLiteral("Production Date:"), 3,
           b.field(m.ef_production_date, QStringLiteral("Production Date")));
    b.line(4, QStringLiteral("PCB Type:"), 4,
           b.field(m.qv_device_pcb_type, QStringLiteral("PCB Type")));
    b.heading(2, QStringLiteral("Time:"));
    b.line(4, QStringLiteral("Device Time (UTC):"), 3,
           b.field(m.qv_time_vl_time_utc, QStringLiteral("Device Time (UTC)")));
    b.heading(2, QStringLiteral("Firmware:"));
    b.line(4, QStringLiteral("Bootloader Version:"), 3,
           b.field(m.qv_bootloader_version, QStringLiteral("Bootloader Version")));
    b.line(4, QStringLiteral("Bootloader Description:"), 2,
           b.field(m.qv_bootloader_firmware_desctiption, QStringLiteral("Bootloader Description")));
    b.line(4, QStringLiteral("Bootloader Date:"), 3,
           b.field(m.qv_bootloader_date, QStringLiteral("Bootloader Date")));
    b.line(4, QStringLiteral("Firmware Version:"), 3,
           b.field(m.qv_firmware_version, QStringLiteral("Firmware Version")));
    b.line(4, QStringLiteral("Firmware Description:"), 2,
           b.field(m.qv_firmware_desctiption, QStringLiteral("Firmware Description")));
    b.line(4, QStringLiteral("Firmware Date:"), 3,
           b.field(m.qv_firmware_date, QStringLiteral("Firmware Date")));
    b.heading(2, QStringLiteral("Internal Sensors:"));
    b.line(4, QStringLiteral("Main Voltage:"), 3,
           b.field(m.qv_logger_state_main_voltage, QStringLiteral("Main Voltage")));
    b.line(4, QStringLiteral("Temperature::"), 3,
           b.field(m.qv_logger_statetemperature, QStringLiteral("Temperature")));
    b.heading(2, QStringLiteral("Memory:"));
    b.line(4, QStringLiteral("Data Memory Size:"), 3, b.memory_size(), QStringLiteral(" MB"));

    struct Counter {
        const char *label;
        int tabs;
        LoggerModel::Text LoggerModel::*field;
    };
    const auto counters = [&](const QString &heading, std::initializer_list<Counter> list) {
        b.heading(2, heading);
        for (const Counter &c : list) {
            QString name = QString::fromLatin1(c.label);
            name.chop(1);
            b.line(4, QString::fromLatin1(c.label), c.tabs, b.field(m.*c.field, name));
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
    const QString logger_mode =
        b.effective(m.qv_user_parameter_device_mode, m.qv_factory_parameter_device_mode,
                    QStringLiteral("Motion Mode"));
    b.line(2, QStringLiteral("Motion Mode:"), 4, logger_mode);

    b.heading(2, QStringLiteral("Accelerometer:"));
    b.line(4, QStringLiteral("Accelerometer Mode:"), 3, sensor_mode_text(logger_mode, 0x01));
    b.line(4, QStringLiteral("Acc. Sensor Range:"), 3,
           b.effective(m.qv_user_parameter_acc_range_select,
                       m.qv_factory_parameter_acc_range_select,
                       QStringLiteral("Acc. Sensor Range")),
           QStringLiteral("  (0:±2 g, 1:±4 g, 2:±8 g, 3:±16 g)"));
    b.line(4, QStringLiteral("Acc. Recording Sample Rate:"), 2,
           b.effective(m.qv_user_parameter_acc_sample_rate, m.qv_factory_parameter_acc_sample_rate,
                       QStringLiteral("Acc. Recording Sample Rate")),
           QStringLiteral(" (1:10 Hz, 2:25 Hz, 3:50 Hz)"));
    b.line(4, QStringLiteral("Written Acc. Data Block Nr."), 2,
           b.field(m.sensor1, QStringLiteral("Written Acc. Data Block Nr.")));

    b.heading(2, QStringLiteral("Magnetometer:"));
    b.line(4, QStringLiteral("Magnetometer Mode:"), 3, sensor_mode_text(logger_mode, 0x02));
    b.line(4, QStringLiteral("Mag. Resolution::"), 3,
           b.effective(m.qv_user_parameter_mag_resolution, m.qv_factory_parameter_mag_resolution,
                       QStringLiteral("Mag. Resolution")),
           QStringLiteral("    (0xAA:Half Resolution (8 bit), 0x55:Full Resolution (16 bit))"));
    b.line(4, QStringLiteral("Mag. Recording Sample Rate:"), 2,
           b.effective(m.qv_user_parameter_mag_sample_rate, m.qv_factory_parameter_mag_sample_rate,
                       QStringLiteral("Mag. Recording Sample Rate")),
           QStringLiteral(" (1:10 Hz, 2:20 Hz, 3:50 Hz)"));
    b.line(4, QStringLiteral("Written Mag. Data Block Nr."), 2,
           b.field(m.sensor2, QStringLiteral("Written Mag. Data Block Nr.")));

    b.heading(2, QStringLiteral("Light Sensor:"));
    b.line(4, QStringLiteral("Light Sensor Mode:"), 3, sensor_mode_text(logger_mode, 0x08));
    b.line(4, QStringLiteral("Written Light Data Block Nr."), 1,
           b.field(m.sensor4, QStringLiteral("Written Light Data Block Nr.")));

    b.heading(2, QStringLiteral("Temperature Sensor:"));
    b.line(4, QStringLiteral("Temperature Sensor  Mode:"), 2, sensor_mode_text(logger_mode, 0x10));
    b.line(4, QStringLiteral("Written Temp. Data Block Nr."), 1,
           b.field(m.sensor5, QStringLiteral("Written Temp. Data Block Nr.")));
}

QTextCodec *info_codec() {
#ifdef Q_OS_WIN
    // The ANSI code page, the one other programs on this machine read plain text with, unless
    // the system has been switched to UTF-8 and so has no 8-bit page at all.
    QTextCodec *system = QTextCodec::codecForLocale();
    if (system && system->mibEnum() != 106) {
        return system;
    }
#endif
    return QTextCodec::codecForName("Windows-1252");
}

} // namespace

QString sensor_mode_text(const QString &logger_mode, quint8 sensor_bit) {
    bool ok = false;
    const uint value = logger_mode.startsWith(QLatin1String("0x")) && logger_mode.size() == 4
                           ? logger_mode.mid(2).toUInt(&ok, 16)
                           : 0;
    QString state;
    if (!ok || value == 0xFF) {
        state = QStringLiteral("undefined");
    } else if (value & sensor_bit) {
        state = QStringLiteral("[1] ON");
    } else {
        state = QStringLiteral("[0] OFF");
    }
    return state + QLatin1String(kModeLegend);
}

quint64 data_memory_size_mb(quint32 sector_count, quint16 sector_size) {
    return static_cast<quint64>(sector_count) * sector_size / 1048576u;
}

QStringList missing_info_fields(const LoggerModel &model) {
    InfoBuilder builder(model);
    build_info(builder, model, QDateTime::fromSecsSinceEpoch(0, Qt::UTC));
    return builder.missing();
}

QStringList info_lines(const LoggerModel &model, const QDateTime &readout_utc) {
    InfoBuilder builder(model);
    build_info(builder, model, readout_utc);
    return builder.lines();
}

QByteArray encode_info_text(const QStringList &lines) {
    QTextCodec *codec = info_codec();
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
        bytes += "\r\n";
    }
    return bytes;
}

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
    if (!missing.isEmpty()) {
        result.error = tr_main("The information file was not written because the logger did not "
                               "report these values:\n%1")
                           .arg(missing.join(QLatin1Char('\n')));
        return result;
    }

    const QString path =
        QDir(documents_dir).filePath(info_file_name(*model.qv_device_vl_id, utc_now()));
    const QString shown = QDir::toNativeSeparators(path);
    if (!QFileInfo(documents_dir).isDir()) {
        result.error = tr_main("The information file %1 was not written:\nthe folder %2 does not "
                               "exist.")
                           .arg(shown, QDir::toNativeSeparators(documents_dir));
        return result;
    }

    const QByteArray bytes = encode_info_text(info_lines(model, utc_now()));
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size() || !file.commit()) {
        result.error =
            tr_main("The information file %1 was not written:\n%2").arg(shown, file.errorString());
        return result;
    }
    result.path = path;
    return result;
}
