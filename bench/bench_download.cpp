// Downloads accelerometer blocks from the simulated logger through a pty, as the tool does, and
// compares the throughput with plain loops moving the same bytes: streamed through another pty,
// exchanged with an answerer that has them ready, and exchanged with the same simulator.
// Usage: bench_download [blocks]   (default 300; a second run uses twice as many)

#include "download/data_file.h"
#include "download/download.h"
#include "link/frames.h"
#include "link/serial_io.h"
#include "link/serial_link.h"
#include "link/timeouts.h"
#include "tools/sim/logger_simulator.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFileInfo>
#include <QMutex>
#include <QStringList>
#include <QTemporaryDir>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <sys/mman.h>
#include <termios.h>
#include <thread>
#include <time.h>
#include <unistd.h>
#include <vector>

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

// The bytes the simulated logger sent for every block of one download (acknowledge, header, data,
// CRC, completion acknowledge), as a plain exchange loop received them. Mapped on its own and
// unmapped as soon as a round is over, so it never counts in a tool download's peak memory.
class Wire {
public:
    Wire(int blocks, qint64 reply_length) : m_blocks(blocks), m_reply_length(reply_length) {
        m_size = static_cast<size_t>(blocks) * static_cast<size_t>(reply_length);
        void *map = ::mmap(nullptr, m_size, PROT_READ | PROT_WRITE,
                           MAP_PRIVATE | MAP_ANONYMOUS | MAP_POPULATE, -1, 0);
        m_bytes = map == MAP_FAILED ? nullptr : static_cast<char *>(map);
    }
    ~Wire() {
        if (m_bytes != nullptr) {
            ::munmap(m_bytes, m_size);
        }
    }
    Wire(const Wire &) = delete;
    Wire &operator=(const Wire &) = delete;

    bool valid() const { return m_bytes != nullptr; }
    int blocks() const { return m_blocks; }
    qint64 reply_length() const { return m_reply_length; }
    qint64 total() const { return static_cast<qint64>(m_size); }
    char *reply(int block) const { return m_bytes + static_cast<qint64>(block) * m_reply_length; }
    bool captured = false;
    double cpu_s = 0; // the capturing loop's CPU time

private:
    int m_blocks;
    qint64 m_reply_length;
    size_t m_size = 0;
    char *m_bytes = nullptr;
};

int open_raw(const QString &path) {
    const int fd = ::open(path.toLocal8Bit().constData(), O_RDWR | O_NOCTTY);
    if (fd >= 0) {
        termios tio{};
        tcgetattr(fd, &tio);
        cfmakeraw(&tio);
        tcsetattr(fd, TCSANOW, &tio);
    }
    return fd;
}

QByteArray request_frame(int block) {
    const SensorMemory &sensor = kAccelerometer;
    return read_block_frame(sensor.start_address +
                                static_cast<quint32>(block) * sectors_per_block(sensor),
                            sensor.data_type);
}

// One read-block exchange by bare system calls: the request out, then poll and read until the
// whole reply is in. False when the reply stopped short.
bool plain_exchange(int fd, int block, char *reply, qint64 reply_length) {
    const QByteArray frame = request_frame(block);
    if (!write_all(fd, frame.constData(), frame.size())) {
        return false;
    }
    qint64 got = 0;
    while (got < reply_length) {
        pollfd ready{fd, POLLIN, 0};
        if (::poll(&ready, 1, read_timeout_ms()) <= 0) {
            return false;
        }
        const ssize_t n = ::read(fd, reply + got, static_cast<size_t>(reply_length - got));
        if (n <= 0) {
            return false;
        }
        got += n;
    }
    return true;
}

double rate(qint64 bytes, qint64 ns) {
    return ns > 0 ? static_cast<double>(bytes) / (static_cast<double>(ns) * 1e-9) : -1;
}

// The read-block exchanges against a fresh simulator, done with bare system calls: what the
// simulator and the request-and-acknowledge rhythm allow before any of the tool's own costs.
// Keeps what the simulator sent in the wire, for the references below.
double plain_exchange_rate(Wire &wire) {
    SimState state;
    state.written_acc = static_cast<quint32>(wire.blocks());
    LoggerSimulator sim(state);
    if (!wire.valid() || !sim.start()) {
        return -1;
    }
    const int fd = open_raw(sim.device_path());
    if (fd < 0) {
        return -1;
    }
    bool ok = true;
    const double cpu_start = thread_cpu_seconds();
    QElapsedTimer timer;
    timer.start();
    for (int b = 0; ok && b < wire.blocks(); ++b) {
        ok = plain_exchange(fd, b, wire.reply(b), wire.reply_length());
    }
    const qint64 ns = timer.nsecsElapsed();
    wire.cpu_s = thread_cpu_seconds() - cpu_start;
    ::close(fd);
    wire.captured = ok;
    return ok ? rate(wire.total(), ns) : -1;
}

// The logger's bytes written reply by reply into a fresh pty and read by the simplest loop there
// is, with nothing waiting for requests: the most the pty carries.
double streamed_rate(const Wire &wire) {
    Pty pty;
    if (!wire.captured || !pty.open()) {
        return -1;
    }
    QElapsedTimer timer;
    timer.start();
    std::thread writer([&] {
        for (int b = 0; b < wire.blocks(); ++b) {
            if (!write_all(pty.master, wire.reply(b), wire.reply_length())) {
                return;
            }
        }
    });
    std::vector<char> buffer(65536);
    qint64 received = 0;
    while (received < wire.total()) {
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
    return received == wire.total() ? rate(wire.total(), ns) : -1;
}

// The same exchanges against an answerer that has every reply ready and writes it the moment the
// request is in: what request-and-reply over this pty allows, whoever answers.
double instant_exchange_rate(const Wire &wire) {
    Pty pty;
    if (!wire.captured || !pty.open()) {
        return -1;
    }
    const qint64 request_length = request_frame(0).size();
    std::thread answerer([&] {
        std::vector<char> request(static_cast<size_t>(request_length));
        for (int b = 0; b < wire.blocks(); ++b) {
            qint64 got = 0;
            while (got < request_length) {
                const ssize_t n = ::read(pty.master, request.data() + got,
                                         static_cast<size_t>(request_length - got));
                if (n <= 0) {
                    return;
                }
                got += n;
            }
            if (!write_all(pty.master, wire.reply(b), wire.reply_length())) {
                return;
            }
        }
    });
    std::vector<char> reply(static_cast<size_t>(wire.reply_length()));
    bool ok = true;
    QElapsedTimer timer;
    timer.start();
    for (int b = 0; ok && b < wire.blocks(); ++b) {
        ok = plain_exchange(pty.slave, b, reply.data(), wire.reply_length());
    }
    const qint64 ns = timer.nsecsElapsed();
    if (!ok) {
        // Unblocks an answerer still waiting for a request.
        ::close(pty.master);
        pty.master = -1;
    }
    answerer.join();
    return ok ? rate(wire.total(), ns) : -1;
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
    request.logger_id = state.logger_id;
    request.documents_folder = QDir(home.path()).filePath(QStringLiteral("Documents"));

    // Progress travels as from a session: each event posted to the event loop that started it.
    QObject drain;
    std::atomic<qint64> events_seen{0};
    const DownloadEventSink sink = [&](const DownloadEvent &event) {
        QMetaObject::invokeMethod(
            &drain, [&events_seen, event] { events_seen += event.block >= 0 ? 1 : 0; },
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

struct Figures {
    long peak_kib = -1;
    long before_kib = -1;
};

// On a shared machine one run can be slowed by anything; each figure is the best of a few runs,
// the runs of the three kinds interleaved so that a busy spell hits them alike.
constexpr int kRepeats = 3;

bool bench(int blocks, Figures &figures) {
    const int block_length = static_cast<int>(kAccelerometer.block_length);
    const qint64 reply_length = block_length + kBlockOverhead;
    ToolRun tool;
    double exchanges = 0;
    double raw = 0;
    double instant = 0;
    double plain_cpu_s = 0;
    for (int repeat = 0; repeat < kRepeats; ++repeat) {
        const ToolRun run = tool_download(blocks);
        if (!run.ok) {
            std::printf("%d blocks: FAILED: %s\n", blocks, qPrintable(run.failure));
            return false;
        }
        const long highest_peak = std::max(tool.peak_kib, run.peak_kib);
        const long first_before = repeat == 0 ? run.before_kib : tool.before_kib;
        if (run.rate > tool.rate) {
            tool = run;
        }
        tool.peak_kib = highest_peak;
        tool.before_kib = first_before;
        Wire wire(blocks, reply_length);
        const double exchange_rate = plain_exchange_rate(wire);
        if (exchange_rate > exchanges) {
            exchanges = exchange_rate;
            plain_cpu_s = wire.cpu_s;
        }
        raw = std::max(raw, streamed_rate(wire));
        instant = std::max(instant, instant_exchange_rate(wire));
    }
    if (exchanges <= 0 || raw <= 0 || instant <= 0) {
        std::printf("%d blocks: FAILED: a plain loop did not get its bytes\n", blocks);
        return false;
    }
    const double wire_mib = static_cast<double>(blocks) * reply_length / kMiB;
    std::printf("%d blocks of %d bytes (%.1f MiB of data, %.1f MiB on the wire)\n", blocks,
                block_length, tool.data_mib, wire_mib);
    std::printf("  %-44s %8.2f MiB/s\n", "tool download from the simulator", tool.rate / kMiB);
    std::printf("  the simulator's own bytes for these blocks, over the same kind of pty:\n");
    std::printf("  %-44s %8.2f MiB/s   tool/this %5.1f %%\n", "A streamed, read by a plain loop",
                raw / kMiB, 100.0 * tool.rate / raw);
    std::printf("  %-44s %8.2f MiB/s   tool/this %5.1f %%\n",
                "B request/reply, answers ready at once", instant / kMiB,
                100.0 * tool.rate / instant);
    std::printf("  %-44s %8.2f MiB/s   tool/this %5.1f %%\n",
                "C request/reply, simulator, plain loop", exchanges / kMiB,
                100.0 * tool.rate / exchanges);
    std::printf("  (A: what the pty carries; B: what one request per block allows; C: what the\n"
                "   protocol and this simulator allow; tool/C is what the tool itself costs)\n");
    const double per_block_us = 1e6 * wire_mib * kMiB / blocks;
    std::printf("  %-44s %8.1f us per block (%.1f A, %.1f B, %.1f C)\n", "time per block, tool",
                per_block_us / tool.rate, per_block_us / raw, per_block_us / instant,
                per_block_us / exchanges);
    std::printf("  %-44s %8.2f ms per MiB (C's loop: %.2f)\n", "link thread CPU",
                1000.0 * tool.cpu_s / tool.data_mib, 1000.0 * plain_cpu_s / tool.data_mib);
    std::printf("  %-44s %8.1f MiB (%.1f MiB before the first)\n",
                "highest peak RSS of the downloads", tool.peak_kib / 1024.0,
                tool.before_kib / 1024.0);
    std::fflush(stdout);
    figures.peak_kib = tool.peak_kib;
    figures.before_kib = tool.before_kib;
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
    // The second run doubles the download: a download that holds one block at a time peaks at
    // the same height whatever its length.
    Figures first;
    Figures second;
    const bool ok = bench(blocks, first) && bench(2 * blocks, second);
    if (ok) {
        std::printf("highest peak RSS: %.1f MiB for %d blocks, %.1f MiB for %d blocks "
                    "(%+.1f MiB for twice the blocks)\n",
                    first.peak_kib / 1024.0, blocks, second.peak_kib / 1024.0, 2 * blocks,
                    (second.peak_kib - first.peak_kib) / 1024.0);
    }
    return ok ? 0 : 1;
}
