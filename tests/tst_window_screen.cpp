// The window on a small screen (every control reachable, the status bar in sight) and a port that
// goes away while the window is connected and idle.
#include "support/cli_fixture.h"
#include "support/gui_fixture.h"

#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QPlainTextEdit>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

class tst_window_screen : public QObject {
    Q_OBJECT

private slots:
    void port_gone_while_idle_resets_and_lets_the_port_go();
};

// A logger unplugged while the window only shows what it read: within 2 s the window is back at
// its start with a line that says why, and the port is free for the command line (which takes it
// by the same name once a logger is there again).
void tst_window_screen::port_gone_while_idle_resets_and_lets_the_port_go() {
    GuiFixture fx;
    QVERIFY2(fx.ok(), qPrintable(fx.error()));
    // The port by a name of its own that can point at another logger later, as a udev rule's
    // name does when the same logger is plugged in again.
    QTemporaryDir names;
    const QString port = QDir(names.path()).filePath(QStringLiteral("ttyLOGGER"));
    QVERIFY(QFile::link(fx.sim().device_path(), port));
    const QByteArray saved_ports = qgetenv("TALMUR_MOTION_EXTRA_PORTS");
    qputenv("TALMUR_MOTION_EXTRA_PORTS", QFile::encodeName(port));
    QVERIFY(fx.click(QStringLiteral("R")));
    qputenv("TALMUR_MOTION_EXTRA_PORTS", saved_ports);
    auto *list = fx.widget<QComboBox>(QStringLiteral("Port"));
    QVERIFY(list && list->findText(port) >= 0);
    list->setCurrentIndex(list->findText(port));
    QVERIFY(fx.click(QStringLiteral("Connect_Disconnect")));
    QVERIFY(fx.connected());
    QCOMPARE(fx.text(QStringLiteral("device_vl_id")), QStringLiteral("298"));
    fx.dialogs().clear();

    fx.sim().unplug();
    QTRY_VERIFY_WITH_TIMEOUT(!fx.connected(), 2000);
    QCOMPARE(fx.text(QStringLiteral("device_vl_id")), QString());
    QVERIFY(!fx.window().Serial);
    const QString terminal = fx.text(QStringLiteral("log_terminal"));
    QVERIFY2(terminal.startsWith(QStringLiteral("The logger on %1 is gone (").arg(port)) &&
                 terminal.count(QLatin1Char('\n')) == 1 && terminal.endsWith(QLatin1Char('\n')),
             qPrintable(terminal));
    // Said in the terminal, not in a box that waits for a click.
    QVERIFY(fx.dialogs().boxes().isEmpty());

    // Another logger behind the same name: the command line opens it.
    SimState state;
    state.logger_id = 412;
    LoggerSimulator again(state);
    QVERIFY2(again.start(), qPrintable(again.error()));
    QVERIFY(QFile::remove(port));
    QVERIFY(QFile::link(again.device_path(), port));
    QProcess cli;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("HOME"), fx.home_dir());
    env.insert(QStringLiteral("TALMUR_MOTION_HISTORY"), QStringLiteral("off"));
    cli.setProcessEnvironment(env);
    cli.start(CliFixture::executable(), {QStringLiteral("-p"), port, QStringLiteral("info")});
    QVERIFY(cli.waitForFinished(30000));
    QVERIFY2(cli.exitCode() == 0, cli.readAllStandardError().constData());
    QVERIFY(cli.readAllStandardOutput().contains("412"));
}

QTEST_MAIN(tst_window_screen)
#include "tst_window_screen.moc"
