// Feeds arbitrary bytes to the receipt parser, as a sidecar edited by hand, cut short or written by
// something else could read. A receipt it accepts must come back the same through the writer: the
// custody check and --continue believe every field of it.
#include "download/receipt.h"

#include <QByteArray>

#include <cstddef>
#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
    const QByteArray json(reinterpret_cast<const char *>(data), static_cast<int>(size));
    const ReceiptReading reading = parse_receipt(json);
    if (!reading.ok()) {
        // A refusal says why: the message names the file and this reason.
        if (reading.reason.isEmpty()) {
            std::abort();
        }
        return 0;
    }
    const ReceiptReading again = parse_receipt(receipt_json(reading.receipt));
    if (!again.ok() || again.receipt != reading.receipt) {
        std::abort();
    }
    return 0;
}
