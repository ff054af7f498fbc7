// The configuration read and write against the simulated logger on a pseudo-terminal: what goes
// over the wire, what the window shows afterwards, and how a silent or garbled logger is handled.
#include "app/config_controls.h"
#include "app/gui_c.h"
#include "config/config_exchange.h"
#include "config/overview.h"
#include "link/frames.h"
#include "link/serial_io.h"
#include "report/logger_texts.h"
#include "support/hex.h"
#include "support/recording_dialogs.h"
#include "tools/sim/logger_simulator.h"
#include "ui/ui_mainwindow.h"

#include <QSerialPort>
#include <QTest>

namespace {

// Boxes are compared by exact text, as "title | text", so these two strings must match the
// window's wording character for character, line break included.
const QString kWrongTitle = QStringLiteral("Something went Wrong :(");
const QString kSilentText =
    QStringLiteral("Communication error!!!\nPlease make sure you choose the right Comport");

// A logger unlike the simulator's defaults in every figure the window shows.
SimState distinctive_logger() {
    SimState s;
    s.logger_id = 305;
    s.production_number = 123456;
    // Shown as V4.7: the second number comes first, then the first.
    s.pcb_type = {{7, 4, 1, 6}};
    s.firmware = SimVersion{2, 5, 11, 9, 10, 23};
    s.bootloader = SimVersion{1, 1, 0, 28, 2, 22};
    s.firmware_description = QByteArrayLiteral("FW-Q4-23");
    s.bootloader_description = QByteArrayLiteral("BL-11-22");
    s.voltage = 181;
    s.temperature = 26000;
    s.logger_state = 1;
    s.clock = 700000000;
    // The factory values stand in wherever the user's field is unset. The order is device mode,
    // accelerometer rate and range, then magnetometer rate and resolution.
    s.factory = SimRecording{0x1B, 2, 1, 1, 0xAA, 0xFFFFFFFF};
    // 0xFF marks a field as unset. Here that is the device mode and the magnetometer rate, while
    // the accelerometer's rate and range and the magnetometer's resolution are the user's own.
    s.user = SimRecording{0xFF, 3, 3, 0xFF, 0x55, 0xFFFFFFFF};
    s.written_acc = 54912;  // a quarter of the region
    s.written_mag = 109824; // half
    s.written_light = 0;
    s.written_temp = 117760; // half
    return s;
}

// Turns the window's time label back into the logger's own count, which is seconds since 1 January
// 2000 UTC. 946684800 is that moment in Unix time, so "01.01.2000 00:01:00" gives 60.
quint32 shown_logger_time(const QString &text) {
    QDateTime shown = QDateTime::fromString(text, QStringLiteral("dd.MM.yyyy HH:mm:ss"));
    // Relabels the parsed figures as UTC without shifting them. Left as local time, the result
    // would be off by the test machine's zone offset.
    shown.setTimeSpec(Qt::UTC);
    return static_cast<quint32>(shown.toSecsSinceEpoch() - 946684800);
}

} // namespace

// Lets SimFaults travel through the test data tables, as addColumn and QFETCH store values in a
// QVariant. It has to stand at global scope and ahead of the first use as a column type.
Q_DECLARE_METATYPE(SimFaults)

class tst_config_e2e : public QObject {
    Q_OBJECT

private slots:
    // Qt Test runs init and cleanup around each data row, not just each function, so every row
    // starts with a new window and an empty list of boxes.
    void init();
    void cleanup();

    void read_exchange_outcome_data();
    void read_exchange_outcome();
    void write_exchange_bytes();

    void connect_shows_the_logger();
    void reload_shows_changes();
    void update_config_writes_the_controls_data();
    void update_config_writes_the_controls();
    void silent_logger_resets_the_window_data();
    void silent_logger_resets_the_window();
    void incomplete_answer_keeps_the_last_read_data();
    void incomplete_answer_keeps_the_last_read();
    void malformed_stream_leaves_the_tool_running_data();
    void malformed_stream_leaves_the_tool_running();
    void unplugged_logger_is_reported_once();

private:
    // Starts the simulator and connects through the window's own buttons. True means only that
    // Connect was clicked, not that the logger answered; callers check the window for that. Faults
    // meant for the first read must be set before this call, and those meant for a reload after
    // it.
    bool connect_to(LoggerSimulator &sim);

    std::unique_ptr<GUI_C> window;
    // Every box shown so far, as "title | text".
    QStringList boxes() const { return m_dialogs->lines(); }
    // Not owned: the window holds the dialogs. It is valid only between init and cleanup, and so
    // is boxes().
    RecordingDialogs *m_dialogs = nullptr;
};

void tst_config_e2e::init() {
    window = std::make_unique<GUI_C>();
    auto dialogs = std::make_unique<RecordingDialogs>();
    // The raw pointer is taken before the move, because the unique_ptr is empty afterwards.
    m_dialogs = dialogs.get();
    window->set_dialogs(std::move(dialogs));
}

void tst_config_e2e::cleanup() {
    // Runs even when a check failed and returned early from the test. The simulator is a local of
    // the test function, so it is already gone when the window is destroyed here.
    window.reset();
}

bool tst_config_e2e::connect_to(LoggerSimulator &sim) {
    if (!sim.start()) {
        qWarning() << sim.error();
        return false;
    }
    // Has to be set before R is clicked, since that click fills the port list the simulator's path
    // is then looked up in. Each call overwrites the previous simulator's path.
    qputenv("TALMUR_MOTION_EXTRA_PORTS", sim.device_path().toLocal8Bit());
    window->ui->R->click();
    const int index = window->ui->Port->findText(sim.device_path());
    if (index < 0) {
        return false;
    }
    window->ui->Port->setCurrentIndex(index);
    window->ui->Connect_Disconnect->click();
    return true;
}

// The healthy answer is an acknowledge of 8 bytes, a second one of 8, the record stream and a CRC
// of two bytes. The cut positions count from the first byte of that sequence, so 8 + 4 ends inside
// the second acknowledge and 16 + 10 ends ten bytes into the stream.
void tst_config_e2e::read_exchange_outcome_data() {
    QTest::addColumn<SimFaults>("faults");
    QTest::addColumn<int>("status");

    using S = ConfigReadResult::Status;
    // Measured on a default SimState because read_exchange_outcome runs a default simulator; with
    // another state the cut would no longer fall inside the CRC.
    const int stream_size = LoggerSimulator::record_stream(SimState()).size();
    SimFaults f;
    QTest::newRow("healthy") << f << int(S::Ok);
    f = SimFaults();
    f.silent_from_exchange = 1;
    QTest::newRow("silent") << f << int(S::Silent);
    f = SimFaults();
    f.cut_after_bytes = 8 + 4;
    QTest::newRow("second acknowledge of 4 bytes") << f << int(S::ShortAck);
    // Only the cut position changes between these rows, so f is reused. It is reset to SimFaults()
    // wherever the kind of fault changes, or the earlier fault would stay active.
    f.cut_after_bytes = 8 + 1;
    QTest::newRow("second acknowledge of 1 byte") << f << int(S::ShortAck);
    // Five bytes are enough for the acknowledge to count, four are not. The exchange therefore
    // goes on to the stream and fails there, which moves the expected status from ShortAck to
    // ShortStream.
    f.cut_after_bytes = 8 + 5;
    QTest::newRow("second acknowledge of 5 bytes, no stream") << f << int(S::ShortStream);
    f.cut_after_bytes = 16 + 10;
    QTest::newRow("stream cut after 10 bytes") << f << int(S::ShortStream);
    // The whole stream arrives, but only one of the two CRC bytes; this still counts as a short
    // stream.
    f.cut_after_bytes = 16 + stream_size + 1;
    QTest::newRow("CRC cut to one byte") << f << int(S::ShortStream);
    f = SimFaults();
    // The logger announces seven bytes more than it sends, so the reader waits for data that does
    // not come.
    f.announced_length_delta = 7;
    QTest::newRow("stream shorter than announced") << f << int(S::ShortStream);
}

void tst_config_e2e::read_exchange_outcome() {
    QFETCH(SimFaults, faults);
    QFETCH(int, status);

    LoggerSimulator sim;
    QVERIFY2(sim.start(), qPrintable(sim.error()));
    sim.set_faults(faults);
    QSerialPort port;
    // open_port returns an error text, and an empty one means the port is open.
    QCOMPARE(open_port(port, sim.device_path()), QString());

    const ConfigReadResult result = read_config_exchange(port);
    // Compared as int because the data column holds the status as int, which spares registering
    // the enum as a metatype.
    QCOMPARE(int(result.status), status);
    // Every row expects both frames, the silent one included, so the request goes out in full even
    // when its first part gets no answer. The 04 00 is the little-endian length 4, covering 00 00
    // 80 00 but not the two bytes after it. value() yields an empty array for a missing frame, so
    // the comparison fails instead of indexing past the end.
    QCOMPARE(sim.transcript().value(0), hex("65 00 00 00 00 04 00"));
    QCOMPARE(sim.transcript().value(1), hex("00 00 80 00 98 1B"));
    if (result.status == ConfigReadResult::Status::Ok) {
        QCOMPARE(result.stream, LoggerSimulator::record_stream(sim.state()));
    }
}

// Checks the write exchange without a window: the exact bytes sent, then the state the simulator
// took from them.
void tst_config_e2e::write_exchange_bytes() {
    LoggerSimulator sim;
    QVERIFY2(sim.start(), qPrintable(sim.error()));
    QSerialPort port;
    QCOMPARE(open_port(port, sim.device_path()), QString());

    // The fields hold list positions, not wire values. Sample rates go out as position + 1 (s_r_a
    // 2 becomes 03, s_r_m 0 becomes 01), the range goes out unchanged (2 becomes 02), and
    // resolution position 1 becomes 55.
    ConfigControls c;
    c.on_off_a = 1;
    c.on_off_t = 1;
    c.s_r_a = 2;
    c.r_r_a = 2;
    c.s_r_m = 0;
    c.r_r_m = 1;
    const ConfigWriteResult result =
        write_config_exchange(config_write_payload(c.parameters()), port);
    QCOMPARE(result.handshake_ack.size(), kAckLength);
    QVERIFY(ack_succeeded(result.command_ack));
    // The 14 00 in the first frame is the little-endian length 20: five records of four bytes
    // each, with the closing 48 55 not counted. Each record is 8F, a key, the length 01 and one
    // value.
    const QList<QByteArray> expected{
        hex("66 00 00 00 00 14 00"),
        hex("8F 01 01 11 8F 02 01 03 8F 03 01 02 8F 04 01 01 8F 0B 01 55 48 55")};
    QCOMPARE(sim.transcript(), expected);
    const SimState after = sim.state();
    // 0x11 is the accelerometer and temperature switches together; the light sensor is 0x08.
    QCOMPARE(after.user.device_mode, quint8(0x11));
    QCOMPARE(after.user.acc_sample_rate, quint8(3));
    QCOMPARE(after.user.acc_range, quint8(2));
    QCOMPARE(after.user.mag_sample_rate, quint8(1));
    QCOMPARE(after.user.mag_resolution, quint8(0x55));
}

void tst_config_e2e::connect_shows_the_logger() {
    LoggerSimulator sim(distinctive_logger());
    // The simulator's starting value, so it is a lower bound for whatever the label shows later.
    const quint32 clock_before = distinctive_logger().clock;
    QVERIFY(connect_to(sim));

    QCOMPARE(boxes(), QStringList());
    QCOMPARE(window->ui->Connect_Disconnect->text(), QStringLiteral("Disconnect"));
    Ui_MainWindow &ui = *window->ui;
    QCOMPARE(ui.Connect_Disconnect->text(), QStringLiteral("Disconnect"));
    QCOMPARE(ui.device_vl_id->text(), QStringLiteral("305"));
    QCOMPARE(ui.device_vl_production_number->text(), QStringLiteral("123456"));
    QCOMPARE(ui.device_vl_type->text(), QStringLiteral("Talmur Motion V4.7"));
    const quint32 shown = shown_logger_time(ui.time_vl_time->text());
    // Both clocks run on meanwhile: the logger's is read after the label, which the window may
    // have moved on a second while a loaded machine kept the test from reading it.
    const quint32 clock_after = sim.state().clock;
    QVERIFY2(shown >= clock_before && shown <= clock_after, qPrintable(ui.time_vl_time->text()));
    QCOMPARE(ui.firmware_version->text(), QStringLiteral("2.5.11"));
    QCOMPARE(ui.firmware_date->text(), QStringLiteral("09.10.2023"));
    QCOMPARE(ui.firmware_description->text(), QStringLiteral("FW-Q4-23"));
    QCOMPARE(ui.bootloader_version->text(), QStringLiteral("1.1.0"));
    QCOMPARE(ui.bootloader_date->text(), QStringLiteral("28.02.2022"));
    QCOMPARE(ui.bootloader_description->text(), QStringLiteral("BL-11-22"));
    QCOMPARE(ui.logger_state_active_standby->text(), QStringLiteral("[1] Active"));
    QCOMPARE(ui.logger_state_active_standby->styleSheet(),
             QStringLiteral("background-color: green"));
    QCOMPARE(ui.ss_logger->text(), QStringLiteral("Deactivate Motion"));
    QCOMPARE(ui.logger_state_temperature->text(), QString::fromUtf8("22.91°C"));
    QCOMPARE(ui.logger_state_main_voltage->text(), QStringLiteral("3.62 V"));

    // The sample counts are the written amounts times 32 for the accelerometer and magnetometer
    // (54912 * 32 = 1757184) and times 2 for temperature (117760 * 2 = 235520).
    QCOMPARE(ui.w_s_a->text(), QStringLiteral("1757184"));
    QCOMPARE(ui.w_s_m->text(), QStringLiteral("3514368"));
    QCOMPARE(ui.w_s_l->text(), QStringLiteral("0"));
    QCOMPARE(ui.w_s_t->text(), QStringLiteral("235520"));
    // The share still free, not the share used: a quarter written leaves 75.00%.
    QCOMPARE(ui.p_a_a->text(), QStringLiteral("75.00%"));
    QCOMPARE(ui.p_a_m->text(), QStringLiteral("50.00%"));
    QCOMPARE(ui.p_a_l->text(), QStringLiteral("100.00%"));
    QCOMPARE(ui.p_a_t->text(), QStringLiteral("50.00%"));
    // User rate 50 Hz for the accelerometer; the magnetometer's user rate is unset, so the
    // factory 10 Hz applies.
    QCOMPARE(ui.d_a_a->text(), QStringLiteral("202.50"));
    QCOMPARE(ui.d_a_m->text(), QStringLiteral("675.00"));
    QCOMPARE(ui.d_a_l->text(), QStringLiteral("1358.00"));
    // Half the light sensor's figure, as half of the temperature region is used and the light
    // region is empty.
    QCOMPARE(ui.d_a_t->text(), QStringLiteral("679.00"));

    // User device mode unset: the factory 0x1B switches every sensor on.
    for (QComboBox *box : {ui.on_off_a, ui.on_off_m, ui.on_off_l, ui.on_off_t}) {
        QCOMPARE(box->currentIndex(), 1);
    }
    // Rate 3 is list position 2, and range 3 is position 3. For the magnetometer the factory rate
    // 1 gives position 0, and the user's resolution 0x55 gives position 1.
    QCOMPARE(ui.s_r_a->currentIndex(), 2);
    QCOMPARE(ui.r_r_a->currentIndex(), 3);
    QCOMPARE(ui.s_r_m->currentIndex(), 0);
    QCOMPARE(ui.r_r_m->currentIndex(), 1);
    for (QComboBox *box : {ui.s_r_a, ui.r_r_a, ui.s_r_m, ui.r_r_m}) {
        QVERIFY2(box->isEnabled(), qPrintable(box->objectName()));
    }
    // Each upper limit follows the raw written amount, not the sample count shown in the labels.
    QCOMPARE(ui.spinBox->maximum(), 54912);
    QCOMPARE(ui.spinBox_2->maximum(), 109824);
    QCOMPARE(ui.spinBox_4->maximum(), 0);
    QCOMPARE(ui.spinBox_5->maximum(), 117760);
    // Directly after a read the controls match the logger, so there is nothing to write yet.
    QVERIFY(!ui.update_config->isEnabled());
    QCOMPARE(ui.log_terminal->toPlainText(), QString());
    QCOMPARE(ui.log_terminal->font().pointSize(), 8);

    // Firmware 2.5.11 leaves this flag false; reload_shows_changes covers the other case with
    // 1.0.1.
    QCOMPARE(window->Serial->model().Read_data_old_fw, std::optional<bool>(false));
    QCOMPARE(window->Serial->model().mem_sector_nr,
             std::optional<quint32>(SimState().mem_sector_nr));
    QCOMPARE(LoggerTexts(window->Serial->model()).qv_factory_parameter_start_time(),
             std::optional<QString>("0xFFFFFFFF"));
}

void tst_config_e2e::reload_shows_changes() {
    SimState initial;
    // Starts in standby, so the reload has to change the state label's colour and turn the button
    // text round.
    initial.logger_state = 0;
    LoggerSimulator sim(initial);
    QVERIFY(connect_to(sim));
    Ui_MainWindow &ui = *window->ui;
    QCOMPARE(ui.ss_logger->text(), QStringLiteral("Activate Motion"));
    QCOMPARE(ui.on_off_l->currentIndex(), 0);

    // Changes only the simulator. The window learns of it at the next reload.
    sim.update_state([](SimState &s) {
        s.logger_state = 1;
        s.logger_id = 4242;
        s.written_temp = 235520;
        // Light only, so the reload must switch the other three sensors off and this one on.
        s.user.device_mode = 0x08;
        s.user.mag_sample_rate = 3;
        s.firmware = SimVersion{1, 0, 1, 1, 1, 19};
    });
    // A local edit that was never written. It enables the update button, and the reload must then
    // replace the controls with the logger's values and disable the button again.
    ui.on_off_a->setCurrentIndex(0);
    QVERIFY(ui.update_config->isEnabled());
    ui.sc_rc->click();

    QCOMPARE(boxes(), QStringList());
    QCOMPARE(ui.device_vl_id->text(), QStringLiteral("4242"));
    QCOMPARE(ui.logger_state_active_standby->styleSheet(),
             QStringLiteral("background-color: green"));
    QCOMPARE(ui.ss_logger->text(), QStringLiteral("Deactivate Motion"));
    // 235520 * 2, the full temperature region, hence no free share and no remaining time below.
    QCOMPARE(ui.w_s_t->text(), QStringLiteral("471040"));
    QCOMPARE(ui.p_a_t->text(), QStringLiteral("00.00%"));
    QCOMPARE(ui.d_a_t->text(), QStringLiteral("0.00"));
    QCOMPARE(ui.on_off_a->currentIndex(), 0);
    QCOMPARE(ui.on_off_m->currentIndex(), 0);
    QCOMPARE(ui.on_off_l->currentIndex(), 1);
    QCOMPARE(ui.on_off_t->currentIndex(), 0);
    // The stored rate 3 is still shown at position 2, although the list is disabled while the
    // magnetometer is off.
    QCOMPARE(ui.s_r_m->currentIndex(), 2);
    QVERIFY(!ui.s_r_m->isEnabled());
    QCOMPARE(ui.spinBox_5->maximum(), 235520);
    QCOMPARE(window->Serial->model().Read_data_old_fw, std::optional<bool>(true));
    QVERIFY(!ui.update_config->isEnabled());
}

void tst_config_e2e::update_config_writes_the_controls_data() {
    QTest::addColumn<QList<int>>("controls");
    QTest::addColumn<QByteArray>("frame");

    // on_off a, m, l, t, s_r_a, r_r_a, s_r_m, r_r_m. The magnetometer is off, so its lists are
    // disabled, yet their selections are written.
    QTest::newRow("acc and temp on, 50 Hz, 8 g, mag 10 Hz full")
        << QList<int>{1, 0, 0, 1, 2, 2, 0, 1}
        << hex("8F 01 01 11 8F 02 01 03 8F 03 01 02 8F 04 01 01 8F 0B 01 55 48 55");
    QTest::newRow("all switches off")
        << QList<int>{0, 0, 0, 0, 1, 3, 2, 0}
        << command_frame(hex("8F 01 01 00 8F 02 01 02 8F 03 01 03 8F 04 01 03 8F 0B 01 AA"));
}

void tst_config_e2e::update_config_writes_the_controls() {
    QFETCH(QList<int>, controls);
    QFETCH(QByteArray, frame);

    LoggerSimulator sim;
    QVERIFY(connect_to(sim));
    Ui_MainWindow &ui = *window->ui;
    const QList<QComboBox *> lists{ui.on_off_a, ui.on_off_m, ui.on_off_l, ui.on_off_t,
                                   ui.s_r_a,    ui.r_r_a,    ui.s_r_m,    ui.r_r_m};
    // The switches come first in the list, so the magnetometer is already off when its rate and
    // resolution are chosen. setCurrentIndex works on a disabled list too.
    for (int i = 0; i < lists.size(); ++i) {
        lists[i]->setCurrentIndex(controls[i]);
    }
    QVERIFY(!ui.s_r_m->isEnabled());
    // click() does nothing on a disabled button, so a button left disabled is caught here and not
    // as a missing frame later on.
    QVERIFY(ui.update_config->isEnabled());
    // Drops the frames of the read made while connecting, so that entry 0 is the first frame of
    // the write.
    sim.clear_transcript();
    ui.update_config->click();

    QCOMPARE(boxes(), QStringList());
    const QList<QByteArray> transcript = sim.transcript();
    // Guards the indexed accesses below, which must not run past the end of the list.
    QVERIFY(transcript.size() >= 4);
    QCOMPARE(transcript[0], hex("66 00 00 00 00 14 00"));
    // Compared as hex text so that a mismatch prints readable bytes.
    QCOMPARE(transcript[1].toHex(' '), frame.toHex(' '));
    // The configuration is read back straight away.
    QCOMPARE(transcript[2], hex("65 00 00 00 00 04 00"));
    QCOMPARE(transcript[3], hex("00 00 80 00 98 1B"));
    // Byte 3 is the value of the first record, the device mode: 0x11 in the first row and 0x00 in
    // the second.
    QCOMPARE(sim.state().user.device_mode, quint8(frame.at(3)));

    // The window shows what the logger now holds, which is what was written.
    for (int i = 0; i < lists.size(); ++i) {
        QCOMPARE(lists[i]->currentIndex(), controls[i]);
    }
    QVERIFY(!ui.update_config->isEnabled());
}

void tst_config_e2e::silent_logger_resets_the_window_data() {
    QTest::addColumn<int>("silent_from");

    // Exchanges count from 1 and connecting uses up the first, so 2 lets the connect succeed and
    // goes silent at the reload.
    QTest::newRow("silent from the start") << 1;
    QTest::newRow("silent on reload") << 2;
}

void tst_config_e2e::silent_logger_resets_the_window() {
    QFETCH(int, silent_from);

    LoggerSimulator sim;
    SimFaults faults;
    faults.silent_from_exchange = silent_from;
    // Set before connecting, because the first row needs the very first exchange to go unanswered.
    sim.set_faults(faults);
    QVERIFY(connect_to(sim));
    if (silent_from > 1) {
        QCOMPARE(boxes(), QStringList());
        QCOMPARE(window->ui->device_vl_id->text(), QStringLiteral("298"));
        window->ui->sc_rc->click();
    }

    QCOMPARE(boxes(), QStringList{kWrongTitle + " | " + kSilentText});
    QCOMPARE(window->ui->Connect_Disconnect->text(), QStringLiteral("Connect"));
    // A silent logger ends the session, unlike an incomplete answer, which keeps the connection
    // and the last values.
    QVERIFY(!window->Serial);
    Ui_MainWindow &ui = *window->ui;
    QCOMPARE(ui.Connect_Disconnect->text(), QStringLiteral("Connect"));
    QCOMPARE(ui.device_vl_id->text(), QString());
    QCOMPARE(ui.w_s_a->text(), QStringLiteral("-------------"));
    QCOMPARE(ui.logger_state_active_standby->text(), QStringLiteral("--------------"));
    // 99 is the default upper limit of a QSpinBox, so the limit from the last read is gone.
    QCOMPARE(ui.spinBox->maximum(), 99);
    QVERIFY(!ui.update_config->isEnabled());
    // Nothing the logger said is left: it went with the session.
    QVERIFY(!window->Serial);
    if (silent_from == 1) {
        // Connect's last step reaches the freshly reset window.
        QCOMPARE(ui.log_terminal->toPlainText(), QString());
        QCOMPARE(ui.log_terminal->font().pointSize(), 8);
    }
}

void tst_config_e2e::incomplete_answer_keeps_the_last_read_data() {
    QTest::addColumn<SimFaults>("faults");

    SimFaults f;
    // Three bytes into the second acknowledge, below the five it takes to count as one.
    f.cut_after_bytes = 8 + 3;
    f.cut_opcode = OpReadParameters;
    QTest::newRow("acknowledge of 3 bytes") << f;
    // Past both 8-byte acknowledges and 40 bytes into the stream.
    f.cut_after_bytes = 8 + 8 + 40;
    QTest::newRow("stream cut after 40 bytes") << f;
    f = SimFaults();
    f.announced_length_delta = 12;
    QTest::newRow("stream shorter than announced") << f;
}

void tst_config_e2e::incomplete_answer_keeps_the_last_read() {
    QFETCH(SimFaults, faults);

    // The first read is healthy and fills the window with the defaults. The fault is set only
    // afterwards, so there are earlier values to keep.
    LoggerSimulator sim;
    QVERIFY(connect_to(sim));
    Ui_MainWindow &ui = *window->ui;
    QCOMPARE(ui.device_vl_id->text(), QStringLiteral("298"));

    // What a half-read would show if it were taken for a whole one.
    sim.update_state([](SimState &s) {
        s.logger_id = 999;
        s.written_acc = 100;
    });
    sim.set_faults(faults);
    ui.sc_rc->click();

    QCOMPARE(boxes().size(), 1);
    QVERIFY2(boxes().first().startsWith(kWrongTitle + " | The logger's answer was incomplete."),
             qPrintable(boxes().first()));
    // The session stays open, which is what lets the second reload below work without connecting
    // again.
    QCOMPARE(window->ui->Connect_Disconnect->text(), QStringLiteral("Disconnect"));
    QCOMPARE(ui.device_vl_id->text(), QStringLiteral("298"));
    QCOMPARE(ui.w_s_a->text(), QStringLiteral("64"));
    // The model behind the window must also keep the old id, not just the label.
    QCOMPARE(LoggerTexts(window->Serial->model()).qv_device_vl_id(), std::optional<QString>("298"));

    // Once the logger answers in full again, Reload shows the new values.
    sim.set_faults(SimFaults());
    ui.sc_rc->click();
    // The list of boxes only grows during a test, so a count still at 1 means the healthy reload
    // showed none.
    QCOMPARE(boxes().size(), 1);
    QCOMPARE(ui.device_vl_id->text(), QStringLiteral("999"));
    // 100 * 32, matching the 64 samples that the default state showed before.
    QCOMPARE(ui.w_s_a->text(), QStringLiteral("3200"));
}

// These streams arrive complete, but their records are wrong. The exchange therefore succeeds and
// no box is shown; what is tested is how the records are parsed. vl_id is the id expected in the
// window, and it is empty where no usable id record can be read.
void tst_config_e2e::malformed_stream_leaves_the_tool_running_data() {
    QTest::addColumn<SimFaults>("faults");
    QTest::addColumn<QString>("vl_id");

    SimFaults f;
    f.stream_unknown_keys = true;
    QTest::newRow("unknown keys") << f << "298";
    f = SimFaults();
    f.stream_bad_flags = true;
    QTest::newRow("bad flags") << f << "298";
    f = SimFaults();
    f.stream_truncated = true;
    QTest::newRow("truncated records") << f << "298";
    f = SimFaults();
    f.stream_trailing_bytes = 2;
    QTest::newRow("two trailing bytes") << f << "298";
    f = SimFaults();
    f.stream_trailing_bytes = 7;
    QTest::newRow("seven trailing bytes") << f << "298";
    f = SimFaults();
    QByteArray garbage;
    for (int i = 0; i < 300; ++i) {
        // A fixed pattern, so failures repeat: 0B, 54, 9D and so on. As 73 is odd, the first 256
        // steps run through each byte value once.
        garbage.append(char((i * 73 + 11) & 0xFF));
    }
    f.stream_override = garbage;
    QTest::newRow("garbage stream") << f << "";
    // An id record whose length byte claims 255 bytes while only four follow, so the id must stay
    // empty.
    f.stream_override = hex("01 04 01 FF 2A 01 00 00");
    QTest::newRow("length byte past the end") << f << "";
    // The same id record with the right length 04: 2A 01 00 00 is little-endian 298. Two records
    // of length 0 follow, and they must not disturb the id already read.
    f.stream_override = hex("01 04 01 04 2A 01 00 00 01 13 01 00 01 09 01 00");
    QTest::newRow("empty voltage value") << f << "298";
}

void tst_config_e2e::malformed_stream_leaves_the_tool_running() {
    QFETCH(SimFaults, faults);
    QFETCH(QString, vl_id);

    LoggerSimulator sim;
    // Set before connecting so that the bad stream meets an empty window, and any value shown must
    // come from that stream.
    sim.set_faults(faults);
    QVERIFY(connect_to(sim));

    QCOMPARE(boxes(), QStringList());
    QCOMPARE(window->ui->Connect_Disconnect->text(), QStringLiteral("Disconnect"));
    Ui_MainWindow &ui = *window->ui;
    QCOMPARE(ui.device_vl_id->text(), vl_id);
    QVERIFY(!ui.update_config->isEnabled());
    if (faults.stream_bad_flags) {
        // The bogus records come after the good ones; honouring them would change these.
        QCOMPARE(ui.logger_state_active_standby->text(), QStringLiteral("[0] Standby"));
        QCOMPARE(ui.w_s_a->text(), QStringLiteral("64"));
    }
    if (faults.stream_truncated) {
        // The firmware version must survive the truncation, just as the id does.
        QCOMPARE(ui.firmware_version->text(), QStringLiteral("1.2.3"));
    }

    // The tool still works: a healthy reload fills the window.
    sim.set_faults(SimFaults());
    // No new connection is made, so this also shows that the bad stream left the session usable.
    ui.sc_rc->click();
    QCOMPARE(boxes(), QStringList());
    QCOMPARE(ui.device_vl_id->text(), QStringLiteral("298"));
    QCOMPARE(ui.logger_state_main_voltage->text(), QStringLiteral("3.60 V"));
}

void tst_config_e2e::unplugged_logger_is_reported_once() {
    LoggerSimulator sim;
    QVERIFY(connect_to(sim));
    sim.unplug();
    window->ui->sc_rc->click();

    QCOMPARE(boxes().size(), 1);
    // A vanished device must not be reported with the advice about choosing the right port that a
    // silent logger gets.
    QVERIFY2(!boxes().first().contains(kSilentText), qPrintable(boxes().first()));
    // The window may fall back to Connect only after the click has returned, so the check runs the
    // event loop and retries for up to 15 seconds.
    QTRY_COMPARE_WITH_TIMEOUT(window->ui->Connect_Disconnect->text(), QStringLiteral("Connect"),
                              15000);
    QCOMPARE(window->ui->device_vl_id->text(), QString());
}

// Supplies main() with the application object the widgets need. The .moc include after it is
// required because a Q_OBJECT class is defined in a .cpp file.
QTEST_MAIN(tst_config_e2e)
#include "tst_config_e2e.moc"
