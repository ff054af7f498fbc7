// The command-line tool as a lab's script runs it: the real executable against simulated loggers
// on pseudo-terminals. Each check looks at what a script sees (exit status, stdout, stderr, files)
// and at what the logger received.
#include "download/data_file.h"
#include "link/frames.h"
#include "logger/sensors.h"
#include "support/cli_fixture.h"
#include "support/erase_wire.h"
#include "support/hex.h"
#include "support/sim_files.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTest>

// addColumn and QFETCH pass a column's value through Qt's meta-type system, so a struct of the
// simulator's can stand in a test table only once it is declared here. The declarations have to
// come before the first use of the types in a table, and outside the anonymous namespace below.
Q_DECLARE_METATYPE(SimFaults)
Q_DECLARE_METATYPE(SimRecording)

namespace {

// One group's recording parameters, the device mode as the simulator's default.
SimRecording recording(quint8 acc_rate, quint8 acc_range, quint8 mag_rate, quint8 resolution) {
    // Starts from a default SimRecording, so the fields not set below keep the simulator's values.
    // The device mode matters most: the rows built from this replace the whole user group, and the
    // tests still expect the accelerometer and the magnetometer to be shown as on.
    SimRecording group;
    group.acc_sample_rate = acc_rate;
    group.acc_range = acc_range;
    group.mag_sample_rate = mag_rate;
    group.mag_resolution = resolution;
    return group;
}

// What `info --json` says of the rates, range and resolution.
QJsonObject settings_json(const QJsonValue &acc_rate, const QJsonValue &acc_range,
                          const QJsonValue &mag_rate, const QJsonValue &resolution) {
    // The parameters are QJsonValue rather than int or string so that a row can pass
    // QJsonValue::Null for a code the tool cannot name. The keys are the ones `info --json` has at
    // its top level, and the test compares just these four.
    return {{"acc_rate_hz", acc_rate},
            {"acc_range_g", acc_range},
            {"mag_rate_hz", mag_rate},
            {"mag_resolution", resolution}};
}

// The sixth byte is the length of the command that follows, without the two bytes at its end: 04
// here, since the command below has 4 + 2 bytes. The same rule gives 04 before the activate frame
// and 0x14 before configure's payload of 5 records of 4 bytes, 20 in all.
const QByteArray kReadHandshake = hex("65 00 00 00 00 04 00");
const QByteArray kReadCommand = hex("00 00 80 00 98 1B");
// One full read of the logger as its transcript records it. A test that expects a command to
// change nothing compares the transcript with exactly this pair, and a command that writes has the
// pair before its write and again after it.
const QList<QByteArray> kRead{kReadHandshake, kReadCommand};

// Unix time of 2000-01-01 00:00:00 UTC, from which the logger counts its seconds: 10957 days after
// 1970, times 86400.
constexpr qint64 kLoggerEpoch = 946684800;

// The present moment as the logger's clock would hold it. The count fits 32 unsigned bits until
// the year 2136. It is read anew at each call, so comparisons against it need a second or two of
// tolerance.
quint32 logger_now() {
    return static_cast<quint32>(QDateTime::currentSecsSinceEpoch() - kLoggerEpoch);
}

// Returns an empty array when the file cannot be opened, the same as for an empty file. A missing
// download therefore shows up as a content mismatch in the caller, not as an error of its own.
QByteArray file_bytes(const QString &path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Shortens table rows whose words are fixed text. The port is never among them, because it is not
// known while the table is built; the tests that use these rows put `-p` and the port in front
// themselves.
QStringList args(std::initializer_list<const char *> words) {
    QStringList list;
    for (const char *word : words) {
        list.append(QString::fromUtf8(word));
    }
    return list;
}

} // namespace

// Qt Test calls each private slot as a test and runs a slot once per row of the slot with the same
// name and `_data` at its end. Each test builds its own CliFixture, with its own home folder and
// simulated loggers, so the tests share no state and can run in any order. The usual course is to
// set the simulator's state, set its faults, run the tool, then compare the exit status, both
// streams, the files and the transcript.
class TestCli : public QObject {
    Q_OBJECT

private slots:
    void bad_usage_sends_nothing_data();
    void bad_usage_sends_nothing();
    void help_on_every_command();
    void version();
    void ports_lists_the_simulated_logger();
    void info_json();
    void info_json_null_for_unreported_values();
    void info_overview();
    void info_recording_settings_data();
    void info_recording_settings();
    void logger_failures_data();
    void logger_failures();
    void configure_changes_only_what_is_given();
    void configure_without_options_writes_nothing();
    void activate_and_deactivate_data();
    void activate_and_deactivate();
    void set_time_writes_the_information_file_data();
    void set_time_writes_the_information_file();
    void download_all_sensors();
    void download_from_block_into_folder();
    void download_from_two_loggers_in_parallel();
    void download_into_missing_folder_sends_nothing();
    void erase_confirmation_data();
    void erase_confirmation();
};

// Each row is a command line the tool must turn down and a part of the message it must print. The
// complaint is matched as a substring, so the wording around it may change, but the part quoted
// here may not.
void TestCli::bad_usage_sends_nothing_data() {
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QString>("complaint");

    // The table is filled before the test function creates its fixture, so the pseudo-terminal's
    // name does not exist yet. The test swaps this placeholder for the real port; a row without it
    // goes through unchanged.
    const QString p = QStringLiteral("%PORT%");
    QTest::newRow("no command") << QStringList{QStringLiteral("-p"), p} << "no command given";
    QTest::newRow("unknown command")
        << QStringList{QStringLiteral("-p"), p, QStringLiteral("reboot")}
        << "unknown command 'reboot'";
    QTest::newRow("info without port")
        << QStringList{QStringLiteral("info")} << "needs the logger's port";
    QTest::newRow("a port and --all")
        << QStringList{QStringLiteral("-p"), p, QStringLiteral("--all"), QStringLiteral("info")}
        << "not more than one of them";
    // Ids are split at commas and judged one by one: 298 is accepted, and the message names only
    // the x that failed.
    QTest::newRow("--logger not a number")
        << QStringList{QStringLiteral("--logger"), QStringLiteral("298,x"), QStringLiteral("info")}
        << "'x' is not a logger id";
    QTest::newRow("--ports beside -p")
        << QStringList{QStringLiteral("-p"), p, QStringLiteral("--ports"), QStringLiteral("/dev/*"),
                       QStringLiteral("info")}
        << "leave it out with -p";
    QTest::newRow("scan with a port")
        << QStringList{QStringLiteral("-p"), p, QStringLiteral("scan")} << "instead of -p";
    QTest::newRow("mistyped command")
        << QStringList{QStringLiteral("-p"), p, QStringLiteral("dowload"), QStringLiteral("acc")}
        << "did you mean 'download'?";
    QTest::newRow("sync unknown sensor")
        << QStringList{QStringLiteral("--all"), QStringLiteral("sync"), QStringLiteral("gyro")}
        << "'gyro' is not one of";
    // The short option is typed, but the message must use the long name, so the parser has to
    // report an option by its own name and not by the word the user wrote.
    QTest::newRow("-p without a value")
        << QStringList{QStringLiteral("info"), QStringLiteral("-p")} << "'--port' needs a value";
    QTest::newRow("option of another command")
        << QStringList{QStringLiteral("-p"), p, QStringLiteral("info"), QStringLiteral("--yes")}
        << "'info' has no option '--yes'";
    QTest::newRow("configure rate not in the list")
        << QStringList{QStringLiteral("-p"), p, QStringLiteral("configure"),
                       QStringLiteral("--acc-rate"), QStringLiteral("30")}
        << "'30' is not a value of '--acc-rate'";
    // Written as one word with an equals sign, where the row above gives the value as a word of
    // its own. Both forms must be checked against the option's list of values.
    QTest::newRow("configure magnetometer rate of the accelerometer")
        << QStringList{QStringLiteral("-p"), p, QStringLiteral("configure"),
                       QStringLiteral("--mag-rate=25")}
        << "'25' is not a value of '--mag-rate'";
    QTest::newRow("configure same option twice")
        << QStringList{QStringLiteral("-p"),        p,
                       QStringLiteral("configure"), QStringLiteral("--acc"),
                       QStringLiteral("on"),        QStringLiteral("--acc"),
                       QStringLiteral("off")}
        << "given twice";
    QTest::newRow("download without sensor")
        << QStringList{QStringLiteral("-p"), p, QStringLiteral("download")} << "needs one of";
    QTest::newRow("download unknown sensor")
        << QStringList{QStringLiteral("-p"), p, QStringLiteral("download"), QStringLiteral("gyro")}
        << "'gyro' is not one of";
    QTest::newRow("download two sensors")
        << QStringList{QStringLiteral("-p"), p, QStringLiteral("download"), QStringLiteral("acc"),
                       QStringLiteral("mag")}
        << "unexpected argument 'mag'";
    QTest::newRow("download from block 0")
        << QStringList{QStringLiteral("-p"),       p,
                       QStringLiteral("download"), QStringLiteral("acc"),
                       QStringLiteral("--from"),   QStringLiteral("0")}
        << "'0' is not a block number";
    // The word after --from starts with a dash, yet it has to be taken as the option's value and
    // then refused as a block number, not read as an unknown option.
    QTest::newRow("download from a negative block")
        << QStringList{QStringLiteral("-p"),       p,
                       QStringLiteral("download"), QStringLiteral("acc"),
                       QStringLiteral("--from"),   QStringLiteral("-3")}
        << "'-3' is not a block number";
    // 4294967296 is 2 to the power 32, one more than a quint32 can hold. Cut down to 32 bits it
    // would become 0, so the range has to be checked before the number is narrowed.
    QTest::newRow("download from past 32 bits")
        << QStringList{QStringLiteral("-p"), p, QStringLiteral("download"), QStringLiteral("acc"),
                       QStringLiteral("--from=4294967296")}
        << "is not a block number";
    QTest::newRow("download same port twice")
        << QStringList{QStringLiteral("-p"), p, QStringLiteral("-p"), p, QStringLiteral("download"),
                       QStringLiteral("all")}
        << "a port is given twice";
    QTest::newRow("switch with a value")
        << QStringList{QStringLiteral("-p"), p, QStringLiteral("erase"), QStringLiteral("acc"),
                       QStringLiteral("--yes=no")}
        << "'--yes' takes no value";
    QTest::newRow("erase without sensor")
        << QStringList{QStringLiteral("-p"), p, QStringLiteral("erase"), QStringLiteral("--yes")}
        << "needs one of";
    QTest::newRow("ports with a port")
        << QStringList{QStringLiteral("-p"), p, QStringLiteral("ports")} << "leave out -p";
}

// Runs one bad command line against a logger that would answer. Status 2 and an empty stdout let a
// script tell a usage error from a result, and stderr must name the problem and point to --help.
// The empty transcript proves that the whole line was judged before a byte went to the port.
void TestCli::bad_usage_sends_nothing() {
    QFETCH(QStringList, arguments);
    QFETCH(QString, complaint);

    CliFixture cli;
    QVERIFY2(cli.ok(), qPrintable(cli.error()));
    // QFETCH made a local copy of the row's list, so replacing in place does not touch the table.
    // The replacement covers each string of the list, which the row that gives the port twice
    // depends on.
    arguments.replaceInStrings(QStringLiteral("%PORT%"), cli.port());

    const CliResult result = cli.run(arguments);
    QVERIFY2(result.exit_code == 2, result.describe());
    QVERIFY2(result.out.isEmpty(), result.describe());
    QVERIFY2(QString::fromUtf8(result.err).contains(complaint), result.describe());
    QVERIFY2(result.err.contains("--help"), result.describe());
    QVERIFY(cli.sim().transcript().isEmpty());
}

void TestCli::help_on_every_command() {
    // An empty list of states means there is no simulated logger to talk to: help has to work with
    // nothing connected. The fixture is still needed to run the executable.
    CliFixture cli(std::vector<SimState>{});
    QVERIFY2(cli.ok(), qPrintable(cli.error()));

    const CliResult general = cli.run({QStringLiteral("--help")});
    QVERIFY2(general.exit_code == 0, general.describe());
    // The list is written out by hand, so a command gets its help checked here only once it is
    // named in it.
    const QStringList commands = {QStringLiteral("ports"),      QStringLiteral("info"),
                                  QStringLiteral("configure"),  QStringLiteral("activate"),
                                  QStringLiteral("deactivate"), QStringLiteral("set-time"),
                                  QStringLiteral("download"),   QStringLiteral("erase")};
    for (const QString &command : commands) {
        // The two spaces before the name and the one after tie the match to the command's line in
        // the list. Without the leading spaces, "activate " would also be found inside "deactivate
        // ", and a missing line would go unnoticed.
        QVERIFY2(general.out.contains("  " + command.toUtf8() + " "), general.describe());

        // Help wins over a command line that could not run, and sends nothing.
        for (const QStringList &arguments : {QStringList{command, QStringLiteral("--help")},
                                             QStringList{QStringLiteral("-h"), command}}) {
            // `info --help` names no port, which without --help is a usage error with status 2.
            // Status 0 and an empty stderr show that help is looked for before the rest of the
            // line is checked, whichever side of the command it stands on.
            const CliResult help = cli.run(arguments);
            QVERIFY2(help.exit_code == 0, help.describe());
            QVERIFY2(help.err.isEmpty(), help.describe());
            const QString text = QString::fromUtf8(help.out);
            QVERIFY2(text.startsWith(QStringLiteral("Usage: talmur-motion-cli")), help.describe());
            QVERIFY2(text.contains(QLatin1Char(' ') + command), help.describe());
            QVERIFY2(text.contains(QStringLiteral("Examples:\n  talmur-motion-cli")),
                     help.describe());
        }
    }
    QVERIFY(general.out.contains("Exit status:"));
}

void TestCli::version() {
    CliFixture cli(std::vector<SimState>{});
    const CliResult result = cli.run({QStringLiteral("--version")});
    QVERIFY2(result.exit_code == 0, result.describe());
    // The compiler joins the three literals into one, so TALMUR_MOTION_VERSION has to be defined
    // as a quoted string. The whole of stdout is compared, because a script may read the version
    // from this single line.
    QCOMPARE(result.out, QByteArray("talmur-motion-cli " TALMUR_MOTION_VERSION "\n"));
}

void TestCli::ports_lists_the_simulated_logger() {
    CliFixture cli(std::vector<SimState>{SimState(), SimState()});
    QVERIFY2(cli.ok(), qPrintable(cli.error()));
    const CliResult result = cli.run({QStringLiteral("ports")});
    QVERIFY2(result.exit_code == 0, result.describe());
    const QStringList lines = result.out_lines();
    // The extra ports come after the system's, in the order given, as in the window's list.
    QVERIFY2(lines.size() >= 2, result.describe());
    // Only the last two lines are compared, because the machine running the test may have serial
    // ports of its own that are listed first. The size check above keeps the start position from
    // going negative.
    QCOMPARE(lines.mid(lines.size() - 2), (QStringList{cli.port(0), cli.port(1)}));
}

// Sets the fields that the JSON reports to values whose converted form is known, then checks each
// conversion. Fields left alone, such as the bootloader version and the temperature sensor's 6
// sectors, come from the simulator's defaults, so changing those defaults breaks the checks here.
void TestCli::info_json() {
    SimState state;
    state.logger_id = 305;
    state.production_number = 77001;
    state.logger_state = 1;
    // One unit is 0.02 V: 181 gives 3.62. The simulator's default shows as 3.60 V in the overview
    // test, so a value that ignored this field would be caught.
    state.voltage = 181;       // 3.62 V
    state.temperature = 26000; // 22.91 degrees
    state.clock = logger_now() - 100;
    state.written_acc = 5;
    state.written_light = 0;
    // The device mode is a bit mask with one bit per sensor: 0x0B is 0x08 for light, 0x02 for the
    // magnetometer and 0x01 for the accelerometer.
    state.user.device_mode = 0x0B; // acc, mag, light; temperature off
    // Three numbers for the version, then day, month and the year without its century: the JSON
    // must show 1.0.1 and 09.08.2020, with day and month filled up to two digits.
    state.firmware = SimVersion{1, 0, 1, 9, 8, 20};
    CliFixture cli({state});
    QVERIFY2(cli.ok(), qPrintable(cli.error()));

    const CliResult result = cli.run(
        {QStringLiteral("-p"), cli.port(), QStringLiteral("info"), QStringLiteral("--json")});
    QVERIFY2(result.exit_code == 0, result.describe());
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(result.out, &error);
    QVERIFY2(error.error == QJsonParseError::NoError, qPrintable(error.errorString()));
    const QJsonObject info = document.object();

    QCOMPARE(info.value("logger_id").toVariant().toLongLong(), 305);
    QCOMPARE(info.value("production_number").toVariant().toLongLong(), 77001);
    QCOMPARE(info.value("pcb_type").toString(), QStringLiteral("Talmur Motion V2.3"));
    QCOMPARE(info.value("firmware").toObject().value("version").toString(),
             QStringLiteral("1.0.1"));
    QCOMPARE(info.value("firmware").toObject().value("date").toString(),
             QStringLiteral("09.08.2020"));
    QCOMPARE(info.value("firmware").toObject().value("description").toString(),
             QStringLiteral("MOTIONFW"));
    QCOMPARE(info.value("bootloader").toObject().value("version").toString(),
             QStringLiteral("1.0.4"));
    QCOMPARE(info.value("old_firmware").toBool(), true);
    QCOMPARE(info.value("state").toString(), QStringLiteral("active"));
    QCOMPARE(info.value("voltage_v").toDouble(), 3.62);
    QCOMPARE(info.value("temperature_c").toDouble(), 22.91);

    // The logger runs 100 s behind; a second either way is the clock ticking during the read.
    const qint64 offset = info.value("clock_offset_s").toVariant().toLongLong();
    // The offset is the logger's time minus the computer's, so a logger that runs behind has a
    // negative one.
    QVERIFY2(offset >= -101 && offset <= -99, qPrintable(QString::number(offset)));
    const QDateTime logger_time =
        QDateTime::fromString(info.value("logger_time_utc").toString(), Qt::ISODate);
    QVERIFY(info.value("logger_time_utc").toString().endsWith(QLatin1Char('Z')));
    // Here the sign is the other way round: secsTo counts from the logger's time up to now, which
    // gives about +100. Two seconds are allowed because the tool has to start, read and exit
    // before this line takes the present time.
    QVERIFY(qAbs(logger_time.secsTo(QDateTime::currentDateTimeUtc()) - 100) <= 2);

    const QJsonObject sensors = info.value("sensors").toObject();
    // QJsonObject returns its keys sorted, so this order is alphabetical and says nothing about
    // the order of the sensors on the logger.
    QCOMPARE(sensors.keys(), (QStringList{"acc", "light", "mag", "temp"}));
    const QJsonObject acc = sensors.value("acc").toObject();
    QCOMPARE(acc.value("on").toBool(), true);
    QCOMPARE(acc.value("written_sectors").toInt(), 160); // 5 blocks of 32 sectors
    QCOMPARE(acc.value("blocks").toInt(), 5);
    // 160 sectors are about 0.002 percent of the memory, which leaves 99.998 and rounds to 100.0.
    // The days below keep enough digits to show the same use: 1350 times 0.99998 is 1349.97.
    QCOMPARE(acc.value("free_percent").toDouble(), 100.0); // 160 of 7028736 sectors
    QCOMPARE(acc.value("days_left").toDouble(), 1349.97);  // 10 Hz: 1350 days when empty
    QCOMPARE(sensors.value("light").toObject().value("on").toBool(), true);
    QCOMPARE(sensors.value("light").toObject().value("blocks").toInt(), 0);
    QCOMPARE(sensors.value("temp").toObject().value("on").toBool(), false);
    // A sensor that is switched off must still report what it holds, since its data can be
    // downloaded or erased all the same.
    QCOMPARE(sensors.value("temp").toObject().value("written_sectors").toInt(), 6);

    // info only reads.
    QCOMPARE(cli.sim().transcript(), kRead);
}

void TestCli::info_json_null_for_unreported_values() {
    // A logger that reports its id and nothing else.
    SimFaults faults;
    // Replaces the logger's answer with a single record. Its four data bytes have the lowest
    // first: 0x32 + 0x01 * 256 = 50 + 256 = 306.
    faults.stream_override =
        LoggerSimulator::record(0x01, 0x04, QByteArray::fromHex("32010000")); // 306
    CliFixture cli;
    QVERIFY2(cli.ok(), qPrintable(cli.error()));
    cli.sim().set_faults(faults);

    const CliResult result = cli.run(
        {QStringLiteral("-p"), cli.port(), QStringLiteral("info"), QStringLiteral("--json")});
    QVERIFY2(result.exit_code == 0, result.describe());
    const QJsonObject info = QJsonDocument::fromJson(result.out).object();
    QCOMPARE(info.value("logger_id").toInt(), 306);
    for (const char *key : {"production_number", "pcb_type", "logger_time_utc", "clock_offset_s",
                            "state", "temperature_c", "voltage_v", "old_firmware"}) {
        // An unknown value has to be written as null, not left out. For a missing key
        // QJsonObject::value() gives Undefined, for which isNull() is false, so the checks on
        // firmware and bootloader below also fail when a key is dropped.
        QVERIFY2(info.contains(key) && info.value(key).isNull(), key);
    }
    for (const char *key : {"version", "date", "description"}) {
        QVERIFY2(info.value("firmware").toObject().value(key).isNull(), key);
        QVERIFY2(info.value("bootloader").toObject().value(key).isNull(), key);
    }
    const QJsonObject sensors = info.value("sensors").toObject();
    // Has to be checked before the loop: with an empty object the loop would run zero times and
    // the test would pass without looking at a sensor.
    QCOMPARE(sensors.size(), 4);
    for (const QString &sensor : sensors.keys()) {
        const QJsonObject fields = sensors.value(sensor).toObject();
        for (const char *key : {"on", "written_sectors", "blocks", "free_percent", "days_left"}) {
            QVERIFY2(fields.contains(key) && fields.value(key).isNull(),
                     qPrintable(sensor + QLatin1Char(' ') + QLatin1String(key)));
        }
    }
}

void TestCli::info_overview() {
    SimState state;
    state.logger_id = 4242;
    state.written_mag = 7;
    CliFixture cli({state});
    QVERIFY2(cli.ok(), qPrintable(cli.error()));
    const CliResult result = cli.run({QStringLiteral("-p"), cli.port(), QStringLiteral("info")});
    QVERIFY2(result.exit_code == 0, result.describe());
    const QString text = QString::fromUtf8(result.out);
    QVERIFY2(text.startsWith(QStringLiteral("Logger 4242 on ") + cli.port() + QLatin1Char('\n')),
             result.describe());
    // These lines are the simulator's default values in the overview's own words. They hold the
    // column width as well, because the spaces between label and value are part of the match.
    for (const QString &line :
         {QStringLiteral("Production number   4711"), QStringLiteral("Firmware            1.2.3"),
          QStringLiteral("State               standby"),
          QStringLiteral("Voltage             3.60 V")}) {
        QVERIFY2(text.contains(line), qPrintable(line + QLatin1Char('\n') + text));
    }
    // One row per sensor: name, switch, rate, range, written sectors, blocks.
    const QRegularExpression magnetometer(
        QStringLiteral("\\n  Magnetometer +on +20 Hz +half +224 +7 +"));
    // 224 is the 7 blocks set above times 32 sectors each. The pattern allows one or more spaces
    // between columns, so the table may change its padding but not the order of its columns.
    QVERIFY2(magnetometer.match(text).hasMatch(), qPrintable(text));
    QVERIFY(result.err.isEmpty());
}

// The user group's value where it is set, the factory's where it is not, and for a code no list
// knows the model's word in the overview and null for scripts: never a number the logger did not
// say.
void TestCli::info_recording_settings_data() {
    QTest::addColumn<SimRecording>("user");
    QTest::addColumn<SimRecording>("factory");
    QTest::addColumn<QJsonObject>("expected");
    // The two row columns hold pieces of a regular expression, not plain text: in "50 Hz +±16 g"
    // the plus stands for one or more spaces of padding.
    QTest::addColumn<QString>("accelerometer_row");
    QTest::addColumn<QString>("magnetometer_row");

    // Stands for 10 Hz, ±2 g, 20 Hz and half. It differs from the first row's user group in each
    // of the four fields, so a value taken from the wrong group cannot match by chance.
    const SimRecording factory = recording(1, 0, 2, 0xAA);
    QTest::newRow("user group set") << recording(3, 3, 3, 0x55) << factory
                                    << settings_json(50, 16, 50, "full") << "50 Hz +±16 g"
                                    << "50 Hz +full";
    // 0xFF marks a field of the user group as never set, and only then does the factory's value
    // count.
    QTest::newRow("user group unset: the factory's")
        << recording(0xFF, 0xFF, 0xFF, 0xFF) << factory << settings_json(10, 2, 20, "half")
        << "10 Hz +±2 g"
        << "20 Hz +half";
    // Range 9 and resolution 0x77 are set but unknown. They must not fall back to the factory's ±2
    // g and half, as an unset field would, because the logger does not record with those. The two
    // rates stay known, which shows that one bad code does not spoil the others.
    QTest::newRow("codes no list knows")
        << recording(3, 9, 3, 0x77) << factory
        << settings_json(50, QJsonValue::Null, 50, QJsonValue::Null) << "50 Hz +undefined"
        << "50 Hz +undefined";
}

void TestCli::info_recording_settings() {
    QFETCH(SimRecording, user);
    QFETCH(SimRecording, factory);
    QFETCH(QJsonObject, expected);
    QFETCH(QString, accelerometer_row);
    QFETCH(QString, magnetometer_row);
    SimState state;
    state.user = user;
    state.factory = factory;
    CliFixture cli({state});
    QVERIFY2(cli.ok(), qPrintable(cli.error()));

    const CliResult json = cli.run(
        {QStringLiteral("-p"), cli.port(), QStringLiteral("info"), QStringLiteral("--json")});
    QVERIFY2(json.exit_code == 0, json.describe());
    const QJsonObject info = QJsonDocument::fromJson(json.out).object();
    // Walks the expected keys only, so the object may hold more. The check for the key comes first
    // to give a failure that names it.
    for (const QString &key : expected.keys()) {
        QVERIFY2(info.contains(key), qPrintable(key));
        QCOMPARE(info.value(key), expected.value(key));
    }

    const CliResult text = cli.run({QStringLiteral("-p"), cli.port(), QStringLiteral("info")});
    QVERIFY2(text.exit_code == 0, text.describe());
    for (const QString &row : {QStringLiteral("Accelerometer +on +") + accelerometer_row,
                               QStringLiteral("Magnetometer +on +") + magnetometer_row}) {
        // The digit at the end must be the start of the next column, so a row with extra words
        // after the expected value does not match. Output is decoded from UTF-8 before matching,
        // because ± takes two bytes there and is one character in the pattern.
        QVERIFY2(QRegularExpression(QStringLiteral("\\n  ") + row + QStringLiteral(" +\\d"))
                     .match(QString::fromUtf8(text.out))
                     .hasMatch(),
                 qPrintable(row + QLatin1Char('\n') + QString::fromUtf8(text.out)));
    }
}

// Each row pairs a command with one fault and the status a script gets. A logger that is silent,
// refuses or answers badly gives 1, while a connection that goes away gives 4, so that a script
// can tell the two apart.
void TestCli::logger_failures_data() {
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<SimFaults>("faults");
    QTest::addColumn<int>("exit_code");
    QTest::addColumn<QString>("complaint");

    SimFaults silent;
    // Exchanges are counted from 1, so this logger never answers. The activate row uses 2: the
    // first read succeeds and the silence meets what follows it.
    silent.silent_from_exchange = 1;
    QTest::newRow("silent logger")
        << args({"info"}) << silent << 1 << "no answer from the logger on";
    SimFaults cut;
    cut.cut_after_bytes = 30;
    cut.cut_opcode = OpReadParameters;
    QTest::newRow("incomplete configuration")
        << args({"info", "--json"}) << cut << 1 << "the logger's answer was incomplete";
    SimFaults refused;
    refused.ack_statuses = {SimAckStatus{OpWriteParameters, 1, 3}};
    QTest::newRow("set time refused")
        << args({"set-time"}) << refused << 1 << "did not confirm the clock setting";
    SimFaults erase_refused;
    erase_refused.ack_statuses = {SimAckStatus{OpErase, 1, 1}};
    // --yes is needed because no person can answer here, and --force because the logger holds data
    // that is not saved. Without them the tool would stop with status 3 before sending the erase
    // whose refusal is tested.
    QTest::newRow("erase not completed") << args({"erase", "temp", "--yes", "--force"})
                                         << erase_refused << 1 << "did not confirm the erase";
    SimFaults silent_after_read;
    silent_after_read.silent_from_exchange = 2;
    QTest::newRow("silent after the first read")
        << args({"activate"}) << silent_after_read << 1 << "no answer from the logger on";
    SimFaults bad_crc;
    // The fault is tied to the accelerometer's bit as well as to block 2. The total in "block 2/3"
    // comes from the three blocks the test function writes to the simulator.
    bad_crc.bad_crc_block = 2;
    bad_crc.block_fault_sensor = kAccelerometer.sensor_bit;
    QTest::newRow("bad CRC mid-download")
        << args({"download", "acc"}) << bad_crc << 1 << "CRC error of block 2/3";
    SimFaults unplug;
    unplug.unplug_block = 2;
    // The connection ends partway through block 2, after 100 bytes of it, so the tool has to
    // notice the loss while it waits for the rest of a block.
    unplug.unplug_after_bytes = 100;
    QTest::newRow("cable pulled mid-download")
        << args({"download", "all"}) << unplug << 4 << "the connection was lost at block 2/3";
}

void TestCli::logger_failures() {
    QFETCH(QStringList, arguments);
    QFETCH(SimFaults, faults);
    QFETCH(int, exit_code);
    QFETCH(QString, complaint);

    SimState state;
    state.written_acc = 3;
    CliFixture cli({state});
    QVERIFY2(cli.ok(), qPrintable(cli.error()));
    // Faults must be set before the tool is started, and can be set only once the fixture has
    // created the simulator.
    cli.sim().set_faults(faults);
    const CliResult result = cli.run(QStringList{QStringLiteral("-p"), cli.port()} + arguments);
    QVERIFY2(result.exit_code == exit_code, result.describe());
    QVERIFY2(QString::fromUtf8(result.err).contains(complaint), result.describe());
}

void TestCli::configure_changes_only_what_is_given() {
    SimState state;
    // In order: device mode 0x13, acc rate 1, range 0, mag rate 2, resolution 0xAA for half. Each
    // value that configure is not asked to change must come back in the frame as it stands here.
    state.user = SimRecording{0x13, 1, 0, 2, 0xAA, 0xFFFFFFFF};
    CliFixture cli({state});
    QVERIFY2(cli.ok(), qPrintable(cli.error()));

    const CliResult result =
        cli.run({QStringLiteral("-p"), cli.port(), QStringLiteral("configure"),
                 QStringLiteral("--acc-rate"), QStringLiteral("50"), QStringLiteral("--light=on"),
                 QStringLiteral("--mag-resolution"), QStringLiteral("full")});
    QVERIFY2(result.exit_code == 0, result.describe());

    // Device mode 0x13 gains light (0x08); acc rate 3; range 0, mag rate 2 kept; full 0x55.
    const QByteArray payload = hex("8F 01 01 1B 8F 02 01 03 8F 03 01 00 8F 04 01 02 8F 0B 01 55");
    // Read, write, read again. The first read is needed because the frame carries five parameters
    // even when three are changed, and the rest have to be filled in from the logger. The last
    // read lets the tool print what the logger now holds instead of what was sent.
    const QList<QByteArray> expected{
        kReadHandshake,         kReadCommand,   hex("66 00 00 00 00 14 00"),
        command_frame(payload), kReadHandshake, kReadCommand};
    QCOMPARE(cli.sim().transcript(), expected);
    const SimState after = cli.sim().state();
    // 0x13 with the light bit 0x08 added is 0x1B. Setting the mode from --light alone would have
    // switched the other sensors off.
    QCOMPARE(after.user.device_mode, quint8(0x1B));
    QCOMPARE(after.user.mag_resolution, quint8(0x55));
    // What was read back is printed.
    QVERIFY2(QRegularExpression(QStringLiteral("\\n  Accelerometer +on +50 Hz +±2 g "))
                 .match(QString::fromUtf8(result.out))
                 .hasMatch(),
             result.describe());
    QVERIFY2(QRegularExpression(QStringLiteral("\\n  Magnetometer +on +20 Hz +full "))
                 .match(QString::fromUtf8(result.out))
                 .hasMatch(),
             result.describe());
}

void TestCli::configure_without_options_writes_nothing() {
    CliFixture cli;
    QVERIFY2(cli.ok(), qPrintable(cli.error()));
    const CliResult result =
        cli.run({QStringLiteral("-p"), cli.port(), QStringLiteral("configure")});
    QVERIFY2(result.exit_code == 0, result.describe());
    QVERIFY2(result.err.contains("nothing to change"), result.describe());
    // The logger is still read, but no write handshake follows. Having nothing to change is status
    // 0, with the remark on stderr.
    QCOMPARE(cli.sim().transcript(), kRead);
}

void TestCli::activate_and_deactivate_data() {
    QTest::addColumn<QString>("command");
    QTest::addColumn<quint8>("state_before");
    QTest::addColumn<QByteArray>("command_frame");
    QTest::addColumn<quint8>("state_after");
    QTest::addColumn<QString>("printed");
    // The frames are spelled out in bytes, not built with the helper that the configure test uses,
    // so a mistake in that helper cannot hide here. Only the fourth byte, 01 or 00, and the two
    // closing bytes that depend on it differ between the commands.
    QTest::newRow("activate") << "activate" << quint8(0) << hex("01 13 01 01 97 4F") << quint8(1)
                              << ": active\n";
    QTest::newRow("deactivate") << "deactivate" << quint8(1) << hex("01 13 01 00 B6 5F")
                                << quint8(0) << ": standby\n";
    // The command is sent even though the read before it already showed the logger as active. The
    // result is the same state and the same status, so a script may repeat it.
    QTest::newRow("activate an active logger")
        << "activate" << quint8(1) << hex("01 13 01 01 97 4F") << quint8(1) << ": active\n";
}

void TestCli::activate_and_deactivate() {
    QFETCH(QString, command);
    QFETCH(quint8, state_before);
    // This local hides the function command_frame() for the rest of the test; the name below means
    // the row's bytes.
    QFETCH(QByteArray, command_frame);
    QFETCH(quint8, state_after);
    QFETCH(QString, printed);

    SimState state;
    state.logger_state = state_before;
    CliFixture cli({state});
    QVERIFY2(cli.ok(), qPrintable(cli.error()));
    const CliResult result = cli.run({QStringLiteral("-p"), cli.port(), command});
    QVERIFY2(result.exit_code == 0, result.describe());
    QCOMPARE(QString::fromUtf8(result.out),
             QStringLiteral("Logger 298 on ") + cli.port() + printed);
    // The same read, write, read order as for configure. The state printed above can thus come
    // from the second read, and the simulator's own state is compared last to show that the logger
    // really changed.
    QCOMPARE(cli.sim().transcript(),
             (QList<QByteArray>{kReadHandshake, kReadCommand, hex("66 00 00 00 00 04 00"),
                                command_frame, kReadHandshake, kReadCommand}));
    QCOMPARE(cli.sim().state().logger_state, state_after);
}

void TestCli::set_time_writes_the_information_file_data() {
    QTest::addColumn<bool>("documents"); // whether the home has a Documents folder
    QTest::addColumn<bool>("out");       // whether --out names a folder of its own
    QTest::newRow("into Documents") << true << false;
    QTest::newRow("into --out, with no Documents") << false << true;
    QTest::newRow("no Documents: said before the clock is touched") << false << false;
}

void TestCli::set_time_writes_the_information_file() {
    QFETCH(bool, documents);
    QFETCH(bool, out);
    SimState state;
    // About three and a half hours after the logger's epoch, so far from today that a clock that
    // was set cannot be mistaken for one that was not.
    state.clock = 12345;
    CliFixture cli({state}, documents);
    QVERIFY2(cli.ok(), qPrintable(cli.error()));
    const QString folder =
        out ? QDir(cli.home_dir()).filePath(QStringLiteral("info")) : cli.documents_dir();
    // Only the --out folder is created here. Where Documents is missing it has to stay missing,
    // since the last row tests just that.
    QVERIFY(!out || QDir().mkpath(folder));
    QStringList arguments{QStringLiteral("-p"), cli.port(), QStringLiteral("set-time"),
                          QStringLiteral("--info-file")};
    if (out) {
        arguments << QStringLiteral("--out") << folder;
    }
    const CliResult result = cli.run(arguments);
    // With no folder to write to, the command must fail as a usage error before it opens the port.
    // The clock may have ticked on from 12345, so it is only checked to be below 100000, far less
    // than any present time.
    if (!documents && !out) {
        QVERIFY2(result.exit_code == 2, result.describe());
        QVERIFY2(result.err.contains("does not exist; nothing was sent"), result.describe());
        QCOMPARE(cli.sim().transcript(), QList<QByteArray>());
        QVERIFY(cli.sim().state().clock < 100000);
        return;
    }
    QVERIFY2(result.exit_code == 0, result.describe());

    const QStringList lines = result.out_lines();
    QCOMPARE(lines.size(), 1);
    const QFileInfo file(lines.first());
    QCOMPARE(file.absolutePath(), QFileInfo(folder).absoluteFilePath());
    // The anchors make the pattern cover the whole name: the logger's id, then exactly fourteen
    // digits. \z does not accept a line break at the end, as $ would.
    QVERIFY2(QRegularExpression(QStringLiteral("\\AInfo_Motion298_\\d{14}\\.txt\\z"))
                 .match(file.fileName())
                 .hasMatch(),
             qPrintable(file.fileName()));
    const QByteArray text = file_bytes(file.filePath());
    QVERIFY(text.startsWith("Information File of TALMUR Motion No.298\r\n"));
    // Lines end in CR LF on every platform, so the count of 61 holds for the number of lines and
    // for their endings at once.
    QCOMPARE(text.count("\r\n"), 61);

    // The clock was set to now, and the file shows the clock read back after it.
    QVERIFY(qAbs(qint64(cli.sim().state().clock) - qint64(logger_now())) <= 2);
    // Two frames each for the read, the clock setting and the read back. The length 07 in the
    // third frame is the three bytes compared below plus four bytes of clock; those four and the
    // closing bytes change with the time, so they are left out.
    const QList<QByteArray> wire = cli.sim().transcript();
    QCOMPARE(wire.size(), 6);
    QCOMPARE(wire.at(2), hex("66 00 00 00 00 07 00"));
    QCOMPARE(wire.at(3).left(3), hex("01 05 04"));
}

void TestCli::download_all_sensors() {
    SimState state;
    state.logger_id = 77;
    state.written_acc = 2;
    state.written_mag = 1;
    state.written_light = 3;
    state.written_temp = 0;
    CliFixture cli({state});
    QVERIFY2(cli.ok(), qPrintable(cli.error()));
    const CliResult result = cli.run(
        {QStringLiteral("-p"), cli.port(), QStringLiteral("download"), QStringLiteral("all")});
    QVERIFY2(result.exit_code == 0, result.describe());

    // One path per line, in sensor order, each a file in Documents holding every block.
    const QStringList paths = result.out_lines();
    QCOMPARE(paths.size(), 4);
    const QList<const SensorMemory *> sensors{&kAccelerometer, &kMagnetometer, &kLight,
                                              &kTemperature};
    // Runs parallel to the list of sensors above: entry i of both lists and line i of stdout
    // belong together. The temperature's 0 makes the expected range 1 to 0, which holds no block,
    // and the command must still print a path for it.
    const QList<quint32> blocks{2, 1, 3, 0};
    for (int i = 0; i < 4; ++i) {
        QCOMPARE(QFileInfo(paths.at(i)).absolutePath(), cli.documents_dir());
        QVERIFY2(QFileInfo(paths.at(i))
                     .fileName()
                     .startsWith(QStringLiteral("TalmurMotion77") +
                                 QLatin1String(sensors.at(i)->file_part)),
                 qPrintable(paths.at(i)));
        // Compared inside QVERIFY2 so that a failure names the file instead of quoting its binary
        // content.
        QVERIFY2(file_bytes(paths.at(i)) == expected_file(*sensors.at(i), state, 1, blocks.at(i)),
                 qPrintable(paths.at(i)));
    }
    // An empty sensor is said, not failed.
    QVERIFY2(result.err.contains("holds no blocks"), result.describe());
    // Progress goes to stderr as plain lines when stderr is no terminal.
    QVERIFY2(result.err.contains("77 acc: 2/2 blocks (100%)"), result.describe());
    QVERIFY2(result.err.contains("77 light: 3/3 blocks (100%)"), result.describe());
}

void TestCli::download_from_block_into_folder() {
    SimState state;
    state.written_light = 5;
    CliFixture cli({state});
    QVERIFY2(cli.ok(), qPrintable(cli.error()));
    const QString out = cli.home_dir() + QStringLiteral("/season");
    QVERIFY(QDir().mkpath(out));
    const CliResult result = cli.run({QStringLiteral("-p"), cli.port(), QStringLiteral("download"),
                                      QStringLiteral("light"), QStringLiteral("--from"),
                                      QStringLiteral("4"), QStringLiteral("--out"), out});
    QVERIFY2(result.exit_code == 0, result.describe());
    const QStringList paths = result.out_lines();
    QCOMPARE(paths.size(), 1);
    QCOMPARE(QFileInfo(paths.first()).absolutePath(), out);
    // The last two arguments are the first and the last block, both included, so a five block
    // sensor read from block 4 gives a file with two.
    QCOMPARE(file_bytes(paths.first()), expected_file(kLight, state, 4, 5));
    // The count query, then blocks 4 and 5 only.
    const QList<QByteArray> wire = cli.sim().transcript();
    // Blocks are numbered from 1 and a light block takes 2 addresses, so block n starts at (n - 1)
    // * 2: offset 6 for block 4 and 8 for block 5. Looking at the end of the transcript leaves the
    // frames before the download out of the comparison.
    QCOMPARE(wire.mid(wire.size() - 2),
             (QList<QByteArray>{read_block_frame(kLight.start_address + 3 * 2, kLight.data_type),
                                read_block_frame(kLight.start_address + 4 * 2, kLight.data_type)}));
}

void TestCli::download_from_two_loggers_in_parallel() {
    SimState first;
    first.logger_id = 501;
    // Different seeds and block counts give the loggers different data, so a block that went into
    // the other logger's file would change both comparisons below.
    first.seed = 0x1111;
    first.written_acc = 6;
    SimState second;
    second.logger_id = 502;
    second.seed = 0x2222;
    second.written_acc = 4;
    CliFixture cli({first, second});
    QVERIFY2(cli.ok(), qPrintable(cli.error()));
    // Slow both down so that their downloads must overlap to end in time.
    SimFaults slow;
    slow.completion_delay_ms = 40;
    cli.sim(0).set_faults(slow);
    cli.sim(1).set_faults(slow);

    const CliResult result =
        cli.run({QStringLiteral("-p"), cli.port(0), QStringLiteral("-p"), cli.port(1),
                 QStringLiteral("download"), QStringLiteral("acc")});
    QVERIFY2(result.exit_code == 0, result.describe());
    QStringList paths = result.out_lines();
    QCOMPARE(paths.size(), 2);
    // Which logger finishes first is not fixed, and neither is the order of the printed paths.
    // Both files lie in the same folder, so sorting puts 501 before 502.
    paths.sort();
    QVERIFY(paths.at(0).contains(QStringLiteral("TalmurMotion501_Acc_Data_")));
    QVERIFY(paths.at(1).contains(QStringLiteral("TalmurMotion502_Acc_Data_")));
    QVERIFY(file_bytes(paths.at(0)) == expected_file(kAccelerometer, first, 1, 6));
    QVERIFY(file_bytes(paths.at(1)) == expected_file(kAccelerometer, second, 1, 4));
    QVERIFY(!cli.sim(0).interleaving_detected());
    QVERIFY(!cli.sim(1).interleaving_detected());
}

void TestCli::download_into_missing_folder_sends_nothing() {
    // The second argument leaves the home without a Documents folder. The target has to be checked
    // before the port is used: otherwise a logger would be read for data that has nowhere to go.
    CliFixture cli(std::vector<SimState>{SimState()}, false);
    QVERIFY2(cli.ok(), qPrintable(cli.error()));
    const CliResult result = cli.run(
        {QStringLiteral("-p"), cli.port(), QStringLiteral("download"), QStringLiteral("acc")});
    QVERIFY2(result.exit_code == 2, result.describe());
    QVERIFY2(result.err.contains("Documents does not exist"), result.describe());
    QVERIFY(cli.sim().transcript().isEmpty());
}

// An erase is asked only where a person can answer, and only once the logger is known (its id is
// in the question) and its data known to be saved: a question the guard would refuse anyway, or one
// asked before the check, would be answered for nothing.
void TestCli::erase_confirmation_data() {
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<bool>("at_terminal");
    QTest::addColumn<QByteArray>("typed");
    QTest::addColumn<int>("exit_code");
    QTest::addColumn<QString>("question"); // empty: nothing asked
    QTest::addColumn<QByteArray>("erase_frame");
    QTest::addColumn<quint32>("acc_blocks"); // on the logger, none of them saved here

    // The simulator's own default count, for rows where the logger must hold something. Only the
    // last row sets 0.
    const quint32 some = SimState().written_acc;
    const QString acc = QStringLiteral("Erase the accelerometer data of logger 298 on ");
    const QString all = QStringLiteral("Erase ALL data of logger 298 on ");
    // A "y" waits on stdin, but stdin is a pipe. It must not count as an answer, or a script that
    // feeds other input to the tool could erase a logger by accident. Status 3 stands for an erase
    // that was refused or declined.
    QTest::newRow("no terminal, no --yes: refused before the port is opened")
        << args({"erase", "acc"}) << false << QByteArray("y\n") << 3 << QString() << QByteArray()
        << some;
    // --force: the simulated logger holds data no file here holds; the guard has its own test.
    QTest::newRow("no terminal, --yes")
        << args({"erase", "acc", "--yes", "--force"}) << false << QByteArray() << 0 << QString()
        << hex("6C 01 00 01 00 00 00") << some;
    QTest::newRow("terminal, answered no") << args({"erase", "all", "--force"}) << true
                                           << QByteArray("n\n") << 3 << all << QByteArray() << some;
    // An empty answer means no, as the capital N in [y/N] promises.
    QTest::newRow("terminal, answered with Enter")
        << args({"erase", "all", "--force"}) << true << QByteArray("\n") << 3 << all << QByteArray()
        << some;
    // The fourth byte of the erase frame selects the sensor: 01 for the accelerometer, 02 for the
    // magnetometer and FF for the whole memory. The rows that answer yes also show that "yes" and
    // a capital "Y" are both accepted.
    QTest::newRow("terminal, answered yes")
        << args({"erase", "mag", "--force"}) << true << QByteArray("yes\n") << 0
        << QStringLiteral("Erase the magnetometer data of logger 298 on ")
        << hex("6C 01 00 02 00 00 00") << some;
    QTest::newRow("terminal, all, answered y")
        << args({"erase", "all", "--force"}) << true << QByteArray("Y\n") << 0 << all
        << hex("6C 01 00 FF 00 00 00") << some;
    // Without --force the check for unsaved blocks comes first and ends the command. The typed "y"
    // is there to show that it has no effect when no question is put.
    QTest::newRow("terminal, unsaved blocks: refused without asking")
        << args({"erase", "acc"}) << true << QByteArray("y\n") << 3 << QString() << QByteArray()
        << some;
    // Nothing saved is needed when the logger holds nothing: the question comes after the check.
    QTest::newRow("terminal, nothing unsaved: asked after the check")
        << args({"erase", "acc"}) << true << QByteArray("n\n") << 3 << acc << QByteArray()
        << quint32(0);
}

void TestCli::erase_confirmation() {
    QFETCH(QStringList, arguments);
    QFETCH(bool, at_terminal);
    QFETCH(QByteArray, typed);
    QFETCH(int, exit_code);
    QFETCH(QString, question);
    QFETCH(QByteArray, erase_frame);
    QFETCH(quint32, acc_blocks);

    SimState state;
    state.written_acc = acc_blocks;
    CliFixture cli({state});
    QVERIFY2(cli.ok(), qPrintable(cli.error()));
    const QStringList line = QStringList{QStringLiteral("-p"), cli.port()} + arguments;
    // Both ways feed the same typed bytes to the tool; only the terminal behind them differs. That
    // difference alone decides whether a question may be asked.
    const CliResult result = at_terminal ? cli.run_at_terminal(line, typed) : cli.run(line, typed);
    QVERIFY2(result.exit_code == exit_code, result.describe());
    if (question.isEmpty()) {
        QVERIFY2(!result.err.contains("[y/N]"), result.describe());
    } else {
        // The question must end with the port as well as name the logger's id, so a person with
        // several loggers connected can see which one is meant.
        QVERIFY2(result.err.contains((question + cli.port()).toUtf8()), result.describe());
        QVERIFY2(result.err.contains("[y/N]"), result.describe());
    }
    const QList<QByteArray> heard = cli.sim().transcript();
    if (erase_frame.isEmpty()) {
        if (!at_terminal) {
            // Refused before the port was opened: the logger heard nothing at all.
            QVERIFY(heard.isEmpty());
        }
        // At a terminal the logger may have been read before the refusal, so the transcript need
        // not be empty. What must not occur is a frame with the erase command's first three bytes,
        // for whichever sensor.
        for (const QByteArray &frame : heard) {
            QVERIFY2(!frame.startsWith(hex("6C 01 00")), qPrintable(frame.toHex(' ')));
        }
        QVERIFY2(result.out.isEmpty(), result.describe());
        return;
    }
    // Forced as it is, the logger's counts and block 1 are still asked, and asked again with its
    // identity right before the erase, so that what goes is what was asked about.
    QCOMPARE(erase_wire::without_check(heard),
             (QList<QByteArray>{kReadHandshake, kReadCommand, erase_frame, kReadHandshake,
                                kReadCommand}));
    QVERIFY2(result.out.startsWith("Logger 298 on "), result.describe());
}

// Supplies main() with a QCoreApplication, so the tests need no display. The moc file has to be
// included at the end because the Q_OBJECT class is defined in this source file and not in a
// header.
QTEST_GUILESS_MAIN(TestCli)
#include "tst_cli.moc"
