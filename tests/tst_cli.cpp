// The command-line tool as a lab's script runs it: the real executable against simulated loggers
// on pseudo-terminals. Each check looks at what a script sees (exit status, stdout, stderr, files)
// and at what the logger received.
#include "support/cli_fixture.h"

#include <QtTest>

class TestCli : public QObject {
    Q_OBJECT

private slots:
    void bad_usage_sends_nothing_data();
    void bad_usage_sends_nothing();
    void help_on_every_command();
    void version();
    void ports_lists_the_simulated_logger();
};

void TestCli::bad_usage_sends_nothing_data() {
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QString>("complaint");

    const QString p = QStringLiteral("%PORT%");
    QTest::newRow("no command") << QStringList{QStringLiteral("-p"), p} << "no command given";
    QTest::newRow("unknown command")
        << QStringList{QStringLiteral("-p"), p, QStringLiteral("reboot")}
        << "unknown command 'reboot'";
    QTest::newRow("info without port")
        << QStringList{QStringLiteral("info")} << "needs the logger's port";
    QTest::newRow("info with two ports")
        << QStringList{QStringLiteral("-p"), p, QStringLiteral("-p"), QStringLiteral("/dev/null"),
                       QStringLiteral("info")}
        << "one logger at a time";
    QTest::newRow("-p without a value")
        << QStringList{QStringLiteral("info"), QStringLiteral("-p")} << "'--port' needs a value";
    QTest::newRow("option of another command")
        << QStringList{QStringLiteral("-p"), p, QStringLiteral("info"), QStringLiteral("--yes")}
        << "'info' has no option '--yes'";
    QTest::newRow("configure rate not in the list")
        << QStringList{QStringLiteral("-p"), p, QStringLiteral("configure"),
                       QStringLiteral("--acc-rate"), QStringLiteral("30")}
        << "'30' is not a value of '--acc-rate'";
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
    QTest::newRow("download from a negative block")
        << QStringList{QStringLiteral("-p"),       p,
                       QStringLiteral("download"), QStringLiteral("acc"),
                       QStringLiteral("--from"),   QStringLiteral("-3")}
        << "'-3' is not a block number";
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

void TestCli::bad_usage_sends_nothing() {
    QFETCH(QStringList, arguments);
    QFETCH(QString, complaint);

    CliFixture cli;
    QVERIFY2(cli.ok(), qPrintable(cli.error()));
    arguments.replaceInStrings(QStringLiteral("%PORT%"), cli.port());

    const CliResult result = cli.run(arguments);
    QVERIFY2(result.exit_code == 2, result.describe());
    QVERIFY2(result.out.isEmpty(), result.describe());
    QVERIFY2(QString::fromUtf8(result.err).contains(complaint), result.describe());
    QVERIFY2(result.err.contains("--help"), result.describe());
    QVERIFY(cli.sim().transcript().isEmpty());
}

void TestCli::help_on_every_command() {
    CliFixture cli(std::vector<SimState>{});
    QVERIFY2(cli.ok(), qPrintable(cli.error()));

    const CliResult general = cli.run({QStringLiteral("--help")});
    QVERIFY2(general.exit_code == 0, general.describe());
    const QStringList commands = {QStringLiteral("ports"),      QStringLiteral("info"),
                                  QStringLiteral("configure"),  QStringLiteral("activate"),
                                  QStringLiteral("deactivate"), QStringLiteral("set-time"),
                                  QStringLiteral("download"),   QStringLiteral("erase")};
    for (const QString &command : commands) {
        QVERIFY2(general.out.contains("  " + command.toUtf8() + " "), general.describe());

        // Help wins over a command line that could not run, and sends nothing.
        for (const QStringList &arguments : {QStringList{command, QStringLiteral("--help")},
                                             QStringList{QStringLiteral("-h"), command}}) {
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
    QCOMPARE(lines.mid(lines.size() - 2), (QStringList{cli.port(0), cli.port(1)}));
}

QTEST_GUILESS_MAIN(TestCli)
#include "tst_cli.moc"
