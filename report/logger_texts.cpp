/*
 * Turns each value the model holds into the text shown for it, on demand and without storing
 * anything. Most accessors go through shown(), which passes an absent value on as an absent text
 * and otherwise applies one formatter, so an accessor only picks a field and a formatter. The
 * factory and user groups use the same formatters and so read alike. The object keeps a reference
 * to the model, so the model has to outlive it, and a later call sees the model's newer values.
 */
#include "report/logger_texts.h"

#include "logger/records.h"

namespace {

using Text = LoggerTexts::Text;

// The formatter runs only when there is a value, so no formatter has to deal with absence.
// Text(...) is spelled out because a QString and std::nullopt have no common type for the
// conditional.
template <typename T, typename Format> Text shown(const std::optional<T> &value, Format format) {
    return value ? Text(format(*value)) : std::nullopt;
}

// Pads but does not cut: 7 gives "07", 123 stays "123".
QString two_digits(int n) {
    return QString::asprintf("%02d", n);
}

// NULs and all: the QByteArray overload would stop at the first.
QString description_text(const QByteArray &bytes) {
    // Latin-1 maps each byte to one character, so no byte sequence can fail to decode.
    return QString::fromLatin1(bytes.constData(), bytes.size());
}

} // namespace

// The year is the count within the century, which is fixed text: day 5, month 3, year 24 gives
// "05.03.2024".
QString logger_date_text(const LoggerDate &date) {
    return two_digits(date.day) + QLatin1Char('.') + two_digits(date.month) + QLatin1String(".20") +
           two_digits(date.year);
}

QString logger_version_text(const LoggerVersion &version) {
    return QStringLiteral("%1.%2.%3").arg(version.major).arg(version.minor).arg(version.patch);
}

// The all-ones value is caught before the time formatter; every other value, 0 included, is
// formatted as a time.
QString start_time_text(quint32 logger_seconds) {
    return logger_seconds == 0xFFFFFFFFu ? QStringLiteral("0xFFFFFFFF")
                                         : logger_time_text(logger_seconds);
}

Text LoggerTexts::qv_device_vl_id() const {
    return shown(m.logger_id, [](quint32 id) { return QString::number(id); });
}

Text LoggerTexts::qv_device_prodution_number() const {
    return shown(m.production_number, [](quint32 number) { return QString::number(number); });
}

// The upper two bytes must be 6 and 1, and the lower two are the version in decimal: 0x0601020A
// ends in "V2.10". Any other upper pair gives "undefined", which is a text, unlike a type not
// reported yet.
Text LoggerTexts::qv_device_pcb_type() const {
    return shown(m.pcb_type, [](quint32 bytes) {
        const auto byte = [bytes](int i) { return (bytes >> (8 * i)) & 0xFFu; };
        return byte(3) == 6 && byte(2) == 1
                   ? QStringLiteral("Talmur Motion V%1.%2").arg(byte(1)).arg(byte(0))
                   : QStringLiteral("undefined");
    });
}

Text LoggerTexts::ef_production_date() const {
    return shown(m.production_date, logger_date_text);
}

Text LoggerTexts::qv_time_vl_time_utc() const {
    return shown(m.logger_time, logger_time_text);
}

Text LoggerTexts::qv_firmware_version() const {
    return shown(m.firmware, logger_version_text);
}

// The date is part of the version value, so both are present or absent together.
Text LoggerTexts::qv_firmware_date() const {
    return shown(m.firmware, [](const LoggerVersion &v) { return logger_date_text(v.date); });
}

Text LoggerTexts::qv_firmware_desctiption() const {
    return shown(m.firmware_description, description_text);
}

Text LoggerTexts::qv_bootloader_version() const {
    return shown(m.bootloader, logger_version_text);
}

Text LoggerTexts::qv_bootloader_date() const {
    return shown(m.bootloader, [](const LoggerVersion &v) { return logger_date_text(v.date); });
}

Text LoggerTexts::qv_bootloader_firmware_desctiption() const {
    return shown(m.bootloader_description, description_text);
}

// A code without a row still gives a text, "undefined"; only a state never reported leaves it
// absent.
Text LoggerTexts::qv_logger_stateactive_standby() const {
    return shown(m.logger_state, [](quint8 code) {
        const LoggerStateRow *state = logger_state_row_of_code(code);
        return state ? QString::fromUtf8(state->text) : QStringLiteral("undefined");
    });
}

// Without a row the text is absent, so that a caller can put its own words there, as state_words()
// does.
Text LoggerTexts::state_word() const {
    const LoggerStateRow *state = logger_state_row(m.active());
    return state ? Text(QString::fromLatin1(state->word)) : std::nullopt;
}

Text LoggerTexts::qv_logger_statetemperature() const {
    return shown(m.temperature_c, [](double celsius) {
        return QString::asprintf("%.2f", celsius) + QString::fromUtf8("°C");
    });
}

Text LoggerTexts::qv_logger_state_main_voltage() const {
    // Whole millivolts keep the two decimals exact.
    return shown(m.voltage_mv, [](int millivolts) {
        // The last digit is cut, not rounded: 3679 gives 3 and 679 / 10 = 67, so "3.67 V". The
        // padding keeps the zero of 3050, "3.05 V".
        return QString::asprintf("%d.%02d V", millivolts / 1000, (millivolts % 1000) / 10);
    });
}

// setting.code points to a member of RecordingParameters, so one Setting serves both the factory
// and the user group.
Text LoggerTexts::parameter(const RecordingParameters &group, const Setting &setting) const {
    return shown(group.*setting.code, [&setting](quint8 code) { return setting.text(code); });
}

Text LoggerTexts::qv_factory_parameter_device_mode() const {
    return shown(m.factory_parameters.device_mode, device_mode_text);
}

Text LoggerTexts::qv_factory_parameter_acc_sample_rate() const {
    return parameter(m.factory_parameters, kAccRate);
}

Text LoggerTexts::qv_factory_parameter_acc_range_select() const {
    return parameter(m.factory_parameters, kAccRange);
}

Text LoggerTexts::qv_factory_parameter_mag_sample_rate() const {
    return parameter(m.factory_parameters, kMagRate);
}

Text LoggerTexts::qv_factory_parameter_mag_resolution() const {
    return parameter(m.factory_parameters, kMagResolution);
}

Text LoggerTexts::qv_factory_parameter_start_time() const {
    return shown(m.factory_parameters.start_time, start_time_text);
}

Text LoggerTexts::qv_user_parameter_device_mode() const {
    return shown(m.user_parameters.device_mode, device_mode_text);
}

Text LoggerTexts::qv_user_parameter_acc_sample_rate() const {
    return parameter(m.user_parameters, kAccRate);
}

Text LoggerTexts::qv_user_parameter_acc_range_select() const {
    return parameter(m.user_parameters, kAccRange);
}

Text LoggerTexts::qv_user_parameter_mag_sample_rate() const {
    return parameter(m.user_parameters, kMagRate);
}

Text LoggerTexts::qv_user_parameter_mag_resolution() const {
    return parameter(m.user_parameters, kMagResolution);
}

Text LoggerTexts::qv_user_parameter_start_time() const {
    return shown(m.user_parameters.start_time, start_time_text);
}

Text LoggerTexts::counter(std::optional<quint8> LoggerModel::*field) const {
    return shown(m.*field, [](quint8 count) { return QString::number(count); });
}

Text LoggerTexts::written_sectors(const SensorMemory &sensor) const {
    // Widened to 64 bits: a count near 2^32 times 32 sectors per block does not fit in 32.
    return shown(m.*sensor.written_blocks, [&sensor](quint32 blocks) {
        // Casting the product instead would come too late: 2^28 blocks of 32 sectors make 2^33,
        // which wraps to 0 in 32 bits.
        return QString::number(quint64(blocks) * sectors_per_block(sensor));
    });
}
