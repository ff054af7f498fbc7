// Feeds arbitrary bytes to the record decoder as a logger on the other end of the cable could.
// Anything the address sanitizer or an abort reports here is a fault in the decoder.
#include "config/overview.h"
#include "logger/records.h"
#include "report/logger_texts.h"

#include <QByteArray>

#include <cstddef>
#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
    // A copy, so that the decoder sees a buffer that ends exactly where the input ends.
    const QByteArray stream(reinterpret_cast<const char *>(data), static_cast<int>(size));

    LoggerModel model;
    chop_input(stream, model);
    process_chunk(stream, model);

    // What the overview computes from whatever the decoder produced must hold up as well.
    const RecordingParameters effective = effective_parameters(model);
    for (const SensorMemory *sensor : kSensors) {
        const std::optional<quint64> sectors = written_sectors(model, *sensor);
        const std::optional<double> percent =
            sectors ? std::optional<double>(free_percentage(*sectors, *sensor)) : std::nullopt;
        percentage_text(percent);
        const int rate_index = sensor->rate ? list_index(*sensor->rate, effective) : 0;
        days_text(percent, full_region_days(*sensor, rate_index));
        switch_index(effective.device_mode, *sensor);
    }
    // Every parameter's effective code has its model text, a row's or a fallback.
    for (const Setting *setting : kParameterSettings) {
        if (const std::optional<quint8> code = effective.*setting->code;
            code && setting->text(*code).isEmpty()) {
            std::abort();
        }
    }

    // Every text the window and the information file show is made from whatever was decoded; a
    // fact the logger sent always has its text.
    const LoggerTexts texts(model);
    for (const LoggerTexts::Of text : {&LoggerTexts::qv_device_vl_id,
                                       &LoggerTexts::qv_device_prodution_number,
                                       &LoggerTexts::qv_device_pcb_type,
                                       &LoggerTexts::ef_production_date,
                                       &LoggerTexts::qv_time_vl_time_utc,
                                       &LoggerTexts::qv_firmware_version,
                                       &LoggerTexts::qv_firmware_date,
                                       &LoggerTexts::qv_firmware_desctiption,
                                       &LoggerTexts::qv_bootloader_version,
                                       &LoggerTexts::qv_bootloader_date,
                                       &LoggerTexts::qv_bootloader_firmware_desctiption,
                                       &LoggerTexts::qv_logger_stateactive_standby,
                                       &LoggerTexts::qv_logger_statetemperature,
                                       &LoggerTexts::qv_logger_state_main_voltage,
                                       &LoggerTexts::qv_factory_parameter_device_mode,
                                       &LoggerTexts::qv_factory_parameter_acc_sample_rate,
                                       &LoggerTexts::qv_factory_parameter_acc_range_select,
                                       &LoggerTexts::qv_factory_parameter_mag_sample_rate,
                                       &LoggerTexts::qv_factory_parameter_mag_resolution,
                                       &LoggerTexts::qv_factory_parameter_start_time,
                                       &LoggerTexts::qv_user_parameter_device_mode,
                                       &LoggerTexts::qv_user_parameter_acc_sample_rate,
                                       &LoggerTexts::qv_user_parameter_acc_range_select,
                                       &LoggerTexts::qv_user_parameter_mag_sample_rate,
                                       &LoggerTexts::qv_user_parameter_mag_resolution,
                                       &LoggerTexts::qv_user_parameter_start_time}) {
        if (const std::optional<QString> shown = (texts.*text)(); shown && shown->isEmpty()) {
            std::abort();
        }
    }
    if (model.logger_id.has_value() != texts.qv_device_vl_id().has_value() ||
        model.firmware.has_value() != texts.qv_firmware_date().has_value()) {
        std::abort();
    }

    // A written-sector text is the block count times the sectors per block, never wrapped round.
    if (model.written_blocks_acc && texts.written_sectors(kAccelerometer) !=
                                        QString::number(quint64(*model.written_blocks_acc) * 32)) {
        std::abort();
    }
    return 0;
}
