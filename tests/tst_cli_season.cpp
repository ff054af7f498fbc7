// A season's end with many loggers on one hub, driven by the real command-line tool: statuses a
// script can trust, tables and station lines a person can read at 80 columns, one port order.
#include "logger/sensors.h"
#include "support/cli_fixture.h"
#include "support/locked_folder.h"
#include "support/port_hub.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

#ifndef _WIN32
#include <unistd.h>
#endif

namespace {

// The seed comes from the id alone (298 gives 298 * 7919 = 2359862), so two calls with one id
// build equal states; the twin test needs that. Fields not set here keep SimState's defaults, and
// the tests lean on them: written_acc is expected to be 2 on a fresh logger, and its state
// standby.
SimState logger(quint32 id) {
    SimState state;
    state.logger_id = id;
    state.seed = id * 7919u;
    return state;
}

// Gives back the full path, or an empty string when the file can't be opened or takes fewer bytes
// than `text` has. An existing file of that name is emptied first. The file is closed as `file`
// goes out of scope, so the tool started afterwards reads the whole text.
QString write_file(const QString &folder, const QString &name, const QByteArray &text) {
    const QString path = QDir(folder).filePath(name);
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(text) != text.size()) {
        return QString();
    }
    return path;
}

// The lines of a text wider than `width` columns (a character each, as a terminal shows them).
QStringList wider_than(const QByteArray &text, int width) {
    QStringList wide;
    // Decoding comes before measuring: "—" and "…" take three bytes each in UTF-8 but one column,
    // so counting bytes would report lines that fit.
    for (const QString &line : QString::fromUtf8(text).split(QLatin1Char('\n'))) {
        if (line.size() > width) {
            // The length goes in front of the line, as in "83: ...", so that a failed check shows
            // by how much it is too wide.
            wide << QStringLiteral("%1: %2").arg(line.size()).arg(line);
        }
    }
    return wide;
}

// A table's rows with the lines a long cell went on to joined to their row, one row a line.
QStringList table_rows(const QByteArray &text) {
    // Empty lines are dropped before the joining, so a caller may count rows: a header, two
    // loggers and a tally make 4, whatever blank lines stand between them.
    QStringList rows;
    for (const QString &line :
         QString::fromUtf8(text).split(QLatin1Char('\n'), Qt::SkipEmptyParts)) {
        // A leading space marks a line that carries on the row above. With no row yet there is
        // nothing to join it to, and it is kept as a row of its own.
        if (line.startsWith(QLatin1Char(' ')) && !rows.isEmpty()) {
            // The row's last cell (RESULT) came first; the story's rest goes before it.
            QString &row = rows.last();
            // Finds the last gap of two or more spaces, the one before RESULT; single spaces
            // inside a cell don't count as a gap. "298  /p  acc is on,  DIFFERS" followed by "
            // state is standby" becomes "298  /p  acc is on, state is standby  DIFFERS". The gap
            // itself stays in the row, so a third line finds the same place and lands after the
            // second.
            const int result = row.lastIndexOf(QRegularExpression(QStringLiteral("  +\\S")));
            row = row.left(result) + QLatin1Char(' ') + line.trimmed() + row.mid(result);
        } else {
            rows << line;
        }
    }
    return rows;
}

// The station's words with the lines indented under a logger's line joined to it.
QString unwrapped(const QByteArray &said) {
    // Takes a line break with exactly four spaces after it as a wrap and puts one space there, so
    // a phrase can be searched for wherever the station happened to break it. Other line breaks
    // stay.
    return QString::fromUtf8(said).replace(QStringLiteral("\n    "), QStringLiteral(" "));
}

} // namespace

// Qt Test runs the private slots as tests, and a slot named with `_data` supplies the rows for the
// slot of the same name without it. Each test sets up its own CliFixture with simulated loggers,
// runs the tool against them, then looks at the exit code, the two output streams and what became
// of the simulators. No state passes from one test to the next.
class TestCliSeason : public QObject {
    Q_OBJECT

private slots:
    void unusable_folder_is_refused_first_data();
    void unusable_folder_is_refused_first();
    void twin_left_alone_is_a_row_data();
    void twin_left_alone_is_a_row();
    void check_holds_the_state_the_profile_asks_data();
    void check_holds_the_state_the_profile_asks();
    void deploy_sets_the_state_the_profile_asks();
    void station_names_id_and_port_on_every_line();
    void station_keeps_a_moved_logger_s_last_state();
    void scan_lists_ports_as_people_count_within_80_columns();
    void summaries_say_once_and_count_at_the_end();
    void help_fits_the_width_data();
    void help_fits_the_width();
    void words_for_wrong_input_data();
    void words_for_wrong_input();
};

// Ports and folders exist once the fixture is up, so the rows hold marks instead: %0 and %1 for
// the ports, %out for the folder. The test puts the real values in.
void TestCliSeason::unusable_folder_is_refused_first_data() {
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QString>("folder"); // "missing", "file" or "locked"
    QTest::addColumn<QString>("complaint");

    const QStringList two_ports{QStringLiteral("-p"), QStringLiteral("%0"), QStringLiteral("-p"),
                                QStringLiteral("%1")};
    QTest::newRow("--all sync into a missing folder")
        << QStringList{QStringLiteral("--all"), QStringLiteral("sync")} << "missing"
        << "the folder %out does not exist; nothing was downloaded.";
    QTest::newRow("--all sync onto a file")
        << QStringList{QStringLiteral("--all"), QStringLiteral("sync")} << "file"
        << "%out is a file, not a folder; nothing was downloaded.";
    // The expected text stops at the opening bracket because what follows is the reason for the
    // failure, which the test leaves open.
    QTest::newRow("two -p download into a folder that takes no file")
        << two_ports + QStringList{QStringLiteral("download"), QStringLiteral("all")} << "locked"
        << "nothing can be written in the folder %out (";
    QTest::newRow("station --once into a folder that takes no file")
        << QStringList{QStringLiteral("station"), QStringLiteral("--once"),
                       QStringLiteral("--erase-when-saved")}
        << "locked"
        << "nothing can be written in the folder %out (";
    // A station run without the erase option must refuse just as early, though its last words
    // differ from those of a download: "no logger was touched" instead of "nothing was
    // downloaded".
    QTest::newRow("station --once onto a file")
        << QStringList{QStringLiteral("station"), QStringLiteral("--once")} << "file"
        << "%out is a file, not a folder; no logger was touched.";
}

// Sets up the bad folder, runs the command on two loggers that would otherwise answer, and proves
// from the simulators' transcripts that the refusal came before any talk with them. "missing" has
// no branch below because the path is simply not created.
void TestCliSeason::unusable_folder_is_refused_first() {
    QFETCH(QStringList, arguments);
    QFETCH(QString, folder);
    QFETCH(QString, complaint);

    CliFixture cli({logger(298), logger(305)});
    QVERIFY2(cli.ok(), qPrintable(cli.error()));
    const QString out = QDir(cli.home_dir()).filePath(QStringLiteral("season"));
    // Held by a pointer at this level so that the lock outlives the branch that makes it and still
    // stands while the tool runs. Being declared after `cli`, it goes before the fixture does.
    std::unique_ptr<LockedFolder> locked;
    if (folder == QLatin1String("file")) {
        QVERIFY(!write_file(cli.home_dir(), QStringLiteral("season"), "not a folder").isEmpty());
    } else if (folder == QLatin1String("locked")) {
        locked = std::make_unique<LockedFolder>(out);
        // Whether a folder can be made to refuse files depends on the system and the user running
        // the test, so the case is skipped there rather than failed.
        if (!locked->ok()) {
            QSKIP("this file system cannot make a folder that takes no files");
        }
    }
    arguments.replaceInStrings(QStringLiteral("%0"), cli.port(0));
    arguments.replaceInStrings(QStringLiteral("%1"), cli.port(1));
    // Added here and not in the rows, so that each command is given the same bad folder as its
    // last argument.
    const CliResult result = cli.run(arguments + QStringList{QStringLiteral("--out"), out});
    QVERIFY2(result.exit_code == 2, result.describe());
    QVERIFY2(QString::fromUtf8(result.err).contains(complaint.replace(QStringLiteral("%out"), out)),
             result.describe());
    // Said once, before any logger was asked anything: no table of loggers that did nothing.
    QVERIFY2(!(result.out + result.err).contains("LOGGER"), result.describe());
    QCOMPARE(cli.sim(0).transcript(), QList<QByteArray>());
    QCOMPARE(cli.sim(1).transcript(), QList<QByteArray>());
    // The row with --erase-when-saved is the one that could lose data: an erase would have brought
    // this count from 2 to 0.
    QCOMPARE(cli.sim(0).state().written_acc, 2u);
}

// The second column says which stream carries the table: for sync it is stderr, for the other
// three commands stdout.
void TestCliSeason::twin_left_alone_is_a_row_data() {
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<bool>("table_on_stdout");

    QTest::newRow("--all sync") << QStringList{QStringLiteral("--all"), QStringLiteral("sync")}
                                << false;
    QTest::newRow("--all activate")
        << QStringList{QStringLiteral("--all"), QStringLiteral("activate")} << true;
    QTest::newRow("two -p info") << QStringList{QStringLiteral("-p"), QStringLiteral("%0"),
                                                QStringLiteral("-p"), QStringLiteral("%1"),
                                                QStringLiteral("info")}
                                 << true;
    QTest::newRow("station --once")
        << QStringList{QStringLiteral("station"), QStringLiteral("--once")} << true;
}

void TestCliSeason::twin_left_alone_is_a_row() {
    QFETCH(QStringList, arguments);
    QFETCH(bool, table_on_stdout);

    // Two loggers that report one id, one production number and one date: nothing tells them
    // apart, so one is handled and the other left alone.
    CliFixture cli({logger(298), logger(298)});
    QVERIFY2(cli.ok(), qPrintable(cli.error()));
    cli.set_env(QStringLiteral("COLUMNS"), QString());
    arguments.replaceInStrings(QStringLiteral("%0"), cli.port(0));
    arguments.replaceInStrings(QStringLiteral("%1"), cli.port(1));
    const CliResult result = cli.run(arguments);
    // One logger was handled and one was not, which is 3; a command refused as a whole gives 2 in
    // the tests above and below.
    QVERIFY2(result.exit_code == 3, result.describe());
    const QString table = QString::fromUtf8(table_on_stdout ? result.out : result.err);
    // Counts table rows for id 298 whose text after the port fits `pattern` up to the line's end.
    // The multiline option lets ^ and $ match at each line; without it they would hold for the
    // text as a whole and no row would be found.
    const auto rows = [&table](const QString &pattern) {
        return table.count(QRegularExpression(QStringLiteral("^298 +/\\S+ +") + pattern + '$',
                                              QRegularExpression::MultilineOption));
    };
    QCOMPARE(rows(QStringLiteral(".* OK")), 1);
    // Which twin gets handled is left open: the pattern takes any port, and the two counts of 1
    // together say that one row ends in OK and the other in LEFT ALONE.
    QVERIFY2(rows(QStringLiteral("same id as the logger on /\\S+ +LEFT ALONE")) == 1,
             result.describe());
    QVERIFY2(table.endsWith(QStringLiteral("\n1 OK, 1 left alone\n")), result.describe());
    // Looked for on stderr in all four cases, also where the table goes to stdout.
    QVERIFY2(result.err.contains("logger 298 is already being handled on "), result.describe());
}

// `row` is a piece of a regular expression, so " +" in it stands for the padding between the story
// and RESULT; `complaint` is plain text searched for as it is. The profiles also vary in form:
// settings split by line breaks or by spaces, with or without a trailing # comment.
void TestCliSeason::check_holds_the_state_the_profile_asks_data() {
    QTest::addColumn<QByteArray>("profile");
    QTest::addColumn<bool>("active");
    QTest::addColumn<int>("exit_code");
    QTest::addColumn<QString>("row");
    QTest::addColumn<QString>("complaint");

    QTest::newRow("active asked, left in standby")
        << QByteArray("acc=on\nstate=active  # they leave the lab recording\n") << false << 1
        << "config ok, but state is standby, the profile says active +NOT ACTIVE"
        << "(logger 298): state is standby, the profile says active";
    QTest::newRow("active asked, recording")
        << QByteArray("acc=on state=active") << true << 0 << "config ok, active +OK" << QString();
    QTest::newRow("standby asked, recording")
        << QByteArray("state=standby") << true << 1
        << "config ok, but state is active, the profile says standby +NOT STANDBY"
        << "state is active, the profile says standby";
    QTest::newRow("no state asked, standby passes")
        << QByteArray("acc=on") << false << 0 << "config ok, standby +OK" << QString();
    // Exit code 1, not 3: the command did its work and found a difference. Both differences are
    // expected in one cell, acc before state, which makes it long enough to wrap.
    QTest::newRow("a setting differs: the logger answered well")
        << QByteArray("acc=off state=active") << false << 1
        << "differs: acc is on, the profile says off; state is standby, the profile says "
           "active +DIFFERS"
        << "acc is on, the profile says off; state is standby, the profile says active";
}

// Runs `check` on one logger whose state is set beforehand, then compares the row, the complaint
// and the exit code with what the profile asks for.
void TestCliSeason::check_holds_the_state_the_profile_asks() {
    QFETCH(QByteArray, profile);
    QFETCH(bool, active);
    QFETCH(int, exit_code);
    QFETCH(QString, row);
    QFETCH(QString, complaint);

    SimState state = logger(298);
    // Turns the accelerometer on whatever the default mode is, so "acc=on" agrees with the logger
    // and "acc=off" differs in every row.
    state.user.device_mode |= kAccelerometer.sensor_bit;
    state.logger_state = active ? 1 : 0;
    CliFixture cli({state});
    QVERIFY2(cli.ok(), qPrintable(cli.error()));
    const QString file = write_file(cli.home_dir(), QStringLiteral("field.txt"), profile);
    const CliResult result = cli.run(
        {QStringLiteral("--all"), QStringLiteral("check"), QStringLiteral("--profile"), file});
    QVERIFY2(result.exit_code == exit_code, result.describe());
    // The wrapped story is joined first, so the pattern holds wherever the table broke the cell.
    QVERIFY2(table_rows(result.out)
                 .join(QLatin1Char('\n'))
                 .contains(QRegularExpression(QStringLiteral("^298 +/\\S+ +") + row + '$',
                                              QRegularExpression::MultilineOption)),
             result.describe());
    QVERIFY2(QString::fromUtf8(result.err).contains(complaint), result.describe());
    // A check may report a wrong state but must not mend it: a logger left in standby is still in
    // standby when the profile asks for active.
    QCOMPARE(cli.sim().state().logger_state, quint8(active ? 1 : 0));
}

// Deploys a profile to both loggers and has `check` confirm it with the same file, then deploys a
// plan that sets the two apart.
void TestCliSeason::deploy_sets_the_state_the_profile_asks() {
    CliFixture cli({logger(298), logger(305)});
    QVERIFY2(cli.ok(), qPrintable(cli.error()));
    const QString file =
        write_file(cli.home_dir(), QStringLiteral("field.txt"), "acc=on state=active\n");
    const CliResult deploy = cli.run(
        {QStringLiteral("--all"), QStringLiteral("deploy"), QStringLiteral("--profile"), file});
    QVERIFY2(deploy.exit_code == 0, deploy.describe());
    QCOMPARE(cli.sim(0).state().logger_state, quint8(1));
    QCOMPARE(cli.sim(1).state().logger_state, quint8(1));
    const CliResult check = cli.run(
        {QStringLiteral("--all"), QStringLiteral("check"), QStringLiteral("--profile"), file});
    QVERIFY2(check.exit_code == 0, check.describe());

    // A plan's column says it per logger.
    const QString plan = write_file(cli.home_dir(), QStringLiteral("sheet.csv"),
                                    "logger_id,acc,state\n298,on,standby\n*,on,active\n");
    const CliResult by_plan = cli.run(
        {QStringLiteral("--all"), QStringLiteral("deploy"), QStringLiteral("--plan"), plan});
    QVERIFY2(by_plan.exit_code == 0, by_plan.describe());
    QCOMPARE(cli.sim(0).state().logger_state, quint8(0));
    QCOMPARE(cli.sim(1).state().logger_state, quint8(1));
}

// One full and one empty logger go through a whole station round: save, erase, configure, set the
// time. The empty one shows that having no data is a success and still ends in the state the
// profile asks for.
void TestCliSeason::station_names_id_and_port_on_every_line() {
    SimState empty = logger(305);
    empty.written_acc = 0;
    empty.written_mag = 0;
    empty.written_light = 0;
    empty.written_temp = 0;
    CliFixture cli({logger(298), empty});
    QVERIFY2(cli.ok(), qPrintable(cli.error()));
    cli.set_env(QStringLiteral("COLUMNS"), QString());
    const QString profile =
        write_file(cli.home_dir(), QStringLiteral("field.txt"), "acc=on acc-rate=25 state=active");
    const CliResult result = cli.run(
        {QStringLiteral("station"), QStringLiteral("--once"), QStringLiteral("--erase-when-saved"),
         QStringLiteral("--profile"), profile, QStringLiteral("--set-time")});
    QVERIFY2(result.exit_code == 0, result.describe());
    const QString err = QString::fromUtf8(result.err);
    for (int i = 0; i < 2; ++i) {
        const QString id = QString::number(cli.sim(i).state().logger_id);
        for (const QString &news :
             {QStringLiteral("plugged in"), QStringLiteral("done — unplug it")}) {
            // The line break right after the news belongs to the check: the line has to end there,
            // as in "298 on <port>: plugged in", with nothing added behind it.
            QVERIFY2(err.contains(QStringLiteral("%1 on %2: %3\n").arg(id, cli.port(i), news)),
                     result.describe());
        }
    }
    // The summary, and every line the station says of a logger: its own line and those under it
    // (the data files' paths are a script's, whole; other news is not about one logger).
    QByteArray said = result.out;
    // Two kinds of line match: one that opens with an id and " on ", and one indented by four
    // spaces under it. Paths of saved files begin otherwise and may run past 80 columns.
    const QRegularExpression of_a_logger(QStringLiteral("^(\\d+ on |    )"));
    for (const QByteArray &line : result.err.split('\n')) {
        if (of_a_logger.match(QString::fromUtf8(line)).hasMatch()) {
            said += line + '\n';
        }
    }
    QVERIFY2(wider_than(said, 80).isEmpty(), qPrintable(wider_than(said, 80).join('\n')));
    // An empty logger lost nothing to an erase; the full one did, once all was saved.
    QVERIFY2(unwrapped(result.err)
                 .contains(QStringLiteral("temp 0/0 saved, nothing to erase, config ok")),
             result.describe());
    QVERIFY2(unwrapped(result.err).contains(QStringLiteral("temp 3/3 saved, erased, config ok")),
             result.describe());
    // The full logger began with 2 here, so 0 means that the erase reached it and was not merely
    // reported.
    QCOMPARE(cli.sim(0).state().written_acc, 0u);
    QCOMPARE(cli.sim(1).state().logger_state, quint8(1));
}

// Cuts the cable in the middle of a download, moves the logger to another port of the hub and lets
// it finish there. The closing table must then hold one row for it, with the new port and the full
// count, and none for the port it was lost on.
void TestCliSeason::station_keeps_a_moved_logger_s_last_state() {
    SimState pulled = logger(305);
    pulled.written_acc = 6;
    CliFixture cli({logger(298), pulled});
    QVERIFY2(cli.ok(), qPrintable(cli.error()));
    SimFaults cable;
    // The fault is tied to the accelerometer's data and strikes part-way through a block, so the
    // first try ends with the download begun but not complete. The 6 set above gives the "acc 6/6"
    // that the last row must reach.
    cable.block_fault_sensor = kAccelerometer.sensor_bit;
    cable.unplug_block = 3;
    cable.unplug_after_bytes = 100;
    cli.sim(1).set_faults(cable);
    Hub hub;
    QVERIFY(hub.ok());
    QVERIFY(hub.plug(QStringLiteral("ttyUSB1"), cli.port(0)));
    QVERIFY(hub.plug(QStringLiteral("ttyUSB2"), cli.port(1)));

    // Started and not run to its end: without --once the station keeps watching the ports until it
    // is told to stop.
    const std::unique_ptr<QProcess> station =
        cli.start({QStringLiteral("station"), QStringLiteral("--ports"), hub.glob()});
    QVERIFY(station);
    QByteArray out;
    QByteArray err;
    // Gathers what has come since the last call. It returns true so that it can stand before && in
    // the waiting macros, which evaluate their expression again on each try; new output is thus
    // read before each search.
    const auto read = [&] {
        out += station->readAllStandardOutput();
        err += station->readAllStandardError();
        return true;
    };
    // Thirty seconds for each wait, not for the test as a whole.
    const int wait_ms = 30000;
    const QByteArray first = hub.path("ttyUSB2").toUtf8();
    QTRY_VERIFY_WITH_TIMEOUT(read() && err.contains("305 on " + first + ": lost"), wait_ms);

    // Pulled from one port of the hub and plugged into another, where it is finished.
    QVERIFY(hub.pull(QStringLiteral("ttyUSB2")));
    // The link is pulled once "lost" has been seen, so the two messages are told apart: first the
    // broken transfer, then the port that went away.
    QTRY_VERIFY_WITH_TIMEOUT(read() && err.contains("305 on " + first + ": unplugged\n"), wait_ms);
    // The simulator is restarted with the faults cleared, or the same cut would strike again. Its
    // path is asked for after start() instead of reusing the port taken earlier, so the new link
    // points to the device that is there now.
    cli.sim(1).stop();
    cli.sim(1).set_faults(SimFaults());
    QVERIFY(cli.sim(1).start());
    const QByteArray second = hub.path("ttyUSB10").toUtf8();
    QVERIFY(hub.plug(QStringLiteral("ttyUSB10"), cli.sim(1).device_path()));
    QTRY_VERIFY2_WITH_TIMEOUT(read() && err.contains("305 on " + second + ": done — unplug it\n"),
                              err.constData(), wait_ms);

    station->terminate();
    QVERIFY(station->waitForFinished(wait_ms));
    // What the station wrote while shutting down, the closing table among it, is still to be
    // fetched after the process has ended.
    read();
    // terminate() sends SIGTERM, which is 15, and the shells' convention for ending on a signal
    // makes that 143. The station has to catch it and exit by itself to be able to print its
    // table.
    QCOMPARE(station->exitCode(), 128 + 15);
    // One row per logger, its last state, in the order people count ports.
    const QStringList rows = table_rows(out);
    // Header, two loggers and the tally. A row left over for the first port would make it 5; the
    // check also guards the at() calls below.
    QVERIFY2(rows.size() == 4, out.constData());
    QVERIFY2(rows.at(1).contains(QRegularExpression(QStringLiteral("^298 +\\S*/ttyUSB1 .* OK$"))),
             out.constData());
    QVERIFY2(rows.at(2).contains(
                 QRegularExpression(QStringLiteral("^305 +\\S*/ttyUSB10 +acc 6/6, .* OK$"))),
             out.constData());
    QCOMPARE(rows.at(3), QStringLiteral("2 OK"));
}

// Three ports with long names that differ in their last digits: the table must shorten them from
// the front, stay within 80 columns and sort by number.
void TestCliSeason::scan_lists_ports_as_people_count_within_80_columns() {
    CliFixture cli({logger(298), logger(305), logger(306)});
    QVERIFY2(cli.ok(), qPrintable(cli.error()));
    cli.set_env(QStringLiteral("COLUMNS"), QString());
    // Names as long as a system's by-id links, so that the table has to give up room.
    Hub hub(QStringLiteral("serial/by-id"));
    QVERIFY(hub.ok());
    // The stem has 51 characters and "ttyUSB10" adds 8, so a file name alone would take 59 of the
    // 80 columns before its folder is counted.
    const QString stem = QStringLiteral("usb-Talmur_Motion_Logger_Interface_0123456789-if00-");
    QVERIFY(hub.plug(stem + "ttyUSB10", cli.port(0)));
    QVERIFY(hub.plug(stem + "ttyUSB2", cli.port(1)));
    QVERIFY(hub.plug(stem + "ttyUSB9", cli.port(2)));
    // Named in another order than people count them.
    cli.set_env(QStringLiteral("TALMUR_MOTION_EXTRA_PORTS"),
                QStringList{hub.path(stem + "ttyUSB10"), hub.path(stem + "ttyUSB2"),
                            hub.path(stem + "ttyUSB9")}
                    .join(QDir::listSeparator()));

    // Room for a busy machine: a logger slow to answer would be "no logger".
    const CliResult scan =
        cli.run({QStringLiteral("scan"), QStringLiteral("--timeout"), QStringLiteral("5000")});
    QVERIFY2(scan.exit_code == 0, scan.describe());
    QVERIFY2(wider_than(scan.out, 80).isEmpty(), qPrintable(wider_than(scan.out, 80).join('\n')));
    // Each logger's row starts with its port's end and its id; SAVED goes on under itself.
    QStringList ids;
    for (const QString &line : scan.out_lines()) {
        // The row must begin with "…", the sign that the front of the name was cut, and still show
        // the telling end. A row for ttyUSB2 with id 305 is noted as "2:305"; lines that carry on
        // SAVED begin with spaces and don't match.
        const QRegularExpressionMatch row =
            QRegularExpression(QStringLiteral("^…\\S*-if00-ttyUSB(\\d+) +(\\d+) +standby +"))
                .match(line);
        if (row.hasMatch()) {
            ids << row.captured(1) + QLatin1Char(':') + row.captured(2);
        }
    }
    // Checks the order and the pairing at once: ttyUSB10 was plugged to the first simulator, 298,
    // ttyUSB2 to 305 and ttyUSB9 to 306.
    QVERIFY2(ids == (QStringList{"2:305", "9:306", "10:298"}), scan.describe());
    QVERIFY2(scan.out.contains("NO (acc 2,"), scan.describe());
}

// Three commands in a row on the same loggers, each resting on the one before: the first sync
// saves the data, the second finds nothing new, and the erase can go ahead where the saved copy is
// complete.
void TestCliSeason::summaries_say_once_and_count_at_the_end() {
    CliFixture cli({logger(298), logger(305), logger(306)});
    QVERIFY2(cli.ok(), qPrintable(cli.error()));
    cli.set_env(QStringLiteral("COLUMNS"), QString());
    const CliResult first = cli.run({QStringLiteral("--all"), QStringLiteral("sync")});
    QVERIFY2(first.exit_code == 0, first.describe());
    QVERIFY2(first.err.endsWith("\n3 OK\n"), first.describe());

    const CliResult again = cli.run({QStringLiteral("--all"), QStringLiteral("sync")});
    QVERIFY2(again.exit_code == 0, again.describe());
    // What holds for all the loggers is said once above the table, right before its header, and
    // the rows keep just their own counts.
    QVERIFY2(again.err.contains("Every logger: nothing new\nLOGGER "), again.describe());
    QCOMPARE(again.err.count("nothing new"), 1);
    QVERIFY2(QString::fromUtf8(again.err).contains(QRegularExpression(
                 QStringLiteral("\\n305 +\\S+ +acc 2/2, mag 2/2, light 3/3, temp 3/3 +OK\\n"))),
             again.describe());

    // One logger refuses: the tally counts it apart, and the erase's lines are not said twice.
    cli.sim(1).update_state([](SimState &state) { state.written_acc = 5; });
    const CliResult erase = cli.run({QStringLiteral("--all"), QStringLiteral("erase"),
                                     QStringLiteral("all"), QStringLiteral("--yes")});
    QVERIFY2(erase.exit_code == 3, erase.describe());
    QVERIFY2(!erase.out.contains("Logger 298 on"), erase.describe());
    QVERIFY2(QString::fromUtf8(erase.out).contains(
                 QRegularExpression(QStringLiteral("\\n298 +\\S+ +erased all data +OK\\n"))),
             erase.describe());
    QVERIFY2(erase.out.endsWith("\n2 OK, 1 refused\n"), erase.describe());
    QVERIFY2(wider_than(erase.out, 80).isEmpty(), erase.describe());
}

void TestCliSeason::help_fits_the_width_data() {
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<int>("width");

    QTest::newRow("the overview") << QStringList{QStringLiteral("--help")} << 80;
    for (const char *command : {"station", "deploy", "scan", "download", "configure", "sync"}) {
        QTest::newRow(command) << QStringList{QString::fromLatin1(command),
                                              QStringLiteral("--help")}
                               << 80;
    }
    // A width other than the usual 80 shows that the help follows COLUMNS and isn't merely broken
    // by hand at 80.
    QTest::newRow("station in 60 columns")
        << QStringList{QStringLiteral("station"), QStringLiteral("--help")} << 60;
}

void TestCliSeason::help_fits_the_width() {
    QFETCH(QStringList, arguments);
    QFETCH(int, width);

    // Help needs no logger, so the fixture gets an empty list; its type is spelled out because
    // bare braces would not say which constructor is meant.
    CliFixture cli(std::vector<SimState>{});
    cli.set_env(QStringLiteral("COLUMNS"), width == 80 ? QString() : QString::number(width));
    const CliResult help = cli.run(arguments);
    QVERIFY2(help.exit_code == 0, help.describe());
    QVERIFY2(wider_than(help.out, width).isEmpty(),
             qPrintable(wider_than(help.out, width).join('\n')));
    // Every option and usage word is still there, only on more lines.
    if (arguments.first() == QLatin1String("station")) {
        // Each of these has to stand unbroken on one line, the pair "--set-time --activate" with
        // its space included, since the output is searched as it was printed. Station is run at 80
        // and at 60 columns, so this holds at both widths.
        for (const char *word : {"[--ports GLOB]...", "[--erase-when-saved]", "[--json]",
                                 "TALMUR_MOTION_EXTRA_PORTS)", "--set-time --activate"}) {
            QVERIFY2(help.out.contains(word), help.describe());
        }
    }
}

void TestCliSeason::words_for_wrong_input_data() {
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<int>("exit_code");
    QTest::addColumn<QString>("complaint");

    QTest::newRow("--timeout in milliseconds")
        << QStringList{QStringLiteral("scan"), QStringLiteral("--timeout"), QStringLiteral("abc")}
        << 2 << "'abc' is not a number of milliseconds for '--timeout' (a whole number from 1)";
    QTest::newRow("--out naming a file")
        << QStringList{QStringLiteral("-p"),  QStringLiteral("%0"),    QStringLiteral("download"),
                       QStringLiteral("acc"), QStringLiteral("--out"), QStringLiteral("%file")}
        << 2 << "%file is a file, not a folder; nothing was downloaded.";
    // The text stops before the number of ports, and the exit code is 4: the command itself was
    // well formed, which sets it apart from the 2 of the rows above.
    QTest::newRow("--logger that answers nowhere")
        << QStringList{QStringLiteral("--logger"), QStringLiteral("999"),
                       QStringLiteral("activate")}
        << 4 << "logger 999 does not answer on any of the ";
}

void TestCliSeason::words_for_wrong_input() {
    QFETCH(QStringList, arguments);
    QFETCH(int, exit_code);
    QFETCH(QString, complaint);

    CliFixture cli({logger(298)});
    QVERIFY2(cli.ok(), qPrintable(cli.error()));
    // Written for each row, though just the one with %file names it; in the others the replacement
    // finds nothing to change.
    const QString file = write_file(cli.home_dir(), QStringLiteral("notes"), "x");
    arguments.replaceInStrings(QStringLiteral("%0"), cli.port(0));
    arguments.replaceInStrings(QStringLiteral("%file"), file);
    const CliResult result = cli.run(arguments);
    QVERIFY2(result.exit_code == exit_code, result.describe());
    QVERIFY2(
        QString::fromUtf8(result.err).contains(complaint.replace(QStringLiteral("%file"), file)),
        result.describe());
    // Matters most for the `activate` aimed at 999: the logger that did answer, 298, must not be
    // activated in its place.
    QCOMPARE(cli.sim().state().logger_state, quint8(0));
}

// Needs no display, as the guiless main sets up a core application. The include below brings in
// the moc code for the Q_OBJECT class, which is declared in this source file and not in a header.
QTEST_GUILESS_MAIN(TestCliSeason)
#include "tst_cli_season.moc"
