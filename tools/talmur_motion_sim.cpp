// A simulated motion logger on a pseudo-terminal, for trying the tool without hardware.
// Prints the device path to open on its first line, then serves until Ctrl+C or SIGTERM.

#include "link/frames.h"
#include "tools/sim/logger_simulator.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QDateTime>
#include <QSocketNotifier>
#include <QTextStream>
#include <QTimer>

#include <csignal>
#include <cstdio>
#include <fcntl.h>
#include <limits>
#include <unistd.h>

namespace {

// Read end and write end of the pipe that carries a signal from the handler into the event loop.
// Both are -1 until main() opens it, which it does before installing the handler.
int g_signal_pipe[2] = {-1, -1};

// Runs in signal context, where Qt calls are not allowed but write() is. The byte's value means
// nothing; its arrival is the message. The result can be ignored, because a full pipe already
// holds a wake-up.
void on_signal(int) {
    const char byte = 1;
    [[maybe_unused]] const ssize_t n = ::write(g_signal_pipe[1], &byte, 1);
}

// The name is written without dashes and must be spelled the same where read_state(),
// read_faults() or main() looks it up, since nothing checks these strings at compile time.
struct Option {
    const char *name;
    const char *value;
    const char *help;
};

// Every option takes a value except the switches listed with a null value name.
const Option kOptions[] = {
    {"logger-id", "n", "Logger id (serial number). Default 298."},
    {"production-number", "n", "Production number."},
    {"production-date", "dd.mm.yy", "Production date."},
    {"pcb", "major.minor", "PCB type of the known board family, e.g. 2.3."},
    {"pcb-bytes", "hex", "PCB type as its four raw value bytes, e.g. 03020105."},
    {"firmware", "x.y.z", "Firmware version; 1.0.0 and 1.0.1 play old firmware. Default 1.2.3."},
    {"firmware-date", "dd.mm.yy", "Firmware date."},
    {"firmware-description", "text", "Firmware description (8 characters)."},
    {"bootloader", "x.y.z", "Bootloader version."},
    {"bootloader-date", "dd.mm.yy", "Bootloader date."},
    {"bootloader-description", "text", "Bootloader description (8 characters)."},
    {"voltage", "n", "Main voltage in units of 20 mV (180 = 3.60 V)."},
    {"temperature", "n", "Raw internal temperature word."},
    {"state", "n", "Logger state: 1 active, 0 standby."},
    {"clock", "n", "Logger time in seconds since 2000-01-01 UTC. Default: now."},
    {"factory-mode", "n", "Factory device mode (sensor bits; 0xFF unset)."},
    {"factory-acc-rate", "n", "Factory accelerometer sample rate (1-3; 0xFF unset)."},
    {"factory-acc-range", "n", "Factory accelerometer range (0-3; 0xFF unset)."},
    {"factory-mag-rate", "n", "Factory magnetometer sample rate (1-3; 0xFF unset)."},
    {"factory-mag-resolution", "n", "Factory magnetometer resolution (0x55, 0xAA; 0xFF unset)."},
    {"factory-start-time", "n", "Factory start time (logger time; 0xFFFFFFFF unset)."},
    {"user-mode", "n", "User device mode (sensor bits; 0xFF unset)."},
    {"user-acc-rate", "n", "User accelerometer sample rate."},
    {"user-acc-range", "n", "User accelerometer range."},
    {"user-mag-rate", "n", "User magnetometer sample rate."},
    {"user-mag-resolution", "n", "User magnetometer resolution."},
    {"sectors", "n", "Number of memory sectors."},
    {"sector-size", "n", "Memory sector size in bytes."},
    {"counter", "name=n",
     "A reset or fault counter, e.g. porc=3 (iwrc porc wwrc brrc srrc ewrc "
     "eprc nmic hfic mfic bfic ufic svcc psvic). Repeatable."},
    {"written-acc", "n", "Accelerometer blocks written."},
    {"written-mag", "n", "Magnetometer blocks written."},
    {"written-light", "n", "Light blocks written."},
    {"written-temp", "n", "Temperature blocks written."},
    {"seed", "n", "Seed of the block data."},
    {"recording", "n",
     "Times every sensor's memory was erased and recorded again: each recording holds "
     "different block data. Default 0; an erase from the tool starts the next one."},
    {"frame-gap", "ms",
     "Pause after which a half-received frame is dropped. Default: "
     "TALMUR_MOTION_SIM_FRAME_GAP_MS, else 1.5 x the read timeout "
     "(TALMUR_MOTION_READ_TIMEOUT_MS, else 2000), so 3000."},
    {"silent-from", "n", "No reply from exchange n on (1: silent from connect)."},
    {"cut-after", "n", "Replies of an exchange stop after n bytes."},
    {"cut-opcode", "op", "Cut only exchanges with this opcode, e.g. 0x65."},
    {"ack-status", "op:index:status",
     "Non-zero status in an acknowledge: opcode (0 any), index (0 first, 1 second or "
     "completion, -1 all), status. Repeatable."},
    {"block-fault-sensor", "bit", "Block faults only for this sensor bit (0x01 0x02 0x08 0x10)."},
    {"ack-differs", "block:times", "Completion acknowledge differs for the first attempts."},
    {"bad-crc-block", "n", "Wrong CRC for this block."},
    {"swapped-crc-block", "n", "CRC bytes of this block high byte first."},
    {"stray", "hex", "Stray bytes to leave in the tool's input."},
    {"stray-before", "n", "Send the stray bytes before exchange n (1: at once)."},
    {"delay", "ms", "Delay before every reply."},
    {"completion-delay", "ms", "Delay before completion acknowledges."},
    {"bytes-per-second", "n", "Throttle the byte rate, to play a slow link."},
    {"unplug-block", "n", "Close the pty during the transfer of this block."},
    {"unplug-after", "n", "... after this many reply bytes of that block."},
    {"stall-block", "n", "Pause in the middle of the transfer of this block."},
    {"stall-after", "n", "... after this many reply bytes of that block."},
    {"stall-ms", "ms", "... for this long, then send the rest."},
    {"zero-block", "n", "All-zero data (CRC 0000) for this block."},
    {"dark-blocks", "bit:n,n...",
     "All-zero data in these blocks of one sensor's recording, as a light sensor writes in a "
     "dark box, e.g. 0x08:1,6. Repeatable."},
    {"other-logger-at", "n",
     "Another logger takes the port at the n-th query of a sensor's count: it reports the same "
     "identity and counts, but its blocks are made from --other-seed."},
    {"other-seed", "n", "Seed of the other logger's block data. Default: the seed plus one."},
    {"erase-ms", "ms", "An erase completes this long after it began."},
    {"unknown-keys", nullptr, "Put records with unknown keys in the record stream."},
    {"bad-flags", nullptr, "Put records with flag bytes other than 0x01 in the record stream."},
    {"truncated", nullptr, "End the record stream with truncated values."},
    {"still-recording", nullptr, "Each query of a sensor's count finds one block more written."},
    {"no-counts", nullptr,
     "Keep no written-block counts: none in the record stream, and a count query is refused."},
    {"trailing-bytes", "n", "Stray bytes after the last record."},
    {"length-delta", "n", "Added to the record stream length announced."},
    {"stream", "hex", "Send this record stream instead of the generated one."},
    {"transcript", nullptr, "Print every frame received to standard error, in hexadecimal."},
};

// Converts option texts into typed values and remembers the first error. An option that was not
// given leaves its target alone, so the defaults in SimState and SimFaults stand. Readers carry on
// after an error and ask failed() once at the end, which spares a test after every option.
class Options {
public:
    explicit Options(QCommandLineParser &parser) : m_parser(parser) {}

    bool failed() const { return !m_error.isEmpty(); }
    QString error() const { return m_error; }

    template <typename T> void number(const char *name, T &target) {
        const QString text = m_parser.value(QLatin1String(name));
        if (text.isEmpty()) {
            return;
        }
        bool ok = false;
        // Base 0 takes the prefix into account: 255 and 0xFF are the same, and a leading 0 means
        // octal, so 010 is 8.
        const qlonglong value = text.toLongLong(&ok, 0);
        // The range is checked before the cast, so 300 for a quint8 is refused instead of turning
        // into 44. T must fit into qlonglong; the maximum of a quint64 would become -1 in this
        // comparison.
        if (!ok || value < static_cast<qlonglong>(std::numeric_limits<T>::min()) ||
            value > static_cast<qlonglong>(std::numeric_limits<T>::max())) {
            fail(name, text);
            return;
        }
        target = static_cast<T>(value);
    }

    // Dotted triple such as a version x.y.z or a date dd.mm.yy.
    bool triple(const char *name, quint8 &a, quint8 &b, quint8 &c) {
        // An absent option returns false without recording an error; true means that all three
        // targets were set.
        const QString text = m_parser.value(QLatin1String(name));
        if (text.isEmpty()) {
            return false;
        }
        const QStringList parts = text.split(QLatin1Char('.'));
        quint8 *targets[] = {&a, &b, &c};
        if (parts.size() != 3) {
            fail(name, text);
            return false;
        }
        for (int i = 0; i < 3; ++i) {
            bool ok = false;
            // Decimal, unlike number(): with base 0 a date part such as 08 would be taken for
            // octal and refused.
            const uint v = parts[i].toUInt(&ok);
            if (!ok || v > 255) {
                fail(name, text);
                return false;
            }
            *targets[i] = static_cast<quint8>(v);
        }
        return true;
    }

    // fromHex() skips characters that are not hex digits, so 03020105 and 03:02:01:05 give the
    // same four bytes. Text without a single hex digit comes out empty and is reported.
    QByteArray bytes(const char *name) {
        const QString text = m_parser.value(QLatin1String(name));
        const QByteArray raw = QByteArray::fromHex(text.toLatin1());
        if (!text.isEmpty() && raw.isEmpty()) {
            fail(name, text);
        }
        return raw;
    }

    // Colon-separated integers, e.g. 0x66:1:5.
    QList<qlonglong> fields(const QString &text, int count, const char *name) {
        // Numbers follow the same base rule as in number(): 0x66:1:5 gives 102, 1 and 5.
        QList<qlonglong> values;
        const QStringList parts = text.split(QLatin1Char(':'));
        for (const QString &part : parts) {
            bool ok = false;
            values.append(part.toLongLong(&ok, 0));
            if (!ok) {
                break;
            }
        }
        if (values.size() != count || parts.size() != count) {
            fail(name, text);
            values.clear();
        }
        return values;
    }

    // Keeps the first error only, so later calls cannot hide the option that went wrong first. The
    // message is never empty, which is what failed() relies on.
    void fail(const char *name, const QString &text) {
        if (m_error.isEmpty()) {
            m_error = QStringLiteral("invalid value for --%1: %2").arg(QLatin1String(name), text);
        }
    }

private:
    // A reference, so the parser must outlive this object, and it must have processed the
    // arguments before a value is asked for.
    QCommandLineParser &m_parser;
    QString m_error;
};

// Fills the state from the options and returns false if any of them was refused. After a failure
// the state may be partly filled, so the caller must not start a logger from it.
bool read_state(QCommandLineParser &parser, Options &o, SimState &s) {
    // The logger counts seconds from 2000-01-01 UTC, which is 946684800 in Unix time; Unix time
    // 946684860 is therefore clock 60. This is the default, set first so that --clock further down
    // can replace it.
    s.clock = static_cast<quint32>(QDateTime::currentSecsSinceEpoch() - 946684800);
    o.number("logger-id", s.logger_id);
    o.number("production-number", s.production_number);
    // The text is day first, so the targets go in as day, month, year: 24.12.25 sets day 24 and
    // year 25.
    o.triple("production-date", s.production_day, s.production_month, s.production_year);
    const QString pcb = parser.value(QStringLiteral("pcb"));
    if (!pcb.isEmpty()) {
        const QStringList parts = pcb.split(QLatin1Char('.'));
        bool major_ok = false;
        bool minor_ok = false;
        // value() returns an empty string for an index that does not exist, so a lone "2" fails
        // the conversion instead of reading past the list.
        const uint major = parts.value(0).toUInt(&major_ok);
        const uint minor = parts.value(1).toUInt(&minor_ok);
        if (parts.size() != 2 || !major_ok || !minor_ok || major > 255 || minor > 255) {
            o.fail("pcb", pcb);
        } else {
            // The minor number comes first: 2.3 is stored as 03 02 01 06.
            s.pcb_type = {{static_cast<quint8>(minor), static_cast<quint8>(major), 1, 6}};
        }
    }
    // Read after --pcb, so the raw bytes win when both are given. Any length other than four is
    // refused; an empty result means the option is absent or bytes() has already reported it.
    const QByteArray pcb_bytes = o.bytes("pcb-bytes");
    if (pcb_bytes.size() == 4) {
        for (int i = 0; i < 4; ++i) {
            s.pcb_type[static_cast<size_t>(i)] = static_cast<quint8>(pcb_bytes.at(i));
        }
    } else if (!pcb_bytes.isEmpty()) {
        o.fail("pcb-bytes", QString::fromLatin1(pcb_bytes.toHex()));
    }
    o.triple("firmware", s.firmware.major, s.firmware.minor, s.firmware.patch);
    o.triple("firmware-date", s.firmware.day, s.firmware.month, s.firmware.year);
    o.triple("bootloader", s.bootloader.major, s.bootloader.minor, s.bootloader.patch);
    o.triple("bootloader-date", s.bootloader.day, s.bootloader.month, s.bootloader.year);
    // isSet() instead of a test for empty text, so that an empty description can be asked for.
    // Length does not matter here, since the text is brought to eight characters when the record
    // is made.
    if (parser.isSet(QStringLiteral("firmware-description"))) {
        s.firmware_description = parser.value(QStringLiteral("firmware-description")).toLatin1();
    }
    if (parser.isSet(QStringLiteral("bootloader-description"))) {
        s.bootloader_description =
            parser.value(QStringLiteral("bootloader-description")).toLatin1();
    }
    o.number("voltage", s.voltage);
    o.number("temperature", s.temperature);
    o.number("state", s.logger_state);
    o.number("clock", s.clock);
    o.number("factory-mode", s.factory.device_mode);
    o.number("factory-acc-rate", s.factory.acc_sample_rate);
    o.number("factory-acc-range", s.factory.acc_range);
    o.number("factory-mag-rate", s.factory.mag_sample_rate);
    o.number("factory-mag-resolution", s.factory.mag_resolution);
    o.number("factory-start-time", s.factory.start_time);
    o.number("user-mode", s.user.device_mode);
    o.number("user-acc-rate", s.user.acc_sample_rate);
    o.number("user-acc-range", s.user.acc_range);
    o.number("user-mag-rate", s.user.mag_sample_rate);
    o.number("user-mag-resolution", s.user.mag_resolution);
    o.number("sectors", s.mem_sector_nr);
    o.number("sector-size", s.mem_sector_size);
    o.number("written-acc", s.written_acc);
    o.number("written-mag", s.written_mag);
    o.number("written-light", s.written_light);
    o.number("written-temp", s.written_temp);
    o.number("seed", s.seed);
    // One option sets all four sensors, and without it each keeps its own default. With 2, each
    // sensor starts in its third recording, so block_seed() no longer returns the plain seed.
    if (parser.isSet(QStringLiteral("recording"))) {
        quint32 recording = 0;
        o.number("recording", recording);
        s.recording_acc = s.recording_mag = s.recording_light = s.recording_temp = recording;
    }
    // The option may be repeated; block numbers given for the same sensor add up in one set.
    const QStringList dark = parser.values(QStringLiteral("dark-blocks"));
    for (const QString &text : dark) {
        bool bit_ok = false;
        const uint bit = text.section(QLatin1Char(':'), 0, 0).toUInt(&bit_ok, 0);
        // Everything after the first colon is the list: 0x08:1,6 is sensor bit 8 with blocks 1 and
        // 6. Empty parts are skipped, so a trailing comma does no harm.
        const QStringList numbers =
            text.section(QLatin1Char(':'), 1).split(QLatin1Char(','), Qt::SkipEmptyParts);
        // The lookup sees only the low eight bits, so 0x108 would pass there as 0x08; the
        // comparison with 255 is what refuses it.
        if (!bit_ok || !s.written_blocks(static_cast<quint8>(bit)) || bit > 255 ||
            numbers.isEmpty()) {
            o.fail("dark-blocks", text);
            continue;
        }
        for (const QString &number : numbers) {
            bool ok = false;
            const uint block = number.toUInt(&ok, 0);
            // Zero is not accepted as a block number.
            if (!ok || block == 0) {
                o.fail("dark-blocks", text);
                break;
            }
            s.dark_blocks[static_cast<quint8>(bit)].insert(block);
        }
    }
    o.number("frame-gap", s.frame_gap_ms);
    // number() checks only what the type can hold, so a pause of zero or less has to be refused
    // here.
    if (s.frame_gap_ms <= 0) {
        o.fail("frame-gap", parser.value(QStringLiteral("frame-gap")));
    }

    // The names must match those listed in the help text of --counter. Each pointer leads into the
    // state being filled.
    const std::pair<const char *, quint8 *> counters[] = {
        {"iwrc", &s.iwrc}, {"porc", &s.porc},  {"wwrc", &s.wwrc}, {"brrc", &s.brrc},
        {"srrc", &s.srrc}, {"ewrc", &s.ewrc},  {"eprc", &s.eprc}, {"nmic", &s.nmic},
        {"hfic", &s.hfic}, {"mfic", &s.mfic},  {"bfic", &s.bfic}, {"ufic", &s.ufic},
        {"svcc", &s.svcc}, {"psvic", &s.psvic}};
    const QStringList settings = parser.values(QStringLiteral("counter"));
    for (const QString &setting : settings) {
        // porc=3 splits into a name and a value. Without an equals sign the value is empty, its
        // conversion fails and the setting is reported. When a counter is named twice, the later
        // setting wins.
        const QString name = setting.section(QLatin1Char('='), 0, 0);
        bool ok = false;
        const uint value = setting.section(QLatin1Char('='), 1).toUInt(&ok, 0);
        quint8 *target = nullptr;
        for (const auto &counter : counters) {
            if (name == QLatin1String(counter.first)) {
                target = counter.second;
            }
        }
        if (!target || !ok || value > 255) {
            o.fail("counter", setting);
            continue;
        }
        *target = static_cast<quint8>(value);
    }
    return !o.failed();
}

// Needs the finished state from read_state(), because the other logger is made as a copy of it.
// The errors go into the same Options object, so a failure in either function makes both report
// false from then on.
bool read_faults(QCommandLineParser &parser, Options &o, const SimState &s, SimFaults &f) {
    o.number("silent-from", f.silent_from_exchange);
    o.number("cut-after", f.cut_after_bytes);
    o.number("cut-opcode", f.cut_opcode);
    const QStringList statuses = parser.values(QStringLiteral("ack-status"));
    for (const QString &text : statuses) {
        const QList<qlonglong> v = o.fields(text, 3, "ack-status");
        // fields() returns an empty list when the number of parts is wrong, so the size is tested
        // before indexing. From 0x66:1:5 come opcode 0x66, index 1 and status 5.
        if (v.size() == 3) {
            f.ack_statuses.push_back(SimAckStatus{static_cast<quint8>(v[0]), static_cast<int>(v[1]),
                                                  static_cast<quint8>(v[2])});
        }
    }
    o.number("block-fault-sensor", f.block_fault_sensor);
    if (parser.isSet(QStringLiteral("ack-differs"))) {
        const QList<qlonglong> v =
            o.fields(parser.value(QStringLiteral("ack-differs")), 2, "ack-differs");
        if (v.size() == 2) {
            f.ack_differs_block = static_cast<quint32>(v[0]);
            f.ack_differs_times = static_cast<int>(v[1]);
        }
    }
    o.number("bad-crc-block", f.bad_crc_block);
    o.number("swapped-crc-block", f.swapped_crc_block);
    f.stray_bytes = o.bytes("stray");
    o.number("stray-before", f.stray_before_exchange);
    // Stray bytes without a position would have no exchange to precede, so they go out before the
    // first one.
    if (!f.stray_bytes.isEmpty() && f.stray_before_exchange == 0) {
        f.stray_before_exchange = 1;
    }
    o.number("delay", f.reply_delay_ms);
    o.number("completion-delay", f.completion_delay_ms);
    o.number("bytes-per-second", f.bytes_per_second);
    o.number("unplug-block", f.unplug_block);
    o.number("unplug-after", f.unplug_after_bytes);
    o.number("stall-block", f.stall_block);
    o.number("stall-after", f.stall_after_bytes);
    o.number("stall-ms", f.stall_ms);
    o.number("zero-block", f.zero_data_block);
    o.number("other-logger-at", f.other_logger_at_count_query);
    // The other logger is a copy of the whole state, so identity and counts agree and only the
    // block data tells the two apart. Its seed is one higher unless --other-seed says otherwise: 7
    // becomes 8. At zero or below no second logger is set up.
    if (f.other_logger_at_count_query > 0) {
        SimState other = s;
        other.seed = s.seed + 1;
        o.number("other-seed", other.seed);
        f.other_logger = other;
    }
    o.number("erase-ms", f.erase_ms);
    f.stream_unknown_keys = parser.isSet(QStringLiteral("unknown-keys"));
    f.stream_bad_flags = parser.isSet(QStringLiteral("bad-flags"));
    f.no_written_counts = parser.isSet(QStringLiteral("no-counts"));
    f.still_recording = parser.isSet(QStringLiteral("still-recording"));
    f.stream_truncated = parser.isSet(QStringLiteral("truncated"));
    o.number("trailing-bytes", f.stream_trailing_bytes);
    o.number("length-delta", f.announced_length_delta);
    // Assigned only when the option is present, so that otherwise the member keeps its default and
    // the generated stream is sent.
    if (parser.isSet(QStringLiteral("stream"))) {
        f.stream_override = o.bytes("stream");
    }
    return !o.failed();
}

} // namespace

// Exit status 2 stands for a bad command line and 1 for a pipe or simulator that could not be set
// up; after that the event loop's own code is returned.
int main(int argc, char *argv[]) {
    QCoreApplication app(argc, argv);
    // Name and version are what --help and --version print, so they are set before the parser
    // runs.
    QCoreApplication::setApplicationName(QStringLiteral("talmur-motion-sim"));
    QCoreApplication::setApplicationVersion(QStringLiteral(TALMUR_MOTION_VERSION));

    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral(
        "Simulated motion logger on a pseudo-terminal. Prints the device path to open in the "
        "tool on its first line (set TALMUR_MOTION_EXTRA_PORTS to it so the tool lists it), "
        "then answers until Ctrl+C or SIGTERM. Numbers may be given in decimal or as 0x hex."));
    parser.addHelpOption();
    parser.addVersionOption();
    for (const Option &option : kOptions) {
        if (option.value) {
            parser.addOption(QCommandLineOption(QString::fromLatin1(option.name),
                                                QString::fromLatin1(option.help),
                                                QString::fromLatin1(option.value)));
        } else {
            parser.addOption(QCommandLineOption(QString::fromLatin1(option.name),
                                                QString::fromLatin1(option.help)));
        }
    }
    // Ends the program by itself for --help, --version and unknown options, so the code below sees
    // only options from the table.
    parser.process(app);
    if (!parser.positionalArguments().isEmpty()) {
        std::fprintf(stderr, "talmur-motion-sim: unexpected argument %s\n",
                     qPrintable(parser.positionalArguments().first()));
        return 2;
    }

    Options options(parser);
    SimState state;
    SimFaults faults;
    // The order matters: the faults are read only if the state was accepted, since they may copy
    // it.
    if (!read_state(parser, options, state) || !read_faults(parser, options, state, faults)) {
        std::fprintf(stderr, "talmur-motion-sim: %s\n", qPrintable(options.error()));
        return 2;
    }

    // Non-blocking, so the handler can never hang on a full pipe; close-on-exec, so a child
    // process does not inherit the ends. The pipe has to exist before the handlers are installed,
    // or an early signal would write to descriptor -1.
    if (pipe2(g_signal_pipe, O_CLOEXEC | O_NONBLOCK) != 0) {
        std::perror("talmur-motion-sim: pipe");
        return 1;
    }
    struct sigaction action {};
    action.sa_handler = on_signal;
    sigemptyset(&action.sa_mask);
    sigaction(SIGINT, &action, nullptr);
    sigaction(SIGTERM, &action, nullptr);

    LoggerSimulator sim(state);
    if (!sim.start()) {
        std::fprintf(stderr, "talmur-motion-sim: %s\n", qPrintable(sim.error()));
        return 1;
    }
    // Set before the path is printed, so a tool that waits for that line meets the faults from its
    // first exchange.
    sim.set_faults(faults);
    std::printf("%s\n", qPrintable(sim.device_path()));
    // Standard output is buffered in full when it goes to a pipe; without the flush a script
    // waiting for the path would not get it. Messages for people go to standard error, which keeps
    // the path alone on standard output.
    std::fflush(stdout);
    std::fprintf(
        stderr, "talmur-motion-sim: logger %u on %s (firmware %u.%u.%u%s); Ctrl+C to stop\n",
        state.logger_id, qPrintable(sim.device_path()), state.firmware.major, state.firmware.minor,
        state.firmware.patch, state.old_firmware() ? ", old firmware" : "");

    // A signal that came after the handlers were installed is not lost: its byte waits in the pipe
    // and sets off the notifier once the loop runs. Nobody reads the byte, as the first activation
    // already quits.
    QSocketNotifier stop_notifier(g_signal_pipe[0], QSocketNotifier::Read);
    QObject::connect(&stop_notifier, &QSocketNotifier::activated, &app, &QCoreApplication::quit);

    // Overlapping exchanges are a fault of the tool, so they are always reported.
    QTimer watch;
    // Number of frames already written out, so each tick prints only the new ones: with 3 printed
    // and 5 in the transcript, indexes 3 and 4 follow. The timer's function holds it by reference,
    // which is valid because the loop ends before main() does.
    int printed = 0;
    const bool show_transcript = parser.isSet(QStringLiteral("transcript"));
    QObject::connect(&watch, &QTimer::timeout, &app, [&sim, &printed, show_transcript] {
        if (show_transcript) {
            // One copy of the list is taken per tick, so the count and the frames printed belong
            // together.
            const QList<QByteArray> frames = sim.transcript();
            for (; printed < frames.size(); ++printed) {
                std::fprintf(stderr, "<- %s\n", frames.at(printed).toHex(' ').constData());
            }
        }
        if (sim.interleaving_detected()) {
            std::fprintf(stderr, "talmur-motion-sim: interleaved exchanges\n");
            // Cleared after the report; otherwise the same overlap would be printed again on every
            // tick.
            sim.clear_interleaving();
        }
        // Tested last, so the frames that led up to the unplugging are still printed before the
        // program quits. quit() ends the loop with code 0, so a planned unplug counts as a normal
        // end.
        if (sim.unplugged()) {
            std::fprintf(stderr, "talmur-motion-sim: unplugged\n");
            QCoreApplication::quit();
        }
    });
    // Ten looks a second: messages may lag by about 100 ms, and an unplugged simulator ends the
    // program within roughly that time.
    watch.start(100);

    const int code = app.exec();
    // Reached both after a signal and after an unplug, since each of them only leaves the event
    // loop.
    sim.stop();
    return code;
}
