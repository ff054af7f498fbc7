// "Is it saved?" at a lab's scale: an archive of a given size, made by the command-line tool itself
// from simulated loggers, then the commands that ask about it, each beside one SHA-256 pass over
// the files it has to vouch for, in the same run and with the same warm page cache:
//   scan                          all loggers, against a pass over the whole archive
//   sync with nothing new         all loggers, against a pass over the whole archive
//   erase all --yes               one logger whose data is saved, against a pass over its files
//   station --once --erase-when-saved
//                                 a logger whose older blocks are saved and which recorded more,
//                                 against a pass over its older files; the same download by a
//                                 plain sync of a twin logger is the part that is not custody
// Usage: bench_archive [GiB [loggers]]   (default 0.25 GiB, 5 loggers or as many as the size needs)
//        bench_archive --full-region      one logger whose accelerometer region is full (3.35 GiB),
//                                         its erase check beside a pass over its files

#include "bench/bench_measure.h"
#include "download/custody.h"
#include "download/disk_sync.h"
#include "download/intact_files.h"
#include "download/receipt.h"
#include "download/receipt_index.h"
#include "download/sha256.h"
#include "logger/sensors.h"
#include "tools/sim/logger_simulator.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QHash>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

namespace {

constexpr double kGiB = 1024.0 * 1024.0 * 1024.0;
// Below a full accelerometer region (3.35 GiB), so that every logger's share fits its memory.
constexpr double kLargestShare = 3.0 * kGiB;
constexpr int kMinutes = 60 * 1000;

struct Timed {
    bool ok = false;
    double seconds = 0;
    QString failure;
};

class Archive {
public:
    bool start(int loggers, quint32 acc_blocks) {
        if (!m_home.isValid() || !m_hub.isValid() || !QDir().mkpath(data_folder())) {
            std::printf("no temporary folders\n");
            return false;
        }
        for (int i = 0; i < loggers; ++i) {
            SimState state;
            state.logger_id = static_cast<quint32>(501 + i);
            state.seed = static_cast<quint32>(0x2000 + i);
            state.written_acc = acc_blocks;
            auto sim = std::make_unique<LoggerSimulator>(state);
            if (!sim->start()) {
                std::printf("simulator: %s\n", qPrintable(sim->error()));
                return false;
            }
            if (!QFile::link(sim->device_path(), port(i))) {
                std::printf("cannot link the simulator's terminal\n");
                return false;
            }
            m_sims.push_back(std::move(sim));
        }
        return true;
    }

    QString data_folder() const {
        return QDir(m_home.path()).filePath(QStringLiteral("Documents"));
    }
    QString port(int logger) const {
        return QDir(m_hub.path()).filePath(QStringLiteral("logger%1").arg(logger));
    }
    QString all_ports() const { return QDir(m_hub.path()).filePath(QStringLiteral("logger*")); }
    LoggerSimulator &sim(int logger) { return *m_sims[static_cast<size_t>(logger)]; }
    quint32 logger_id(int logger) const { return static_cast<quint32>(501 + logger); }

    // Runs the tool to its end; a failure keeps the end of what it said.
    Timed run(const QStringList &arguments) {
        Timed timed;
        QProcess tool;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("HOME"), m_home.path());
        env.insert(QStringLiteral("TALMUR_MOTION_HISTORY"),
                   QDir(m_home.path()).filePath(QStringLiteral("history.sqlite")));
        env.remove(QStringLiteral("TALMUR_MOTION_EXTRA_PORTS"));
        tool.setProcessEnvironment(env);
        tool.setStandardInputFile(QProcess::nullDevice());
        tool.setProcessChannelMode(QProcess::MergedChannels);
        QElapsedTimer timer;
        timer.start();
        tool.start(QStringLiteral(TALMUR_CLI_PROGRAM), arguments);
        if (!tool.waitForFinished(120 * kMinutes)) {
            tool.kill();
            tool.waitForFinished();
            timed.failure = QStringLiteral("did not finish in time");
            return timed;
        }
        timed.seconds = timer.nsecsElapsed() * 1e-9;
        const QByteArray said = tool.readAll();
        if (tool.exitStatus() != QProcess::NormalExit || tool.exitCode() != 0) {
            timed.failure = QStringLiteral("exit %1: %2")
                                .arg(tool.exitCode())
                                .arg(QString::fromUtf8(said.right(2000)));
            return timed;
        }
        timed.ok = true;
        return timed;
    }

    // The data files, by the logger whose receipt names them.
    QHash<quint32, QStringList> files_by_logger() const {
        QHash<quint32, QStringList> files;
        const QDir dir(data_folder());
        for (const QString &name : dir.entryList({QStringLiteral("*.bin")}, QDir::Files)) {
            const QString path = dir.filePath(name);
            const ReceiptReading reading = load_receipt(path);
            if (reading.ok()) {
                files[reading.receipt.logger_id].append(path);
            }
        }
        return files;
    }

private:
    QTemporaryDir m_home;
    QTemporaryDir m_hub;
    std::vector<std::unique_ptr<LoggerSimulator>> m_sims;
};

qint64 bytes_of(const QStringList &paths) {
    qint64 bytes = 0;
    for (const QString &path : paths) {
        bytes += QFileInfo(path).size();
    }
    return bytes;
}

// Bytes the system holds in its cache and has not written to the disk yet (/proc/meminfo's Dirty):
// a command that syncs copies before it answers (scan and erase do) writes them out first, which
// costs the disk's time however few bytes are hashed.
double dirty_mib() {
    QFile meminfo(QStringLiteral("/proc/meminfo"));
    if (!meminfo.open(QIODevice::ReadOnly)) {
        return -1;
    }
    for (const QByteArray &line : meminfo.readAll().split('\n')) {
        if (line.startsWith("Dirty:")) {
            return line.mid(6).trimmed().split(' ').value(0).toDouble() / 1024.0;
        }
    }
    return -1;
}

// Puts the files on the disk with the tool's own call, as an erase does before it answers.
double flush_to_disk(const QStringList &paths) {
    QElapsedTimer timer;
    timer.start();
    for (const QString &path : paths) {
        const QString error = sync_file_to_disk(path);
        if (!error.isEmpty()) {
            std::printf("  cannot sync %s: %s\n", qPrintable(path), qPrintable(error));
        }
    }
    return timer.nsecsElapsed() * 1e-9;
}

// Whether libcrypto may use the SHA instructions: the processor has them and OPENSSL_ia32cap does
// not take them away (bit 29 of its second word, "~0x20000000" to turn them off).
bool sha_instructions_used() {
    if (!measure::cpu_has_sha()) {
        return false;
    }
    const QByteArray mask = qgetenv("OPENSSL_ia32cap");
    const int colon = mask.indexOf(':');
    if (colon < 0) {
        return true;
    }
    QByteArray second = mask.mid(colon + 1).trimmed();
    const bool clears = second.startsWith('~');
    if (clears) {
        second = second.mid(1);
    }
    bool ok = false;
    const quint64 bits = second.toULongLong(&ok, 0);
    const bool bit = ok && (bits & (quint64(1) << 29)) != 0;
    return clears ? !bit : bit;
}

// One SHA-256 pass over the files with the tool's library, reading and hashing each piece in turn
// on one thread, as a plain pass would (the tool's check reads the next piece while it hashes).
double sha256_pass(const QStringList &paths) {
    QElapsedTimer timer;
    timer.start();
    for (const QString &path : paths) {
        QFile file(path);
        Sha256 hash;
        if (!file.open(QIODevice::ReadOnly) || !hash.add(file)) {
            std::printf("  cannot hash %s\n", qPrintable(path));
        }
    }
    return timer.nsecsElapsed() * 1e-9;
}

QStringList all_of(const QHash<quint32, QStringList> &files) {
    QStringList all;
    for (const QStringList &paths : files) {
        all += paths;
    }
    return all;
}

bool report_failure(const char *what, const Timed &timed) {
    if (!timed.ok) {
        std::printf("%s: FAILED: %s\n", what, qPrintable(timed.failure));
    }
    return !timed.ok;
}

void print_row(const char *what, double seconds, double pass, double gib, const QString &target,
               bool met) {
    std::printf("  %-34s %8.2f s  pass %7.2f s over %6.2f GiB  %6.2fx  %s: %s\n", what, seconds,
                pass, gib, seconds / pass, qPrintable(target), met ? "met" : "NOT met");
    std::fflush(stdout);
}

// What the core's custody pieces cost in this process over the same archive, whether or not the
// commands use them yet: a command's erase check hashing afresh, a later look taking the record,
// and the receipts read once for every logger and sensor against once per question.
void core_pieces(Archive &archive, int loggers) {
    const QStringList everything = all_of(archive.files_by_logger());
    const double gib = bytes_of(everything) / kGiB;
    std::printf("the core's pieces in this process, over the same %.2f GiB:\n", gib);
    // The record does not trust a hash taken within two seconds of a file's last change (a write in
    // that tick keeps the file's times); the station wrote its logger's files just now.
    QThread::msleep(2100);
    const double pass = sha256_pass(everything);
    const auto ask_all = [&everything](IntactFiles &files) {
        QElapsedTimer timer;
        timer.start();
        int intact = 0;
        for (const QString &path : everything) {
            intact += files.intact(path).value_or(false) ? 1 : 0;
        }
        files.save();
        return std::make_pair(timer.nsecsElapsed() * 1e-9, intact);
    };
    IntactFiles fresh(IntactFiles::Mode::Fresh);
    const auto [fresh_s, fresh_intact] = ask_all(fresh);
    print_row("IntactFiles, Fresh (an erase)", fresh_s, pass, gib, QStringLiteral("about 1x"),
              fresh_s <= 1.3 * pass);
    IntactFiles remembered(IntactFiles::Mode::Remembered);
    const auto [remembered_s, remembered_intact] = ask_all(remembered);
    print_row("IntactFiles, Remembered (a look)", remembered_s, pass, gib,
              QStringLiteral("target <= 0.15x"), remembered_s <= 0.15 * pass);
    std::printf(
        "    %d of %d files intact afresh, %d from the record; %.1f MiB read by the look%s\n",
        fresh_intact, int(everything.size()), remembered_intact,
        remembered.bytes_hashed() / (1024.0 * 1024.0),
        remembered.warnings().isEmpty()
            ? ""
            : qPrintable(QStringLiteral("; ") + remembered.warnings().join("; ")));

    const QStringList folders{archive.data_folder()};
    QElapsedTimer timer;
    timer.start();
    int found = 0;
    for (int logger = 0; logger < loggers; ++logger) {
        for (const SensorMemory *sensor : kSensors) {
            found += receipts_in(folders, archive.logger_id(logger), *sensor).size();
        }
    }
    const double each_s = timer.nsecsElapsed() * 1e-9;
    timer.restart();
    ReceiptIndex index;
    int indexed = 0;
    for (int logger = 0; logger < loggers; ++logger) {
        for (const SensorMemory *sensor : kSensors) {
            indexed += index.in_folders(folders, archive.logger_id(logger), *sensor).size();
        }
    }
    const double once_s = timer.nsecsElapsed() * 1e-9;
    std::printf("  %-34s %8.4f s  (once per question: %.4f s; %d and %d receipts found)\n",
                "receipts read once (ReceiptIndex)", once_s, each_s, indexed, found);
}

// On a busy machine a simulated logger may miss its reply time part way through gigabytes; the
// next sync goes on where it stopped, as a lab would run it again.
Timed make_archive(Archive &archive, const QStringList &sync) {
    Timed made = archive.run(sync);
    for (int again = 1; again <= 2 && !made.ok; ++again) {
        std::printf("  making the archive: sync %d stopped (%s); once more\n", again,
                    qPrintable(made.failure.section(QLatin1Char('\n'), 0, 0)));
        const double before = made.seconds;
        made = archive.run(sync);
        made.seconds += before;
    }
    return made;
}

// The erase check of a full accelerometer region: one logger whose region is full, synced, then
// `erase acc --yes` beside one pass over its accelerometer files. The erase puts its copies on the
// disk before it answers; they are put there first and that is timed apart, since right after its
// sync an erase also pays for writing out what the sync left in the cache.
int full_region() {
    const quint32 blocks = kAccelerometer.region_sectors / sectors_per_block(kAccelerometer);
    const bool sha = sha_instructions_used();
    const double target_s = sha ? 3.5 : 8.0;
    std::printf("one logger, its accelerometer region full: %u blocks, %.2f GiB; SHA-256 %s the "
                "SHA instructions\n",
                blocks, blocks * double(kAccelerometer.block_length) / kGiB,
                sha ? "on" : "without");
    Archive archive;
    if (!archive.start(1, blocks)) {
        return 1;
    }
    const Timed made =
        make_archive(archive, {QStringLiteral("-p"), archive.port(0), QStringLiteral("sync")});
    if (report_failure("making the archive (sync)", made)) {
        return 1;
    }
    QStringList acc_files;
    for (const QString &path : archive.files_by_logger().value(archive.logger_id(0))) {
        if (load_receipt(path).receipt.sensor->code == kAccelerometer.code) {
            acc_files.append(path);
        }
    }
    const double gib = bytes_of(acc_files) / kGiB;
    std::printf("  %-34s %8.2f s  (%.2f GiB in %d accelerometer files, %.0f MiB/s)\n",
                "made by sync", made.seconds, gib, int(acc_files.size()),
                gib * 1024 / made.seconds);
    const double dirty = dirty_mib();
    const double flush_s = flush_to_disk(acc_files);
    std::printf("  %-34s %8.2f s  (%.0f MiB in the cache not yet on the disk)\n",
                "the copies put on the disk", flush_s, dirty);
    const double pass = sha256_pass(acc_files);
    const Timed erase = archive.run({QStringLiteral("-p"), archive.port(0), QStringLiteral("erase"),
                                     QStringLiteral("acc"), QStringLiteral("--yes")});
    if (report_failure("erase acc --yes", erase)) {
        return 1;
    }
    if (archive.sim(0).state().written_acc != 0) {
        std::printf("  the erase left the logger's blocks in place\n");
        return 1;
    }
    const bool met = erase.seconds <= target_s;
    print_row("erase acc --yes (full region)", erase.seconds, pass, gib,
              QStringLiteral("target <= %1 s").arg(target_s), met);
    std::printf("  %-34s %8.2f s  (the erase and the copies put on the disk before it)\n",
                "erase right after its sync", erase.seconds + flush_s);
    std::printf("target %s\n", met ? "met" : "NOT met");
    return 0;
}

} // namespace

int main(int argc, char *argv[]) {
    QCoreApplication app(argc, argv);
    Sha256::start_library();
    if (argc > 1 && std::strcmp(argv[1], "--full-region") == 0) {
        measure::print_conditions();
        return full_region();
    }
    const double gib = argc > 1 ? std::atof(argv[1]) : 0.25;
    const int asked_loggers = argc > 2 ? std::atoi(argv[2]) : 0;
    if (gib <= 0 || asked_loggers < 0) {
        std::fprintf(stderr, "usage: bench_archive [GiB [loggers]] | --full-region\n");
        return 2;
    }
    const int loggers = std::max(
        {asked_loggers > 0 ? asked_loggers : 5, int(std::ceil(gib * kGiB / kLargestShare))});
    const auto acc_blocks =
        static_cast<quint32>(gib * kGiB / loggers / kAccelerometer.block_length);
    if (acc_blocks * double(kAccelerometer.block_length) > kLargestShare) {
        std::fprintf(stderr, "%d loggers cannot hold %.2f GiB\n", loggers, gib);
        return 2;
    }
    measure::print_conditions();
    std::printf("archive of %.2f GiB: %d simulated loggers, %u accelerometer blocks each\n", gib,
                loggers, acc_blocks);

    Archive archive;
    if (!archive.start(loggers, acc_blocks)) {
        return 1;
    }
    const QStringList all_ports{QStringLiteral("--all"), QStringLiteral("--ports"),
                                archive.all_ports()};

    const Timed made = make_archive(archive, all_ports + QStringList{QStringLiteral("sync")});
    if (report_failure("making the archive (--all sync)", made)) {
        return 1;
    }
    const QHash<quint32, QStringList> files = archive.files_by_logger();
    const QStringList everything = all_of(files);
    const double archive_gib = bytes_of(everything) / kGiB;
    std::printf("  %-34s %8.2f s  (%.2f GiB in %d files, %.0f MiB/s)\n", "made by --all sync",
                made.seconds, archive_gib, int(everything.size()),
                archive_gib * 1024 / made.seconds);
    std::printf("  each command beside a SHA-256 pass over what it vouches for, taken just before "
                "it (warm cache)\n");

    bool all_met = true;
    // Targets: what a look that erases nothing may cost, whatever the archive's size.
    const auto look = [&](const char *what, const QStringList &arguments) {
        const double pass = sha256_pass(everything);
        const Timed timed = archive.run(arguments);
        if (report_failure(what, timed)) {
            return false;
        }
        const bool met = timed.seconds <= 0.15 * pass + 1.0;
        all_met = all_met && met;
        print_row(what, timed.seconds, pass, archive_gib, QStringLiteral("target <= 0.15x + 1 s"),
                  met);
        return true;
    };
    // Scan erases nothing and leaves the copies to the system to write: right after the sync
    // that made the archive (with most of it still in the cache, not on the disk) and again.
    const QStringList scan{QStringLiteral("--ports"), archive.all_ports(), QStringLiteral("scan")};
    std::printf("  %.0f MiB in the cache not yet on the disk before the first scan\n", dirty_mib());
    if (!look("scan, right after the sync", scan) || !look("scan again", scan) ||
        !look("sync with nothing new", all_ports + QStringList{QStringLiteral("sync")})) {
        return 1;
    }
    // An erase puts the copies it rests on on the disk before it is sent; right after a sync
    // that is the disk's time to write what the sync left in the cache, however fast the check.
    // That part is timed on its own here, so that the erase's row is its check.
    {
        const double dirty = dirty_mib();
        const double flush_s = flush_to_disk(everything);
        std::printf("  %-34s %8.2f s  (%.0f MiB in the cache not yet on the disk)\n",
                    "the archive put on the disk", flush_s, dirty);
    }

    // The erase: logger 0's data is all saved; it relies on every file of that logger.
    const QStringList erased_files = files.value(archive.logger_id(0));
    const double erase_pass = sha256_pass(erased_files);
    const Timed erase = archive.run({QStringLiteral("-p"), archive.port(0), QStringLiteral("erase"),
                                     QStringLiteral("all"), QStringLiteral("--yes")});
    if (report_failure("erase all --yes", erase)) {
        return 1;
    }
    const bool erase_met = erase.seconds <= 1.3 * erase_pass;
    all_met = all_met && erase_met;
    print_row("erase all --yes (one logger)", erase.seconds, erase_pass,
              bytes_of(erased_files) / kGiB, QStringLiteral("target <= 1.3x"), erase_met);
    if (archive.sim(0).state().written_acc != 0) {
        std::printf("  the erase left the logger's blocks in place\n");
        return 1;
    }

    // The station: loggers 1 and 2 recorded as much again as a twentieth of what is saved; 2 is
    // synced plainly (the download alone), 1 goes through the station.
    if (loggers < 3) {
        std::printf("the station needs a third logger\n");
        return 1;
    }
    const quint32 more = acc_blocks / 20 + 100;
    for (int logger : {1, 2}) {
        archive.sim(logger).update_state([more](SimState &state) { state.written_acc += more; });
    }
    const Timed twin = archive.run({QStringLiteral("-p"), archive.port(2), QStringLiteral("sync")});
    if (report_failure("sync of the twin logger", twin)) {
        return 1;
    }
    const QStringList older = files.value(archive.logger_id(1));
    const double older_pass = sha256_pass(older);
    const Timed station =
        archive.run({QStringLiteral("--ports"), archive.port(1), QStringLiteral("station"),
                     QStringLiteral("--once"), QStringLiteral("--erase-when-saved")});
    if (report_failure("station --once --erase-when-saved", station)) {
        return 1;
    }
    if (archive.sim(1).state().written_acc != 0) {
        std::printf("  the station did not erase the logger\n");
        return 1;
    }
    const double beyond = station.seconds - twin.seconds;
    const bool station_met = beyond <= older_pass;
    all_met = all_met && station_met;
    std::printf("  %-34s %8.2f s  (%u new blocks; a plain sync of a twin logger: %.2f s)\n",
                "station --once --erase-when-saved", station.seconds, more, twin.seconds);
    print_row("  the station beyond the download", beyond, older_pass, bytes_of(older) / kGiB,
              QStringLiteral("target <= 1x"), station_met);
    std::printf("all targets %s\n", all_met ? "met" : "NOT met");
    core_pieces(archive, loggers);
    return 0;
}
