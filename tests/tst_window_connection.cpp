// The window controller: port list, connect and disconnect, refusals while no logger is connected,
// and the log terminal fed from any thread.
#include "support/gui_fixture.h"
#include "ui/ui_mainwindow.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFont>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QTest>
#include <QThread>
#include <QTranslator>

namespace {

// Drives the main window through GuiFixture and checks what a user would notice: widget texts,
// recorded message boxes, files written, and what the simulated logger was sent. Each test builds
// its own fixture and stops with the fixture's error text if setup failed, so state is shared only
// through the process, such as the environment variable listing extra ports. Widgets are found and
// clicked by object name, so renaming one in the form breaks the lookup here. Tests that need
// "nothing else changed" take a window_snapshot before and after and compare the two lists.
const QString kWrongTitle = QStringLiteral("Something went Wrong :(");

// Everything a user can see of the window, widget by widget, to compare two states of it.
QStringList window_snapshot(GUI_C &window) {
    QStringList lines;
    // The size is part of the snapshot, so a test that resizes the window only matches again if
    // the size comes back too.
    lines << QStringLiteral("window %1x%2 %3")
                 .arg(window.width())
                 .arg(window.height())
                 .arg(window.windowTitle());
    // The search is recursive but starts below the central widget, so widgets outside it, such as
    // a menu bar or status bar, do not take part.
    const auto widgets = window.centralWidget()->findChildren<QWidget *>();
    for (QWidget *w : widgets) {
        // Unnamed widgets could not be told apart in a difference, and names starting with qt_
        // belong to Qt's own inner parts, such as the line edit inside a spin box.
        if (w->objectName().isEmpty() || w->objectName().startsWith(QLatin1String("qt_"))) {
            continue;
        }
        // The style sheet and font go in through one two-argument call, so a percent sign with a
        // digit inside the style sheet is not taken for a placeholder.
        QString line = w->objectName() + QStringLiteral(" enabled=%1 style=%2 font=%3")
                                             .arg(w->isEnabled())
                                             .arg(w->styleSheet(), w->font().toString());
        // The first matching class decides what is added. QAbstractButton covers push buttons and
        // check boxes alike; a widget of a class not named here keeps just the enabled, style and
        // font part.
        if (auto *edit = qobject_cast<QLineEdit *>(w)) {
            line += QStringLiteral(" text=") + edit->text();
        } else if (auto *button = qobject_cast<QAbstractButton *>(w)) {
            line +=
                QStringLiteral(" text=%1 checked=%2").arg(button->text()).arg(button->isChecked());
        } else if (auto *box = qobject_cast<QComboBox *>(w)) {
            line += QStringLiteral(" count=%1 index=%2").arg(box->count()).arg(box->currentIndex());
        } else if (auto *spin = qobject_cast<QSpinBox *>(w)) {
            line += QStringLiteral(" range=%1..%2 value=%3")
                        .arg(spin->minimum())
                        .arg(spin->maximum())
                        .arg(spin->value());
        } else if (auto *terminal = qobject_cast<QPlainTextEdit *>(w)) {
            // Length and hash stand in for the whole text to keep the line short when a comparison
            // fails. The hash may be seeded per process, so snapshots are comparable within one
            // run, not between runs.
            line += QStringLiteral(" length=%1 hash=%2")
                        .arg(terminal->toPlainText().size())
                        .arg(qHash(terminal->toPlainText()));
        }
        lines << line;
    }
    // Sorting makes the result independent of child order, which changes when widgets are
    // re-created or restacked.
    lines.sort();
    return lines;
}

// Marks every text looked up under the window's context, so a test can see which texts pass
// through the translation lookup there.
class MarkingTranslator : public QTranslator {
public:
    // A translator with no loaded file reports itself empty, and installTranslator would then
    // return false and announce no language change.
    bool isEmpty() const override { return false; }
    QString translate(const char *context, const char *source, const char *, int) const override {
        // A null string means "no translation here", so texts of other contexts, Qt's own
        // included, fall through to the next translator or the source text.
        if (qstrcmp(context, "MainWindow") != 0) {
            return QString();
        }
        return QStringLiteral("<") + QString::fromUtf8(source) + QStringLiteral(">");
    }
};

} // namespace

// Qt Test runs each private slot as a test. A slot ending in _data fills the table for its
// namesake, which then runs once per row.
class tst_window_connection : public QObject {
    Q_OBJECT

private slots:
    void port_list_names_each_port_once();
    void connect_without_a_port_asks_for_one();
    void port_that_cannot_be_opened_is_reported();
    void disconnect_restores_the_startup_window();
    void device_commands_without_a_connection_are_refused_data();
    void device_commands_without_a_connection_are_refused();
    void terminal_shows_messages_in_order_data();
    void terminal_shows_messages_in_order();
    void terminal_takes_messages_from_another_thread();
    void box_texts_go_through_the_window_translation_context();
};

void tst_window_connection::port_list_names_each_port_once() {
    GuiFixture fixture;
    QVERIFY2(fixture.ok(), qPrintable(fixture.error()));
    const QString path = fixture.sim().device_path();
    // The same device twice in the variable, and R pressed twice: still listed once.
    qputenv("TALMUR_MOTION_EXTRA_PORTS", QFile::encodeName(path + QLatin1Char(':') + path));

    auto *port = fixture.widget<QComboBox>(QStringLiteral("Port"));
    // The list is expected to be empty until R is pressed for the first time.
    QCOMPARE(port->count(), 0);
    QVERIFY(fixture.click(QStringLiteral("R")));
    QVERIFY(fixture.click(QStringLiteral("R")));
    QStringList names;
    for (int i = 0; i < port->count(); ++i) {
        names << port->itemText(i);
    }
    QCOMPARE(names.count(path), 1);
    // Ports from the variable come after the ones the system reports.
    QCOMPARE(names.last(), path);
    // removeDuplicates returns how many entries it dropped, so 0 proves the machine's own ports
    // are unique as well. It alters the list, so it stays the last check.
    QCOMPARE(names.removeDuplicates(), 0);
}

void tst_window_connection::connect_without_a_port_asks_for_one() {
    GuiFixture fixture;
    QVERIFY2(fixture.ok(), qPrintable(fixture.error()));
    QVERIFY(fixture.click(QStringLiteral("Connect_Disconnect")));

    QCOMPARE(fixture.dialogs().boxes(),
             QList<DialogRecord>({{QStringLiteral("critical"), kWrongTitle,
                                   QStringLiteral("Please select a Comport")}}));
    QCOMPARE(fixture.text(QStringLiteral("Connect_Disconnect")), QStringLiteral("Connect"));
    QCOMPARE(fixture.text(QStringLiteral("Connect_Disconnect")), QStringLiteral("Connect"));
    QVERIFY(fixture.sim().transcript().isEmpty());
}

void tst_window_connection::port_that_cannot_be_opened_is_reported() {
    GuiFixture fixture;
    QVERIFY2(fixture.ok(), qPrintable(fixture.error()));
    // Nothing creates this path, so the port can be listed and chosen but not opened.
    const QString missing = fixture.home_dir() + QStringLiteral("/no-such-port");
    qputenv("TALMUR_MOTION_EXTRA_PORTS", QFile::encodeName(missing));
    QVERIFY(fixture.click(QStringLiteral("R")));
    auto *port = fixture.widget<QComboBox>(QStringLiteral("Port"));
    port->setCurrentIndex(port->findText(missing));
    // Taken after the port is chosen, so any later difference comes from the failed connect alone.
    const QStringList before = window_snapshot(fixture.window());

    QVERIFY(fixture.click(QStringLiteral("Connect_Disconnect")));

    const QList<DialogRecord> boxes = fixture.dialogs().boxes();
    QCOMPARE(boxes.size(), 1);
    QCOMPARE(boxes.at(0).kind, QStringLiteral("critical"));
    QCOMPARE(boxes.at(0).title, kWrongTitle);
    QVERIFY2(boxes.at(0).text.contains(missing), qPrintable(boxes.at(0).text));
    // The system's reason follows the port name.
    QVERIFY(boxes.at(0).text.section(QLatin1Char('\n'), 1).trimmed().size() > 0);
    QCOMPARE(fixture.text(QStringLiteral("Connect_Disconnect")), QStringLiteral("Connect"));
    QVERIFY(!fixture.window().Serial);
    QCOMPARE(window_snapshot(fixture.window()), before);
}

void tst_window_connection::disconnect_restores_the_startup_window() {
    GuiFixture fixture;
    QVERIFY2(fixture.ok(), qPrintable(fixture.error()));
    // Taken before the resize, so disconnecting must bring back the original size along with the
    // widgets.
    const QStringList startup = window_snapshot(fixture.window());
    fixture.window().resize(900, 900);

    QVERIFY(fixture.connect_sim());
    QCOMPARE(fixture.text(QStringLiteral("Connect_Disconnect")), QStringLiteral("Disconnect"));
    QCOMPARE(fixture.text(QStringLiteral("device_vl_id")), QStringLiteral("298"));
    auto *terminal = fixture.widget<QPlainTextEdit>(QStringLiteral("log_terminal"));
    // Terminal text arrives through the event loop, so this waits for it to become empty instead
    // of checking once.
    QTRY_COMPARE(terminal->toPlainText(), QString());
    QCOMPARE(terminal->font().pointSize(), 8);
    QCOMPARE(terminal->font().family(), QApplication::font().family());
    // Touch what a user would touch before leaving.
    QVERIFY(fixture.click(QStringLiteral("gen_files")));
    fixture.widget<QSpinBox>(QStringLiteral("spinBox"))->setValue(2);

    QVERIFY(fixture.click(QStringLiteral("Connect_Disconnect")));
    // Objects released with deleteLater go away only when their event is handled, and no event
    // loop runs here. Without this, leftovers could still show up in the snapshot.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);

    QCOMPARE(fixture.text(QStringLiteral("Connect_Disconnect")), QStringLiteral("Connect"));
    QVERIFY(!fixture.window().Serial);
    QCOMPARE(fixture.text(QStringLiteral("device_vl_id")), QString());
    QCOMPARE(window_snapshot(fixture.window()), startup);
    QCOMPARE(fixture.widget<QComboBox>(QStringLiteral("Port"))->count(), 0);
    QVERIFY(fixture.dialogs().boxes().isEmpty());
}

// Rows are labelled for the reader; the column holds the object name that the test clicks.
void tst_window_connection::device_commands_without_a_connection_are_refused_data() {
    QTest::addColumn<QString>("button");
    QTest::newRow("Reload") << QStringLiteral("sc_rc");
    QTest::newRow("Set Time") << QStringLiteral("button_set_time_gen_info");
    QTest::newRow("Activate/Deactivate") << QStringLiteral("ss_logger");
    QTest::newRow("Read Acc. Data") << QStringLiteral("read_acc_data_button");
    QTest::newRow("Read Mag. Data") << QStringLiteral("read_mag_data_button");
    QTest::newRow("Read Light Data") << QStringLiteral("read_Light_data_button");
    QTest::newRow("Read Temp. Data") << QStringLiteral("read_temperature_data_button");
    QTest::newRow("Erase Acc. Data") << QStringLiteral("erase_acc_data_button");
    QTest::newRow("Erase All Data") << QStringLiteral("erase_all_data_button");
    QTest::newRow("Update Config") << QStringLiteral("update_config");
}

void tst_window_connection::device_commands_without_a_connection_are_refused() {
    QFETCH(QString, button);
    GuiFixture fixture;
    QVERIFY2(fixture.ok(), qPrintable(fixture.error()));
    // Erases ask first; the user says yes, and still nothing may be sent.
    fixture.dialogs().answer_next(true);
    // Update Config is enabled by any change of a configuration list.
    fixture.widget<QComboBox>(QStringLiteral("on_off_l"))->setCurrentIndex(1);

    QVERIFY(fixture.click(button));

    QVERIFY(fixture.sim().transcript().isEmpty());
    QCOMPARE(fixture.text(QStringLiteral("Connect_Disconnect")), QStringLiteral("Connect"));
    QVERIFY(fixture.documents_files().isEmpty());
    const QList<DialogRecord> boxes = fixture.dialogs().boxes();
    QVERIFY(!boxes.isEmpty());
    // The last box is checked, not the number of boxes, because an erase puts its question before
    // the refusal.
    QCOMPARE(boxes.last().kind, QStringLiteral("critical"));
    QVERIFY2(boxes.last().text.startsWith(QStringLiteral("No logger is connected.")),
             qPrintable(boxes.last().text));
}

// The expected text is whatever follows the last clear marker, joined with nothing added: "a ",
// marker, "b ", "c " leaves "b c ".
void tst_window_connection::terminal_shows_messages_in_order_data() {
    QTest::addColumn<QStringList>("messages");
    QTest::addColumn<QString>("shown");
    QTest::newRow("clear marker in a burst")
        << QStringList{"a ", "!!CLEAR!!", "b ", "c "} << QStringLiteral("b c ");
    QTest::newRow("clear on an empty terminal") << QStringList{"!!CLEAR!!"} << QString();
    QTest::newRow("line ends are the messages' own")
        << QStringList{"Loading Acc block 1/2 \n", ".. \n"}
        << QStringLiteral("Loading Acc block 1/2 \n.. \n");
    QTest::newRow("clear after the last line")
        << QStringList{"a \n", "b \n", "!!CLEAR!!"} << QString();
    QTest::newRow("a download's blocks, each clearing the one before")
        << QStringList{"!!CLEAR!!",
                       "Read Acc. data starting from block 01! \n",
                       "Fetching number of Acc. data block saved \n",
                       "3 Acc. Data Block saved \n",
                       "!!CLEAR!!",
                       "Loading Acc block 1/3 \n",
                       "!!CLEAR!!",
                       "Loading Acc block 2/3 \n",
                       ".. \n",
                       "!!CLEAR!!",
                       "Loading Acc block 3/3 \n",
                       "End Read Acc. Data without errors\n",
                       "Binary Path:\n/home/u/Documents/x.bin\n"}
        << QStringLiteral("Loading Acc block 3/3 \nEnd Read Acc. Data without errors\nBinary "
                          "Path:\n/home/u/Documents/x.bin\n");
}

void tst_window_connection::terminal_shows_messages_in_order() {
    QFETCH(QStringList, messages);
    QFETCH(QString, shown);
    GuiFixture fixture;
    QVERIFY2(fixture.ok(), qPrintable(fixture.error()));
    auto *terminal = fixture.widget<QPlainTextEdit>(QStringLiteral("log_terminal"));
    terminal->clear();
    for (const QString &message : messages) {
        fixture.window().println_log(message);
    }
    // Compared without running the event loop: called on the GUI thread, println_log must have
    // written to the terminal by the time it returns.
    QCOMPARE(terminal->toPlainText(), shown);

    // Queued up while the window was busy, the same messages reach the terminal in one batch and
    // leave it showing the same.
    terminal->clear();
    // Filling the list directly bypasses println_log, so nothing is shown until the single
    // terminals_thred call below handles the whole batch.
    for (const QString &message : messages) {
        fixture.window().print_logdata_list.append(message);
    }
    fixture.window().terminals_thred();
    QCOMPARE(terminal->toPlainText(), shown);
    // Messages left in the list would be shown again by the next batch.
    QVERIFY(fixture.window().print_logdata_list.empty());
}

void tst_window_connection::terminal_takes_messages_from_another_thread() {
    GuiFixture fixture;
    QVERIFY2(fixture.ok(), qPrintable(fixture.error()));
    auto *terminal = fixture.widget<QPlainTextEdit>(QStringLiteral("log_terminal"));
    const QString picture = terminal->toPlainText();

    QString expected;
    for (int i = 0; i < 200; ++i) {
        expected += QStringLiteral("line %1 \n").arg(i);
    }
    // The lambda borrows the fixture by reference, which holds because the test waits for the
    // thread before leaving.
    QThread *worker = QThread::create([&fixture] {
        fixture.window().println_log(QStringLiteral("!!CLEAR!!"));
        for (int i = 0; i < 200; ++i) {
            fixture.window().println_log(QStringLiteral("line %1 \n").arg(i));
        }
    });
    worker->start();
    // The GUI thread is busy: nothing may reach the widget until the event loop runs.
    worker->wait();
    // wait() blocks without handling events, so all 201 messages are sent by now and the terminal
    // still shows its old text.
    QCOMPARE(terminal->toPlainText(), picture);
    QTRY_COMPARE(terminal->toPlainText(), expected);
    delete worker;
}

void tst_window_connection::box_texts_go_through_the_window_translation_context() {
    // Installed before the fixture builds the window, so the window title is looked up through it
    // too.
    MarkingTranslator translator;
    QVERIFY(QCoreApplication::installTranslator(&translator));
    GuiFixture fixture;
    QVERIFY2(fixture.ok(), qPrintable(fixture.error()));
    QVERIFY(fixture.click(QStringLiteral("Connect_Disconnect")));
    QVERIFY(fixture.click(QStringLiteral("sc_rc")));
    QCoreApplication::removeTranslator(&translator);

    const QList<DialogRecord> boxes = fixture.dialogs().boxes();
    QCOMPARE(boxes.size(), 2);
    QCOMPARE(boxes.at(0).title, QStringLiteral("<Something went Wrong :(>"));
    QCOMPARE(boxes.at(0).text, QStringLiteral("<Please select a Comport>"));
    // The opening bracket shows that the text went through the lookup; only its beginning is
    // compared.
    QVERIFY2(boxes.at(1).text.startsWith(QStringLiteral("<No logger is connected.")),
             qPrintable(boxes.at(1).text));
    QCOMPARE(fixture.window().windowTitle(), QStringLiteral("<Talmur Motion>"));
}

// Widgets need the full QApplication this macro creates. The moc include below is required because
// the Q_OBJECT class is declared in a source file.
QTEST_MAIN(tst_window_connection)
#include "tst_window_connection.moc"
