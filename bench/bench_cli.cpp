// The command line as a user runs it, a process of its own against simulated loggers on ptys:
// one accelerometer download as fast as the pty goes beside a plain pyserial loop that writes
// the same blocks to a file, then one logger at a real logger's 1 MB/s beside twenty at once, with
// the command line's own CPU. Wall times run from the start of each process to its exit, so both
// sides pay their start-up. Medians of the runs, the kinds interleaved.
// Usage: bench_cli [blocks [paced_blocks [loggers]]]   (default 2000, 120 and 20)

#include "bench/bench_measure.h"
#include "download/data_file.h"
#include "link/frames.h"
#include "tools/sim/logger_simulator.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <memory>
#include <spawn.h>
#include <string>
#include <sys/resource.h>
#include <sys/wait.h>
#include <vector>

extern char **environ;

namespace {

using measure::clock_seconds;
using measure::median;

constexpr double kMiB = 1024.0 * 1024.0;
constexpr int kRealBytesPerSecond = 1000000;
constexpr int kRuns = 5;
constexpr int kPacedRuns = 3;

struct Child {
    bool ok = false;
    double wall_s = 0;
    double cpu_s = 0; // user + system of the process
};

// The interpreter Debian's python3-serial belongs to: a python3 of another installation earlier on
// the PATH (pyenv, a virtual environment) would not find the module. TALMUR_BENCH_PYTHON overrides.
std::string python_interpreter() {
    if (const char *chosen = std::getenv("TALMUR_BENCH_PYTHON"); chosen != nullptr && *chosen) {
        return chosen;
    }
    return QFileInfo::exists(QStringLiteral("/usr/bin/python3")) ? "/usr/bin/python3" : "python3";
}

// Runs a program to its end with `extra` added to the environment. Its output is discarded, its
// errors go to `errors` (a file), or are shown when that is empty.
Child run(const std::vector<std::string> &arguments, const std::vector<std::string> &extra,
          const std::string &errors = std::string()) {
    std::vector<std::string> environment(extra);
    for (char **e = environ; *e != nullptr; ++e) {
        environment.emplace_back(*e);
    }
    std::vector<char *> argv;
    for (const std::string &a : arguments) {
        argv.push_back(const_cast<char *>(a.c_str()));
    }
    argv.push_back(nullptr);
    std::vector<char *> envp;
    for (const std::string &e : environment) {
        envp.push_back(const_cast<char *>(e.c_str()));
    }
    envp.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    if (!errors.empty()) {
        posix_spawn_file_actions_addopen(&actions, 2, errors.c_str(), O_WRONLY | O_CREAT, 0644);
    }
    Child child;
    const double start = clock_seconds(CLOCK_MONOTONIC);
    pid_t pid = 0;
    const int spawned = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0) {
        return child;
    }
    int status = 0;
    rusage usage{};
    if (wait4(pid, &status, 0, &usage) != pid) {
        return child;
    }
    child.wall_s = clock_seconds(CLOCK_MONOTONIC) - start;
    child.cpu_s = static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
                  1e-6 * static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec);
    child.ok = WIFEXITED(status) && WEXITSTATUS(status) == 0;
    return child;
}

// Simulated loggers, each with its own logger id (the files are named after it).
std::vector<std::unique_ptr<LoggerSimulator>> start_loggers(int count, int blocks,
                                                            int bytes_per_second) {
    std::vector<std::unique_ptr<LoggerSimulator>> loggers;
    for (int i = 0; i < count; ++i) {
        SimState state;
        state.logger_id = static_cast<quint32>(1000 + i);
        state.written_acc = static_cast<quint32>(blocks);
        auto sim = std::make_unique<LoggerSimulator>(state);
        if (!sim->start()) {
            return {};
        }
        SimFaults paced;
        paced.bytes_per_second = bytes_per_second;
        sim->set_faults(paced);
        loggers.push_back(std::move(sim));
    }
    return loggers;
}

qint64 bytes_in(const QString &folder, const QString &pattern) {
    qint64 total = 0;
    for (const QFileInfo &file : QDir(folder).entryInfoList({pattern}, QDir::Files)) {
        total += file.size();
    }
    return total;
}

// One command-line download of the accelerometer from every logger at once into a fresh folder.
Child cli_download(const std::vector<std::unique_ptr<LoggerSimulator>> &loggers, int blocks) {
    QTemporaryDir home;
    std::vector<std::string> arguments{TALMUR_CLI_PROGRAM};
    for (const auto &sim : loggers) {
        arguments.push_back("-p");
        arguments.push_back(sim->device_path().toStdString());
    }
    arguments.insert(arguments.end(), {"download", "acc", "--out", home.path().toStdString()});
    const QString errors = home.filePath(QStringLiteral("errors.txt"));
    Child child = run(arguments,
                      {"HOME=" + home.path().toStdString(),
                       "TALMUR_MOTION_HISTORY=" + home.path().toStdString() + "/h.db"},
                      errors.toStdString());
    const qint64 expected =
        static_cast<qint64>(loggers.size()) *
        (kDataFileHeaderLength + static_cast<qint64>(blocks) * kAccelerometer.block_length);
    child.ok = child.ok && bytes_in(home.path(), QStringLiteral("*.bin")) == expected;
    if (!child.ok) {
        QFile said(errors);
        const QList<QByteArray> lines = said.open(QIODevice::ReadOnly)
                                            ? said.readAll().trimmed().split('\n')
                                            : QList<QByteArray>();
        std::printf("  (a command line failed: %s)\n",
                    lines.isEmpty() ? "" : lines.last().constData());
    }
    return child;
}

// The pyserial loop on the same kind of simulated logger, writing the same blocks' data.
Child pyserial_download(int blocks) {
    QTemporaryDir work;
    const auto loggers = start_loggers(1, blocks, 0);
    if (loggers.empty() || !work.isValid()) {
        return Child();
    }
    const SensorMemory &sensor = kAccelerometer;
    const QString requests_path = work.filePath(QStringLiteral("requests"));
    QFile requests(requests_path);
    int frame_length = 0;
    if (!requests.open(QIODevice::WriteOnly)) {
        return Child();
    }
    for (int b = 0; b < blocks; ++b) {
        const QByteArray frame = read_block_frame(
            sensor.start_address + static_cast<quint32>(b) * sectors_per_block(sensor),
            sensor.data_type);
        frame_length = frame.size();
        requests.write(frame);
    }
    requests.close();
    const int reply_length = kAckLength + kBlockHeaderLength +
                             static_cast<int>(sensor.block_length) + kBlockCrcLength + kAckLength;
    const QString out = work.filePath(QStringLiteral("data.bin"));
    Child child = run({python_interpreter(), TALMUR_PYSERIAL_LOOP,
                       loggers.front()->device_path().toStdString(), requests_path.toStdString(),
                       std::to_string(frame_length), std::to_string(reply_length),
                       std::to_string(kAckLength + kBlockHeaderLength),
                       std::to_string(sensor.block_length), out.toStdString()},
                      {});
    child.ok =
        child.ok && QFileInfo(out).size() == static_cast<qint64>(blocks) * sensor.block_length;
    return child;
}

// On a machine shared with others a run now and then fails for reasons of the machine's (a reply
// late beyond the read timeout, a pty another program opened); such a run is repeated, twice at
// most, and the count of repeats is shown with the figures.
constexpr int kTries = 3;

template <typename Once> Child with_retries(Once once, int &repeated) {
    Child child;
    for (int attempt = 0; attempt < kTries; ++attempt) {
        child = once();
        if (child.ok) {
            break;
        }
        ++repeated;
    }
    return child;
}

bool bench_fast(int blocks) {
    const double data_mib = static_cast<double>(blocks) * kAccelerometer.block_length / kMiB;
    std::vector<double> cli_rate, cli_cpu, py_rate, py_cpu;
    int repeated = 0;
    for (int repeat = 0; repeat < kRuns; ++repeat) {
        const Child cli = with_retries(
            [&] {
                const auto loggers = start_loggers(1, blocks, 0);
                return loggers.empty() ? Child() : cli_download(loggers, blocks);
            },
            repeated);
        const Child py = with_retries([&] { return pyserial_download(blocks); }, repeated);
        if (!cli.ok || !py.ok) {
            std::printf("%d blocks: FAILED: the %s did not download every block\n", blocks,
                        cli.ok ? "pyserial loop (python3 with pyserial)" : "command line");
            return false;
        }
        cli_rate.push_back(data_mib / cli.wall_s);
        cli_cpu.push_back(cli.cpu_s);
        py_rate.push_back(data_mib / py.wall_s);
        py_cpu.push_back(py.cpu_s);
    }
    const double cli = median(cli_rate);
    const double py = median(py_rate);
    std::printf("%d accelerometer blocks (%.1f MiB of data) as fast as the pty goes, processes "
                "from start to exit, medians of %d (%d failed runs repeated)\n",
                blocks, data_mib, kRuns, repeated);
    std::printf("  %-46s %8.2f MiB/s, CPU %6.2f ms per MiB\n",
                "pyserial loop writing the data to a file", py, 1000.0 * median(py_cpu) / data_mib);
    std::printf("  %-46s %8.2f MiB/s, CPU %6.2f ms per MiB: %.2fx the loop, target >= 1.5x\n",
                "talmur-motion-cli download acc", cli, 1000.0 * median(cli_cpu) / data_mib,
                cli / py);
    std::fflush(stdout);
    return true;
}

bool bench_many(int blocks, int count) {
    const double data_mib = static_cast<double>(blocks) * kAccelerometer.block_length / kMiB;
    std::vector<double> one_rate, many_rate, many_cpu, many_wall;
    int repeated = 0;
    for (int repeat = 0; repeat < kPacedRuns; ++repeat) {
        for (const int n : {1, count}) {
            const Child cli = with_retries(
                [&] {
                    const auto loggers = start_loggers(n, blocks, kRealBytesPerSecond);
                    return loggers.empty() ? Child() : cli_download(loggers, blocks);
                },
                repeated);
            if (!cli.ok) {
                std::printf("%d loggers at 1 MB/s: FAILED: not every block was downloaded\n", n);
                return false;
            }
            const double rate = n * data_mib * kMiB / cli.wall_s;
            if (n == 1) {
                one_rate.push_back(rate);
            } else {
                many_rate.push_back(rate);
                many_cpu.push_back(cli.cpu_s);
                many_wall.push_back(cli.wall_s);
            }
        }
    }
    const double one = median(one_rate);
    const double many = median(many_rate);
    std::printf("%d accelerometer blocks per logger at 1 MB/s (a real logger's link), one "
                "command line, medians of %d (%d failed runs repeated)\n",
                blocks, kPacedRuns, repeated);
    std::printf("  %-46s %8.1f kB/s\n", "one logger", one / 1000.0);
    std::printf("  %-46s %8.1f kB/s in all: %.1fx one logger, target >= %.0fx\n",
                qPrintable(QStringLiteral("%1 loggers at once").arg(count)), many / 1000.0,
                many / one, 0.9 * count);
    std::printf("  %-46s %8.2f s of CPU in %.2f s (%.0f %% of one core, %.2f ms per MiB)\n",
                "the command line's process, all loggers", median(many_cpu), median(many_wall),
                100.0 * median(many_cpu) / median(many_wall),
                1000.0 * median(many_cpu) / (count * data_mib));
    std::fflush(stdout);
    return true;
}

} // namespace

int main(int argc, char *argv[]) {
    QCoreApplication app(argc, argv);
    const int blocks = argc > 1 ? std::atoi(argv[1]) : 2000;
    const int paced_blocks = argc > 2 ? std::atoi(argv[2]) : 120;
    const int loggers = argc > 3 ? std::atoi(argv[3]) : 20;
    if (blocks < 1 || paced_blocks < 1 || loggers < 2) {
        std::fprintf(stderr, "usage: bench_cli [blocks [paced_blocks [loggers]]]\n");
        return 2;
    }
    measure::print_conditions();
    return bench_fast(blocks) && bench_many(paced_blocks, loggers) ? 0 : 1;
}
