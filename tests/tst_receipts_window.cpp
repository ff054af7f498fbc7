// The window's side of long downloads against the simulated logger: the check of the saved data
// files before an erase, which runs off the GUI thread; the status bar's Cancel during a download;
// and the question whether to continue an unfinished file.
#include "app/download_status.h"
#include "download/custody.h"
#include "download/data_file.h"
#include "download/receipt.h"
#include "link/frames.h"
#include "session/erase_check.h"
#include "support/download_files.h"
#include "support/erase_wire.h"
#include "support/gui_fixture.h"
#include "support/hex.h"
#include "support/sim_files.h"
#include "support/warning_catcher.h"
#include "tools/sim/logger_simulator.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QPushButton>
#include <QRegularExpression>
#include <QSemaphore>
#include <QSpinBox>
#include <QStatusBar>
#include <QThread>
#include <QTimer>
#include <QtTest>

#include <algorithm>
#include <atomic>
#include <csignal>
#include <memory>

using download_files::read_all;
using erase_wire::erases_sent;

namespace {

const QString kChecking = QStringLiteral("Checking the data files saved on this computer…");
const QString kLightQuestion = QStringLiteral("Do you want to erase light data ?");
constexpr quint32 kLightBlocks = 6;
constexpr int kTempBlocks = 12;

// Every button that starts an exchange with the logger.
const char *const kCommandButtons[] = {
    "Connect_Disconnect",          "sc_rc",
    "button_set_time_gen_info",    "ss_logger",
    "erase_acc_data_button",       "erase_mag_data_button",
    "erase_light_data_button",     "erase_temperature_data_button",
    "erase_all_data_button",       "read_acc_data_button",
    "read_mag_data_button",        "read_Light_data_button",
    "read_temperature_data_button"};

// Stands in front of the erase guard's own check and keeps it from going on until the test lets
// it, or until the window gives it up. Shared with the worker, which may outlive a failed test's
// locals by a moment.
struct Gate {
    QSemaphore open;
    std::atomic_bool entered{false};
    std::atomic_bool passed{false};
    std::atomic_bool saw_give_up{false};
    std::atomic<QThread *> ran_on{nullptr};
    // Plays a check that does not look at the flag: it waits for the gate whatever happens and
    // then answers, so the window itself has to drop an answer that comes too late.
    std::atomic_bool answers_anyway{false};

    static EraseCheck::Check in_front_of_the_check(const std::shared_ptr<Gate> &gate) {
        return [gate](const QStringList &folders, const LoggerIdentity &logger,
                      const LoggerNow &now, IntactFiles &intact,
                      const std::atomic_bool &stop) -> std::optional<EraseVerdict> {
            gate->ran_on = QThread::currentThread();
            gate->entered = true;
            // Bounded, so a window that never gives up fails the test instead of hanging it. Once
            // open, the rounds that follow (the check asks for more of the logger's blocks) pass.
            const QDeadlineTimer limit(20000);
            while (!gate->passed && !gate->open.tryAcquire(1, 5) && !limit.hasExpired()) {
                if (stop && !gate->answers_anyway) {
                    gate->saw_give_up = true;
                    break;
                }
            }
            gate->passed = !stop && !limit.hasExpired();
            if (gate->answers_anyway) {
                EraseVerdict late;
                late.problems.push_back(EraseProblem{});
                return late;
            }
            return EraseCheck::default_check()(folders, logger, now, intact, stop);
        };
    }
};

bool download_running(GUI_C &window) {
    return window.Serial && window.Serial->busy();
}

QString status_message(GuiFixture &fx) {
    const QStatusBar *bar = fx.widget<QStatusBar>(QStringLiteral("statusbar"));
    return bar ? bar->currentMessage() : QStringLiteral("(no status bar)");
}

// The command buttons that can be clicked now.
QStringList enabled_commands(GuiFixture &fx) {
    QStringList enabled;
    for (const char *name : kCommandButtons) {
        const auto *button = fx.widget<QPushButton>(QString::fromLatin1(name));
        if (button && button->isEnabled()) {
            enabled.append(QString::fromLatin1(name));
        }
    }
    return enabled;
}

QStringList all_commands() {
    QStringList names;
    for (const char *name : kCommandButtons) {
        names.append(QString::fromLatin1(name));
    }
    return names;
}

bool erase_check_running(GuiFixture &fx) {
    return !fx.window().findChildren<EraseCheck *>().isEmpty();
}

// The light erase's question when this computer holds none of the logger's light blocks.
DialogRecord unsaved_light_question() {
    DialogRecord question{
        QStringLiteral("question"), QStringLiteral("TalmurMotion"),
        QStringLiteral("The light data of logger 298 has not been saved completely (0 of %1 blocks "
                       "saved on this computer).\n\n")
                .arg(kLightBlocks) +
            kLightQuestion};
    question.default_button = QStringLiteral("No");
    return question;
}

SimState light_logger() {
    SimState state;
    state.written_light = kLightBlocks;
    return state;
}

QByteArray read_block_of(const SensorMemory &sensor, int block) {
    return read_block_frame(sensor.start_address +
                                static_cast<quint32>(block - 1) * sectors_per_block(sensor),
                            sensor.data_type);
}

// A temperature download of kTempBlocks slowed to about 50 ms a block, stopped with the status
// bar's Cancel once a few blocks are in. What it left behind.
struct Cancelled {
    QString path;
    int blocks_saved = 0;
};

} // namespace

class TestReceiptsWindow : public QObject {
    Q_OBJECT

private slots:
    void window_stays_responsive_while_the_check_runs();
    void erase_after_a_refill_asks_first_data();
    void erase_after_a_refill_asks_first();
    void closing_while_the_check_runs_data();
    void closing_while_the_check_runs();
    void answer_after_the_connection_ended_data();
    void answer_after_the_connection_ended();
    void cancel_button_stops_a_running_download();
    void continue_question_data();
    void continue_question();
    void read_takes_the_command_lines_rule_data();
    void read_takes_the_command_lines_rule();

private:
    // Leaves fx with a cancelled temperature download; fails the test when it could not.
    void cancel_a_download(GuiFixture &fx, Cancelled &cancelled);
};

void TestReceiptsWindow::window_stays_responsive_while_the_check_runs() {
    auto gate = std::make_shared<Gate>();
    GuiFixture fx(light_logger());
    QVERIFY2(fx.ok(), qPrintable(fx.error()));
    // Every light block is saved here already: the check, once let through, finds nothing to warn
    // about, so its answer (not a default) decides the question.
    QVERIFY(
        !erase_wire::write_sim_download(fx.documents_dir(), kLight, light_logger(), kLightBlocks)
             .isEmpty());
    fx.window().set_erase_check(Gate::in_front_of_the_check(gate));
    QVERIFY(fx.connect_sim());
    const QStringList free_before = enabled_commands(fx);
    QCOMPARE(free_before, all_commands());
    fx.sim().clear_transcript();
    fx.dialogs().clear();
    fx.dialogs().answer_next(true);

    QVERIFY(fx.click(QStringLiteral("erase_light_data_button")));
    QTRY_VERIFY(gate->entered);
    QVERIFY(gate->ran_on != QThread::currentThread());
    // The logger was asked what it holds before the check began; nothing goes out during it.
    QVERIFY(!fx.sim().transcript().isEmpty());
    fx.sim().clear_transcript();

    // The click has returned while the check is held; the event loop keeps running meanwhile.
    int ticks = 0;
    QTimer timer;
    timer.setInterval(10);
    connect(&timer, &QTimer::timeout, [&ticks] { ++ticks; });
    timer.start();
    QTRY_VERIFY(ticks >= 5);
    QCOMPARE(status_message(fx), kChecking);
    QCOMPARE(enabled_commands(fx), QStringList());
    QVERIFY(!fx.commands_free());
    QVERIFY(!fx.click(QStringLiteral("erase_all_data_button")));
    QCOMPARE(fx.dialogs().boxes(), QList<DialogRecord>{});
    QCOMPARE(fx.sim().transcript(), QList<QByteArray>{});

    gate->open.release();
    QTRY_VERIFY(fx.commands_free());
    QCOMPARE(fx.dialogs().boxes(),
             (QList<DialogRecord>{DialogRecord{QStringLiteral("question"),
                                               QStringLiteral("TalmurMotion"), kLightQuestion},
                                  DialogRecord{QStringLiteral("information"),
                                               QStringLiteral("erase_light_data"),
                                               QStringLiteral("Done ")}}));
    // The saved file's blocks read to hold it against the logger's; then, right before the
    // erase, who the logger is, its count and its block 1, and the erase at once.
    const QList<QByteArray> wire = fx.sim().transcript();
    QVERIFY(!wire.isEmpty());
    QVERIFY(wire.at(0).startsWith(QByteArray(1, 0x6A)));
    const int erase_at = wire.indexOf(hex("6C 01 00 08 00 00 00"));
    QVERIFY(erase_at > 4);
    QVERIFY(erase_wire::is_config_read_frame(wire.at(erase_at - 5)));
    QCOMPARE(wire.mid(erase_at - 3, 3),
             (QList<QByteArray>{hex("65 00 00 00 00 02 00"), hex("0F 08 36 91"),
                                read_block_of(kLight, 1)}));
    QCOMPARE(fx.sim().state().written_light, 0u);
    QCOMPARE(status_message(fx), QString());
    QCOMPARE(enabled_commands(fx), free_before);
    QVERIFY(fx.connected());
}

void TestReceiptsWindow::erase_after_a_refill_asks_first_data() {
    QTest::addColumn<quint32>("refilled"); // light blocks the logger holds after the refill
    QTest::addColumn<QString>("why");
    QTest::newRow("as many blocks as saved")
        << kLightBlocks << "Block 1 on the logger differs from";
    QTest::newRow("fewer blocks than saved")
        << kLightBlocks - 2 << "The logger holds fewer blocks than when";
}

void TestReceiptsWindow::erase_after_a_refill_asks_first() {
    QFETCH(quint32, refilled);
    QFETCH(QString, why);
    GuiFixture fx(light_logger());
    QVERIFY2(fx.ok(), qPrintable(fx.error()));
    // Every block saved here, then the logger erased elsewhere and recording again.
    const QString saved =
        erase_wire::write_sim_download(fx.documents_dir(), kLight, light_logger(), kLightBlocks);
    QVERIFY(!saved.isEmpty());
    QVERIFY(fx.connect_sim());
    fx.sim().update_state(
        [refilled](SimState &state) { state.record_again(kLight.sensor_bit, refilled); });
    fx.sim().clear_transcript();
    fx.dialogs().clear();
    fx.dialogs().answer_next(false);

    QVERIFY(fx.click(QStringLiteral("erase_light_data_button")));
    QTRY_VERIFY(fx.commands_free());
    const QList<DialogRecord> boxes = fx.dialogs().boxes();
    QCOMPARE(boxes.size(), 1);
    QCOMPARE(boxes.first().default_button, QStringLiteral("No"));
    const QString text = boxes.first().text;
    QVERIFY2(text.startsWith(QStringLiteral("The light data of logger 298 has not been saved "
                                            "completely (0 of %1 blocks")
                                 .arg(refilled)),
             qPrintable(text));
    QVERIFY2(text.contains(why + QLatin1Char(' ') + QDir::toNativeSeparators(saved)),
             qPrintable(text));
    QVERIFY(text.endsWith(kLightQuestion));
    QCOMPARE(erases_sent(fx.sim().transcript()), QList<QByteArray>{});
    QCOMPARE(fx.sim().state().written_light, refilled);
    // The old copy is left as it was, still vouching for nothing the logger holds now.
    QVERIFY(verify_data_file(saved).intact());
}

void TestReceiptsWindow::closing_while_the_check_runs_data() {
    QTest::addColumn<QString>("how");
    QTest::addColumn<bool>("answers_anyway");
    QTest::newRow("window closed") << "close" << false;
    QTest::newRow("SIGTERM (logout)") << "SIGTERM" << false;
    QTest::newRow("window closed, the check answers all the same") << "close" << true;
}

void TestReceiptsWindow::closing_while_the_check_runs() {
    QFETCH(QString, how);
    QFETCH(bool, answers_anyway);
    auto gate = std::make_shared<Gate>();
    gate->answers_anyway = answers_anyway;
    auto fx = std::make_unique<GuiFixture>(light_logger());
    QVERIFY2(fx->ok(), qPrintable(fx->error()));
    fx->window().set_erase_check(Gate::in_front_of_the_check(gate));
    QVERIFY(fx->connect_sim());
    fx->sim().clear_transcript();
    fx->dialogs().clear();
    fx->dialogs().answer_next(true);
    QVERIFY(fx->click(QStringLiteral("erase_light_data_button")));
    QTRY_VERIFY(gate->entered);
    fx->sim().clear_transcript();

    WarningCatcher catcher;
    if (how == "close") {
        // Returns with the check still held: closing does not wait for it.
        QVERIFY(fx->window().close());
    } else {
        QCOMPARE(std::raise(SIGTERM), 0);
        QTRY_VERIFY(!fx->window().isVisible());
    }
    QVERIFY(!fx->window().isVisible());
    if (answers_anyway) {
        gate->open.release();
    } else {
        // The worker is told to stop and does, without the gate ever being opened.
        QTRY_VERIFY(gate->saw_give_up);
    }
    QTRY_VERIFY(!erase_check_running(*fx));
    // Nobody is left to be asked.
    QCOMPARE(fx->dialogs().boxes(), QList<DialogRecord>{});
    QCOMPARE(fx->sim().transcript(), QList<QByteArray>{});
    QCOMPARE(fx->sim().state().written_light, kLightBlocks);
    fx.reset();
    QCoreApplication::processEvents();
    QVERIFY2(catcher.warnings().isEmpty(), qPrintable(catcher.warnings().join("|")));
}

void TestReceiptsWindow::answer_after_the_connection_ended_data() {
    QTest::addColumn<QString>("how");
    QTest::addColumn<bool>("answers_anyway");
    QTest::newRow("disconnected") << "disconnect" << false;
    QTest::newRow("disconnected, the check answers all the same") << "disconnect" << true;
    QTest::newRow("cable pulled") << "unplug" << false;
}

void TestReceiptsWindow::answer_after_the_connection_ended() {
    QFETCH(QString, how);
    QFETCH(bool, answers_anyway);
    auto gate = std::make_shared<Gate>();
    gate->answers_anyway = answers_anyway;
    GuiFixture fx(light_logger());
    QVERIFY2(fx.ok(), qPrintable(fx.error()));
    fx.window().set_erase_check(Gate::in_front_of_the_check(gate));
    QVERIFY(fx.connect_sim());
    fx.sim().clear_transcript();
    fx.dialogs().clear();
    fx.dialogs().answer_next(true);
    QVERIFY(fx.click(QStringLiteral("erase_light_data_button")));
    QTRY_VERIFY(gate->entered);
    fx.sim().clear_transcript();

    if (how == "disconnect") {
        // The button is held; the handler runs as anything that ends the connection would run it.
        fx.window().connect_disconnect();
        QVERIFY(!fx.connected());
        if (answers_anyway) {
            gate->open.release();
        } else {
            QTRY_VERIFY(gate->saw_give_up);
        }
        QTRY_VERIFY(!erase_check_running(fx));
        // The check was for a connection that is gone: its answer asks nothing, and the rebuilt
        // window is free to connect and erase again.
        QCOMPARE(fx.dialogs().boxes(), QList<DialogRecord>{});
        QCOMPARE(fx.sim().transcript(), QList<QByteArray>{});
        QCOMPARE(status_message(fx), QString());
        QVERIFY(fx.commands_free());
        QVERIFY(fx.connect_sim());
        fx.sim().clear_transcript();
        gate->answers_anyway = false;
        gate->open.release();
        fx.dialogs().clear(); // the Yes meant for the question never asked goes too
        fx.dialogs().answer_next(false);
        QVERIFY(fx.click(QStringLiteral("erase_light_data_button")));
        QTRY_VERIFY(fx.commands_free());
        QCOMPARE(fx.dialogs().boxes(), QList<DialogRecord>{unsaved_light_question()});
        QCOMPARE(erases_sent(fx.sim().transcript()), QList<QByteArray>{});
        return;
    }

    fx.sim().unplug();
    gate->open.release();
    QTRY_VERIFY(fx.commands_free());
    // The question is the check's, and the erase it confirms finds no logger: the window says the
    // connection is lost and ends it.
    const QList<DialogRecord> boxes = fx.dialogs().boxes();
    QCOMPARE(boxes.size(), 2);
    QCOMPARE(boxes.at(0), unsaved_light_question());
    QCOMPARE(boxes.at(1).kind, QStringLiteral("critical"));
    QVERIFY2(boxes.at(1).text.contains(QStringLiteral("was lost")), qPrintable(boxes.at(1).text));
    QVERIFY(!fx.connected());
    QCOMPARE(fx.sim().state().written_light, kLightBlocks);
    QCOMPARE(status_message(fx), QString());
}

void TestReceiptsWindow::cancel_a_download(GuiFixture &fx, Cancelled &cancelled) {
    QVERIFY(fx.connect_sim());
    SimFaults slow;
    slow.bytes_per_second = 20000; // about 50 ms a block, well inside the read timeout
    fx.sim().set_faults(slow);
    fx.sim().clear_transcript();
    fx.dialogs().clear();

    QVERIFY(fx.click(QStringLiteral("read_temperature_data_button")));
    auto *status = fx.widget<DownloadStatus>(QStringLiteral("download_status"));
    QVERIFY(status);
    const QRegularExpression early(
        QStringLiteral("\\ATemp\\. [1-4]/%1 blocks · ").arg(kTempBlocks));
    QTRY_VERIFY2(early.match(status->text()).hasMatch(), qPrintable(status->text()));
    QVERIFY(fx.click(QStringLiteral("download_cancel")));
    QCOMPARE(status->text(), QStringLiteral("Stopping…"));
    QVERIFY(download_running(fx.window()));
    QTRY_VERIFY_WITH_TIMEOUT(!download_running(fx.window()), 10000);
    QVERIFY(status->isHidden());

    const QStringList files = fx.documents_files(QStringLiteral("*.bin"));
    QCOMPARE(files.size(), 1);
    cancelled.path = QDir(fx.documents_dir()).filePath(files.first());
    const ReceiptReading reading = load_receipt(cancelled.path);
    QVERIFY2(reading.ok(), qPrintable(reading.reason));
    cancelled.blocks_saved = static_cast<int>(reading.receipt.blocks_saved);
    QVERIFY2(cancelled.blocks_saved >= 1 && cancelled.blocks_saved < kTempBlocks,
             qPrintable(QString::number(cancelled.blocks_saved)));
    QCOMPARE(reading.receipt.outcome, ReceiptOutcome::Cancelled);
    QVERIFY(!reading.receipt.complete());
    QCOMPARE(reading.receipt.failed_block, std::nullopt);
}

void TestReceiptsWindow::cancel_button_stops_a_running_download() {
    SimState state;
    state.written_temp = kTempBlocks;
    GuiFixture fx(state);
    QVERIFY2(fx.ok(), qPrintable(fx.error()));
    Cancelled cancelled;
    cancel_a_download(fx, cancelled);
    if (QTest::currentTestFailed()) {
        return;
    }
    const int saved = cancelled.blocks_saved;

    // Whole blocks only, and no exchange started after the one the cancel found in progress.
    QCOMPARE(read_all(cancelled.path), expected_file(kTemperature, fx.sim().state(), 1, saved));
    QVERIFY(verify_data_file(cancelled.path).intact());
    const QList<QByteArray> wire = fx.sim().transcript();
    QCOMPARE(wire.size(), 2 + saved);
    QVERIFY(wire.last().startsWith(read_block_of(kTemperature, saved)));

    const QString terminal = fx.text(QStringLiteral("log_terminal"));
    const QString ending =
        QStringLiteral("The user stopped the download at block %1/%2.\n"
                       "End Read Temp. Data with ERRORS. NOT ALL LOG DATA HAS BEEN SAVED\n"
                       "Binary Path:\n%3\n"
                       "Start Block set to %1, the first block not saved: Read Temp. Data "
                       "continues this file from there.\n")
            .arg(saved + 1)
            .arg(kTempBlocks)
            .arg(cancelled.path);
    QVERIFY2(terminal.endsWith(ending), qPrintable(terminal));
    QCOMPARE(fx.widget<QSpinBox>(QStringLiteral("spinBox_5"))->value(), saved + 1);
    QCOMPARE(fx.dialogs().boxes(), QList<DialogRecord>{});
    QVERIFY(fx.connected());
    QVERIFY(!fx.sim().interleaving_detected());
}

void TestReceiptsWindow::continue_question_data() {
    QTest::addColumn<bool>("yes");
    QTest::newRow("Yes continues the file") << true;
    QTest::newRow("No starts a new file") << false;
}

void TestReceiptsWindow::continue_question() {
    QFETCH(bool, yes);
    SimState state;
    state.written_temp = kTempBlocks;
    GuiFixture fx(state);
    QVERIFY2(fx.ok(), qPrintable(fx.error()));
    Cancelled cancelled;
    cancel_a_download(fx, cancelled);
    if (QTest::currentTestFailed()) {
        return;
    }
    const int next = cancelled.blocks_saved + 1;
    QCOMPARE(fx.widget<QSpinBox>(QStringLiteral("spinBox_5"))->value(), next);
    const QByteArray unfinished = read_all(cancelled.path);
    const QByteArray unfinished_receipt = read_all(receipt_path(cancelled.path));
    if (!yes) {
        // Files are named by the second they start in; a new one in the same second would take
        // the unfinished file's name.
        const qint64 first_second =
            load_receipt(cancelled.path).receipt.started_utc.toSecsSinceEpoch();
        QTRY_VERIFY(QDateTime::currentSecsSinceEpoch() > first_second);
    }
    fx.sim().set_faults(SimFaults());
    fx.sim().clear_transcript();
    fx.dialogs().clear();
    fx.dialogs().answer_next(yes);

    // Start Block already points at the first missing block. The file is hashed off this
    // thread: the click returns before the question, with the commands held meanwhile.
    QVERIFY(fx.click(QStringLiteral("read_temperature_data_button")));
    QCOMPARE(fx.dialogs().boxes(), QList<DialogRecord>{});
    QCOMPARE(status_message(fx), kChecking);
    QVERIFY(!fx.commands_free());
    QTRY_VERIFY_WITH_TIMEOUT(!fx.dialogs().boxes().isEmpty(), 10000);
    QTRY_VERIFY_WITH_TIMEOUT(!download_running(fx.window()), 10000);

    const DialogRecord asked{
        QStringLiteral("question"), QStringLiteral("TalmurMotion"),
        QStringLiteral("Continue the unfinished data file\n%1\nwith block %2?\n\nYes adds the "
                       "missing blocks to that file; No starts a new file.")
            .arg(QDir::toNativeSeparators(cancelled.path))
            .arg(next)};
    QCOMPARE(fx.dialogs().boxes(), QList<DialogRecord>{asked});
    // Either way only the missing blocks are fetched. The look first reads block 1, which names
    // the recording the logger holds (the file belongs to it); Yes then reads the file's last
    // block and a few from its middle (a short file's every block) to be sure the logger still
    // holds them, and block 1 is not asked for again.
    const QList<QByteArray> wire = fx.sim().transcript();
    const int compared = cancelled.blocks_saved <= kCompareWholeBelow ? cancelled.blocks_saved
                                                                      : 2 + kMiddleBlocksCompared;
    const int checked = yes ? compared - 1 : 0;
    QCOMPARE(wire.size(), 1 + 2 + checked + kTempBlocks - next + 1);
    QVERIFY(wire.at(0).startsWith(read_block_of(kTemperature, 1)));
    if (checked > 0) {
        QVERIFY(wire.at(3).startsWith(read_block_of(kTemperature, next - 1)));
    }
    for (int i = 0; i < checked; ++i) {
        QVERIFY(!wire.at(3 + i).startsWith(read_block_of(kTemperature, 1)));
    }
    QVERIFY(wire.at(3 + checked).startsWith(read_block_of(kTemperature, next)));
    const QStringList files = fx.documents_files(QStringLiteral("*.bin"));
    const QString terminal = fx.text(QStringLiteral("log_terminal"));

    if (yes) {
        QCOMPARE(files, QStringList{QFileInfo(cancelled.path).fileName()});
        QCOMPARE(read_all(cancelled.path),
                 expected_file(kTemperature, fx.sim().state(), 1, kTempBlocks));
        const Receipt receipt = load_receipt(cancelled.path).receipt;
        QVERIFY(receipt.complete());
        QCOMPARE(receipt.outcome, ReceiptOutcome::Complete);
        QCOMPARE(receipt.blocks_saved, qint64(kTempBlocks));
        QCOMPARE(receipt.continued_at, QVector<qint64>{next});
        QVERIFY(verify_data_file(cancelled.path).intact());
        QVERIFY2(terminal.endsWith(QStringLiteral("End Read Temp. Data without errors\nBinary "
                                                  "Path:\n") +
                                   cancelled.path + QLatin1Char('\n')),
                 qPrintable(terminal));
        return;
    }

    QCOMPARE(files.size(), 2);
    QVERIFY(files.contains(QFileInfo(cancelled.path).fileName()));
    // The unfinished file and its receipt are left as they were.
    QCOMPARE(read_all(cancelled.path), unfinished);
    QCOMPARE(read_all(receipt_path(cancelled.path)), unfinished_receipt);
    QString fresh;
    for (const QString &name : files) {
        if (name != QFileInfo(cancelled.path).fileName()) {
            fresh = QDir(fx.documents_dir()).filePath(name);
        }
    }
    QCOMPARE(read_all(fresh), expected_file(kTemperature, fx.sim().state(), next, kTempBlocks));
    const Receipt receipt = load_receipt(fresh).receipt;
    QCOMPARE(receipt.first_block, qint64(next));
    QCOMPARE(receipt.outcome, ReceiptOutcome::Complete);
    QCOMPARE(receipt.continued_at, QVector<qint64>{});
    QVERIFY2(
        terminal.endsWith(QStringLiteral("End Read Temp. Data without errors\nBinary Path:\n") +
                          fresh + QLatin1Char('\n')),
        qPrintable(terminal));
}

void TestReceiptsWindow::read_takes_the_command_lines_rule_data() {
    QTest::addColumn<int>("start_block"); // 0: where the window put it, the first missing block
    QTest::addColumn<bool>("tamper");
    // Any Start Block: the newest file of the recording is offered, as `download --continue`
    // offers it, not only when Start Block happens to be its next block.
    QTest::newRow("intact file, Start Block 1") << 1 << false;
    // A file that no longer matches its receipt is not offered; the terminal says why and the
    // new file starts at Start Block.
    QTest::newRow("changed file") << 0 << true;
}

void TestReceiptsWindow::read_takes_the_command_lines_rule() {
    QFETCH(int, start_block);
    QFETCH(bool, tamper);
    SimState state;
    state.written_temp = kTempBlocks;
    GuiFixture fx(state);
    QVERIFY2(fx.ok(), qPrintable(fx.error()));
    Cancelled cancelled;
    cancel_a_download(fx, cancelled);
    if (QTest::currentTestFailed()) {
        return;
    }
    const int next = cancelled.blocks_saved + 1;
    auto *spin = fx.widget<QSpinBox>(QStringLiteral("spinBox_5"));
    if (start_block > 0) {
        spin->setValue(start_block);
    }
    const int from = spin->value();
    if (tamper) {
        QByteArray bytes = read_all(cancelled.path);
        bytes[bytes.size() / 2] = static_cast<char>(~bytes.at(bytes.size() / 2));
        QVERIFY(download_files::write_all(cancelled.path, bytes));
    }
    const QByteArray left = read_all(cancelled.path);
    // A new file in the same second would take the unfinished file's name.
    const qint64 first_second = load_receipt(cancelled.path).receipt.started_utc.toSecsSinceEpoch();
    QTRY_VERIFY(QDateTime::currentSecsSinceEpoch() > first_second);
    // Slow enough to read the terminal under the download's first line before the blocks'
    // progress takes it over.
    SimFaults slow;
    slow.bytes_per_second = 20000;
    fx.sim().set_faults(slow);
    fx.dialogs().clear();
    fx.dialogs().answer_next(true);

    QVERIFY(fx.click(QStringLiteral("read_temperature_data_button")));
    const QString why = QStringLiteral("The data file %1 cannot be continued: ")
                            .arg(QDir::toNativeSeparators(cancelled.path));
    if (tamper) {
        QTRY_VERIFY2_WITH_TIMEOUT(fx.text(QStringLiteral("log_terminal")).contains(why),
                                  qPrintable(fx.text(QStringLiteral("log_terminal"))), 10000);
    }
    QTRY_VERIFY_WITH_TIMEOUT(!download_running(fx.window()) && fx.commands_free(), 20000);
    const QStringList files = fx.documents_files(QStringLiteral("*.bin"));
    if (!tamper) {
        const DialogRecord asked{
            QStringLiteral("question"), QStringLiteral("TalmurMotion"),
            QStringLiteral("Continue the unfinished data file\n%1\nwith block %2?\n\nYes adds the "
                           "missing blocks to that file; No starts a new file.")
                .arg(QDir::toNativeSeparators(cancelled.path))
                .arg(next)};
        QCOMPARE(fx.dialogs().boxes(), QList<DialogRecord>{asked});
        QCOMPARE(files, QStringList{QFileInfo(cancelled.path).fileName()});
        QCOMPARE(read_all(cancelled.path),
                 expected_file(kTemperature, fx.sim().state(), 1, kTempBlocks));
        QCOMPARE(load_receipt(cancelled.path).receipt.continued_at, QVector<qint64>{next});
        return;
    }
    QCOMPARE(fx.dialogs().boxes(), QList<DialogRecord>{});
    QCOMPARE(read_all(cancelled.path), left);
    QCOMPARE(files.size(), 2);
    QString fresh;
    for (const QString &name : files) {
        if (name != QFileInfo(cancelled.path).fileName()) {
            fresh = QDir(fx.documents_dir()).filePath(name);
        }
    }
    QCOMPARE(read_all(fresh), expected_file(kTemperature, fx.sim().state(), from, kTempBlocks));
    QCOMPARE(load_receipt(fresh).receipt.first_block, qint64(from));
}

QTEST_MAIN(TestReceiptsWindow)
#include "tst_receipts_window.moc"
