// Whether a block the logger held before an erase survives in some data file, tried the ways a
// lab loses data without noticing: recordings alike at both ends (a light sensor in a dark box),
// two loggers that report one identity, another logger seated on the port while the erase was
// being checked, two processes on one folder, and a stop that lands while a station checks or
// erases. Every case runs the real programs against simulated loggers and ends with the same
// question: is every block of the logger as it was either still on it or byte for byte in a file?
#include "download/data_file.h"
#include "download/receipt.h"
#include "link/frames.h"
#include "logger/sensors.h"
#include "support/blocks_in_files.h"
#include "support/cli_fixture.h"
#include "support/download_files.h"
#include "support/gui_fixture.h"
#include "support/hex.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTest>

#include <csignal>

using download_files::read_all;
using download_files::write_all;

namespace {

constexpr quint32 kBlocks = 6;
const int kLightLength = static_cast<int>(kLight.block_length);

// A logger with only light blocks, all-zero at `dark` (a light sensor in a dark box).
SimState light_logger(quint32 blocks, quint32 seed, std::set<quint32> dark = {}) {
    SimState state;
    state.written_acc = 0;
    state.written_mag = 0;
    state.written_light = blocks;
    state.written_temp = 0;
    state.seed = seed;
    if (!dark.empty()) {
        state.dark_blocks[kLight.sensor_bit] = std::move(dark);
    }
    return state;
}

// The logger erased and recording again: a new recording of `blocks` light blocks, dark at `dark`.
void record_again(LoggerSimulator &sim, quint32 blocks, const std::set<quint32> &dark) {
    sim.update_state([&](SimState &state) {
        state.record_again(kLight.sensor_bit, blocks);
        state.dark_blocks[kLight.sensor_bit] = dark;
    });
}

// Blocks of `before`'s light recording that no light file of its id in `places` holds byte for
// byte at their place. `except` is left out of the search.
QList<quint32> blocks_in_no_file(const SimState &before, const QStringList &places,
                                 const QStringList &except = {}) {
    return blocks_in_files::missing(before, kLight, places, except);
}

QList<QByteArray> erases_sent(const QList<QByteArray> &wire) {
    QList<QByteArray> erases;
    for (const QByteArray &frame : wire) {
        if (frame.startsWith(hex("6C 01 00"))) {
            erases.append(frame);
        }
    }
    return erases;
}

// The light recording `before` was erased when the simulated logger started a new one since.
bool light_erased(LoggerSimulator &sim, const SimState &before) {
    const SimState now = sim.state();
    return now.seed != before.seed || now.recording_light != before.recording_light;
}

QString describe_missing(const QList<quint32> &missing) {
    return blocks_in_files::describe(kLight, missing);
}

// The invariant of every case: the logger's blocks as they were are on it still, or in a file.
#define VERIFY_NOTHING_LOST(sim, before, folders, ...)                                             \
    do {                                                                                           \
        if (light_erased((sim), (before))) {                                                       \
            const QList<quint32> missing = blocks_in_no_file((before), (folders), ##__VA_ARGS__);  \
            QVERIFY2(missing.isEmpty(), qPrintable(describe_missing(missing)));                    \
        }                                                                                          \
    } while (false)

// A logger whose every reply comes `delay_ms` late, and which waits as long for the frame that
// follows its acknowledge: slow, not silent.
void slow_replies(LoggerSimulator &sim, int delay_ms) {
    sim.update_state([delay_ms](SimState &state) { state.frame_gap_ms = 10 * delay_ms; });
    SimFaults slow;
    slow.reply_delay_ms = delay_ms;
    sim.set_faults(slow);
}

// Waits for a condition while an event loop would not help: the tool runs in its own process.
template <typename Condition> bool wait_for(Condition condition, int timeout_ms = 30000) {
    QElapsedTimer timer;
    timer.start();
    while (!condition()) {
        if (timer.elapsed() > timeout_ms) {
            return false;
        }
        QTest::qWait(20);
    }
    return true;
}

} // namespace

class TestCustodyE2e : public QObject {
    Q_OBJECT

private slots:
    void alike_ends_after_a_guarded_erase_data();
    void alike_ends_after_a_guarded_erase();
    void alike_ends_after_a_forced_erase_data();
    void alike_ends_after_a_forced_erase();
    void dark_twin_of_one_identity_data();
    void dark_twin_of_one_identity();
    void dark_twin_in_the_window();
    void another_logger_on_the_port_data();
    void another_logger_on_the_port();
    void file_being_written_is_held_data();
    void file_being_written_is_held();
    void stop_sends_nothing_that_changes_data();
    void stop_sends_nothing_that_changes();
};

void TestCustodyE2e::alike_ends_after_a_guarded_erase_data() {
    QTest::addColumn<QString>("checked"); // the folder the second erase is checked against
    QTest::newRow("the folder the first erase used") << "data";
    QTest::newRow("the copy it did not use") << "backup";
}

// The old recording saved twice and erased through the guard, then a new recording alike it at
// both ends (blocks 1 and 6).
void TestCustodyE2e::alike_ends_after_a_guarded_erase() {
    QFETCH(QString, checked);
    CliFixture cli({light_logger(kBlocks, 0x5EED, {1, kBlocks})});
    QVERIFY2(cli.ok(), qPrintable(cli.error()));
    const QString data = cli.home_dir() + "/data";
    const QString backup = cli.home_dir() + "/backup";
    QVERIFY(QDir().mkpath(data));
    QVERIFY(QDir().mkpath(backup));
    for (const QString &folder : {data, backup}) {
        const CliResult saved = cli.run({"-p", cli.port(), "download", "light", "--out", folder});
        QVERIFY2(saved.exit_code == 0, saved.describe());
    }
    const CliResult guarded = cli.run({"-p", cli.port(), "erase", "light", "--yes", "--out", data});
    QVERIFY2(guarded.exit_code == 0, guarded.describe());
    QCOMPARE(erases_sent(cli.sim().transcript()).size(), 1);

    record_again(cli.sim(), kBlocks, {1, kBlocks});
    const SimState before = cli.sim().state();
    cli.sim().clear_transcript();
    const CliResult result = cli.run(
        {"-p", cli.port(), "erase", "light", "--yes", "--out", cli.home_dir() + "/" + checked});
    QVERIFY2(result.exit_code == 3, result.describe());
    QCOMPARE(erases_sent(cli.sim().transcript()), QList<QByteArray>{});
    VERIFY_NOTHING_LOST(cli.sim(), before, (QStringList{data, backup}));
}

void TestCustodyE2e::alike_ends_after_a_forced_erase_data() {
    QTest::addColumn<QString>("then");
    QTest::newRow("sync") << "sync";
    QTest::newRow("station erasing when saved") << "station";
}

// An erase without a check, then a new recording alike the old one at the old one's ends (blocks
// 1 and 4): the old file must be taken for neither a start of the new recording nor a copy of it.
void TestCustodyE2e::alike_ends_after_a_forced_erase() {
    QFETCH(QString, then);
    const std::set<quint32> dark{1, 4};
    CliFixture cli({light_logger(4, 0x5EED, dark)});
    QVERIFY2(cli.ok(), qPrintable(cli.error()));
    const SimState old_recording = cli.sim().state();
    const CliResult saved = cli.run({"-p", cli.port(), "download", "light"});
    QVERIFY2(saved.exit_code == 0, saved.describe());
    const QString old_file = saved.out_lines().value(0);
    const QByteArray old_bytes = read_all(old_file);
    QCOMPARE(old_bytes.size(), kDataFileHeaderLength + 4 * kLightLength);

    const CliResult forced = cli.run({"-p", cli.port(), "erase", "all", "--force", "--yes"});
    QVERIFY2(forced.exit_code == 0, forced.describe());
    record_again(cli.sim(), kBlocks, dark);
    const SimState before = cli.sim().state();

    const CliResult result =
        then == "sync"
            ? cli.run({"-p", cli.port(), "sync", "light"})
            : cli.run({"--ports", cli.port(), "station", "--once", "--erase-when-saved"});
    QVERIFY2(result.finished, result.describe());
    QCOMPARE(read_all(old_file), old_bytes);
    VERIFY_NOTHING_LOST(cli.sim(), before, QStringList{cli.documents_dir()});
    if (then == "sync") {
        QVERIFY2(result.exit_code == 0, result.describe());
        QVERIFY2(blocks_in_no_file(before, {cli.documents_dir()}).isEmpty(), result.describe());
    }

    // Whatever verify calls OK holds one recording, never the old one's start and the new one's
    // end.
    const QStringList files = blocks_in_files::data_files({cli.documents_dir()});
    const CliResult verified = cli.run(QStringList{"verify"} + files);
    for (const QString &line : verified.out_lines()) {
        if (!line.endsWith(QStringLiteral(": OK"))) {
            continue;
        }
        const QString path = line.left(line.size() - 4);
        const QByteArray bytes = read_all(path);
        const int blocks = (bytes.size() - kDataFileHeaderLength) / kLightLength;
        SimState old_only = old_recording;
        old_only.written_light = static_cast<quint32>(blocks);
        SimState new_only = before;
        new_only.written_light = static_cast<quint32>(blocks);
        const bool one_recording = blocks_in_no_file(old_only, {path}).isEmpty() ||
                                   blocks_in_no_file(new_only, {path}).isEmpty();
        QVERIFY2(one_recording, qPrintable(QStringLiteral("verify calls a file of two recordings "
                                                          "OK: ") +
                                           path));
    }
}

void TestCustodyE2e::dark_twin_of_one_identity_data() {
    QTest::addColumn<QStringList>("command"); // %PORT% is the twin's port
    QTest::newRow("station erasing when saved")
        << QStringList{"--ports", "%PORT%", "station", "--once", "--erase-when-saved"};
    QTest::newRow("guarded erase") << QStringList{"-p", "%PORT%", "erase", "light", "--yes"};
}

// Two loggers report one identity, and both recordings are dark at both ends: the second one's
// sync must not take the first one's file for its own.
void TestCustodyE2e::dark_twin_of_one_identity() {
    QFETCH(QStringList, command);
    const std::set<quint32> dark{1, kBlocks};
    CliFixture cli({light_logger(kBlocks, 0x5EED, dark), light_logger(kBlocks, 0xD0D0, dark)});
    QVERIFY2(cli.ok(), qPrintable(cli.error()));
    const SimState first = cli.sim(0).state();
    const SimState twin = cli.sim(1).state();
    const CliResult saved = cli.run({"-p", cli.port(0), "sync", "light"});
    QVERIFY2(saved.exit_code == 0, saved.describe());
    const CliResult twin_sync = cli.run({"-p", cli.port(1), "sync", "light"});
    QVERIFY2(twin_sync.finished, twin_sync.describe());

    cli.set_env("TALMUR_MOTION_EXTRA_PORTS", cli.port(1));
    const CliResult result = cli.run(command.replaceInStrings("%PORT%", cli.port(1)));
    QVERIFY2(result.finished, result.describe());
    QVERIFY(!light_erased(cli.sim(0), first));
    VERIFY_NOTHING_LOST(cli.sim(1), twin, QStringList{cli.documents_dir()});
}

// The window's Erase Light Data of a logger whose twin's recording, dark at both ends, is saved
// here.
void TestCustodyE2e::dark_twin_in_the_window() {
    const std::set<quint32> dark{1, kBlocks};
    GuiFixture fx(light_logger(kBlocks, 0xD0D0, dark));
    QVERIFY2(fx.ok(), qPrintable(fx.error()));
    QVERIFY(!blocks_in_files::write_recording(fx.documents_dir(), kLight,
                                              light_logger(kBlocks, 0x5EED, dark))
                 .isEmpty());
    const SimState before = fx.sim().state();
    QVERIFY(fx.connect_sim());
    fx.sim().clear_transcript();
    // Yes to the plain question, as asked of data that is all saved; a question that warns of
    // unsaved data gets No, as a careful user answers it.
    RecordingDialogs &dialogs = fx.dialogs();
    dialogs.on_box = [&dialogs](const DialogRecord &box) {
        if (box.text == QStringLiteral("Do you want to erase light data ?")) {
            dialogs.answer_next(true);
        }
    };
    QVERIFY(fx.click(QStringLiteral("erase_light_data_button")));
    QTRY_VERIFY_WITH_TIMEOUT(fx.commands_free() && !dialogs.boxes().isEmpty() &&
                                 dialogs.boxes().last().text !=
                                     QStringLiteral("Do you want to erase light data ?"),
                             30000);
    // What the window said, for a failure's message.
    const QString said = fx.dialogs().lines().join(QLatin1Char('\n'));
    if (light_erased(fx.sim(), before)) {
        const QList<quint32> missing = blocks_in_no_file(before, {fx.documents_dir()});
        QVERIFY2(missing.isEmpty(), qPrintable(describe_missing(missing) + "\n" + said));
    } else {
        QCOMPARE(erases_sent(fx.sim().transcript()), QList<QByteArray>{});
    }
}

void TestCustodyE2e::another_logger_on_the_port_data() {
    QTest::addColumn<QStringList>("command"); // %PORT% is the logger's port
    QTest::addColumn<int>("from_last"); // the count query the other logger answers first, counted
                                        // back from the last one before the erase (0: the last)
    const QStringList erase{"-p", "%PORT%", "erase", "light", "--yes"};
    const QStringList station{"--ports", "%PORT%", "station", "--once", "--erase-when-saved"};
    QTest::newRow("erase, at the last count") << erase << 0;
    QTest::newRow("erase, at the count the check asked") << erase << 1;
    QTest::newRow("erase all, at the last count")
        << QStringList{"-p", "%PORT%", "erase", "all", "--yes"} << 0;
    QTest::newRow("station, at the last count") << station << 0;
    QTest::newRow("station, at the count before") << station << 1;
}

// Another logger of the same identity and the same counts, seated while the erase was checked.
void TestCustodyE2e::another_logger_on_the_port() {
    QFETCH(QStringList, command);
    QFETCH(int, from_last);
    // How many counts the command asks of this logger before its erase, from a rehearsal that
    // erases.
    int counts = 0;
    {
        CliFixture rehearsal({light_logger(kBlocks, 0x5EED)});
        QVERIFY2(rehearsal.ok(), qPrintable(rehearsal.error()));
        const CliResult saved = rehearsal.run({"-p", rehearsal.port(), "download", "light"});
        QVERIFY2(saved.exit_code == 0, saved.describe());
        rehearsal.sim().clear_transcript();
        const CliResult erased =
            rehearsal.run(QStringList(command).replaceInStrings("%PORT%", rehearsal.port()));
        QVERIFY2(erased.exit_code == 0, erased.describe());
        for (const QByteArray &frame : rehearsal.sim().transcript()) {
            if (frame.startsWith(QByteArray("\x0F", 1)) && frame.size() == 4) {
                ++counts;
            }
            if (frame.startsWith(hex("6C 01 00"))) {
                break;
            }
        }
    }
    const int at = counts - from_last;
    QVERIFY(at >= 1);

    CliFixture cli({light_logger(kBlocks, 0x5EED)});
    QVERIFY2(cli.ok(), qPrintable(cli.error()));
    const CliResult saved = cli.run({"-p", cli.port(), "download", "light"});
    QVERIFY2(saved.exit_code == 0, saved.describe());
    const QString file = saved.out_lines().value(0);
    SimFaults faults;
    faults.other_logger_at_count_query = at;
    faults.other_logger = light_logger(kBlocks, 0xBEEF);
    const SimState other = *faults.other_logger;
    cli.sim().set_faults(faults);
    cli.sim().clear_transcript();

    const CliResult result = cli.run(command.replaceInStrings("%PORT%", cli.port()));
    QVERIFY(cli.sim().other_logger_took_port());
    // The other logger's blocks were never saved anywhere: any erase loses them.
    QVERIFY2(!light_erased(cli.sim(), other),
             qPrintable(describe_missing(blocks_in_no_file(other, {cli.documents_dir()})) +
                        " of the logger seated on the port\n" + result.describe()));
    QCOMPARE(erases_sent(cli.sim().transcript()), QList<QByteArray>{});
    QVERIFY2(result.exit_code == 3, result.describe());
    if (from_last == 0) {
        QVERIFY2(result.err.contains(cli.port().toUtf8()), result.describe());
    }
    const Receipt receipt = load_receipt(file).receipt;
    QVERIFY2(!receipt.logger_erased_utc.isValid() && !receipt.logger_erasing_utc.isValid(),
             qPrintable(file));
}

void TestCustodyE2e::file_being_written_is_held_data() {
    QTest::addColumn<quint32>("second_seed");
    QTest::newRow("another recording") << quint32(0xD0D0);
    QTest::newRow("the same recording") << quint32(0x5EED);
}

// A download in one process, and meanwhile a sync of a second logger of the same identity into
// the same folder from another: the second must neither continue the first one's file nor count
// it.
void TestCustodyE2e::file_being_written_is_held() {
    QFETCH(quint32, second_seed);
    CliFixture cli({light_logger(kBlocks, 0x5EED), light_logger(kBlocks, second_seed)});
    QVERIFY2(cli.ok(), qPrintable(cli.error()));
    const SimState first = cli.sim(0).state();
    const SimState second = cli.sim(1).state();
    slow_replies(cli.sim(0), 700);

    // Slow replies, not a silent logger: the writer waits as long as the product does.
    cli.set_env("TALMUR_MOTION_READ_TIMEOUT_MS", "3000");
    const std::unique_ptr<QProcess> writer = cli.start({"-p", cli.port(0), "download", "light"});
    cli.set_env("TALMUR_MOTION_READ_TIMEOUT_MS", "200");
    QVERIFY(writer);
    // Once its first block is on disk, the file is there to be found by the other process.
    QString held;
    QVERIFY(wait_for([&] {
        const QStringList files = blocks_in_files::data_files({cli.documents_dir()});
        for (const QString &path : files) {
            if (QFileInfo(path).size() >= kDataFileHeaderLength + kLightLength) {
                held = path;
            }
        }
        return !held.isEmpty();
    }));
    const CliResult other = cli.run({"-p", cli.port(1), "sync", "light"});
    const bool writer_still_running = writer->state() != QProcess::NotRunning;
    const CliResult written = cli.finish(*writer);
    QVERIFY2(written.exit_code == 0, written.describe());
    QVERIFY2(writer_still_running, "the first download ended before the second process ran");
    QVERIFY2(other.exit_code == 0, other.describe());

    QVERIFY2(!other.out.contains(held.toUtf8()), other.describe());
    QCOMPARE(read_all(held).size(),
             kDataFileHeaderLength + static_cast<int>(kBlocks) * kLightLength);
    QVERIFY2(blocks_in_no_file(first, {held}).isEmpty(), qPrintable(held));
    // The second logger's blocks are in a file of their own, not only in the one being written.
    const QList<quint32> missing = blocks_in_no_file(second, {cli.documents_dir()}, {held});
    QVERIFY2(missing.isEmpty(), qPrintable(describe_missing(missing) + "\n" + other.describe()));
}

void TestCustodyE2e::stop_sends_nothing_that_changes_data() {
    QTest::addColumn<int>("signal");
    QTest::addColumn<QString>("moment");
    QTest::newRow("SIGTERM while it checks") << int(SIGTERM) << "check";
    QTest::newRow("SIGINT while it checks") << int(SIGINT) << "check";
    QTest::newRow("SIGTERM while the logger erases") << int(SIGTERM) << "erase";
}

// A station told to erase, set the clock and start recording, stopped on the way: after the
// stop nothing that changes the logger goes out.
void TestCustodyE2e::stop_sends_nothing_that_changes() {
    QFETCH(int, signal);
    QFETCH(QString, moment);
    CliFixture cli({light_logger(kBlocks, 0x5EED)});
    QVERIFY2(cli.ok(), qPrintable(cli.error()));
    const SimState before = cli.sim().state();
    QVERIFY(!blocks_in_files::write_recording(cli.documents_dir(), kLight, before).isEmpty());
    if (moment == "check") {
        slow_replies(cli.sim(), 300);
    } else {
        SimFaults slow_erase;
        slow_erase.erase_ms = 2000;
        cli.sim().set_faults(slow_erase);
    }
    cli.sim().clear_transcript();
    cli.set_env("TALMUR_MOTION_READ_TIMEOUT_MS", "3000");

    const std::unique_ptr<QProcess> station =
        cli.start({"--ports", cli.port(), "station", "--once", "--erase-when-saved", "--set-time",
                   "--activate"});
    QVERIFY(station);
    // The moment: the first block read of the check, or the erase frame received.
    const auto reached = [&] {
        for (const QByteArray &frame : cli.sim().transcript()) {
            if (moment == "check" ? frame.startsWith(QByteArray(1, char(OpReadBlock)))
                                  : frame.startsWith(hex("6C 01 00"))) {
                return true;
            }
        }
        return false;
    };
    QVERIFY(wait_for(reached));
    const int sent_before_stop = cli.sim().transcript().size();
    QVERIFY(::kill(static_cast<pid_t>(station->processId()), signal) == 0);
    const CliResult result = cli.finish(*station);
    QVERIFY2(result.finished, result.describe());

    const QList<QByteArray> after = cli.sim().transcript().mid(sent_before_stop);
    for (const QByteArray &frame : after) {
        QVERIFY2(!frame.startsWith(QByteArray(1, char(OpErase))) &&
                     !frame.startsWith(QByteArray(1, char(OpWriteParameters))),
                 qPrintable("sent after the stop: " + frame.toHex(' ') + "\n" + result.describe()));
    }
    if (moment == "check") {
        QCOMPARE(erases_sent(cli.sim().transcript()), QList<QByteArray>{});
    }
    VERIFY_NOTHING_LOST(cli.sim(), before, QStringList{cli.documents_dir()});
}

QTEST_MAIN(TestCustodyE2e)
#include "tst_custody_e2e.moc"
