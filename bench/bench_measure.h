#pragma once

// What the benchmarks measure with: thread CPU clocks, the process's memory, medians of runs, and
// the conditions a run's figures hold for.

#include <openssl/crypto.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <thread>
#include <time.h>
#include <vector>

#if defined(__x86_64__) || defined(__i386__)
#include <cpuid.h>
#endif

namespace measure {

inline double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values.empty() ? -1 : values[values.size() / 2];
}

inline double clock_seconds(clockid_t clock) {
    timespec ts{};
    clock_gettime(clock, &ts);
    return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) * 1e-9;
}

inline double thread_cpu_seconds() {
    return clock_seconds(CLOCK_THREAD_CPUTIME_ID);
}

// A field of /proc/self/status in KiB ("VmRSS:", "VmHWM:"), -1 where there is none.
inline long status_kib(const char *field) {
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

// Whether the processor has SHA instructions (x86 only; false elsewhere).
inline bool cpu_has_sha() {
#if defined(__x86_64__) || defined(__i386__)
    unsigned a = 0, b = 0, c = 0, d = 0;
    return __get_cpuid_count(7, 0, &a, &b, &c, &d) && (b & (1u << 29)) != 0;
#else
    return false;
#endif
}

// The data files' hash path and how busy the machine is: figures taken on a shared machine, or on
// a processor of the other kind, read differently.
inline void print_conditions() {
    const char *mask = std::getenv("OPENSSL_ia32cap");
    std::printf("SHA-256 by %s; the processor %s SHA instructions%s%s\n",
                OpenSSL_version(OPENSSL_VERSION), cpu_has_sha() ? "has" : "has no",
                mask != nullptr ? ", libcrypto's use of them set by OPENSSL_ia32cap=" : "",
                mask != nullptr ? mask : "");
    double load[3] = {-1, -1, -1};
    if (std::FILE *file = std::fopen("/proc/loadavg", "r")) {
        if (std::fscanf(file, "%lf %lf %lf", &load[0], &load[1], &load[2]) != 3) {
            load[0] = -1;
        }
        std::fclose(file);
    }
    std::printf("%u processors, load average %.2f %.2f %.2f at the start\n",
                std::thread::hardware_concurrency(), load[0], load[1], load[2]);
    std::fflush(stdout);
}

} // namespace measure
