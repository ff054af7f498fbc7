// Downloads accelerometer blocks from the simulated logger through a pty, as the tool does, and
// compares the throughput with a plain read loop taking the same bytes through another pty.
// Usage: bench_download [blocks]   (default 300; a second run uses twice as many)

#include "download/data_file.h"
#include "download/download.h"
#include "link/frames.h"
#include "link/serial_link.h"
#include "tools/sim/logger_simulator.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFileInfo>
#include <QMutex>
#include <QStringList>
#include <QTemporaryDir>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <termios.h>
#include <thread>
#include <time.h>
#include <unistd.h>

namespace {

// What the logger sends per block beside the data: acknowledge, reply header, CRC, completion.
constexpr qint64 kBlockOverhead = kAckLength + kBlockHeaderLength + kBlockCrcLength + kAckLength;
constexpr double kMiB = 1024.0 * 1024.0;

double thread_cpu_seconds() {
    timespec ts{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) * 1e-9;
}

long status_kib(const char *field) {
    std::FILE *status = std::fopen("/proc/self/status", "r");
    if (status == nullptr) {
        return -1;
    }
    char line[256];
    long value = -1;
    const size_t field_length = std::strlen(field);
    while (std::fgets(line, sizeof line, status) != nullptr) {
        if (std::strncmp(line, field, field_length) == 0) {
            value = std::strtol(line + field_length, nullptr, 10);
            break;
        }
    }
    std::fclose(status);
    return value;
}

// Lowers the peak to the present size, so each run reports its own peak.
bool reset_peak_rss() {
    std::FILE *clear = std::fopen("/proc/self/clear_refs", "w");
    if (clear == nullptr) {
        return false;
    }
    const bool done = std::fputs("5", clear) >= 0;
    return std::fclose(clear) == 0 && done;
}

struct Pty {
    int master = -1;
    int slave = -1;

    bool open() {
        master = posix_openpt(O_RDWR | O_NOCTTY);
        if (master < 0 || grantpt(master) != 0 || unlockpt(master) != 0) {
            return false;
        }
        slave = ::open(ptsname(master), O_RDWR | O_NOCTTY);
        if (slave < 0) {
            return false;
        }
        for (int fd : {master, slave}) {
            termios tio{};
            tcgetattr(fd, &tio);
            cfmakeraw(&tio);
            tcsetattr(fd, TCSANOW, &tio);
        }
        return true;
    }
    ~Pty() {
        if (slave >= 0) {
            ::close(slave);
        }
        if (master >= 0) {
            ::close(master);
        }
    }
};

bool write_all(int fd, const char *data, qint64 size) {
    while (size > 0) {
        const ssize_t n = ::write(fd, data, static_cast<size_t>(size));
        if (n < 0) {
            if (errno == EINTR) {
                continue;
            }
            return false;
        }
        data += n;
        size -= n;
    }
    return true;
}

// The same bytes the logger sends for the download, written block by block into a fresh pty and
// read by the simplest loop there is. Returns bytes per second, or a negative value on failure.
double raw_pty_rate(int blocks, int block_length) {
    Pty pty;
    if (!pty.open()) {
        return -1;
    }
    QByteArray reply;
    reply.append(QByteArray(kAckLength, '\x01'));
    reply.append(QByteArray(kBlockHeaderLength, '\x02'));
    reply.append(QByteArray(block_length, '\x5a'));
    reply.append(QByteArray(kBlockCrcLength, '\x03'));
    reply.append(QByteArray(kAckLength, '\x01'));
    const qint64 total = static_cast<qint64>(blocks) * reply.size();

    QElapsedTimer timer;
    timer.start();
    std::thread writer([&] {
        for (int b = 0; b < blocks; ++b) {
            if (!write_all(pty.master, reply.constData(), reply.size())) {
                return;
            }
        }
    });
    std::vector<char> buffer(65536);
    qint64 received = 0;
    while (received < total) {
        const ssize_t n = ::read(pty.slave, buffer.data(), buffer.size());
        if (n <= 0) {
            if (n < 0 && errno == EINTR) {
                continue;
            }
            break;
        }
        received += n;
    }
    const qint64 ns = timer.nsecsElapsed();
    writer.join();
    if (received != total || ns <= 0) {
        return -1;
    }
    return static_cast<double>(total) / (static_cast<double>(ns) * 1e-9);
}

struct ToolRun {
    bool ok = false;
    QString failure;
    double rate = 0;      // bytes per second
    double cpu_s = 0;     // link thread CPU for the whole download
    double data_mib = 0;  // block data stored
    long peak_kib = -1;   // VmHWM during the run
    long before_kib = -1; // VmRSS before it started
};

ToolRun tool_download(int blocks) {
    ToolRun run;
    const SensorMemory &sensor = kAccelerometer;

    QTemporaryDir home;
    if (!home.isValid() || !QDir(home.path()).mkdir(QStringLiteral("Documents"))) {
        run.failure = QStringLiteral("no temporary folder");
        return run;
    }
    SimState state;
    state.written_acc = static_cast<quint32>(blocks);
    LoggerSimulator sim(state);
    if (!sim.start()) {
        run.failure = QStringLiteral("simulator: ") + sim.error();
        return run;
    }
    SerialLink link;
    const QString open_error = link.open(sim.device_path());
    if (!open_error.isEmpty()) {
        run.failure = QStringLiteral("open: ") + open_error;
        return run;
    }

    DownloadRequest request;
    request.sensor = sensor;
    request.start_block = 1;
    request.logger_id = QString::number(state.logger_id);
    request.documents_folder = QDir(home.path()).filePath(QStringLiteral("Documents"));

    // Messages travel as in the window: a locked queue, drained by the event loop.
    QMutex queue_mutex;
    QStringList queue;
    QObject drain;
    const LogSink sink = [&](const QString &text) {
        {
            QMutexLocker lock(&queue_mutex);
            queue.append(text);
        }
        QMetaObject::invokeMethod(
            &drain,
            [&] {
                QMutexLocker lock(&queue_mutex);
                queue.clear();
            },
            Qt::QueuedConnection);
    };

    reset_peak_rss();
    run.before_kib = status_kib("VmRSS:");
    DownloadResult result;
    double cpu = 0;
    QEventLoop loop;
    QObject::connect(&link, &SerialLink::job_finished, &loop, &QEventLoop::quit);
    QElapsedTimer timer;
    timer.start();
    link.start([&](QSerialPort &port) {
        const double cpu_start = thread_cpu_seconds();
        result = read_log_data(port, request, sink, nullptr);
        cpu = thread_cpu_seconds() - cpu_start;
    });
    loop.exec();
    const qint64 ns = timer.nsecsElapsed();
    run.peak_kib = status_kib("VmHWM:");
    link.close();

    const qint64 expected_size =
        kDataFileHeaderLength + static_cast<qint64>(blocks) * sensor.block_length;
    const qint64 file_size = QFileInfo(result.path).size();
    if (result.end != DownloadEnd::Complete || result.blocks_stored != blocks ||
        file_size != expected_size) {
        run.failure = QStringLiteral("download incomplete: %1 of %2 blocks, file of %3 bytes")
                          .arg(result.blocks_stored)
                          .arg(blocks)
                          .arg(file_size);
        return run;
    }
    const double seconds = static_cast<double>(ns) * 1e-9;
    const qint64 bytes = static_cast<qint64>(blocks) * (sensor.block_length + kBlockOverhead);
    run.rate = static_cast<double>(bytes) / seconds;
    run.cpu_s = cpu;
    run.data_mib = static_cast<double>(blocks) * sensor.block_length / kMiB;
    run.ok = true;
    return run;
}

bool bench(int blocks) {
    const ToolRun tool = tool_download(blocks);
    if (!tool.ok) {
        std::printf("%d blocks: FAILED: %s\n", blocks, qPrintable(tool.failure));
        return false;
    }
    const double raw = raw_pty_rate(blocks, static_cast<int>(kAccelerometer.block_length));
    if (raw <= 0) {
        std::printf("%d blocks: FAILED: the plain pty loop did not get its bytes\n", blocks);
        return false;
    }
    std::printf("%d blocks of %u bytes (%.1f MiB of data)\n", blocks, kAccelerometer.block_length,
                tool.data_mib);
    std::printf("  tool download      %8.2f MiB/s\n", tool.rate / kMiB);
    std::printf("  plain pty loop     %8.2f MiB/s\n", raw / kMiB);
    std::printf("  ratio              %8.1f %%\n", 100.0 * tool.rate / raw);
    std::printf("  link thread CPU    %8.2f ms per MiB\n", 1000.0 * tool.cpu_s / tool.data_mib);
    std::printf("  peak RSS           %8.1f MiB (%.1f MiB before the download)\n",
                tool.peak_kib / 1024.0, tool.before_kib / 1024.0);
    std::fflush(stdout);
    return true;
}

} // namespace

int main(int argc, char *argv[]) {
    QCoreApplication app(argc, argv);
    const int blocks = argc > 1 ? std::atoi(argv[1]) : 300;
    if (blocks < 1) {
        std::fprintf(stderr, "usage: bench_download [blocks]\n");
        return 2;
    }
    if (!reset_peak_rss()) {
        std::printf("note: the peak RSS cannot be reset here, so the second figure also "
                    "covers the first run\n");
    }
    // The second run doubles the download: its peak should match the first.
    const bool ok = bench(blocks) && bench(2 * blocks);
    return ok ? 0 : 1;
}
