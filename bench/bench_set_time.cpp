// How far the simulated logger's clock starts from UTC after a set time: the logger time written
// minus this computer's UTC time when the command's last byte arrived. Aimed at the next whole
// second, and, for comparison, sent at once as the plain command does.
// Usage: bench_set_time [runs]   (default 10 of each)

#include "config/commands.h"
#include "link/serial_io.h"
#include "tools/sim/logger_simulator.h"

#include <QCoreApplication>
#include <QSerialPort>
#include <QThread>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <vector>

namespace {

struct Figures {
    double mean = 0;
    double min = 0;
    double max = 0;
};

Figures summarise(const std::vector<double> &ms) {
    Figures f;
    f.min = *std::min_element(ms.begin(), ms.end());
    f.max = *std::max_element(ms.begin(), ms.end());
    for (double v : ms) {
        f.mean += v / static_cast<double>(ms.size());
    }
    return f;
}

// Logger clock minus UTC at arrival, in milliseconds.
double start_error_ms(const LoggerSimulator &sim) {
    const SimClockSet set = *sim.last_clock_set();
    const double logger_unix_us =
        (static_cast<double>(set.logger_time) + static_cast<double>(kLoggerEpochUnix)) * 1e6;
    return (logger_unix_us - static_cast<double>(set.arrival_utc_us)) / 1000.0;
}

} // namespace

int main(int argc, char *argv[]) {
    QCoreApplication app(argc, argv);
    const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 10;

    LoggerSimulator sim;
    QSerialPort port;
    if (!sim.start() || !open_port(port, sim.device_path()).isEmpty()) {
        std::fprintf(stderr, "cannot start the simulator: %s\n", qPrintable(sim.error()));
        return 1;
    }
    // Sets at random moments within the second, as a user's click falls.
    std::mt19937 random(12345);
    std::uniform_int_distribution<int> pause(0, 999);

    std::vector<double> on_second;
    std::vector<double> at_once;
    for (int i = 0; i < runs; ++i) {
        QThread::msleep(static_cast<unsigned long>(pause(random)));
        if (!set_logger_time_at(port, next_whole_second(current_unix_ms())).succeeded()) {
            std::fprintf(stderr, "set time on the second failed\n");
            return 1;
        }
        on_second.push_back(start_error_ms(sim));

        QThread::msleep(static_cast<unsigned long>(pause(random)));
        if (!set_logger_time(port, &current_unix_seconds).succeeded()) {
            std::fprintf(stderr, "set time at once failed\n");
            return 1;
        }
        at_once.push_back(start_error_ms(sim));
    }

    const Figures a = summarise(on_second);
    const Figures b = summarise(at_once);
    std::printf("logger clock minus UTC when the set arrived, %d runs each (ms)\n", runs);
    std::printf("  on the next second: mean %8.2f  min %8.2f  max %8.2f\n", a.mean, a.min, a.max);
    std::printf("  sent at once:       mean %8.2f  min %8.2f  max %8.2f\n", b.mean, b.min, b.max);
    return 0;
}
