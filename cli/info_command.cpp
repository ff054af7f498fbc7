#include "cli/info_command.h"

#include "cli/command_options.h"
#include "cli/command_reports.h"
#include "cli/exit_status.h"
#include "cli/info_view.h"
#include "config/overview.h"
#include "history/history_recorder.h"
#include "history/logger_history.h"
#include "logger/sensors.h"
#include "session/logger_session.h"

#include <QJsonDocument>

#include <optional>

namespace {

// "accelerometer" as the first word of a table row.
QString capitalised(const char *name) {
    QString text = QString::fromLatin1(name);
    if (!text.isEmpty()) {
        text[0] = text.at(0).toUpper();
    }
    return text;
}

// An effective parameter's row; nullptr when the logger sent neither value or a code no list has.
const SettingRow *parameter_row(const Setting &setting, const RecordingParameters &effective) {
    return setting.row(effective.*setting.code);
}

// A parameter as a person reads it: "25 Hz", "±4 g", "half"; the model's words for a code no row
// has, so an odd logger still shows what it holds; nothing when the logger sent neither value.
std::optional<QString> parameter_text(const Setting &setting,
                                      const RecordingParameters &effective) {
    const std::optional<quint8> code = effective.*setting.code;
    if (!code) {
        return std::nullopt;
    }
    const SettingRow *row = setting.row(code);
    if (!row) {
        return setting.text(*code);
    }
    const QString word = QString::fromLatin1(row->word);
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

std::optional<int> parameter_number(const Setting &setting, const RecordingParameters &effective) {
    const SettingRow *row = parameter_row(setting, effective);
    return row ? std::optional<int>(QString::fromLatin1(row->word).toInt()) : std::nullopt;
}

InfoView info_view(const LoggerSession &session) {
    const LoggerModel &m = session.model();
    InfoView view;
    view.port = session.port_name();
    view.logger_id = m.logger_id;
    view.production_number = m.production_number;
    view.production_date = m.ef_production_date;
    view.pcb_type = m.qv_device_pcb_type;
    view.firmware = {m.qv_firmware_version, m.qv_firmware_date, m.qv_firmware_desctiption};
    view.bootloader = {m.qv_bootloader_version, m.qv_bootloader_date,
                       m.qv_bootloader_firmware_desctiption};
    if (m.logger_time) {
        view.logger_time_unix = kLoggerEpochUnix + *m.logger_time;
    }
    if (const std::optional<ClockOffset> offset = session.clock_offset()) {
        view.clock_offset_s = offset->seconds;
    }
    view.active = m.active;
    view.temperature_c = m.temperature_c;
    if (m.voltage_mv) {
        view.voltage_v = *m.voltage_mv / 1000.0;
    }
    view.old_firmware = m.Read_data_old_fw;

    // The rate and range columns show the effective values as the window's lists name them; the
    // days left follow the rate the window's list would be set to.
    const RecordingParameters effective = effective_parameters(m);
    for (size_t i = 0; i < view.sensors.size(); ++i) {
        const SensorMemory &memory = *kSensors[i];
        InfoView::Sensor &sensor = view.sensors[i];
        sensor.key = QString::fromLatin1(memory.key);
        sensor.name = capitalised(memory.name);
        if (const std::optional<int> on = switch_index(effective.device_mode, memory)) {
            sensor.on = *on == 1;
        }
        int rate_index = 0;
        if (memory.rate) {
            sensor.rate = parameter_text(*memory.rate, effective);
            sensor.range = parameter_text(*memory.range, effective);
            sensor.rate_hz = parameter_number(*memory.rate, effective);
            if (memory.range->id == SettingId::AccRange) {
                sensor.range_g = parameter_number(*memory.range, effective);
            } else if (const SettingRow *row = parameter_row(*memory.range, effective)) {
                sensor.resolution = QString::fromLatin1(row->word);
            }
            rate_index = list_index(*memory.rate, effective);
        }
        sensor.written_sectors = written_sectors(m, memory);
        if (sensor.written_sectors) {
            sensor.blocks =
                static_cast<quint32>(*sensor.written_sectors / sectors_per_block(memory));
            sensor.free_percent = free_percentage(*sensor.written_sectors, memory);
            if (const std::optional<int> full_days = full_region_days(memory, rate_index)) {
                sensor.days_left = *sensor.free_percent / 100.0 * *full_days;
            }
        }
    }
    return view;
}

} // namespace

int run_info(const CliArguments &args, const LoggerSession &session, const CliStreams &io) {
    InfoView view = info_view(session);
    const LoggerModel &model = session.model();
    const std::optional<qint64> read_ms = session.read_at_ms();
    const std::optional<ClockOffset> offset = session.clock_offset();
    if (HistoryRecorder *history = session.history(); history && model.logger_id && offset) {
        // Behind the read just queued, so that read is in the history when the drift is asked.
        history->run_blocking([&](HistoryStore &store) {
            store.drift(*model.logger_id, *read_ms, offset->ms, view.drift);
        });
    }
    if (args.json()) {
        write_text(io.out, QString::fromUtf8(
                               QJsonDocument(info_json(view)).toJson(QJsonDocument::Indented)));
    } else {
        write_text(io.out, info_text(view));
    }
    return exit_code(ExitStatus::Ok);
}

CliCommand info_descriptor() {
    CliCommand info;
    info.name = QStringLiteral("info");
    info.summary = QStringLiteral("read the logger's configuration and show it");
    info.description = QStringLiteral(
        "Reads the logger's configuration and prints its identity, firmware, bootloader, clock, "
        "state, temperature, voltage and, per sensor, whether it records, its rate and range or "
        "resolution, written sectors and blocks, free memory and days left. With --json, one JSON "
        "object instead; values the logger did not report are null.");
    info.options = {switch_option("json", "print one JSON object instead of the overview")};
    info.own_json = true;
    info.examples =
        QStringList{QStringLiteral("talmur-motion-cli -p /dev/ttyUSB0 info"),
                    QStringLiteral("talmur-motion-cli -p COM3 info --json > logger.json")};
    info.on_session = [](const CliArguments &args, LoggerSession &session, const CliStreams &io,
                         std::optional<qint64>) { return run_info(args, session, io); };
    info.done = [](const CliArguments &, const LoggerSession &session, std::optional<qint64>) {
        const LoggerModel &model = session.model();
        QString text = state_words(model);
        if (model.voltage_mv) {
            text += QStringLiteral(", %1 V").arg(*model.voltage_mv / 1000.0, 0, 'f', 2);
        }
        return text;
    };
    return info;
}
