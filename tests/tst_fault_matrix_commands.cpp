// The window's commands against a faulty logger on a pseudo-terminal: each exchange a command
// runs, under each way a field logger or cable fails. Every row checks what the user is told, the
// frames that reached the logger, the files left behind, and that the window still works
// afterwards (a reload, or a new connection once the cable is back).
#include "link/frames.h"
#include "support/erase_wire.h"
#include "support/fault_injection.h"
#include "support/gui_fixture.h"
#include "support/hex.h"

#include <QCheckBox>
#include <QComboBox>
#include <QTest>

namespace {

enum class Action { Reload, UpdateConfig, Activate, SetTime, EraseAcc };

const QString kWrongTitle = QStringLiteral("Something went Wrong :(");
const QString kSetTimeTitle = QStringLiteral("Set Time and Generate Info File");
const QString kActivateTitle = QStringLiteral("Activate/Deactivate Logger");
const QString kEraseTitle = QStringLiteral("erase_acc_data");

const QList<QByteArray> kRead{hex("65 00 00 00 00 04 00"), hex("00 00 80 00 98 1B")};
// The controls as the simulated logger's user group leaves them, with light switched on.
const QList<QByteArray> kWrite{
    hex("66 00 00 00 00 14 00"),
    command_frame(hex("8F 01 01 1B 8F 02 01 01 8F 03 01 00 8F 04 01 02 8F 0B 01 AA"))};
const QList<QByteArray> kActivate{hex("66 00 00 00 00 04 00"), hex("01 13 01 01 97 4F")};
// The clock bytes and their CRC depend on the moment; frames() blanks them.
const QList<QByteArray> kSetTime{hex("66 00 00 00 00 07 00"), hex("01 05 04 00 00 00 00 00 00")};
const QList<QByteArray> kErase{hex("6C 01 00 01 00 00 00")};

QList<QByteArray> frames(const QList<QByteArray> &transcript) {
    QList<QByteArray> out;
    for (QByteArray frame : transcript) {
        if (frame.size() == 9 && frame.startsWith(hex("01 05 04"))) {
            frame.replace(3, 6, QByteArray(6, '\0'));
        }
        out.append(frame);
    }
    return out;
}

// A box whose text starts with `text`: port names and the system's reasons vary.
DialogRecord box(const char *kind, const QString &title, const char *text) {
    return DialogRecord{QString::fromLatin1(kind), title, QString::fromUtf8(text)};
}

DialogRecord silent_box() {
    return box("critical", kWrongTitle, "Communication error!!!\nPlease make sure you choose");
}
DialogRecord incomplete_box() {
    return box("critical", kWrongTitle, "The logger's answer was incomplete.");
}
DialogRecord lost_box(const QString &title) {
    return box("critical", title, "The connection to the logger on ");
}
DialogRecord failed_box(const QString &title) {
    return box("critical", title, "Something went Wrong");
}
// Nothing of the logger's is saved in the test's Documents folder, so the question says so first.
const DialogRecord kEraseQuestion =
    box("question", QStringLiteral("TalmurMotion"),
        "The accelerometer data of logger 298 has not been saved completely (0 of 2 blocks saved "
        "on this computer).\n\nDo you want to erase Acc. data ?");

bool boxes_match(const QList<DialogRecord> &actual, const QList<DialogRecord> &expected) {
    if (actual.size() != expected.size()) {
        return false;
    }
    for (int i = 0; i < actual.size(); ++i) {
        if (actual.at(i).kind != expected.at(i).kind ||
            actual.at(i).title != expected.at(i).title ||
            !actual.at(i).text.startsWith(expected.at(i).text)) {
            return false;
        }
    }
    return true;
}

QString describe(const QList<DialogRecord> &boxes) {
    QStringList parts;
    for (const DialogRecord &b : boxes) {
        parts.append(QStringLiteral("%1 | %2 | %3").arg(b.kind, b.title, b.text));
    }
    return parts.join(QStringLiteral("\n"));
}

} // namespace

Q_DECLARE_METATYPE(Action)
Q_DECLARE_METATYPE(DialogRecord)

class tst_fault_matrix_commands : public QObject {
    Q_OBJECT

private slots:
    void command_under_fault_data();
    void command_under_fault();
};

void tst_fault_matrix_commands::command_under_fault_data() {
    QTest::addColumn<Action>("action");
    QTest::addColumn<FaultPlan>("plan");
    QTest::addColumn<QList<DialogRecord>>("boxes");
    QTest::addColumn<QList<QByteArray>>("sent");
    QTest::addColumn<bool>("connected");
    // A field of the window and what it shows afterwards (skipped when the window was rebuilt).
    QTest::addColumn<QString>("field");
    QTest::addColumn<QString>("shows");
    QTest::addColumn<int>("info_files");

    using A = Action;
    const QList<DialogRecord> none;
    const QString light = QStringLiteral("on_off_l");
    const QString state = QStringLiteral("ss_logger");
    const QString written = QStringLiteral("w_s_a");
    const QString on = QStringLiteral("[1] ON");
    const QString off = QStringLiteral("[0] OFF");

    // Configuration read (Reload). Its silence, short and malformed answers and an idle unplug
    // have tests of their own.
    QTest::newRow("read: first acknowledge cut short")
        << A::Reload << plans::cut(0, 4, 1, true) << QList<DialogRecord>{silent_box()} << kRead
        << false << QString() << QString() << 0;
    QTest::newRow("read: line noise instead of the answer")
        << A::Reload << plans::garbage(1, 1) << QList<DialogRecord>{incomplete_box()} << kRead
        << true << QStringLiteral("device_vl_id") << QStringLiteral("298") << 0;
    QTest::newRow("read: stale acknowledge waiting")
        << A::Reload << plans::stray(1, OpReadParameters) << none << kRead << true
        << QStringLiteral("device_vl_id") << QStringLiteral("298") << 0;
    QTest::newRow("read: every acknowledge reports failure")
        << A::Reload << plans::status(OpReadParameters, -1) << none << kRead << true
        << QStringLiteral("device_vl_id") << QStringLiteral("298") << 0;
    QTest::newRow("read: unplugged while waiting")
        << A::Reload << plans::unplug(1, 1) << QList<DialogRecord>{lost_box(kWrongTitle)}
        << kRead.mid(0, 1) << false << QString() << QString() << 0;

    // Configuration write (Update Config), then the read that shows what the logger took.
    QTest::newRow("write: silent logger")
        << A::UpdateConfig << plans::silence(1) << QList<DialogRecord>{silent_box()}
        << kWrite + kRead << false << QString() << QString() << 0;
    QTest::newRow("write: first acknowledge cut short")
        << A::UpdateConfig << plans::cut(0, 4, 1, true) << none << kWrite + kRead << true << light
        << on << 0;
    QTest::newRow("write: second acknowledge cut short")
        << A::UpdateConfig << plans::cut(0, 12, 1, true) << none << kWrite + kRead << true << light
        << on << 0;
    QTest::newRow("write: line noise instead of the answers")
        << A::UpdateConfig << plans::garbage(1, 1) << none << kWrite + kRead << true << light << off
        << 0;
    QTest::newRow("write: stale acknowledge waiting")
        << A::UpdateConfig << plans::stray(1, OpWriteParameters) << none << kWrite + kRead << true
        << light << on << 0;
    QTest::newRow("write: refused") << A::UpdateConfig << plans::status(OpWriteParameters, 1)
                                    << none << kWrite + kRead << true << light << off << 0;
    QTest::newRow("write: unplugged while waiting")
        << A::UpdateConfig << plans::unplug(1, 1) << QList<DialogRecord>{lost_box(kWrongTitle)}
        << kWrite.mid(0, 1) << false << QString() << QString() << 0;

    // Activate (the simulated logger starts in standby). Refusals have a test of their own.
    const QString deactivate = QStringLiteral("Deactivate Motion");
    QTest::newRow("activate: silent logger")
        << A::Activate << plans::silence(1) << QList<DialogRecord>{silent_box()}
        << kActivate + kRead << false << QString() << QString() << 0;
    QTest::newRow("activate: first acknowledge cut short")
        << A::Activate << plans::cut(0, 4, 1, true) << none << kActivate + kRead << true << state
        << deactivate << 0;
    QTest::newRow("activate: line noise instead of the answers")
        << A::Activate << plans::garbage(1, 1) << none << kActivate + kRead << true << state
        << QStringLiteral("Activate Motion") << 0;
    QTest::newRow("activate: stale acknowledge waiting")
        << A::Activate << plans::stray(1, OpWriteParameters) << none << kActivate + kRead << true
        << state << deactivate << 0;
    QTest::newRow("activate: unplugged while waiting")
        << A::Activate << plans::unplug(1, 1) << QList<DialogRecord>{lost_box(kActivateTitle)}
        << kActivate.mid(0, 1) << false << QString() << QString() << 0;

    // Set time with the information file wanted. Silence, refusals and a cut first acknowledge
    // have tests of their own.
    QTest::newRow("set time: second acknowledge cut short")
        << A::SetTime << plans::cut(0, 12, 1, true)
        << QList<DialogRecord>{failed_box(kSetTimeTitle)} << kSetTime << true << QString()
        << QString() << 0;
    QTest::newRow("set time: line noise instead of the answers")
        << A::SetTime << plans::garbage(1, 1) << QList<DialogRecord>{failed_box(kSetTimeTitle)}
        << kSetTime << true << QString() << QString() << 0;
    QTest::newRow("set time: stale acknowledge waiting")
        << A::SetTime << plans::stray(1, OpWriteParameters) << none << kSetTime + kRead << true
        << QString() << QString() << 1;
    QTest::newRow("set time: the read that follows is cut short")
        << A::SetTime << plans::cut(OpReadParameters, 30, 0, false)
        << QList<DialogRecord>{incomplete_box(),
                               box("critical", kSetTimeTitle,
                                   "The logger's clock was set, but its values could not be read")}
        << kSetTime + kRead << true << QString() << QString() << 0;
    QTest::newRow("set time: unplugged while waiting")
        << A::SetTime << plans::unplug(1, 1) << QList<DialogRecord>{lost_box(kSetTimeTitle)}
        << kSetTime.mid(0, 1) << false << QString() << QString() << 0;

    // Erase of the accelerometer data, confirmed. Silence, late and cut completions and refusals
    // have tests of their own. The erase is the sixth exchange: its check asks the count and reads
    // block 1 (no file here to hold against the logger's other blocks), and right before the
    // erase the identity read, the count and block 1 come again. The identity read and the count
    // query take two frames each and a block read one, so the erase goes out as the ninth frame;
    // a fault triggered earlier would strike the check, not the erase.
    const int kEraseExchange = 6;
    const int kEraseFrame = 9;
    QTest::newRow("erase: line noise instead of the answers")
        << A::EraseAcc << plans::garbage(kEraseExchange, kEraseFrame)
        << QList<DialogRecord>{kEraseQuestion, failed_box(kEraseTitle)} << kErase << true << written
        << QStringLiteral("64") << 0;
    FaultPlan stale_then_refused = plans::stray(kEraseExchange, OpErase);
    stale_then_refused.faults.ack_statuses = {SimAckStatus{OpErase, 1, 1}};
    QTest::newRow("erase: refused while a stale success acknowledge waits")
        << A::EraseAcc << stale_then_refused
        << QList<DialogRecord>{kEraseQuestion, failed_box(kEraseTitle)} << kErase << true << written
        << QStringLiteral("64") << 0;
    QTest::newRow("erase: stale acknowledge waiting")
        << A::EraseAcc << plans::stray(kEraseExchange, OpErase)
        << QList<DialogRecord>{kEraseQuestion, box("information", kEraseTitle, "Done ")}
        << kErase + kRead << true << written << QStringLiteral("0") << 0;
    QTest::newRow("erase: unplugged while waiting")
        << A::EraseAcc << plans::unplug(kEraseExchange, kEraseFrame)
        << QList<DialogRecord>{kEraseQuestion, lost_box(kEraseTitle)} << kErase << false
        << QString() << QString() << 0;
}

void tst_fault_matrix_commands::command_under_fault() {
    QFETCH(Action, action);
    QFETCH(FaultPlan, plan);
    QFETCH(QList<DialogRecord>, boxes);
    QFETCH(QList<QByteArray>, sent);
    QFETCH(bool, connected);
    QFETCH(QString, field);
    QFETCH(QString, shows);
    QFETCH(int, info_files);

    GuiFixture fx;
    QVERIFY2(fx.ok(), qPrintable(fx.error()));
    QVERIFY(fx.connect_sim());
    if (action == Action::UpdateConfig) {
        fx.widget<QComboBox>(QStringLiteral("on_off_l"))->setCurrentIndex(1);
    }
    fx.dialogs().clear();
    if (action == Action::EraseAcc) {
        fx.dialogs().answer_next(true);
    }
    plan.apply(fx.sim(), fx.sim().exchange_count());
    if (plan.stray_waits) {
        // What a logger sent after the last exchange has reached the tool's input by the time
        // the user clicks again.
        QTRY_VERIFY(fx.tool_input_bytes() >= plan.faults.stray_bytes.size());
    }
    fx.sim().clear_transcript();

    {
        FaultDriver driver(fx.sim(), plan);
        switch (action) {
        case Action::Reload:
            QVERIFY(fx.click(QStringLiteral("sc_rc")));
            break;
        case Action::UpdateConfig:
            QVERIFY(fx.click(QStringLiteral("update_config")));
            break;
        case Action::Activate:
            QCOMPARE(fx.text(QStringLiteral("ss_logger")), QStringLiteral("Activate Motion"));
            QVERIFY(fx.click(QStringLiteral("ss_logger")));
            break;
        case Action::SetTime:
            QVERIFY(fx.widget<QCheckBox>(QStringLiteral("gen_files"))->isChecked());
            QVERIFY(fx.click(QStringLiteral("button_set_time_gen_info")));
            // The command waits for the next whole second before it goes out.
            QTRY_VERIFY(fx.commands_free());
            break;
        case Action::EraseAcc:
            QVERIFY(fx.click(QStringLiteral("erase_acc_data_button")));
            // The question waits for the check of the saved data files.
            QTRY_VERIFY(fx.commands_free());
            break;
        }
        QVERIFY2(driver.finish(), qPrintable(describe(fx.dialogs().boxes())));
    }

    QVERIFY2(boxes_match(fx.dialogs().boxes(), boxes), qPrintable(describe(fx.dialogs().boxes())));
    // Line noise answers a frame before the logger has taken it in, so the last frame may still be
    // on its way.
    QTRY_COMPARE_WITH_TIMEOUT(frames(erase_wire::without_check(fx.sim().transcript())), sent,
                              15000);
    QCOMPARE(fx.connected(), connected);
    QCOMPARE(fx.text(QStringLiteral("Connect_Disconnect")),
             connected ? QStringLiteral("Disconnect") : QStringLiteral("Connect"));
    if (!field.isEmpty()) {
        QCOMPARE(fx.text(field), shows);
    }
    QCOMPARE(fx.documents_files(QStringLiteral("Info_Motion*.txt")).size(), info_files);
    QCOMPARE(fx.dialogs().opened_files().size(), info_files);
    QCOMPARE(fx.documents_files().size(), info_files);
    QVERIFY(!fx.sim().interleaving_detected());

    // The window is still of use: after a pulled cable the logger comes back on another pty and
    // the user connects again; otherwise, once the logger behaves, a reload (or a new
    // connection, when the fault ended it) shows the logger.
    fx.dialogs().clear();
    if (fx.sim().unplugged()) {
        QVERIFY(replug(fx.sim()));
        QVERIFY(fx.connect_sim());
    } else {
        fx.sim().set_faults(SimFaults());
        if (fx.connected()) {
            QVERIFY(fx.click(QStringLiteral("sc_rc")));
        } else {
            QVERIFY(fx.connect_sim());
        }
    }
    QVERIFY2(fx.dialogs().boxes().isEmpty(), qPrintable(describe(fx.dialogs().boxes())));
    QCOMPARE(fx.text(QStringLiteral("device_vl_id")), QStringLiteral("298"));
}

QTEST_MAIN(tst_fault_matrix_commands)
#include "tst_fault_matrix_commands.moc"
