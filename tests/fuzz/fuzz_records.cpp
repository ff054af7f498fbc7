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

    // A written-sector text is the block count times the sectors per block, never wrapped round.
    if (model.written_blocks_acc && LoggerTexts(model).written_sectors(kAccelerometer) !=
                                        QString::number(quint64(*model.written_blocks_acc) * 32)) {
        std::abort();
    }
    return 0;
}
