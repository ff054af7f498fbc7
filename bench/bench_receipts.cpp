// What receipts cost on a large download: the SHA-256 kept while blocks are appended, reading a
// file back to verify it, and the erase guard's question over a folder, with the peak memory of
// each (the file is streamed, so the peak must not grow with the file).
// Usage: bench_receipts [MiB]   (default 512: an accelerometer file of that size)

#include "bench/bench_measure.h"
#include "download/custody.h"
#include "download/data_file.h"
#include "download/receipt.h"
#include "download/saved_blocks.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

constexpr double kMiB = 1024.0 * 1024.0;

long peak_rss_kib() {
    std::FILE *status = std::fopen("/proc/self/status", "r");
    if (status == nullptr) {
        return -1;
    }
    char line[256];
    long value = -1;
    while (std::fgets(line, sizeof line, status) != nullptr) {
        if (std::strncmp(line, "VmHWM:", 6) == 0) {
            value = std::strtol(line + 6, nullptr, 10);
            break;
        }
    }
    std::fclose(status);
    return value;
}

void reset_peak_rss() {
    if (std::FILE *clear = std::fopen("/proc/self/clear_refs", "w")) {
        std::fputs("5", clear);
        std::fclose(clear);
    }
}

void report(const char *what, qint64 bytes, qint64 elapsed_ms, long peak_before) {
    const double seconds = static_cast<double>(elapsed_ms) / 1000.0;
    std::printf("%-44s %8.1f MiB in %6.2f s = %7.1f MiB/s, peak RSS +%ld KiB\n", what,
                static_cast<double>(bytes) / kMiB, seconds,
                seconds > 0 ? static_cast<double>(bytes) / kMiB / seconds : 0.0,
                peak_rss_kib() - peak_before);
}

} // namespace

int main(int argc, char **argv) {
    QCoreApplication app(argc, argv);
    const qint64 mib = argc > 1 ? std::atoll(argv[1]) : 512;
    const qint64 blocks = mib * 1024 * 1024 / kAccelerometer.block_length;
    QTemporaryDir dir;
    if (!dir.isValid() || blocks <= 0) {
        std::fprintf(stderr, "usage: bench_receipts [MiB]\n");
        return 2;
    }
    measure::print_conditions();

    QByteArray block(static_cast<int>(kAccelerometer.block_length), '\0');
    for (int i = 0; i < block.size(); ++i) {
        block[i] = static_cast<char>(i * 7);
    }

    // Appending with the running hash, as a download does (disk writes included).
    reset_peak_rss();
    long before = peak_rss_kib();
    QElapsedTimer timer;
    timer.start();
    SensorDataFile file;
    if (!file.create(dir.path(), kAccelerometer, QStringLiteral("298")).isEmpty()) {
        std::fprintf(stderr, "cannot create the data file in %s\n", qPrintable(dir.path()));
        return 1;
    }
    for (qint64 b = 0; b < blocks; ++b) {
        block[0] = static_cast<char>(b);
        if (!file.append(block).isEmpty()) {
            std::fprintf(stderr, "cannot append block %lld\n", static_cast<long long>(b + 1));
            return 1;
        }
    }
    Receipt receipt;
    receipt.logger_id = 298;
    receipt.sensor = &kAccelerometer;
    receipt.blocks_saved = blocks;
    receipt.blocks_on_logger = static_cast<quint32>(blocks);
    receipt.outcome = ReceiptOutcome::Complete;
    receipt.sha256 = file.sha256_hex();
    receipt.started_utc = QDateTime::currentDateTimeUtc();
    receipt.finished_utc = receipt.started_utc;
    file.close();
    save_receipt(file.path(), receipt);
    const qint64 size = receipt.expected_size();
    report("append blocks with the running SHA-256", size, timer.elapsed(), before);

    // The same bytes read without hashing: what part of a verification is the disk's.
    reset_peak_rss();
    before = peak_rss_kib();
    timer.restart();
    {
        QFile plain(file.path());
        plain.open(QIODevice::ReadOnly);
        QByteArray chunk(1 << 20, '\0');
        while (plain.read(chunk.data(), chunk.size()) > 0) {
        }
    }
    report("read the file back without hashing", size, timer.elapsed(), before);

    reset_peak_rss();
    before = peak_rss_kib();
    timer.restart();
    const bool intact = verify_data_file(file.path()).intact();
    report(intact ? "verify (size, header, SHA-256): intact" : "verify: MISMATCH", size,
           timer.elapsed(), before);

    reset_peak_rss();
    before = peak_rss_kib();
    timer.restart();
    // The logger's block 1 and last block as the file holds them: the judgement reads no more.
    const QVector<ReceiptedFile> files = find_receipts(dir.path(), 298, kAccelerometer);
    SensorNow now;
    now.sensor = &kAccelerometer;
    now.blocks = static_cast<quint32>(blocks);
    for (const qint64 block : {qint64(1), qint64(blocks)}) {
        if (!files.isEmpty()) {
            now.data[block] = block_in_file(files.first(), block).value_or(QByteArray());
        }
    }
    IntactFiles hashed;
    const std::optional<Custody> custody = judge_custody(files, now, hashed);
    const bool all_saved = custody && custody->complete();
    report(all_saved ? "custody judgement over the folder: all saved"
                     : "custody judgement: NOT all saved",
           size, timer.elapsed(), before);

    // A full accelerometer region, for scale.
    constexpr double kFullRegionMiB = 220000.0 * 16384.0 / kMiB;
    std::printf("a full accelerometer region is %.0f MiB\n", kFullRegionMiB);
    return intact && all_saved ? 0 : 1;
}
