// The window on a small screen (every control reachable, the status bar in sight) and a port that
// goes away while the window is connected and idle.
#include "app/screen_fit.h"
#include "support/cli_fixture.h"
#include "support/gui_fixture.h"
#include "ui/ui_mainwindow.h"

#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QPlainTextEdit>
#include <QProcess>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QStatusBar>
#include <QTemporaryDir>
#include <QTest>

namespace {

// Where the widget lies in the window's own coordinates.
QRect in_window(const QWidget *widget, const QWidget *window) {
    return QRect(widget->mapTo(window, QPoint(0, 0)), widget->size());
}

} // namespace

class tst_window_screen : public QObject {
    Q_OBJECT

private slots:
    void fits_the_screen_data();
    void fits_the_screen();
    void port_gone_while_idle_resets_and_lets_the_port_go();
};

void tst_window_screen::fits_the_screen_data() {
    QTest::addColumn<QRect>("available");
    QTest::addColumn<bool>("scrolls");
    QTest::newRow("1366x768 less a 40 px taskbar") << QRect(0, 0, 1366, 728) << true;
    QTest::newRow("1280x800 less a 48 px taskbar") << QRect(0, 0, 1280, 752) << true;
    QTest::newRow("1280x800, taskbar on the left") << QRect(64, 0, 1216, 800) << true;
    QTest::newRow("a desktop screen") << QRect(0, 0, 1920, 1040) << false;
}

void tst_window_screen::fits_the_screen() {
    QFETCH(QRect, available);
    QFETCH(bool, scrolls);

    GuiFixture fx;
    QVERIFY2(fx.ok(), qPrintable(fx.error()));
    GUI_C &window = fx.window();
    // A disconnect fits the rebuilt window again; the same for the first one.
    for (int round = 0; round < 2; ++round) {
        // Whatever the window did for the test platform's own screen first.
        QCoreApplication::processEvents();
        window.fit_to_screen(available);
        QCoreApplication::sendPostedEvents();
        const QMargins frame = window_frame(&window);
        const QSize outer = window.size().grownBy(frame);
        if (!scrolls) {
            // Where the screen holds it, the window keeps the size it was laid out for.
            QCOMPARE(window.size(), QSize(709, 819));
        }
        QVERIFY2(outer.height() <= available.height() && outer.width() <= available.width(),
                 qPrintable(QStringLiteral("%1x%2").arg(outer.width()).arg(outer.height())));

        // The status bar and its Fleet… button at the bottom, whole.
        QStatusBar *bar = window.statusBar();
        QVERIFY(bar && bar->isVisible());
        const QRect whole(QPoint(0, 0), window.size());
        QVERIFY(whole.contains(in_window(bar, &window)));
        auto *fleet = fx.widget<QPushButton>(QStringLiteral("fleet_button"));
        QVERIFY(fleet && fleet->isVisible());
        QVERIFY(whole.contains(in_window(fleet, &window)));

        auto *scroll = fx.widget<QScrollArea>(QStringLiteral("layout_scroll"));
        QVERIFY(scroll);
        QCOMPARE(scroll->verticalScrollBar()->isVisible(), scrolls);
        // Only up and down: the window was widened by the scroll bar.
        QVERIFY(!scroll->horizontalScrollBar()->isVisible());
        // Every control of the layout can be scrolled into view, whole, above the status bar.
        const QList<QWidget *> controls = window.ui->centralwidget->findChildren<QWidget *>();
        int checked = 0;
        for (QWidget *control : controls) {
            if (control->objectName().isEmpty() ||
                control->objectName().startsWith(QLatin1String("qt_")) ||
                !control->isVisibleTo(window.ui->centralwidget)) {
                continue;
            }
            scroll->ensureWidgetVisible(control, 0, 0);
            const QRect seen = in_window(control, scroll->viewport());
            QVERIFY2(scroll->viewport()->rect().contains(seen), qPrintable(control->objectName()));
            QVERIFY2(in_window(control, &window).bottom() < in_window(bar, &window).top(),
                     qPrintable(control->objectName()));
            ++checked;
        }
        QVERIFY(checked > 50);

        if (round == 0) {
            QVERIFY(fx.connect_sim());
            QVERIFY(fx.click(QStringLiteral("Connect_Disconnect")));
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
            QVERIFY(!fx.connected());
        }
    }
}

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
