// Many loggers on one computer, as a lab's hub holds them: several simulated loggers on
// pseudo-terminals, found through symbolic links in one folder (a cable plugged is a link made,
// a cable pulled a link removed), driven by the real command-line tool.
#include "link/frames.h"
#include "logger/sensors.h"
#include "support/cli_fixture.h"
#include "support/sim_files.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
#include <QTest>

namespace {

SimState logger(quint32 id) {
    SimState state;
    state.logger_id = id;
    state.seed = id * 7919u;
    return state;
}

// The folder a station's --ports looks in: one link per plugged logger.
class Hub final {
public:
    bool ok() const { return m_dir.isValid(); }
    QString glob() const { return m_dir.path() + QStringLiteral("/*"); }
    QString path(const QString &name) const { return m_dir.filePath(name); }
    bool plug(const QString &name, const QString &device) const {
        return QFile::link(device, path(name));
    }
    bool pull(const QString &name) const { return QFile::remove(path(name)); }

private:
    QTemporaryDir m_dir;
};

// "acc 2": each block read request in the transcript, by sensor and block number.
QStringList block_reads(const QList<QByteArray> &transcript, quint32 max_blocks = 16) {
    QStringList reads;
    for (const QByteArray &frame : transcript) {
        for (const SensorMemory *sensor : kSensors) {
            for (quint32 block = 1; block <= max_blocks; ++block) {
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

QList<QJsonObject> json_lines(const QByteArray &out) {
    QList<QJsonObject> objects;
    for (const QByteArray &line : out.split('\n')) {
        if (!line.isEmpty()) {
            objects << QJsonDocument::fromJson(line).object();
        }
    }
    return objects;
}

// The summary row of a logger: its line of the table.
QString summary_row(const QByteArray &text, quint32 logger_id) {
    for (const QString &line : QString::fromUtf8(text).split(QLatin1Char('\n'))) {
        if (line.startsWith(QString::number(logger_id) + QLatin1Char(' '))) {
            return line;
        }
    }
    return QString();
}

QStringList files_of(const QString &folder, quint32 logger_id) {
    return QDir(folder).entryList({QStringLiteral("TalmurMotion%1_*.bin").arg(logger_id)},
                                  QDir::Files, QDir::Name);
}

} // namespace

class TestCliMany : public QObject {
    Q_OBJECT

private slots:
    void scan_one_row_per_port();
    void selection_data();
    void selection();
    void set_time_sets_every_clock_on_one_second();
    void sync_fetches_only_what_is_missing();
    void times_in_text_are_iso_utc();
};

void TestCliMany::scan_one_row_per_port() {
    SimState silent = logger(312);
    CliFixture cli({logger(298), logger(305), silent});
    QVERIFY2(cli.ok(), qPrintable(cli.error()));
    SimFaults mute;
    mute.silent_from_exchange = 1;
    cli.sim(2).set_faults(mute);
    Hub hub;
    QVERIFY(hub.ok());
    QVERIFY(hub.plug(QStringLiteral("a"), cli.port(0)));
    QVERIFY(hub.plug(QStringLiteral("b"), cli.port(1)));
    QVERIFY(hub.plug(QStringLiteral("c"), cli.port(2)));
    // A cable pulled since: its link points nowhere and is no port.
    QVERIFY(hub.plug(QStringLiteral("d"), QStringLiteral("/dev/pts/no-such-terminal")));

    const CliResult text = cli.run({QStringLiteral("scan"), QStringLiteral("--ports"), hub.glob()});
    QVERIFY2(text.exit_code == 0, text.describe());
    const QStringList lines = text.out_lines();
    QCOMPARE(lines.size(), 4);
    QVERIFY2(lines.at(0).startsWith(QStringLiteral("PORT")), text.describe());
    QVERIFY2(
        lines.at(1).contains(QRegularExpression(
            QStringLiteral("^%1 +298 +standby +2/2/3/3 +3.60 V +unknown$").arg(hub.path("a")))),
        text.describe());
    QVERIFY2(lines.at(2).contains(QStringLiteral(" 305 ")), text.describe());
    QVERIFY2(lines.at(3).contains(
                 QRegularExpression(QStringLiteral("^%1 +- +no logger$").arg(hub.path("c")))),
             text.describe());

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
    QVERIFY(first.value(QStringLiteral("all_saved")).isNull());
    const QJsonObject none = rows.at(2).toObject();
    QVERIFY(none.value(QStringLiteral("logger_id")).isNull());
    QCOMPARE(none.value(QStringLiteral("state")).toString(), QStringLiteral("no logger"));
}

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
        << QStringList{QStringLiteral("--logger"), QStringLiteral("999,298")} << QList<int>{0} << 1
        << QStringLiteral("logger 999 does not answer");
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
    QVERIFY2(QString::fromUtf8(result.err).contains(complaint), result.describe());
    for (int i = 0; i < 2; ++i) {
        const bool active = cli.sim(i).state().logger_state == 1;
        QVERIFY2(active == activated.contains(i), result.describe());
        const QString row = summary_row(result.out, cli.sim(i).state().logger_id);
        QVERIFY2(activated.contains(i)
                     ? row.contains(QRegularExpression(
                           QStringLiteral("^\\d+ +%1 +active +OK$").arg(cli.port(i))))
                     : row.isEmpty(),
                 result.describe());
    }
}

void TestCliMany::set_time_sets_every_clock_on_one_second() {
    CliFixture cli({logger(298), logger(305), logger(312)});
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
                         "^clock set to \\d{4}-\\d\\d-\\d\\dT\\d\\d:\\d\\d:\\d\\dZ$"))),
                 result.describe());
    }
    const std::optional<SimClockSet> first = cli.sim(0).last_clock_set();
    QVERIFY(first);
    for (int i = 1; i < 3; ++i) {
        const std::optional<SimClockSet> set = cli.sim(i).last_clock_set();
        QVERIFY(set);
        QCOMPARE(set->logger_time, first->logger_time);
    }
}

void TestCliMany::sync_fetches_only_what_is_missing() {
    SimState good = logger(298);
    SimState failing = logger(305);
    failing.written_acc = 4;
    CliFixture cli({good, failing});
    QVERIFY2(cli.ok(), qPrintable(cli.error()));
    SimFaults broken;
    broken.block_fault_sensor = kAccelerometer.sensor_bit;
    broken.bad_crc_block = 3;
    cli.sim(1).set_faults(broken);
    const QString out = cli.documents_dir();

    const CliResult first = cli.run({QStringLiteral("--all"), QStringLiteral("sync")});
    QVERIFY2(first.exit_code == 1, first.describe());
    QVERIFY2(summary_row(first.out, 298)
                 .contains(QRegularExpression(
                     QStringLiteral("acc 2/2, mag 2/2, light 3/3, temp 3/3 +OK$"))),
             first.describe());
    QVERIFY2(summary_row(first.out, 305)
                 .contains(QRegularExpression(
                     QStringLiteral("acc 2/4, mag 2/2, light 3/3, temp 3/3 +FAILED$"))),
             first.describe());

    cli.sim(0).clear_transcript();
    cli.sim(1).clear_transcript();
    cli.sim(1).set_faults(SimFaults());
    const CliResult again = cli.run({QStringLiteral("--all"), QStringLiteral("sync")});
    QVERIFY2(again.exit_code == 0, again.describe());
    QVERIFY2(summary_row(again.out, 305)
                 .contains(QRegularExpression(
                     QStringLiteral("acc 4/4, mag 2/2, light 3/3, temp 3/3 +OK$"))),
             again.describe());
    // Only the blocks the first run did not save crossed the link again, appended to the file
    // that lacked them.
    QCOMPARE(block_reads(cli.sim(0).transcript()), QStringList());
    QCOMPARE(block_reads(cli.sim(1).transcript()), (QStringList{"acc 3", "acc 4"}));
    QCOMPARE(files_of(out, 305).size(), 4);
    const QStringList acc =
        QDir(out).entryList({QStringLiteral("TalmurMotion305_Acc_Data_*.bin")}, QDir::Files);
    QCOMPARE(acc.size(), 1);
    QFile file(QDir(out).filePath(acc.first()));
    QVERIFY(file.open(QIODevice::ReadOnly));
    QVERIFY(file.readAll() == expected_file(kAccelerometer, failing, 1, 4));
}

void TestCliMany::times_in_text_are_iso_utc() {
    CliFixture cli({logger(298)});
    QVERIFY2(cli.ok(), qPrintable(cli.error()));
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
    QVERIFY2(set.out_lines().value(0).contains(QRegularExpression(
                 QStringLiteral(": clock set to ") + iso.pattern() + QLatin1Char('$'))),
             set.describe());

    const CliResult history = cli.run({QStringLiteral("history")});
    QVERIFY2(history.exit_code == 0, history.describe());
    const QStringList lines = history.out_lines();
    QVERIFY2(lines.size() >= 3, history.describe());
    for (const QString &line : lines.mid(1)) {
        QVERIFY2(line.indexOf(iso) == 0, history.describe());
    }
}

QTEST_GUILESS_MAIN(TestCliMany)
#include "tst_cli_many.moc"
