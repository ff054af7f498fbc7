#include "logger/records.h"

#include "logger/sensors.h"

#include <QDateTime>
#include <QLocale>

#include <array>
#include <functional>
#include <iterator>
#include <vector>

namespace {

constexpr int kHeaderLength = 4;

using Value = QByteArray;
using Decoder = std::function<void(const Value &, LoggerModel &)>;

struct RecordRule {
    quint8 group;
    quint8 id;
    int min_length;
    Decoder decode;
};

quint8 b(const Value &v, int i) {
    return static_cast<quint8>(v.at(i));
}

quint32 u32(const Value &v) {
    return quint32(b(v, 0)) | (quint32(b(v, 1)) << 8) | (quint32(b(v, 2)) << 16) |
           (quint32(b(v, 3)) << 24);
}

quint16 u16(const Value &v) {
    return quint16(b(v, 0) | (b(v, 1) << 8));
}

QString two_digits(int n) {
    return QString::asprintf("%02d", n);
}

// day.month.20yy from the bytes yy, month, day.
QString date_text(const Value &v) {
    return two_digits(b(v, 2)) + QLatin1Char('.') + two_digits(b(v, 1)) + QLatin1String(".20") +
           two_digits(b(v, 0));
}

QString version_text(const Value &v) {
    return QStringLiteral("%1.%2.%3").arg(b(v, 3)).arg(b(v, 4)).arg(b(v, 5));
}

QString start_time_text(const Value &v) {
    const quint32 seconds = u32(v);
    return seconds == 0xFFFFFFFFu ? QStringLiteral("0xFFFFFFFF") : logger_time_text(seconds);
}

// The description is always the first eight value bytes, NULs and all: the logger pads with them.
QString description_text(const Value &v) {
    return QString::fromLatin1(v.constData(), 8);
}

Decoder text(LoggerModel::Text LoggerModel::*field, QString (*format)(const Value &)) {
    return [field, format](const Value &v, LoggerModel &m) { m.*field = format(v); };
}

Decoder counter(LoggerModel::Text LoggerModel::*field) {
    return [field](const Value &v, LoggerModel &m) { m.*field = QString::number(b(v, 0)); };
}

// The count stays a number for the spin box maximum; the text is in sectors, widened to 64 bits
// because a count near 2^32 times 32 sectors per block does not fit in 32.
Decoder written_blocks(const SensorMemory &sensor) {
    const quint64 per_block = sectors_per_block(sensor);
    const auto count = sensor.written_blocks;
    const auto sectors = sensor.written_sectors_text;
    return [count, sectors, per_block](const Value &v, LoggerModel &m) {
        const quint32 blocks = u32(v);
        m.*count = blocks;
        m.*sectors = QString::number(quint64(blocks) * per_block);
    };
}

// The device mode: the display text and the raw code beside it.
Decoder device_mode(LoggerModel::Text LoggerModel::*field,
                    RecordingParameters LoggerModel::*group) {
    return [field, group](const Value &v, LoggerModel &m) {
        m.*field = device_mode_text(b(v, 0));
        (m.*group).device_mode = b(v, 0);
    };
}

// A recording parameter of the settings table: the row's text and the raw code beside it.
Decoder parameter(const Setting &setting, LoggerModel::Text LoggerModel::*field,
                  RecordingParameters LoggerModel::*group) {
    return [&setting, field, group](const Value &v, LoggerModel &m) {
        m.*field = setting.text(b(v, 0));
        (m.*group).*setting.code = b(v, 0);
    };
}

Decoder start_time(LoggerModel::Text LoggerModel::*field, RecordingParameters LoggerModel::*group) {
    return [field, group](const Value &v, LoggerModel &m) {
        m.*field = start_time_text(v);
        (m.*group).start_time = u32(v);
    };
}

std::vector<RecordRule> build_rules() {
    using M = LoggerModel;
    std::vector<RecordRule> table = {
        {kSystemGroup, 0x01, 4,
         [](const Value &v, M &m) {
             m.production_number = u32(v);
             m.qv_device_prodution_number = QString::number(u32(v));
         }},
        {kSystemGroup, 0x02, 3, text(&M::ef_production_date, date_text)},
        {kSystemGroup, 0x03, 4,
         [](const Value &v, M &m) {
             m.qv_device_pcb_type =
                 (b(v, 3) == 6 && b(v, 2) == 1)
                     ? QStringLiteral("Talmur Motion V%1.%2").arg(b(v, 1)).arg(b(v, 0))
                     : QStringLiteral("undefined");
         }},
        {kSystemGroup, 0x04, 4,
         [](const Value &v, M &m) {
             m.logger_id = u32(v);
             m.qv_device_vl_id = QString::number(u32(v));
         }},
        {kSystemGroup, 0x05, 4,
         [](const Value &v, M &m) {
             m.logger_time = u32(v);
             m.qv_time_vl_time_utc = logger_time_text(u32(v));
         }},
        {kSystemGroup, 0x07, 6,
         [](const Value &v, M &m) {
             m.qv_bootloader_version = version_text(v);
             m.qv_bootloader_date = date_text(v);
         }},
        {kSystemGroup, 0x08, 6,
         [](const Value &v, M &m) {
             m.qv_firmware_version = version_text(v);
             m.qv_firmware_date = date_text(v);
             // 1.0.0 and 1.0.1 send no completion acknowledge after a block.
             m.Read_data_old_fw = b(v, 3) == 1 && b(v, 4) == 0 && b(v, 5) <= 1;
         }},
        {kSystemGroup, 0x09, 1,
         [](const Value &v, M &m) {
             // Whole millivolts keep the two decimals exact.
             const int millivolts = b(v, 0) * 20;
             m.voltage_mv = millivolts;
             m.qv_logger_state_main_voltage =
                 QString::asprintf("%d.%02d V", millivolts / 1000, (millivolts % 1000) / 10);
         }},
        {kSystemGroup, 0x0A, 2,
         [](const Value &v, M &m) {
             const double celsius = 175.72 * u16(v) / 65536 - 46.8;
             m.temperature_c = celsius;
             m.qv_logger_statetemperature =
                 QString::asprintf("%.2f", celsius) + QString::fromUtf8("°C");
         }},
        {kSystemGroup, 0x0B, 8, text(&M::qv_firmware_desctiption, description_text)},
        {kSystemGroup, 0x0C, 8, text(&M::qv_bootloader_firmware_desctiption, description_text)},
        {kSystemGroup, 0x13, 1,
         [](const Value &v, M &m) {
             const LoggerStateRow *state = logger_state_row_of_code(b(v, 0));
             m.qv_logger_stateactive_standby =
                 state ? QString::fromUtf8(state->text) : QStringLiteral("undefined");
             if (state) {
                 m.active = state->active;
             }
         }},
        {kSystemGroup, 0x14, 4, [](const Value &v, M &m) { m.mem_sector_nr = u32(v); }},
        {kSystemGroup, 0x16, 1, counter(&M::iwrc)},
        {kSystemGroup, 0x18, 1, counter(&M::porc)},
        {kSystemGroup, 0x19, 1, counter(&M::wwrc)},
        {kSystemGroup, 0x1A, 1, counter(&M::brrc)},
        {kSystemGroup, 0x1C, 1, counter(&M::srrc)},
        {kSystemGroup, 0x1D, 1, counter(&M::ewrc)},
        {kSystemGroup, 0x1E, 1, counter(&M::eprc)},
        {kSystemGroup, 0x26, 1, counter(&M::nmic)},
        {kSystemGroup, 0x27, 1, counter(&M::hfic)},
        {kSystemGroup, 0x28, 1, counter(&M::mfic)},
        {kSystemGroup, 0x29, 1, counter(&M::bfic)},
        {kSystemGroup, 0x2A, 1, counter(&M::ufic)},
        {kSystemGroup, 0x2B, 1, counter(&M::svcc)},
        {kSystemGroup, 0x2C, 1, counter(&M::psvic)},
        {kSystemGroup, 0x30, 2, [](const Value &v, M &m) { m.mem_sector_size = u16(v); }},

        {kFactoryGroup, 0x01, 1,
         device_mode(&M::qv_factory_parameter_device_mode, &M::factory_parameters)},
        {kFactoryGroup, 0x0A, 4,
         start_time(&M::qv_factory_parameter_start_time, &M::factory_parameters)},
        {kUserGroup, 0x01, 1, device_mode(&M::qv_user_parameter_device_mode, &M::user_parameters)},
    };
    // The model's text fields of each recording parameter, factory then user, in the order of
    // kParameterSettings.
    const std::array<LoggerModel::Text LoggerModel::*, 2> texts[] = {
        {&M::qv_factory_parameter_acc_sample_rate, &M::qv_user_parameter_acc_sample_rate},
        {&M::qv_factory_parameter_acc_range_select, &M::qv_user_parameter_acc_range_select},
        {&M::qv_factory_parameter_mag_sample_rate, &M::qv_user_parameter_mag_sample_rate},
        {&M::qv_factory_parameter_mag_resolution, &M::qv_user_parameter_mag_resolution},
    };
    for (size_t i = 0; i < std::size(kParameterSettings); ++i) {
        const Setting &setting = *kParameterSettings[i];
        table.push_back({kFactoryGroup, setting.parameter, 1,
                         parameter(setting, texts[i][0], &M::factory_parameters)});
        table.push_back({kUserGroup, setting.parameter, 1,
                         parameter(setting, texts[i][1], &M::user_parameters)});
    }
    for (const SensorMemory *sensor : kSensors) {
        table.push_back({kFactoryGroup, sensor->count_id, 4, written_blocks(*sensor)});
    }
    return table;
}

const std::vector<RecordRule> &rules() {
    static const std::vector<RecordRule> table = build_rules();
    return table;
}

} // namespace

QString logger_time_text(quint32 logger_seconds) {
    // Qt formats dates in the user's digits unless told otherwise; the clock shows as it does in
    // the information file and on the logger's own papers, in ASCII digits.
    return QLocale::c().toString(
        QDateTime::fromSecsSinceEpoch(kLoggerEpochUnix + logger_seconds, Qt::UTC),
        QStringLiteral("dd.MM.yyyy HH:mm:ss"));
}

void process_chunk(const QByteArray &record, LoggerModel &model) {
    if (record.size() < kHeaderLength || static_cast<quint8>(record.at(2)) != kRecordFlag) {
        return;
    }
    const quint8 group = static_cast<quint8>(record.at(0));
    const quint8 id = static_cast<quint8>(record.at(1));
    // The length byte is what the logger claims; never trust it beyond the bytes really there.
    const int claimed = static_cast<quint8>(record.at(3));
    const Value value = record.mid(kHeaderLength, claimed);
    for (const RecordRule &rule : rules()) {
        if (rule.group == group && rule.id == id) {
            if (value.size() >= rule.min_length) {
                rule.decode(value, model);
            }
            return;
        }
    }
}

void chop_input(const QByteArray &stream, LoggerModel &model) {
    int offset = 0;
    while (stream.size() - offset > 2) {
        if (stream.size() - offset < kHeaderLength) {
            return;
        }
        const int record_length = kHeaderLength + static_cast<quint8>(stream.at(offset + 3));
        if (record_length > stream.size() - offset) {
            return;
        }
        process_chunk(stream.mid(offset, record_length), model);
        offset += record_length;
    }
}
