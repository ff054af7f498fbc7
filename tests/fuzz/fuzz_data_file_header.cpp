// Feeds arbitrary bytes to the data file header reader and the logger id reader, as the start of a
// file in the data folder (anyone's, or one cut short) could read. What it accepts must be written
// back by the header writer as a header that reads the same.
#include "download/data_file.h"
#include "logger/sensors.h"

#include <QByteArray>
#include <QString>

#include <cstddef>
#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
    const QByteArray bytes(reinterpret_cast<const char *>(data), static_cast<int>(size));
    if (const std::optional<DataFileHeader> header = parse_data_file_header(bytes)) {
        if (const SensorMemory *sensor = sensor_by_bit(header->sensor_bit)) {
            const std::optional<DataFileHeader> again =
                parse_data_file_header(data_file_header(*sensor, header->logger_id));
            if (!again || again->logger_id != header->logger_id ||
                again->sensor_bit != header->sensor_bit) {
                std::abort();
            }
        }
    }
    // The id in a file's name, as the folder's files are told apart by it.
    if (const std::optional<quint32> id = parse_logger_id(QString::fromLatin1(bytes.left(16)))) {
        if (parse_logger_id(QString::number(*id)) != id) {
            std::abort();
        }
    }
    return 0;
}
