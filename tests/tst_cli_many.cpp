// Many loggers on one computer, as a lab's hub holds them: several simulated loggers on
// pseudo-terminals, found through symbolic links in one folder (a cable plugged is a link made,
// a cable pulled a link removed), driven by the real command-line tool.
#include "download/data_file.h"
#include "link/frames.h"
#include "link/serial_io.h"
#include "logger/records.h"
#include "logger/sensors.h"
#include "support/blocks_in_files.h"
#include "support/cli_fixture.h"
#include "support/erase_wire.h"
#include "support/hex.h"
#include "support/port_hub.h"
#include "support/sim_files.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QSerialPort>
#include <QTemporaryDir>
#include <QTest>

#include <csignal>
#include <tuple>

namespace {

// The id also picks the seed, so loggers with different ids get different seeds: 298 gives 298 *
// 7919 = 2359862 and 305 gives 2415295. Whatever is not set here keeps the defaults of SimState,
// and many checks below count on those: 2 blocks of acc, 2 of mag, 3 of light and 3 of temp, ten
// in all.
SimState logger(quint32 id) {
    SimState state;
    state.logger_id = id;
    state.seed = id * 7919u;
    return state;
}

// The configuration read, as the logger receives it.
QByteArray hex_read_handshake() {
    return hex("65 00 00 00 00 04 00");
}
// A configuration read shows in a transcript as the handshake followed by this command. The tests
// that expect "read only" compare the whole transcript with that pair, repeated once for each time
// the tool reads the logger.
QByteArray hex_read_command() {
    return hex("00 00 80 00 98 1B");
}

// "acc 2": each block read request in the transcript, by sensor and block number.
QStringList block_reads(const QList<QByteArray> &transcript, quint32 max_blocks = 16) {
    // Frames are not parsed. For each frame the request for every sensor and block is built afresh
    // and compared byte for byte, so the list keeps the order of the transcript, and a block asked
    // for twice is listed twice. Frames that match no request are passed over. A read of a block
    // above max_blocks is passed over too: a test with more than 16 blocks in a sensor must raise
    // it.
    QStringList reads;
    for (const QByteArray &frame : transcript) {
        for (const SensorMemory *sensor : kSensors) {
            for (quint32 block = 1; block <= max_blocks; ++block) {
                // Blocks are numbered from 1, so block 1 lies at the sensor's start address and
                // block 3 lies two blocks' worth of sectors after it.
                const quint32 sector =
                    sensor->start_address + (block - 1) * sectors_per_block(*sensor);
                if (frame == read_block_frame(sector, sensor->data_type)) {
                    reads << QStringLiteral("%1 %2").arg(QLatin1String(sensor->key)).arg(block);
                }
            }
        }
    }
    return reads;
}

// Comments, blank lines, several settings on one line and a comment after a setting are all here
// on purpose, so each deploy with this profile also tries the parser. The check in
// deploy_then_check relies on two of the values: acc-rate=25 and temp=off.
const char kProfile[] =
    "# summer season\n\nacc=on acc-rate=25 acc-range=4\nmag=on mag-rate=20 mag-resolution=full "
    "light=on temp=off  # no temperature this season\n\n";

// Gives the path of the written file, or an empty string if it could not be opened or was written
// short. An existing file of that name is replaced. The QFile closes, and so flushes, on return,
// before a command is given the path.
QString write_file(const QString &folder, const QString &name, const QByteArray &text) {
    const QString path = QDir(folder).filePath(name);
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(text) != text.size()) {
        return QString();
    }
    return path;
}

// For commands that print one JSON object per line. The newline at the end of the output leaves an
// empty last piece, which is skipped. A line that is no JSON object still counts, as an empty
// object, so stray text makes the checks on the number of lines fail instead of going unseen.
QList<QJsonObject> json_lines(const QByteArray &out) {
    QList<QJsonObject> objects;
    for (const QByteArray &line : out.split('\n')) {
        if (!line.isEmpty()) {
            objects << QJsonDocument::fromJson(line).object();
        }
    }
    return objects;
}

// The summary row of a logger: its line of the table, the one with its port (a path, or a long
// one's end) after its id.
QString summary_row(const QByteArray &text, quint32 logger_id) {
    // The path must follow the id after nothing but spaces, so "298 /dev/pts/3 ..." is a row,
    // while "298 on /dev/pts/3: done" and a row of logger 2981 are not. The text is decoded from
    // UTF-8 first, as the ellipsis of a shortened path is more than one byte. Only the first
    // matching line is returned, without the lines a long row wraps onto, and an empty string if
    // there is none.
    const QRegularExpression row(QStringLiteral("^%1 +[/…]").arg(logger_id));
    for (const QString &line : QString::fromUtf8(text).split(QLatin1Char('\n'))) {
        if (row.match(line).hasMatch()) {
            return line;
        }
    }
    return QString();
}

// The station's words with the lines indented under a logger's line joined to it: "305 on
// /dev/pts/3: done — unplug it acc 5/5, ...".
QByteArray unwrapped(QByteArray said) {
    // The text is taken by value because replace() edits in place: the station tests go on
    // appending to their own copy and also look for its real line breaks. Only a break followed by
    // four spaces is joined, so separate messages stay separate.
    return said.replace("\n    ", " ");
}

// The underscore after the id keeps logger 298 from taking the files of a logger 2980. Sorting by
// name gives verify_in_json_lines a fixed order to index into.
QStringList files_of(const QString &folder, quint32 logger_id) {
    return QDir(folder).entryList({QStringLiteral("TalmurMotion%1_*.bin").arg(logger_id)},
                                  QDir::Files, QDir::Name);
}

} // namespace

// Each test builds its own CliFixture with its own simulators and folders, so none depends on what
// another left behind. A slot whose name ends in _data is not a test itself: QTest calls it first
// to fill the table, then runs the slot of the same name once for each row.
class TestCliMany : public QObject {
    Q_OBJECT

private slots:
    void scan_one_row_per_port();
    void selection_data();
    void selection();
    void every_port_ends_as_a_row();
    void loggers_that_report_one_id_are_told_apart();
    void one_logger_is_handled_once_data();
    void one_logger_is_handled_once();
    void stopped_sync_says_how_to_go_on();
    void erase_rows_say_why();
    void set_time_sets_every_clock_on_one_second();
    void sync_fetches_only_what_is_missing();
    void times_in_text_are_iso_utc();
    void download_from_beyond_the_count_names_it();
    void verify_in_json_lines();
    void deploy_then_check();
    void deploy_by_plan();
    void deploy_erases_only_what_is_saved();
    void unusable_profile_sends_nothing_data();
    void unusable_profile_sends_nothing();
    void station_once();
    void station_goes_on_after_a_pulled_cable();
    void station_tells_a_swap_on_one_port();
};

// Four links go in and three rows must come out: two loggers that answer, one device that stays
// silent and a link that leads nowhere. The silent device keeps its row because its port exists.
// The same scan is then read as JSON.
void TestCliMany::scan_one_row_per_port() {
    SimState silent = logger(312);
    CliFixture cli({logger(298), logger(305), silent});
    QVERIFY2(cli.ok(), qPrintable(cli.error()));
    SimFaults mute;
    // Silent from the first exchange on, so the tool gets no answer at all on this port and has to
    // call it "no logger" rather than a logger that failed halfway.
    mute.silent_from_exchange = 1;
    cli.sim(2).set_faults(mute);
    Hub hub;
    QVERIFY(hub.ok());
    QVERIFY(hub.plug(QStringLiteral("a"), cli.port(0)));
    QVERIFY(hub.plug(QStringLiteral("b"), cli.port(1)));
    QVERIFY(hub.plug(QStringLiteral("c"), cli.port(2)));
    // A cable pulled since: its link points nowhere and is no port.
    QVERIFY(hub.plug(QStringLiteral("d"), QStringLiteral("/dev/pts/no-such-terminal")));

    // Wide enough for each row on one line (tst_cli_season holds it to 80 columns).
    cli.set_env(QStringLiteral("COLUMNS"), QStringLiteral("132"));
    const CliResult text = cli.run({QStringLiteral("scan"), QStringLiteral("--ports"), hub.glob()});
    QVERIFY2(text.exit_code == 0, text.describe());
    const QStringList lines = text.out_lines();
    // The heading and one row for each of a, b and c. The dead link d would make it five.
    QCOMPARE(lines.size(), 4);
    QVERIFY2(lines.at(0).startsWith(QStringLiteral("PORT")), text.describe());
    QVERIFY2(lines.at(1).contains(QRegularExpression(
                 QStringLiteral("^%1 +298 +standby +2/2/3/3 +3.60 V +NO \\(acc 2, mag 2, light 3, "
                                "temp 3\\)$")
                     .arg(hub.path("a")))),
             text.describe());
    QVERIFY2(lines.at(2).contains(QStringLiteral(" 305 ")), text.describe());
    QVERIFY2(lines.at(3).contains(
                 QRegularExpression(QStringLiteral("^%1 +- +no logger$").arg(hub.path("c")))),
             text.describe());

    // A scan prints one JSON array for all ports, so it is parsed whole here and not with
    // json_lines(), which the tests of set-time, sync, verify and check use.
    const CliResult json = cli.run(
        {QStringLiteral("scan"), QStringLiteral("--json"), QStringLiteral("--ports"), hub.glob()});
    QVERIFY2(json.exit_code == 0, json.describe());
    const QJsonArray rows = QJsonDocument::fromJson(json.out).array();
    QCOMPARE(rows.size(), 3);
    const QJsonObject first = rows.at(0).toObject();
    QCOMPARE(first.value(QStringLiteral("port")).toString(), hub.path("a"));
    QCOMPARE(first.value(QStringLiteral("logger_id")).toInt(), 298);
    QCOMPARE(first.value(QStringLiteral("state")).toString(), QStringLiteral("standby"));
    QCOMPARE(
        first.value(QStringLiteral("blocks")).toObject().value(QStringLiteral("light")).toInt(), 3);
    QCOMPARE(first.value(QStringLiteral("voltage_v")).toDouble(), 3.6);
    // SAVED is asked of the logger and its files, history or not: nothing of it is saved here.
    QCOMPARE(first.value(QStringLiteral("all_saved")), QJsonValue(false));
    const QJsonObject none = rows.at(2).toObject();
    // isNull() is false for a key that is absent, so the key must be there with an explicit null.
    // A script can then read the same fields from each row, logger or not.
    QVERIFY(none.value(QStringLiteral("logger_id")).isNull());
    QCOMPARE(none.value(QStringLiteral("state")).toString(), QStringLiteral("no logger"));
}

// Exit code 4 belongs to the row where a logger asked for by id is not found. The logger that was
// found is still activated there, so the code tells of the gap and not of a run given up.
void TestCliMany::selection_data() {
    QTest::addColumn<QStringList>("selection");
    QTest::addColumn<QList<int>>("activated"); // the simulators that must be active afterwards
    QTest::addColumn<int>("exit_code");
    QTest::addColumn<QString>("complaint");

    QTest::newRow("--all takes every logger that answers")
        << QStringList{QStringLiteral("--all")} << QList<int>{0, 1} << 0 << QString();
    QTest::newRow("--logger finds it on whichever port")
        << QStringList{QStringLiteral("--logger"), QStringLiteral("305")} << QList<int>{1} << 0
        << QString();
    QTest::newRow("--logger with one missing still does the others")
        << QStringList{QStringLiteral("--logger"), QStringLiteral("999,298")} << QList<int>{0} << 4
        << QStringLiteral("logger 999 does not answer");
    // %0 and %1 stand for the ports of the simulators. Their pseudo-terminals do not exist yet
    // when the table is filled, so selection() puts the paths in once its fixture runs.
    QTest::newRow("-p twice") << QStringList{QStringLiteral("-p"), QStringLiteral("%0"),
                                             QStringLiteral("-p"), QStringLiteral("%1")}
                              << QList<int>{0, 1} << 0 << QString();
}

void TestCliMany::selection() {
    QFETCH(QStringList, selection);
    QFETCH(QList<int>, activated);
    QFETCH(int, exit_code);
    QFETCH(QString, complaint);

    CliFixture cli({logger(298), logger(305)});
    QVERIFY2(cli.ok(), qPrintable(cli.error()));
    selection.replaceInStrings(QStringLiteral("%0"), cli.port(0));
    selection.replaceInStrings(QStringLiteral("%1"), cli.port(1));
    const CliResult result = cli.run(selection + QStringList{QStringLiteral("activate")});
    QVERIFY2(result.exit_code == exit_code, result.describe());
    // Rows of the table without a complaint pass this line whatever was printed, since every
    // string contains the empty one. For them the exit code and the summary rows carry the test.
    QVERIFY2(QString::fromUtf8(result.err).contains(complaint), result.describe());
    for (int i = 0; i < 2; ++i) {
        const bool active = cli.sim(i).state().logger_state == 1;
        QVERIFY2(active == activated.contains(i), result.describe());
        const QString row = summary_row(result.out, cli.sim(i).state().logger_id);
        // Both sides are checked for each simulator: a selected logger has a row with its own port
        // and OK, and one that was not selected has no row at all. An activation on the wrong port
        // therefore fails twice, by the simulator's state and by the table.
        QVERIFY2(activated.contains(i)
                     ? row.contains(QRegularExpression(
                           QStringLiteral("^\\d+ +%1 +active +OK$").arg(cli.port(i))))
                     : row.isEmpty(),
                 result.describe());
    }
}

// Three ports with three outcomes in one run: a logger that works, a port held by another program
// and a port where nothing answers. The failure on one must not keep the first from being
// activated, and the exit code still has to report it.
void TestCliMany::every_port_ends_as_a_row() {
    SimState silent = logger(312);
    CliFixture cli({logger(298), logger(305), silent});
    QVERIFY2(cli.ok(), qPrintable(cli.error()));
    SimFaults mute;
    mute.silent_from_exchange = 1;
    cli.sim(2).set_faults(mute);
    // Another program (the window left connected) holds 305's port.
    QSerialPort held;
    // An empty string from open_port() means success. The port stays open until the end of the
    // test, because the scan further down must find it in use as well.
    QCOMPARE(open_port(held, cli.port(1)), QString());

    const CliResult result = cli.run({QStringLiteral("--all"), QStringLiteral("activate")});
    QVERIFY2(result.exit_code == 4, result.describe());
    QVERIFY2(summary_row(result.out, 298).endsWith(QStringLiteral(" OK")), result.describe());
    // The id cannot be asked for through a port that will not open, so the row starts with a
    // question mark. summary_row() looks for an id and could not find it, hence the separate
    // pattern.
    QVERIFY2(QString::fromUtf8(result.out)
                 .contains(QRegularExpression(
                     QStringLiteral("\\? +%1 +port in use by another program +PORT FAILED\\n")
                         .arg(cli.port(1)))),
             result.describe());
    // A port without a logger is no logger left out: it has no row.
    QVERIFY2(!result.out.contains(cli.port(2).toUtf8()), result.describe());
    QCOMPARE(cli.sim(0).state().logger_state, quint8(1));
    QCOMPARE(cli.sim(1).state().logger_state, quint8(0));

    const CliResult scan = cli.run({QStringLiteral("scan")});
    QVERIFY2(QString::fromUtf8(scan.out).contains(QRegularExpression(
                 QStringLiteral("%1 +- +in use by another program\\n").arg(cli.port(1)))),
             scan.describe());
}

// The counterpart of the "one id on two devices" row below: there the two loggers differ in
// nothing but their port and one is left alone, while here the production number differs and both
// are handled. The seeds differ too, so the data of one cannot pass for the data of the other.
void TestCliMany::loggers_that_report_one_id_are_told_apart() {
    // Same id, another production number: two loggers, each synced and erased on its own data.
    SimState second = logger(298);
    second.production_number = 4712;
    second.seed = 0xBEEF;
    const SimState first = logger(298);
    CliFixture cli({first, second});
    QVERIFY2(cli.ok(), qPrintable(cli.error()));
    const CliResult sync = cli.run({QStringLiteral("--all"), QStringLiteral("sync")});
    QVERIFY2(sync.exit_code == 0, sync.describe());
    QCOMPARE(QString::fromUtf8(sync.err).count(QRegularExpression(
                 QStringLiteral("^298 +\\S.* OK$"), QRegularExpression::MultilineOption)),
             2);
    // Two loggers with four sensors each. If their recordings were merged under the shared id,
    // there would be fewer files.
    QCOMPARE(files_of(cli.documents_dir(), 298).size(), 8);

    const CliResult erase = cli.run({QStringLiteral("--all"), QStringLiteral("erase"),
                                     QStringLiteral("all"), QStringLiteral("--yes")});
    QVERIFY2(erase.exit_code == 0, erase.describe());
    for (int i = 0; i < 2; ++i) {
        QCOMPARE(cli.sim(i).state().written_acc, 0u);
        for (const SensorMemory *sensor : kSensors) {
            // The blocks are looked for by the states kept from before the run, since the
            // simulators have been erased by now and their own counts are down to 0. An empty list
            // means that every block the logger held is in some file of the folder.
            const QList<quint32> lost =
                blocks_in_files::missing(i == 0 ? first : second, *sensor, {cli.documents_dir()});
            QVERIFY2(lost.isEmpty(), qPrintable(blocks_in_files::describe(*sensor, lost)));
        }
    }
}

void TestCliMany::one_logger_is_handled_once_data() {
    QTest::addColumn<QStringList>("selection");
    QTest::addColumn<bool>("twins"); // two simulators that report one logger id
    QTest::addColumn<QString>("complaint");

    // %a and %b link to the first simulator, %c to the second.
    QTest::newRow("two links to one device, --all")
        << QStringList{QStringLiteral("--all"), QStringLiteral("--ports"), QStringLiteral("%hub")}
        << false
        << QStringLiteral("%b is the same device as %a; logger 298 is already being "
                          "handled there.");
    // Here the device is named once through its link and once by its own path. The message names
    // the link, because it came first in the command and the logger is handled there.
    QTest::newRow("a link and its device, -p")
        << QStringList{QStringLiteral("-p"), QStringLiteral("%a"), QStringLiteral("-p"),
                       QStringLiteral("%c"), QStringLiteral("-p"), QStringLiteral("%dev")}
        << false << QStringLiteral("%dev is the same device as %a; it is handled once, there.");
    QTest::newRow("one id on two devices, -p")
        << QStringList{QStringLiteral("-p"), QStringLiteral("%a"), QStringLiteral("-p"),
                       QStringLiteral("%c")}
        << true << QStringLiteral("logger 298 is already being handled on %a; %c is left alone.");
}

void TestCliMany::one_logger_is_handled_once() {
    QFETCH(QStringList, selection);
    QFETCH(bool, twins);
    QFETCH(QString, complaint);

    CliFixture cli({logger(298), logger(twins ? 298 : 305)});
    QVERIFY2(cli.ok(), qPrintable(cli.error()));
    Hub hub;
    QVERIFY(hub.plug(QStringLiteral("a"), cli.port(0)));
    QVERIFY(hub.plug(QStringLiteral("b"), cli.port(0)));
    QVERIFY(hub.plug(QStringLiteral("c"), cli.port(1)));
    // The lambda works on a copy, as replace() changes the string itself. The words of the command
    // and the expected complaint go through the same function, so both name the same paths.
    const auto fill = [&hub, &cli](QString text) {
        return text.replace(QStringLiteral("%hub"), hub.glob())
            .replace(QStringLiteral("%dev"), cli.port(0))
            .replace(QStringLiteral("%a"), hub.path("a"))
            .replace(QStringLiteral("%b"), hub.path("b"))
            .replace(QStringLiteral("%c"), hub.path("c"));
    };
    for (QString &word : selection) {
        word = fill(word);
    }
    const CliResult result = cli.run(selection + QStringList{QStringLiteral("sync")});
    // Two loggers with one id cannot be told apart: the one left alone is a row, and a script
    // hears of it.
    QVERIFY2(result.exit_code == (twins ? 3 : 0), result.describe());
    QVERIFY2(QString::fromUtf8(result.err).contains(fill(complaint)), result.describe());
    QVERIFY2(!twins || QString::fromUtf8(result.err)
                           .contains(QRegularExpression(
                               QStringLiteral("^298 +\\S*/c +same id as the logger on\\b.* LEFT "
                                              "ALONE$"),
                               QRegularExpression::MultilineOption)),
             result.describe());
    // One row, one set of files, and every block of the logger read once.
    QCOMPARE(QString::fromUtf8(result.err)
                 .count(QRegularExpression(QStringLiteral("^298 +[/…].* OK$"),
                                           QRegularExpression::MultilineOption)),
             1);
    // One file for each of the four sensors. A second pass over logger 298 would have to leave its
    // mark here or in the block reads below.
    QCOMPARE(files_of(cli.documents_dir(), 298).size(), 4);
    QStringList reads = block_reads(cli.sim(0).transcript()) +
                        (twins ? block_reads(cli.sim(1).transcript()) : QStringList());
    // The reads of both simulators are joined only for twins, where the second must not be read:
    // its blocks would show as extra or repeated entries. Without twins the second is logger 305,
    // which is synced in its own right, so its reads are left out.
    QCOMPARE(reads.size(), 2 + 2 + 3 + 3);
    // removeDuplicates() returns how many entries it took out, so 0 means that no block was asked
    // for twice.
    QCOMPARE(reads.removeDuplicates(), 0);
}

// An interrupt in the middle of two downloads that run at once. Each logger must get one piece of
// advice and one row that says STOPPED with its own count, and nothing may call the stop a
// failure.
void TestCliMany::stopped_sync_says_how_to_go_on() {
    SimState big = logger(298);
    big.written_acc = 40;
    SimState other = logger(305);
    other.written_acc = 40;
    CliFixture cli({big, other});
    QVERIFY2(cli.ok(), qPrintable(cli.error()));
    SimFaults slow;
    // Forty blocks and a delay on each simulator stretch the run, so that the signal lands while
    // both downloads are still going and not after one has ended.
    slow.completion_delay_ms = 100;
    cli.sim(0).set_faults(slow);
    cli.sim(1).set_faults(slow);

    const std::unique_ptr<QProcess> running =
        cli.start({QStringLiteral("--all"), QStringLiteral("sync")});
    // Stopped once both have saved a few blocks.
    const auto under_way = [&cli](quint32 id) {
        const QStringList files =
            QDir(cli.documents_dir())
                .entryList({QStringLiteral("TalmurMotion%1_Acc_*.bin").arg(id)});
        // The folder may hold no file yet on the first polls, so the list is tested before first()
        // is used. The file grows while the download runs: a size of the header plus two blocks
        // shows that at least two blocks have been written.
        return !files.isEmpty() &&
               QFileInfo(QDir(cli.documents_dir()).filePath(files.first())).size() >=
                   kDataFileHeaderLength + 2 * qint64(kAccelerometer.block_length);
    };
    QTRY_VERIFY_WITH_TIMEOUT(under_way(298) && under_way(305), 20000);
    ::kill(static_cast<pid_t>(running->processId()), SIGINT);
    const CliResult result = cli.finish(*running);
    // 128 + 2, the shell's way of saying that SIGINT (2) ended a command.
    QVERIFY2(result.exit_code == 130, result.describe());
    const QString text = QString::fromUtf8(result.err);
    for (const quint32 id : {298u, 305u}) {
        const QRegularExpression advice(
            QStringLiteral("\\(logger %1, accelerometer\\): stopped at \\d+/40: run sync again\\.")
                .arg(id));
        QCOMPARE(text.count(advice), 1);
        QVERIFY2(
            summary_row(result.err, id)
                .contains(QRegularExpression(QStringLiteral("acc stopped at \\d+/40 +STOPPED$"))),
            result.describe());
    }
    QVERIFY2(!text.contains(QStringLiteral("--continue")) &&
                 !text.contains(QStringLiteral("FAILED")),
             result.describe());
}

void TestCliMany::erase_rows_say_why() {
    CliFixture cli({logger(298), logger(305)});
    QVERIFY2(cli.ok(), qPrintable(cli.error()));
    // Hub paths long enough that the reason cannot sit on one line of 80 columns.
    Hub hub;
    QVERIFY(hub.plug(QStringLiteral("hub-port-of-the-first-logger"), cli.port(0)));
    QVERIFY(hub.plug(QStringLiteral("hub-port-of-the-second-logger"), cli.port(1)));
    // Only logger 298 is saved before the erase. That is the whole difference between its OK and
    // the REFUSED of logger 305, and the one refusal turns the exit code of the run into 3.
    const CliResult saved = cli.run(
        {QStringLiteral("-p"), hub.path("hub-port-of-the-first-logger"), QStringLiteral("sync")});
    QVERIFY2(saved.exit_code == 0, saved.describe());

    const CliResult result =
        cli.run({QStringLiteral("--all"), QStringLiteral("--ports"), hub.glob(),
                 QStringLiteral("erase"), QStringLiteral("all"), QStringLiteral("--yes")});
    QVERIFY2(result.exit_code == 3, result.describe());
    const QString table = QString::fromUtf8(result.out);
    QVERIFY2(summary_row(result.out, 298).contains(QRegularExpression(" erased all data +OK$")),
             result.describe());
    QVERIFY2(summary_row(result.out, 305)
                 .contains(QRegularExpression(QStringLiteral(" not erased: .* +REFUSED$"))),
             result.describe());
    // The reason, in the erase's own words, wraps inside its column.
    QVERIFY2(table.simplified().contains(QStringLiteral("logger 305 has not been saved")),
             result.describe());
    // This has to hold before the loop below: the heading marks where the table starts, and only
    // from there on is the width checked. Width is counted on the decoded text, so a character of
    // several bytes counts as one.
    QVERIFY2(table.contains(QStringLiteral("LOGGER ")), result.describe());
    for (const QString &line : table.mid(table.indexOf(QStringLiteral("LOGGER "))).split('\n')) {
        QVERIFY2(line.size() <= 80, qPrintable(line));
    }
}

void TestCliMany::set_time_sets_every_clock_on_one_second() {
    // Every clock 95 s behind: the correction is shown, not only the time set.
    std::vector<SimState> loggers{logger(298), logger(305), logger(312)};
    for (SimState &state : loggers) {
        // The logger's clock counts seconds from its own epoch, so the Unix time is reduced by
        // kLoggerEpochUnix first and then by the 95 s the clock is to lag.
        state.clock =
            static_cast<quint32>(QDateTime::currentSecsSinceEpoch() - kLoggerEpochUnix - 95);
    }
    CliFixture cli(loggers);
    QVERIFY2(cli.ok(), qPrintable(cli.error()));
    const CliResult result =
        cli.run({QStringLiteral("--all"), QStringLiteral("set-time"), QStringLiteral("--json")});
    QVERIFY2(result.exit_code == 0, result.describe());
    const QList<QJsonObject> lines = json_lines(result.out);
    QCOMPARE(lines.size(), 3);
    for (const QJsonObject &line : lines) {
        QCOMPARE(line.value(QStringLiteral("command")).toString(), QStringLiteral("set-time"));
        QCOMPARE(line.value(QStringLiteral("result")).toString(), QStringLiteral("ok"));
        QVERIFY2(line.value(QStringLiteral("what"))
                     .toString()
                     .contains(QRegularExpression(QStringLiteral(
                         "^clock set to \\d{4}-\\d\\d-\\d\\dT\\d\\d:\\d\\d:\\d\\dZ \\(it was "
                         "-9[56] s off, now [+-][01] s\\)$"))),
                 result.describe());
        // The run takes time, so a second may tick over between setting up the clocks and reading
        // them: an offset of -96 gives |-96 + 95| = 1 and passes, as the 95 or 96 in the pattern
        // above does. A missing field reads as 0, gives 95 and fails.
        QVERIFY2(qAbs(line.value(QStringLiteral("clock_offset_before_s")).toInt() + 95) <= 1,
                 result.describe());
        QVERIFY2(qAbs(line.value(QStringLiteral("clock_offset_s")).toInt()) <= 1,
                 result.describe());
    }
    const std::optional<SimClockSet> first = cli.sim(0).last_clock_set();
    QVERIFY(first);
    for (int i = 1; i < 3; ++i) {
        const std::optional<SimClockSet> set = cli.sim(i).last_clock_set();
        QVERIFY(set);
        // The times the loggers were sent must be equal to the second, without the tolerance
        // allowed above. Clocks set one after another, each to its own "now", could differ here.
        QCOMPARE(set->logger_time, first->logger_time);
    }
}

// Three syncs in a row: the first is cut short by a bad block, the second fills the gap and the
// third finds everything saved. The transcripts of the second show what was really asked of the
// loggers, whatever the summary says.
void TestCliMany::sync_fetches_only_what_is_missing() {
    SimState good = logger(298);
    SimState failing = logger(305);
    failing.written_acc = 4;
    CliFixture cli({good, failing});
    QVERIFY2(cli.ok(), qPrintable(cli.error()));
    SimFaults broken;
    broken.block_fault_sensor = kAccelerometer.sensor_bit;
    // Block 3 of 4 arrives damaged, so only blocks 1 and 2 are kept and the row reads "acc 2/4".
    // The fault is tied to the accelerometer, and the other three sensors of the same logger must
    // still be fetched in full.
    broken.bad_crc_block = 3;
    cli.sim(1).set_faults(broken);
    const QString out = cli.documents_dir();

    const CliResult first = cli.run({QStringLiteral("--all"), QStringLiteral("sync")});
    QVERIFY2(first.exit_code == 1, first.describe());
    QVERIFY2(summary_row(first.err, 298)
                 .contains(QRegularExpression(
                     QStringLiteral("acc 2/2, mag 2/2, light 3/3, temp 3/3 +OK$"))),
             first.describe());
    QVERIFY2(summary_row(first.err, 305)
                 .contains(QRegularExpression(
                     QStringLiteral("acc 2/4, mag 2/2, light 3/3, temp 3/3 +FAILED$"))),
             first.describe());

    // Standard output is the files' paths alone, for a script to take; the table went to the
    // person.
    QCOMPARE(first.out_lines().size(), 8);
    for (const QString &line : first.out_lines()) {
        QVERIFY2(QFileInfo::exists(line), first.describe());
    }

    // The transcripts are emptied so that the reads compared below belong to the second run alone,
    // and the fault is lifted so that block 3 can now arrive whole.
    cli.sim(0).clear_transcript();
    cli.sim(1).clear_transcript();
    cli.sim(1).set_faults(SimFaults());
    const CliResult again = cli.run({QStringLiteral("--all"), QStringLiteral("sync")});
    QVERIFY2(again.exit_code == 0, again.describe());
    QVERIFY2(summary_row(again.err, 298)
                 .contains(QRegularExpression(
                     QStringLiteral("nothing new: acc 2/2, mag 2/2, light 3/3, temp 3/3 +OK$"))),
             again.describe());
    QVERIFY2(summary_row(again.err, 305)
                 .contains(QRegularExpression(
                     QStringLiteral("acc 4/4, mag 2/2, light 3/3, temp 3/3 +OK$"))),
             again.describe());
    // Only the blocks the first run did not save were fetched again, appended to the file that
    // lacked them once the logger showed it still holds that file's blocks. Besides them only
    // block 1 (the recording) and the blocks each saved file is held against (every block of
    // files this short) crossed the link, each once: the look before the download and the
    // download's own check of the file it continues share what the logger sent.
    QCOMPARE(block_reads(cli.sim(0).transcript()),
             (QStringList{"acc 1", "acc 2", "mag 1", "mag 2", "light 1", "light 2", "light 3",
                          "temp 1", "temp 2", "temp 3"}));
    QCOMPARE(block_reads(cli.sim(1).transcript()),
             (QStringList{"acc 1", "acc 2", "acc 3", "acc 4", "mag 1", "mag 2", "light 1",
                          "light 2", "light 3", "temp 1", "temp 2", "temp 3"}));
    // Still four files: the missing blocks went into the file that lacked them, and no second
    // accelerometer file was started.
    QCOMPARE(files_of(out, 305).size(), 4);
    const QStringList acc =
        QDir(out).entryList({QStringLiteral("TalmurMotion305_Acc_Data_*.bin")}, QDir::Files);
    QCOMPARE(acc.size(), 1);
    QFile file(QDir(out).filePath(acc.first()));
    QVERIFY(file.open(QIODevice::ReadOnly));
    // The file made in two runs must equal, byte for byte, the one expected for blocks 1 to 4,
    // header included, so a continued download leaves no trace of the break.
    QVERIFY(file.readAll() == expected_file(kAccelerometer, failing, 1, 4));

    // Everything saved: a script reads each sensor's numbers, not a sentence.
    const CliResult json =
        cli.run({QStringLiteral("--all"), QStringLiteral("sync"), QStringLiteral("--json")});
    QVERIFY2(json.exit_code == 0, json.describe());
    const QList<QJsonObject> lines = json_lines(json.out);
    QCOMPARE(lines.size(), 2);
    const QJsonObject sensors = lines.at(1).value(QStringLiteral("sensors")).toObject();
    // The whole object is compared, so a further field fails as well as a wrong number. With all 4
    // blocks saved, nothing is fetched and the list of files is empty, but it is still there for a
    // script to loop over.
    QCOMPARE(
        sensors.value(QStringLiteral("acc")).toObject(),
        (QJsonObject{{"saved", 4}, {"on_logger", 4}, {"fetched", 0}, {"files", QJsonArray()}}));
    QCOMPARE(
        sensors.value(QStringLiteral("light")).toObject().value(QStringLiteral("saved")).toInt(),
        3);
}

void TestCliMany::times_in_text_are_iso_utc() {
    CliFixture cli({logger(298)});
    QVERIFY2(cli.ok(), qPrintable(cli.error()));
    // The history is kept in a file of this fixture's own home folder, which is empty at the
    // start. The first listing can therefore be known exactly: the heading and "no events yet".
    cli.set_env(QStringLiteral("TALMUR_MOTION_HISTORY"),
                QDir(cli.home_dir()).filePath(QStringLiteral("history.sqlite")));
    const QRegularExpression iso(QStringLiteral("\\d{4}-\\d\\d-\\d\\dT\\d\\d:\\d\\d:\\d\\dZ"));

    const CliResult empty = cli.run({QStringLiteral("history")});
    QVERIFY2(empty.exit_code == 0, empty.describe());
    QCOMPARE(empty.out_lines().size(), 2);
    QVERIFY2(empty.out_lines().at(0).startsWith(QStringLiteral("UTC ")), empty.describe());
    QCOMPARE(empty.out_lines().at(1), QStringLiteral("no events yet"));

    const CliResult set = cli.run({QStringLiteral("-p"), cli.port(), QStringLiteral("set-time")});
    QVERIFY2(set.exit_code == 0, set.describe());
    QVERIFY2(
        set.out_lines().value(0).contains(QRegularExpression(
            QStringLiteral(": clock set to ") + iso.pattern() + QStringLiteral(" \\(it was "))),
        set.describe());

    const CliResult history = cli.run({QStringLiteral("history")});
    QVERIFY2(history.exit_code == 0, history.describe());
    const QStringList lines = history.out_lines();
    // The heading and at least two events. Without this bound, the loop below would pass on an
    // empty history without looking at a single time.
    QVERIFY2(lines.size() >= 3, history.describe());
    for (const QString &line : lines.mid(1)) {
        // Position 0 and not merely present: the time must open each line, under the UTC heading.
        QVERIFY2(line.indexOf(iso) == 0, history.describe());
    }
}

// The logger holds 3 light blocks, so 4 is the first number out of range. The command must end as
// a usage error with code 2, name both numbers and leave neither a path on standard output nor a
// file in the folder.
void TestCliMany::download_from_beyond_the_count_names_it() {
    CliFixture cli({logger(298)});
    QVERIFY2(cli.ok(), qPrintable(cli.error()));
    const CliResult result =
        cli.run({QStringLiteral("-p"), cli.port(), QStringLiteral("download"),
                 QStringLiteral("light"), QStringLiteral("--from"), QStringLiteral("4")});
    QVERIFY2(result.exit_code == 2, result.describe());
    QVERIFY2(result.err.contains("--from 4 is beyond the 3 block(s) the logger holds"),
             result.describe());
    QVERIFY(result.out.isEmpty());
    QCOMPARE(files_of(cli.documents_dir(), 298), QStringList());
}

void TestCliMany::verify_in_json_lines() {
    CliFixture cli({logger(298)});
    QVERIFY2(cli.ok(), qPrintable(cli.error()));
    const CliResult sync = cli.run({QStringLiteral("--all"), QStringLiteral("sync"),
                                    QStringLiteral("light"), QStringLiteral("temp")});
    QVERIFY2(sync.exit_code == 0, sync.describe());
    QStringList files;
    for (const QString &name : files_of(cli.documents_dir(), 298)) {
        files << QDir(cli.documents_dir()).filePath(name);
    }
    QCOMPARE(files.size(), 2);
    QFile damaged(files.at(1));
    QVERIFY(damaged.open(QIODevice::ReadWrite));
    // The last byte is overwritten in place, so the file keeps its length and header and only the
    // content of its data tells that something is wrong.
    QVERIFY(damaged.seek(damaged.size() - 1));
    QVERIFY(damaged.write("\x55") == 1);
    // Closed before the tool runs, because the byte may still sit in QFile's buffer until then and
    // verify would read the file unchanged.
    damaged.close();

    const CliResult verify =
        cli.run(QStringList{QStringLiteral("verify"), QStringLiteral("--json")} + files);
    // One damaged file among the two is enough for code 1. Both still get their line, in the order
    // they were given on the command line.
    QVERIFY2(verify.exit_code == 1, verify.describe());
    const QList<QJsonObject> lines = json_lines(verify.out);
    QCOMPARE(lines.size(), 2);
    QCOMPARE(lines.at(0).value(QStringLiteral("file")).toString(), files.at(0));
    QCOMPARE(lines.at(0).value(QStringLiteral("intact")).toBool(), true);
    QCOMPARE(lines.at(1).value(QStringLiteral("intact")).toBool(), false);
    QVERIFY2(!lines.at(1).value(QStringLiteral("problems")).toArray().isEmpty(), verify.describe());
}

// The same profile is deployed and then checked three times: once when it matches, once after one
// logger was changed behind the tool's back, and once more for the JSON form of that difference.
void TestCliMany::deploy_then_check() {
    CliFixture cli({logger(298), logger(305)});
    QVERIFY2(cli.ok(), qPrintable(cli.error()));
    const QString profile = write_file(cli.home_dir(), QStringLiteral("summer.txt"), kProfile);
    QVERIFY(!profile.isEmpty());

    const CliResult deploy =
        cli.run({QStringLiteral("--all"), QStringLiteral("deploy"), QStringLiteral("--profile"),
                 profile, QStringLiteral("--activate")});
    QVERIFY2(deploy.exit_code == 0, deploy.describe());
    for (const quint32 id : {298u, 305u}) {
        QVERIFY2(summary_row(deploy.out, id)
                     .contains(QRegularExpression(
                         QStringLiteral(" config ok, clock [+-][01] s \\(was -\\d+ d( \\d+ h)?\\), "
                                        "active +OK$"))),
                 deploy.describe());
    }
    for (int i = 0; i < 2; ++i) {
        QCOMPARE(cli.sim(i).state().logger_state, quint8(1));
    }
    // Both clocks were set by one deploy, and as with set-time across several loggers they must
    // have been sent the very same second.
    QCOMPARE(cli.sim(0).last_clock_set()->logger_time, cli.sim(1).last_clock_set()->logger_time);

    const CliResult match = cli.run(
        {QStringLiteral("--all"), QStringLiteral("check"), QStringLiteral("--profile"), profile});
    QVERIFY2(match.exit_code == 0, match.describe());
    QVERIFY2(summary_row(match.out, 305).contains(QStringLiteral("config ok, active")),
             match.describe());

    // Someone set one logger's accelerometer to 10 Hz and switched temperature on.
    cli.sim(1).update_state([](SimState &state) {
        state.user.acc_sample_rate = 1;
        state.user.device_mode |= kTemperature.sensor_bit;
    });
    // Emptied so that the transcript holds the check alone. The deploy before it has written to
    // this logger, and those frames would hide whether the check itself writes.
    cli.sim(1).clear_transcript();
    const CliResult mismatch = cli.run(
        {QStringLiteral("--all"), QStringLiteral("check"), QStringLiteral("--profile"), profile});
    QVERIFY2(mismatch.exit_code == 1, mismatch.describe());
    QVERIFY2(summary_row(mismatch.out, 298).endsWith(QStringLiteral("OK")), mismatch.describe());
    QVERIFY2(summary_row(mismatch.out, 305).endsWith(QStringLiteral("DIFFERS")),
             mismatch.describe());
    const QString err = QString::fromUtf8(mismatch.err);
    QVERIFY2(err.contains(QStringLiteral("(logger 305): acc-rate is 10, the profile says 25; "
                                         "temp is on, the profile says off")),
             mismatch.describe());
    QVERIFY2(!err.contains(QStringLiteral("logger 298")), mismatch.describe());
    // A check only reads: once for --all to find it, once for the check.
    QCOMPARE(erase_wire::without_check(cli.sim(1).transcript()),
             (QList<QByteArray>{hex_read_handshake(), hex_read_command(), hex_read_handshake(),
                                hex_read_command()}));
    // For a script, each difference as its fields.
    const CliResult json =
        cli.run({QStringLiteral("--all"), QStringLiteral("check"), QStringLiteral("--profile"),
                 profile, QStringLiteral("--json")});
    QVERIFY2(json.exit_code == 1, json.describe());
    const QList<QJsonObject> lines = json_lines(json.out);
    QCOMPARE(lines.size(), 2);
    const QJsonObject differs = lines.at(1);
    QCOMPARE(differs.value(QStringLiteral("logger_id")).toInt(), 305);
    // The differences are compared as an array, so their order counts: acc-rate, then temp. The
    // values are strings in the profile's own words, "10" and "on", and not the codes the logger
    // stores.
    QCOMPARE(differs.value(QStringLiteral("config_differences")).toArray(),
             (QJsonArray{QJsonObject{{"setting", "acc-rate"}, {"logger", "10"}, {"wanted", "25"}},
                         QJsonObject{{"setting", "temp"}, {"logger", "on"}, {"wanted", "off"}}}));
}

void TestCliMany::deploy_by_plan() {
    CliFixture cli({logger(298), logger(305)});
    QVERIFY2(cli.ok(), qPrintable(cli.error()));
    // An empty cell takes the value of the '*' row, and a filled one overrides it. Logger 305 thus
    // gets acc=on and light=on from that row, with acc-rate=50 and mag=on from its own, while 298
    // has no row and takes all of '*'.
    const QString plan = write_file(cli.home_dir(), QStringLiteral("sheet.csv"),
                                    "logger_id,acc,acc-rate,mag,light\n"
                                    "*,on,25,off,on\n"
                                    "305,,50,on,\n");
    QVERIFY(!plan.isEmpty());
    const CliResult deploy = cli.run(
        {QStringLiteral("--all"), QStringLiteral("deploy"), QStringLiteral("--plan"), plan});
    QVERIFY2(deploy.exit_code == 0, deploy.describe());

    // Each logger checked against the profile its row makes: the '*' row's values fill the gaps.
    const QString p298 = write_file(cli.home_dir(), QStringLiteral("298.txt"),
                                    "acc=on acc-rate=25 mag=off light=on");
    const QString p305 =
        write_file(cli.home_dir(), QStringLiteral("305.txt"), "acc=on acc-rate=50 mag=on light=on");
    // The third case checks logger 298 against the profile of 305 and must fail: acc-rate is 25
    // against 50 and mag is off against on. It shows that the two passes before it come from
    // matching settings and not from a check that accepts anything.
    for (const auto &[id, profile, status] :
         {std::make_tuple("298", p298, 0), std::make_tuple("305", p305, 0),
          std::make_tuple("298", p305, 1)}) {
        const CliResult check =
            cli.run({QStringLiteral("--logger"), QString::fromLatin1(id), QStringLiteral("check"),
                     QStringLiteral("--profile"), profile});
        QVERIFY2(check.exit_code == status, check.describe());
    }
}

// One deploy with --erase over a logger that was synced and one that was not. --yes answers the
// question before an erase, but it does not lift the rule that unsaved data stays, so 305 is
// refused while 298 goes through.
void TestCliMany::deploy_erases_only_what_is_saved() {
    CliFixture cli({logger(298), logger(305)});
    QVERIFY2(cli.ok(), qPrintable(cli.error()));
    const QString profile = write_file(cli.home_dir(), QStringLiteral("summer.txt"), kProfile);
    const CliResult saved =
        cli.run({QStringLiteral("--logger"), QStringLiteral("298"), QStringLiteral("sync")});
    QVERIFY2(saved.exit_code == 0, saved.describe());
    // Looking for logger 298 by its id may have put questions to this port too. They are dropped
    // so that the transcript below starts with the deploy.
    cli.sim(1).clear_transcript();

    const CliResult deploy =
        cli.run({QStringLiteral("--all"), QStringLiteral("deploy"), QStringLiteral("--profile"),
                 profile, QStringLiteral("--erase"), QStringLiteral("--yes")});
    QVERIFY2(deploy.exit_code == 3, deploy.describe());
    QVERIFY2(summary_row(deploy.out, 298).contains(QStringLiteral(" erased, config ok, ")),
             deploy.describe());
    QVERIFY2(
        summary_row(deploy.out, 305)
            .contains(QRegularExpression(QStringLiteral("not erased: data not saved +REFUSED$"))),
        deploy.describe());
    QCOMPARE(cli.sim(0).state().written_acc, 0u);
    // The refused logger was read (by --all, then by the deploy) and, but for the erase guard's
    // count queries and block reads, left alone: no erase, no configuration, no clock.
    QCOMPARE(cli.sim(1).state().written_acc, 2u);
    QCOMPARE(erase_wire::without_check(cli.sim(1).transcript()),
             (QList<QByteArray>{hex_read_handshake(), hex_read_command(), hex_read_handshake(),
                                hex_read_command()}));
}

void TestCliMany::unusable_profile_sends_nothing_data() {
    QTest::addColumn<QStringList>("options");
    QTest::addColumn<QByteArray>("file");
    QTest::addColumn<QString>("complaint");

    const QStringList profile{QStringLiteral("--profile"), QStringLiteral("%FILE%")};
    const QStringList plan{QStringLiteral("--plan"), QStringLiteral("%FILE%")};
    QTest::newRow("unknown setting")
        << profile << QByteArray("acc=on gyro=on") << "'gyro' is no setting";
    QTest::newRow("value not in the list")
        << profile << QByteArray("acc-rate=30") << "'30' is not a value of acc-rate";
    QTest::newRow("word without =")
        << profile << QByteArray("# summer\n\nacc on") << "line 3: 'acc' is not key=value";
    QTest::newRow("nothing set") << profile << QByteArray("# only a comment\n")
                                 << "the profile sets nothing";
    QTest::newRow("plan without logger_id column")
        << plan << QByteArray("id,acc\n298,on\n") << "first column must be logger_id";
    QTest::newRow("plan row short of cells")
        << plan << QByteArray("logger_id,acc,mag\n\n298,on\n") << "line 3 of the plan has 2 cells";
    QTest::newRow("plan header with an unknown setting, after a comment")
        << plan << QByteArray("# summer\nlogger_id,acc,gyro\n298,on,on\n")
        << "line 2 of the plan (its header): 'gyro' is no setting";
    QTest::newRow("plan with a bad id")
        << plan << QByteArray("logger_id,acc\nabc,on\n") << "'abc' is not a logger id";
    QTest::newRow("neither profile nor plan")
        << QStringList() << QByteArray() << "give --profile FILE or --plan FILE.csv";
}

void TestCliMany::unusable_profile_sends_nothing() {
    QFETCH(QStringList, options);
    QFETCH(QByteArray, file);
    QFETCH(QString, complaint);

    CliFixture cli({logger(298)});
    QVERIFY2(cli.ok(), qPrintable(cli.error()));
    // The placeholder becomes the path of the file just written. The row with neither option has
    // no placeholder, so its empty file is written but never named in the command.
    options.replaceInStrings(QStringLiteral("%FILE%"),
                             write_file(cli.home_dir(), QStringLiteral("settings"), file));
    const CliResult result =
        cli.run(QStringList{QStringLiteral("--all"), QStringLiteral("deploy")} + options);
    QVERIFY2(result.exit_code == 2, result.describe());
    QVERIFY2(QString::fromUtf8(result.err).contains(complaint), result.describe());
    // The strongest claim of this test: --all would normally ask every port, yet not one frame was
    // sent. The settings are read and judged before any logger is spoken to.
    QVERIFY(cli.sim().transcript().isEmpty());
}

// A single pass that does everything for each logger: save, erase, configure, set the clock and
// activate. The five accelerometer blocks of 305 set its counts apart from those of 298, so the
// line checked below cannot be the other logger's.
void TestCliMany::station_once() {
    SimState full = logger(305);
    full.written_acc = 5;
    CliFixture cli({logger(298), full});
    QVERIFY2(cli.ok(), qPrintable(cli.error()));
    const QString profile = write_file(cli.home_dir(), QStringLiteral("summer.txt"), kProfile);
    const CliResult result =
        cli.run({QStringLiteral("station"), QStringLiteral("--once"),
                 QStringLiteral("--erase-when-saved"), QStringLiteral("--profile"), profile,
                 QStringLiteral("--set-time"), QStringLiteral("--activate")});
    QVERIFY2(result.exit_code == 0, result.describe());
    QVERIFY2(QString::fromUtf8(unwrapped(result.err))
                 .contains(QRegularExpression(
                     QStringLiteral("305 on %1: done — unplug it acc 5/5, mag 2/2, light 3/3, "
                                    "temp 3/3 saved, erased, config ok, clock [+-][01] s \\(was "
                                    "-\\d+ d( \\d+ h)?\\), active\\n")
                         .arg(QRegularExpression::escape(cli.port(1))))),
             result.describe());
    QVERIFY2(summary_row(result.out, 298).endsWith(QStringLiteral(" OK")), result.describe());
    // The simulators are asked directly whether the work was done. An erased count together with
    // an active state shows that the erase did not end the sequence early.
    for (int i = 0; i < 2; ++i) {
        const SimState state = cli.sim(i).state();
        QCOMPARE(state.written_acc, 0u);
        QCOMPARE(state.logger_state, quint8(1));
    }
    QCOMPARE(files_of(cli.documents_dir(), 305).size(), 4);
}

// The station runs through the whole test as one process while a cable breaks, is pulled and comes
// back. Each wait must see its message before the next step, because the station has to notice the
// pull before the logger returns.
void TestCliMany::station_goes_on_after_a_pulled_cable() {
    SimState pulled = logger(305);
    pulled.written_acc = 6;
    CliFixture cli({logger(298), pulled});
    QVERIFY2(cli.ok(), qPrintable(cli.error()));
    SimFaults cable;
    cable.block_fault_sensor = kAccelerometer.sensor_bit;
    // The link breaks 100 bytes into block 3, so blocks 1 and 2 are whole and the third is not.
    // That is where the "acc 2/6" in the message further down comes from.
    cable.unplug_block = 3;
    cable.unplug_after_bytes = 100;
    cli.sim(1).set_faults(cable);
    Hub hub;
    QVERIFY(hub.plug(QStringLiteral("a"), cli.port(0)));
    QVERIFY(hub.plug(QStringLiteral("b"), cli.port(1)));
    // The hub's paths as the extra ports a lab names: a path gone counts as unplugged too.
    cli.set_env(QStringLiteral("TALMUR_MOTION_EXTRA_PORTS"),
                hub.path("a") + QDir::listSeparator() + hub.path("b"));

    const std::unique_ptr<QProcess> station = cli.start({QStringLiteral("station")});
    QVERIFY(station);
    QByteArray out;
    QByteArray err;
    // Always returns true so that it can stand first in the conditions below: each poll then takes
    // in the new output before looking at it. The text only grows, so a message that came early is
    // still found by a later check.
    const auto read = [&] {
        out += station->readAllStandardOutput();
        err += station->readAllStandardError();
        return true;
    };
    const int wait_ms = 30000;
    const QByteArray a = hub.path("a").toUtf8();
    const QByteArray b = hub.path("b").toUtf8();
    QTRY_VERIFY_WITH_TIMEOUT(read() && unwrapped(err).contains("298 on " + a +
                                                               ": done — unplug it acc 2/2, mag "
                                                               "2/2, light 3/3, temp 3/3 saved\n"),
                             wait_ms);
    QTRY_VERIFY_WITH_TIMEOUT(read() &&
                                 unwrapped(err).contains("305 on " + b +
                                                         ": lost — plug it in again to go on acc "
                                                         "2/6"),
                             wait_ms);
    // The station's own advice, not a command's that the station has no use for.
    QVERIFY2(!err.contains("--continue"), err.constData());

    // The cable out (the station lets the port go), then in again: a new terminal.
    QVERIFY(hub.pull(QStringLiteral("b")));
    QTRY_VERIFY_WITH_TIMEOUT(read() && err.contains("305 on " + b + ": unplugged\n"), wait_ms);
    cli.sim(1).stop();
    // The fault is lifted while the simulator is stopped, or the cable would break at block 3
    // again. With the transcript emptied too, the reads compared below are those made after the
    // logger came back.
    cli.sim(1).set_faults(SimFaults());
    cli.sim(1).clear_transcript();
    QVERIFY(cli.sim(1).start());
    // The path is asked of the simulator after start(), since a restart opens a new terminal. The
    // link keeps its name b while its target changes, as it does when a cable goes back into the
    // same socket.
    QVERIFY(hub.plug(QStringLiteral("b"), cli.sim(1).device_path()));
    QTRY_VERIFY2_WITH_TIMEOUT(read() && unwrapped(err).contains("305 on " + b +
                                                                ": done — unplug it acc 6/6, mag "
                                                                "2/2, light 3/3, temp 3/3 saved\n"),
                              (out + "\n--- stderr ---\n" + err.right(1200)).constData(), wait_ms);
    // Only what was missing, appended to the file the pulled cable cut short (after the logger
    // showed it still holds that file's blocks); the file was first told to hold the logger's
    // recording by block 1, and held against the logger once, for the plan and the download.
    QCOMPARE(block_reads(cli.sim(1).transcript()),
             (QStringList{"acc 1", "acc 2", "acc 3", "acc 4", "acc 5", "acc 6", "mag 1", "mag 2",
                          "light 1", "light 2", "light 3", "temp 1", "temp 2", "temp 3"}));
    const QStringList acc =
        QDir(cli.documents_dir()).entryList({QStringLiteral("TalmurMotion305_Acc_Data_*.bin")});
    QCOMPARE(acc.size(), 1);
    QFile file(QDir(cli.documents_dir()).filePath(acc.first()));
    QVERIFY(file.open(QIODevice::ReadOnly));
    // Compared with the state kept at the start of the test: six blocks, the first two from before
    // the break and the rest from after it, in one file with nothing of the broken third block
    // left over.
    QVERIFY(file.readAll() == expected_file(kAccelerometer, pulled, 1, 6));

    // SIGTERM ends the station with the summary of every logger handled.
    station->terminate();
    QVERIFY(station->waitForFinished(wait_ms));
    // One more read after the process has ended, because the summary is printed last and no wait
    // has collected it yet.
    read();
    // 128 plus 15, the number of SIGTERM, in the same way as an interrupted sync ends with 130.
    QCOMPARE(station->exitCode(), 128 + 15);
    QVERIFY2(summary_row(out, 298).endsWith(QStringLiteral(" OK")), out.constData());
}

// Three loggers pass through one link. The first change keeps the device and alters only the
// logger's id, the second points the link at another device, and the station has to notice either
// one by itself and save each logger's data.
void TestCliMany::station_tells_a_swap_on_one_port() {
    CliFixture cli({logger(298), logger(305)});
    QVERIFY2(cli.ok(), qPrintable(cli.error()));
    Hub hub;
    QVERIFY(hub.plug(QStringLiteral("a"), cli.port(0)));
    const std::unique_ptr<QProcess> station =
        cli.start({QStringLiteral("station"), QStringLiteral("--ports"), hub.glob()});
    QVERIFY(station);
    QByteArray err;
    const auto read = [&] {
        err += station->readAllStandardError();
        return true;
    };
    const int wait_ms = 30000;
    QTRY_VERIFY_WITH_TIMEOUT(read() && err.contains("298 on " + hub.path("a").toUtf8() + ": done"),
                             wait_ms);
    // Another logger on the same device node, faster than the station looks (as a USB adapter
    // that stays plugged while the logger on it is swapped): only its id tells.
    cli.sim(0).update_state([](SimState &state) {
        // The seed changes along with the id, by the same formula as in logger(), so that 306
        // brings data of its own and not a copy of what 298 held.
        state.logger_id = 306;
        state.seed = 306 * 7919u;
    });
    QTRY_VERIFY2_WITH_TIMEOUT(read() && err.contains("306 on " + hub.path("a").toUtf8() + ": done"),
                              err.constData(), wait_ms);
    // The two messages must follow each other directly: the old logger is signed off before the
    // new one is announced, even though the link and its device never went away.
    QVERIFY2(err.contains("298 on " + hub.path("a").toUtf8() + ": unplugged\n306 on " +
                          hub.path("a").toUtf8() + ": plugged in\n"),
             err.constData());
    QCOMPARE(files_of(cli.documents_dir(), 306).size(), 4);

    // A link swapped to another device: the device tells.
    QVERIFY(hub.pull(QStringLiteral("a")));
    QVERIFY(hub.plug(QStringLiteral("a"), cli.port(1)));
    QTRY_VERIFY2_WITH_TIMEOUT(read() && err.contains("305 on " + hub.path("a").toUtf8() + ": done"),
                              err.constData(), wait_ms);
    QCOMPARE(files_of(cli.documents_dir(), 305).size(), 4);

    station->terminate();
    QVERIFY(station->waitForFinished(wait_ms));
    // Standard output is read only here, once the process has ended, as the loop above needs
    // nothing but the messages on standard error.
    const QByteArray out = station->readAllStandardOutput();
    // The results for a script on standard output: the summary, one row per logger handled.
    for (const quint32 id : {298u, 305u, 306u}) {
        // Loggers 298 and 306 used the same link and the same device, so a summary kept by port
        // would have lost one of them.
        QVERIFY2(summary_row(out, id).endsWith(QStringLiteral(" OK")), out.constData());
    }
}

// Runs the tests under a QCoreApplication, so no display is needed. The include after it brings in
// the code moc makes for a Q_OBJECT class that is defined in a source file and not in a header.
QTEST_GUILESS_MAIN(TestCliMany)
#include "tst_cli_many.moc"
