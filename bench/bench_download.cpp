// Downloads accelerometer blocks from the simulated logger through a pty with the tool's own
// session, as the window and the command line do, and compares them with plain loops moving the
// same bytes: streamed through another pty, exchanged with an answerer that has them ready, and
// exchanged with the same simulator. Then the same at a real logger's 1 MB/s, tool against the
// plain loop. Figures are medians of 5 runs, the runs of each kind interleaved.
// Usage: bench_download [blocks [paced_blocks]]   (default 300 and 120; a second fast round uses
// twice the blocks)

#include "bench/bench_measure.h"
#include "download/data_file.h"
#include "download/download.h"
#include "link/frames.h"
#include "link/serial_link.h"
#include "link/timeouts.h"
#include "session/logger_session.h"
#include "tools/sim/logger_simulator.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFileInfo>
#include <QTemporaryDir>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <sys/mman.h>
#include <termios.h>
#include <thread>
#include <time.h>
#include <unistd.h>
#include <vector>

namespace {

using measure::clock_seconds;
using measure::median;
using measure::status_kib;
using measure::thread_cpu_seconds;

// What the logger sends per block beside the data: acknowledge, reply header, CRC, completion.
constexpr qint64 kBlockOverhead = kAckLength + kBlockHeaderLength + kBlockCrcLength + kAckLength;
constexpr double kMiB = 1024.0 * 1024.0;
// A real logger's USB link.
constexpr int kRealBytesPerSecond = 1000000;
constexpr int kRuns = 5;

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
double plain_exchange_rate(Wire &wire, int bytes_per_second = 0) {
    SimState state;
    state.written_acc = static_cast<quint32>(wire.blocks());
    LoggerSimulator sim(state);
    if (!wire.valid() || !sim.start()) {
        return -1;
    }
    SimFaults paced;
    paced.bytes_per_second = bytes_per_second;
    sim.set_faults(paced);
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
    double rate = 0;       // bytes on the wire per second
    double link_cpu_s = 0; // the link thread's CPU for the whole download
    double receiver_cpu_s =
        0;                // the session's thread, events handed to a receiver that does nothing
    double data_mib = 0;  // block data stored
    long peak_kib = -1;   // VmHWM during the run
    long before_kib = -1; // VmRSS before it started
};

// One download through a LoggerSession on a fresh simulator: the configuration read, then the
// accelerometer from block 1, timed from the start of the download to its Finished event.
ToolRun tool_download(int blocks, int bytes_per_second = 0) {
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
    LoggerSession session;
    const OpenOutcome opened = session.open(sim.device_path());
    if (!opened.ok()) {
        run.failure = QStringLiteral("open: ") + opened.port_error;
        return run;
    }
    if (!session.read_configuration().ok()) {
        run.failure = QStringLiteral("the configuration read failed");
        return run;
    }
    const std::optional<DownloadRequest> request = session.download_request(
        sensor, 1, QDir(home.path()).filePath(QStringLiteral("Documents")));
    clockid_t link_clock{};
    bool have_clock = false;
    session.link().run([&](QSerialPort &) {
        have_clock = pthread_getcpuclockid(pthread_self(), &link_clock) == 0;
    });
    if (!request || !have_clock) {
        run.failure = QStringLiteral("no download request or no link thread clock");
        return run;
    }
    SimFaults paced;
    paced.bytes_per_second = bytes_per_second;
    sim.set_faults(paced);

    DownloadResult result;
    QEventLoop loop;
    QObject::connect(&session, &LoggerSession::download_event, &loop,
                     [&](const DownloadEvent &event) {
                         if (event.kind == DownloadEvent::Kind::Finished) {
                             result = event.result;
                             loop.quit();
                         }
                     });
    reset_peak_rss();
    run.before_kib = status_kib("VmRSS:");
    const double link_start = clock_seconds(link_clock);
    const double receiver_start = thread_cpu_seconds();
    QElapsedTimer timer;
    timer.start();
    if (session.start_download(*request) != SessionStatus::Ok) {
        run.failure = QStringLiteral("the download did not start");
        return run;
    }
    loop.exec();
    const qint64 ns = timer.nsecsElapsed();
    run.receiver_cpu_s = thread_cpu_seconds() - receiver_start;
    run.link_cpu_s = clock_seconds(link_clock) - link_start;
    run.peak_kib = status_kib("VmHWM:");
    session.close();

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
    run.data_mib = static_cast<double>(blocks) * sensor.block_length / kMiB;
    run.ok = true;
    return run;
}

struct Figures {
    long peak_kib = -1;
    long before_kib = -1;
};

// As fast as the pty goes: the tool, the plain loop over the same simulator, and the two
// references, kRuns times each, interleaved so that a busy spell on a shared machine hits them
// alike.
bool bench(int blocks, Figures &figures) {
    const int block_length = static_cast<int>(kAccelerometer.block_length);
    const qint64 reply_length = block_length + kBlockOverhead;
    std::vector<double> tool_rate, tool_cpu, receiver_cpu, exchanges, plain_cpu, raw, instant;
    double data_mib = 0;
    for (int repeat = 0; repeat < kRuns; ++repeat) {
        const ToolRun run = tool_download(blocks);
        if (!run.ok) {
            std::printf("%d blocks: FAILED: %s\n", blocks, qPrintable(run.failure));
            return false;
        }
        tool_rate.push_back(run.rate);
        tool_cpu.push_back(run.link_cpu_s);
        receiver_cpu.push_back(run.receiver_cpu_s);
        data_mib = run.data_mib;
        figures.peak_kib = std::max(figures.peak_kib, run.peak_kib);
        if (repeat == 0) {
            figures.before_kib = run.before_kib;
        }
        Wire wire(blocks, reply_length);
        exchanges.push_back(plain_exchange_rate(wire));
        plain_cpu.push_back(wire.cpu_s);
        raw.push_back(streamed_rate(wire));
        instant.push_back(instant_exchange_rate(wire));
        if (exchanges.back() <= 0 || raw.back() <= 0 || instant.back() <= 0) {
            std::printf("%d blocks: FAILED: a plain loop did not get its bytes\n", blocks);
            return false;
        }
    }
    const double tool = median(tool_rate);
    const double c = median(exchanges);
    const double a = median(raw);
    const double b = median(instant);
    const double wire_mib = static_cast<double>(blocks) * reply_length / kMiB;
    std::printf("%d blocks of %d bytes (%.1f MiB of data, %.1f MiB on the wire), medians of %d\n",
                blocks, block_length, data_mib, wire_mib, kRuns);
    std::printf("  %-44s %8.2f MiB/s\n", "tool download from the simulator", tool / kMiB);
    std::printf("  the simulator's own bytes for these blocks, over the same kind of pty:\n");
    std::printf("  %-44s %8.2f MiB/s   tool/this %5.1f %%\n", "A streamed, read by a plain loop",
                a / kMiB, 100.0 * tool / a);
    std::printf("  %-44s %8.2f MiB/s   tool/this %5.1f %%\n",
                "B request/reply, answers ready at once", b / kMiB, 100.0 * tool / b);
    std::printf("  %-44s %8.2f MiB/s   tool/this %5.1f %%\n",
                "C request/reply, simulator, plain loop", c / kMiB, 100.0 * tool / c);
    std::printf("  (A: what the pty carries; B: what one request per block allows; C: what the\n"
                "   protocol and this simulator allow; tool/C is what the tool itself costs)\n");
    const double per_block_us = 1e6 * wire_mib * kMiB / blocks;
    std::printf("  %-44s %8.1f us per block (%.1f A, %.1f B, %.1f C)\n", "time per block, tool",
                per_block_us / tool, per_block_us / a, per_block_us / b, per_block_us / c);
    const double tool_ms = 1000.0 * median(tool_cpu) / data_mib;
    const double plain_ms = 1000.0 * median(plain_cpu) / data_mib;
    std::printf("  %-44s %8.2f ms per MiB (C's loop %.2f): %.2fx, target <= 1.5x\n",
                "link thread CPU", tool_ms, plain_ms, tool_ms / plain_ms);
    std::printf("  %-44s %8.2f us per block\n", "session thread CPU, receiver doing nothing",
                1e6 * median(receiver_cpu) / blocks);
    std::printf("  %-44s %8.1f MiB (%.1f MiB before the first)\n",
                "highest peak RSS of the downloads", figures.peak_kib / 1024.0,
                figures.before_kib / 1024.0);
    std::fflush(stdout);
    return true;
}

// At a real logger's speed: the simulator sends 1 MB/s, to the tool and to the plain loop alike.
bool bench_paced(int blocks) {
    const qint64 reply_length = kAccelerometer.block_length + kBlockOverhead;
    std::vector<double> tool_rate, plain_rate;
    for (int repeat = 0; repeat < kRuns; ++repeat) {
        const ToolRun run = tool_download(blocks, kRealBytesPerSecond);
        if (!run.ok) {
            std::printf("%d blocks at 1 MB/s: FAILED: %s\n", blocks, qPrintable(run.failure));
            return false;
        }
        tool_rate.push_back(run.rate);
        Wire wire(blocks, reply_length);
        plain_rate.push_back(plain_exchange_rate(wire, kRealBytesPerSecond));
        if (plain_rate.back() <= 0) {
            std::printf("%d blocks at 1 MB/s: FAILED: the plain loop did not get its bytes\n",
                        blocks);
            return false;
        }
    }
    const double tool = median(tool_rate);
    const double plain = median(plain_rate);
    std::printf("%d blocks at 1 MB/s (a real logger's link), medians of %d\n", blocks, kRuns);
    std::printf("  %-44s %8.1f kB/s\n", "C request/reply, simulator, plain loop", plain / 1000.0);
    std::printf("  %-44s %8.1f kB/s   tool/C %5.1f %%, target >= 97 %%\n",
                "tool download from the simulator", tool / 1000.0, 100.0 * tool / plain);
    std::fflush(stdout);
    return true;
}

} // namespace

int main(int argc, char *argv[]) {
    QCoreApplication app(argc, argv);
    const int blocks = argc > 1 ? std::atoi(argv[1]) : 300;
    const int paced_blocks = argc > 2 ? std::atoi(argv[2]) : 120;
    if (blocks < 1 || paced_blocks < 1) {
        std::fprintf(stderr, "usage: bench_download [blocks [paced_blocks]]\n");
        return 2;
    }
    measure::print_conditions();
    if (!reset_peak_rss()) {
        std::printf("note: the peak RSS cannot be reset here, so the second figure also "
                    "covers the first run\n");
    }
    // The second round doubles the download: a download that holds one block at a time peaks at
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
    return ok && bench_paced(paced_blocks) ? 0 : 1;
}
