#include "cli/info_view.h"

#include <QDateTime>
#include <QJsonValue>
#include <QLocale>
#include <QTextStream>

#include <algorithm>

namespace {

const QString kUnknown = QStringLiteral("-");

template <typename T> QJsonValue json_or_null(const std::optional<T> &value) {
    return value ? QJsonValue(*value) : QJsonValue(QJsonValue::Null);
}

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
    return QJsonValue(QString::number(*value, 'f', 2).toDouble());
}

QJsonObject version_json(const InfoView::Version &version) {
    return {{QStringLiteral("version"), json_or_null(version.version)},
            {QStringLiteral("date"), json_or_null(version.date)},
            {QStringLiteral("description"), json_or_null(version.description)}};
}

QString iso_utc(qint64 unix_seconds) {
    return QDateTime::fromSecsSinceEpoch(unix_seconds, Qt::UTC).toString(Qt::ISODate);
}

QString text_or_unknown(const std::optional<QString> &text) {
    return text && !text->isEmpty() ? *text : kUnknown;
}

QString number_or_unknown(const std::optional<double> &value, const QString &unit = QString()) {
    return value ? QString::number(*value, 'f', 2) + unit : kUnknown;
}

template <typename T> QString whole_or_unknown(const std::optional<T> &value) {
    return value ? QString::number(*value) : kUnknown;
}

QString version_text(const InfoView::Version &version) {
    QString text = text_or_unknown(version.version);
    if (version.date) {
        text += QStringLiteral(" of ") + *version.date;
    }
    if (version.description && !version.description->isEmpty()) {
        text += QStringLiteral(" (") + *version.description + QLatin1Char(')');
    }
    return text;
}

QString offset_text(qint64 seconds) {
    return (seconds >= 0 ? QStringLiteral("+") : QString()) + QString::number(seconds) +
           QStringLiteral(" s");
}

} // namespace

QString info_text(const InfoView &view) {
    QString text;
    QTextStream out(&text);
    const auto row = [&out](const char *label, const QString &value) {
        out << "  " << QString::fromLatin1(label).leftJustified(20) << value << "\n";
    };

    out << "Logger " << whole_or_unknown(view.logger_id) << " on " << view.port << "\n";
    row("Production number", whole_or_unknown(view.production_number));
    row("Production date", text_or_unknown(view.production_date));
    row("PCB type", text_or_unknown(view.pcb_type));
    row("Firmware",
        version_text(view.firmware) +
            (view.old_firmware.value_or(false) ? QStringLiteral(", old firmware") : QString()));
    row("Bootloader", version_text(view.bootloader));
    QString time = kUnknown;
    if (view.logger_time_unix) {
        // ASCII digits whatever the locale, as in the window and the files.
        time = QLocale::c().toString(QDateTime::fromSecsSinceEpoch(*view.logger_time_unix, Qt::UTC),
                                     QStringLiteral("yyyy-MM-dd HH:mm:ss 'UTC'"));
        if (view.clock_offset_s) {
            time += QStringLiteral(" (") + offset_text(*view.clock_offset_s) +
                    QStringLiteral(" from this computer)");
        }
    }
    row("Logger time", time);
    if (view.drift) {
        row("Clock", drift_text(*view.drift));
    }
    row("State", view.active ? (*view.active ? QStringLiteral("active") : QStringLiteral("standby"))
                             : kUnknown);
    row("Temperature", number_or_unknown(view.temperature_c, QStringLiteral(" °C")));
    row("Voltage", number_or_unknown(view.voltage_v, QStringLiteral(" V")));

    out << "\n";
    const QStringList headers = {QStringLiteral("Sensor"),
                                 QStringLiteral("On"),
                                 QStringLiteral("Rate"),
                                 QStringLiteral("Range"),
                                 QStringLiteral("Written sectors"),
                                 QStringLiteral("Blocks"),
                                 QStringLiteral("Free"),
                                 QStringLiteral("Days left")};
    std::vector<QStringList> rows{headers};
    for (const InfoView::Sensor &sensor : view.sensors) {
        rows.push_back(
            {sensor.name,
             sensor.on ? (*sensor.on ? QStringLiteral("on") : QStringLiteral("off")) : kUnknown,
             text_or_unknown(sensor.rate), text_or_unknown(sensor.range),
             whole_or_unknown(sensor.written_sectors), whole_or_unknown(sensor.blocks),
             number_or_unknown(sensor.free_percent, QStringLiteral("%")),
             number_or_unknown(sensor.days_left)});
    }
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
    const auto sensor_of = [&view](const QString &key) {
        const auto found = std::find_if(view.sensors.begin(), view.sensors.end(),
                                        [&key](const InfoView::Sensor &s) { return s.key == key; });
        return found != view.sensors.end() ? *found : InfoView::Sensor();
    };
    const InfoView::Sensor acc = sensor_of(QStringLiteral("acc"));
    const InfoView::Sensor mag = sensor_of(QStringLiteral("mag"));
    QJsonObject sensors;
    for (const InfoView::Sensor &sensor : view.sensors) {
        sensors.insert(
            sensor.key,
            QJsonObject{{QStringLiteral("on"), json_or_null(sensor.on)},
                        {QStringLiteral("written_sectors"), json_or_null(sensor.written_sectors)},
                        {QStringLiteral("blocks"), json_or_null(sensor.blocks)},
                        {QStringLiteral("free_percent"), json_two_decimals(sensor.free_percent)},
                        {QStringLiteral("days_left"), json_two_decimals(sensor.days_left)}});
    }
    return {
        {QStringLiteral("port"), view.port},
        {QStringLiteral("logger_id"), json_or_null(view.logger_id)},
        {QStringLiteral("production_number"), json_or_null(view.production_number)},
        {QStringLiteral("production_date"), json_or_null(view.production_date)},
        {QStringLiteral("pcb_type"), json_or_null(view.pcb_type)},
        {QStringLiteral("firmware"), version_json(view.firmware)},
        {QStringLiteral("bootloader"), version_json(view.bootloader)},
        {QStringLiteral("logger_time_utc"), view.logger_time_unix
                                                ? QJsonValue(iso_utc(*view.logger_time_unix))
                                                : QJsonValue(QJsonValue::Null)},
        {QStringLiteral("clock_offset_s"), json_or_null(view.clock_offset_s)},
        {QStringLiteral("drift_ppm"),
         json_or_null(view.drift ? view.drift->ppm : std::optional<double>())},
        {QStringLiteral("last_set_utc"),
         view.drift ? QJsonValue(iso_utc(view.drift->set_utc)) : QJsonValue(QJsonValue::Null)},
        {QStringLiteral("state"), view.active ? QJsonValue(*view.active ? QStringLiteral("active")
                                                                        : QStringLiteral("standby"))
                                              : QJsonValue(QJsonValue::Null)},
        {QStringLiteral("temperature_c"), json_two_decimals(view.temperature_c)},
        {QStringLiteral("voltage_v"), json_two_decimals(view.voltage_v)},
        {QStringLiteral("old_firmware"), json_or_null(view.old_firmware)},
        {QStringLiteral("acc_rate_hz"), json_or_null(acc.rate_hz)},
        {QStringLiteral("acc_range_g"), json_or_null(acc.range_g)},
        {QStringLiteral("mag_rate_hz"), json_or_null(mag.rate_hz)},
        {QStringLiteral("mag_resolution"), json_or_null(mag.resolution)},
        {QStringLiteral("sensors"), sensors},
    };
}
