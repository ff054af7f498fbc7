// The sensor data download against the simulated logger on a pseudo-terminal: the frames the
// logger receives, what the terminal shows at the end, and the data file byte for byte.
#include "app/download_status.h"
#include "app/download_text.h"
#include "download/data_file.h"
#include "download/download.h"
#include "download/hex_dump.h"
#include "download/receipt.h"
#include "link/frames.h"
#include "link/serial_io.h"
#include "link/timeouts.h"
#include "support/fault_injection.h"
#include "support/gui_fixture.h"
#include "support/hex.h"
#include "support/sim_files.h"
#include "support/warning_catcher.h"
#include "tools/sim/logger_simulator.h"

#include <QComboBox>
#include <QDateTime>
#include <QFile>
#include <QPointer>
#include <QRegularExpression>
#include <QSerialPort>
#include <QSpinBox>
#include <QTest>
#include <QTimer>

#include <csignal>

#include <cstdio>

// Runs sensor downloads against a simulated logger and checks three results: the frames the logger
// got, the texts and boxes the window showed, and the bytes in the data file. Most tests go
// through the window: a GuiFixture connects to the simulator, faults are switched on after that,
// the transcript or the recorded dialogs are cleared, a button is clicked and the event loop runs
// until the download is over. The hex dump and torn block tests leave the window out and call
// read_log_data on an open port. Expected files are built from the same simulator state that
// produced the blocks, so no sample files are needed. The metatype declaration lets SimFaults be a
// column of a test table.
Q_DECLARE_METATYPE(SimFaults)

namespace {

// The title is compared whole, while the busy text is only the start of the box's message.
const QString kWrongTitle = QStringLiteral("Something went Wrong :(");
const QString kBusyText = QStringLiteral("A download is running.");

// Object names by which the fixture finds a sensor's widgets. The pointers refer to string
// literals, so the struct can be returned and copied freely.
struct SensorUi {
    const char *button;
    const char *spin_box;
};

// The accelerometer, code 1, is the default case, so a code without a case of its own also gets
// the accelerometer's widgets. A new sensor needs a case here before it can have a row in the
// download table.
SensorUi sensor_ui(int code) {
    switch (code) {
    case 2:
        return {"read_mag_data_button", "spinBox_2"};
    case 4:
        return {"read_Light_data_button", "spinBox_4"};
    case 5:
        return {"read_temperature_data_button", "spinBox_5"};
    default:
        return {"read_acc_data_button", "spinBox"};
    }
}

// The count is written through a pointer into the given state, picked by the sensor's bit. It
// therefore serves both a state not yet handed to a simulator and the live one inside
// update_state.
void set_written(SimState &state, const SensorMemory &sensor, quint32 blocks) {
    *state.written_blocks(sensor.sensor_bit) = blocks;
}

// The two frames that come before any block request, in the order they are sent. Only the second
// depends on the sensor, through its count id.
QList<QByteArray> count_query(const SensorMemory &sensor) {
    return {hex("65 00 00 00 00 02 00"),
            command_frame(QByteArray("\x0f", 1) + char(sensor.count_id))};
}

// A file that cannot be opened gives an empty array, so a missing file shows up as a mismatch
// wherever bytes are expected, not as an error of its own.
QByteArray read_file(const QString &path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// %PATH% stands for the data file's path, %REASON% for the system's words for a port failure.
bool text_matches(const QString &actual, const QString &expected, const QString &path) {
    // The expected text becomes a regular expression in which only the placeholders may vary. The
    // anchors at both ends make extra text before or after it a mismatch.
    QString pattern = QStringLiteral("\\A");
    const QRegularExpression placeholder(QStringLiteral("%PATH%|%REASON%"));
    int at = 0;
    for (auto it = placeholder.globalMatch(expected); it.hasNext();) {
        const QRegularExpressionMatch found = it.next();
        // The literal text since the last placeholder is escaped, because the messages contain
        // dots and parentheses that would otherwise act as pattern signs. A reason may be any text
        // of at least one character, but it cannot run over the end of its line.
        pattern += QRegularExpression::escape(expected.mid(at, found.capturedStart() - at));
        pattern += found.captured() == QLatin1String("%PATH%") ? QRegularExpression::escape(path)
                                                               : QStringLiteral("[^\\n]+");
        at = found.capturedEnd();
    }
    // The rest after the last placeholder. Without placeholders this is the whole text and the
    // match is a plain comparison. The end anchor is the strict one, which does not overlook a
    // surplus line feed at the end.
    pattern += QRegularExpression::escape(expected.mid(at)) + QStringLiteral("\\z");
    return QRegularExpression(pattern).match(actual).hasMatch();
}

// The session pointer is tested first because the window has none when it is disconnected. A lost
// connection thus counts as a download that is over, which ends the waits in the port failure
// tests.
bool download_running(GUI_C &window) {
    return window.Serial && window.Serial->busy();
}

// The simulator fed to the window at this many bytes per second makes a download last long
// enough to poke at the window while it runs.
constexpr int kSlowBytesPerSecond = 40000;

// A 16 KiB block takes 0.4 s at that rate, longer than the test runs' shortened read timeout:
// the slow downloads run with the product's.
class ProductReadTimeout {
public:
    // The timeout is set through a free function and is not tied to one window or port. The tests
    // declare this object before their fixture, so it is destroyed after it and the longer timeout
    // holds until the window is gone.
    ProductReadTimeout() { set_read_timeout_ms(kProductReadTimeoutMs); }
    ~ProductReadTimeout() { set_read_timeout_ms(0); }
    // A copy would reset the timeout in its own destructor while the first object still relies on
    // it.
    ProductReadTimeout(const ProductReadTimeout &) = delete;
    ProductReadTimeout &operator=(const ProductReadTimeout &) = delete;
};

} // namespace

// Qt Test runs a slot once for each row that the slot of the same name ending in _data has added.
// Each test builds its own fixture or simulator, so no logger state passes from one row to the
// next.
class TestDownloadE2e : public QObject {
    Q_OBJECT

private slots:
    void download_data();
    void download();
    void refused_without_logger_id_data();
    void refused_without_logger_id();
    void missing_documents_folder_sends_nothing();
    void other_commands_are_refused_while_downloading();
    void window_follows_a_running_download();
    void closing_during_a_download_data();
    void closing_during_a_download();
    void accelerometer_transfers_are_dumped_in_hex_data();
    void accelerometer_transfers_are_dumped_in_hex();
    void torn_block_is_never_stored_data();
    void torn_block_is_never_stored();
    void pulled_cable_ends_the_connection_after_the_last_event();
};

void TestDownloadE2e::download_data() {
    QTest::addColumn<int>("sensor_code");
    QTest::addColumn<bool>("old_firmware");
    // Written blocks when the window connects (sets the spin box range) and when Read is pressed.
    QTest::addColumn<int>("count_at_connect");
    QTest::addColumn<int>("count_at_read");
    QTest::addColumn<int>("start_block");
    QTest::addColumn<SimFaults>("faults");
    // The block requests in the order they must arrive after the count query, with every repeat
    // listed. An empty list means that nothing is asked for beyond the count.
    QTest::addColumn<QList<QByteArray>>("block_frames");
    // The terminal's whole text at the end, with the placeholders of text_matches. The line about
    // Start Block is not part of it: download() works that one out and appends it.
    QTest::addColumn<QString>("terminal");
    // The block numbers whose data must be in the file. They can be fewer than the requests, since
    // a block may be asked for and not stored.
    QTest::addColumn<QList<int>>("stored_blocks");
    QTest::addColumn<bool>("port_fails");

    const SimFaults none;
    const QString acc_ok =
        QStringLiteral("End Read Acc. Data without errors\nBinary Path:\n%PATH%\n");
    const QString acc_errors = QStringLiteral(
        "End Read Acc. Data with ERRORS. NOT ALL LOG DATA HAS BEEN SAVED\nBinary Path:\n%PATH%\n");

    // A count of 0 lowers the spin box to 0 as well; the download still starts at block 1.
    QTest::newRow("no blocks written")
        << 1 << false << 0 << 0 << 0 << none << QList<QByteArray>{}
        << "Read Acc. data starting from block 01! \nFetching number of Acc. data block saved \n"
           "0 Acc. Data Block saved \n"
        << QList<int>{} << false;
    // The count of 7 at connect lets the spin box take 7. By the time Read is pressed the count is
    // 5, so there is nothing to fetch: no block is requested, the file holds no blocks, and this
    // still ends without errors.
    QTest::newRow("start block above the count")
        << 1 << false << 7 << 5 << 7 << none << QList<QByteArray>{}
        << "Read Acc. data starting from block 07! \nFetching number of Acc. data block saved \n"
           "5 Acc. Data Block saved \n" +
               acc_ok
        << QList<int>{} << false;
    // From a later block, block 1 comes first: it names the recording the file belongs to.
    QTest::newRow("accelerometer blocks 3 to 5")
        << 1 << false << 5 << 5 << 3 << none
        << QList<QByteArray>{hex("6A 00 0A 00 00 01 01"), hex("6A 40 0A 00 00 01 01"),
                             hex("6A 60 0A 00 00 01 01"), hex("6A 80 0A 00 00 01 01")}
        << "Loading Acc block 5/5 \n" + acc_ok << QList<int>{3, 4, 5} << false;
    // The second byte of a request follows the block number. For light it grows by 0x02 a block,
    // so blocks 1, 3 and 4 give 00, 04 and 06; for the accelerometer it grows by 0x20, so blocks
    // 3, 4 and 5 give 40, 60 and 80. Block 1 is requested here too, but only 3 and 4 are stored.
    QTest::newRow("light from block 3")
        << 4 << false << 4 << 4 << 3 << none
        << QList<QByteArray>{hex("6A 00 52 E1 00 01 08"), hex("6A 04 52 E1 00 01 08"),
                             hex("6A 06 52 E1 00 01 08")}
        << "Loading Light block 4/4 \nEnd Read Light Data without errors\nBinary Path:\n%PATH%\n"
        << QList<int>{3, 4} << false;
    // Connecting with no blocks written brings the spin box down to 0, and two blocks exist by the
    // time of the read. The first request must be the one for block 1, and both blocks end up in
    // the file.
    QTest::newRow("start block 0 taken as 1")
        << 2 << false << 0 << 2 << 0 << none
        << QList<QByteArray>{hex("6A 00 4A 6B 00 01 02"), hex("6A 20 4A 6B 00 01 02")}
        << "Loading Mag block 2/2 \nEnd Read Mag. Data without errors\nBinary Path:\n%PATH%\n"
        << QList<int>{1, 2} << false;

    // Two failed attempts and a third that goes through make three equal frames for block 1 before
    // block 2 is asked for. The terminal keeps only what came since the last Loading line, so no
    // trace of the retries is left at the end.
    SimFaults differ_twice;
    differ_twice.ack_differs_block = 1;
    differ_twice.ack_differs_times = 2;
    QTest::newRow("acknowledges differ twice, then equal")
        << 5 << false << 2 << 2 << 1 << differ_twice
        << QList<QByteArray>{hex("6A 00 82 E8 00 01 10"), hex("6A 00 82 E8 00 01 10"),
                             hex("6A 00 82 E8 00 01 10"), hex("6A 02 82 E8 00 01 10")}
        << "Loading Temp block 2/2 \nEnd Read Temp. Data without errors\nBinary Path:\n%PATH%\n"
        << QList<int>{1, 2} << false;

    // One failure more than in the row before uses up the attempts: block 2 is asked for three
    // times, then the download ends. Block 3 is never requested and the file keeps block 1 alone.
    SimFaults differ_thrice;
    differ_thrice.ack_differs_block = 2;
    differ_thrice.ack_differs_times = 3;
    QTest::newRow("acknowledges differ three times")
        << 1 << false << 3 << 3 << 1 << differ_thrice
        << QList<QByteArray>{hex("6A 00 0A 00 00 01 01"), hex("6A 20 0A 00 00 01 01"),
                             hex("6A 20 0A 00 00 01 01"), hex("6A 20 0A 00 00 01 01")}
        << "Loading Acc block 2/3 \n.. \nUART ERROR of block 2/3!!\n" + acc_errors << QList<int>{1}
        << false;

    // A wrong CRC is not retried, unlike differing acknowledges. Block 2 is asked for once, the
    // download ends there, and block 3 is not requested.
    SimFaults swapped;
    swapped.swapped_crc_block = 2;
    QTest::newRow("CRC bytes swapped")
        << 4 << false << 3 << 3 << 1 << swapped
        << QList<QByteArray>{hex("6A 00 52 E1 00 01 08"), hex("6A 02 52 E1 00 01 08")}
        << "Loading Light block 2/3 \nCRC ERROR of block 2/3!!\nEnd Read Ligth Data with ERRORS. "
           "NOT ALL LOG DATA HAS BEEN SAVED\nBinary Path:\n%PATH%\n"
        << QList<int>{1} << false;

    // Without a completion acknowledge, a tool that waited for one would time out, see two
    // different acknowledges and ask again: the single frame per block shows it did not.
    QTest::newRow("old firmware")
        << 2 << true << 2 << 2 << 1 << none
        << QList<QByteArray>{hex("6A 00 4A 6B 00 01 02"), hex("6A 20 4A 6B 00 01 02")}
        << "Loading Mag block 2/2 \nEnd Read Mag. Data without errors\nBinary Path:\n%PATH%\n"
        << QList<int>{1, 2} << false;

    SimFaults short_count;
    short_count.cut_opcode = 0x65;
    // That is 21 bytes: two acknowledges of 8 bytes pass whole, then 5 bytes of the 10-byte reply.
    // Hence the 5 of 10 in the expected message.
    short_count.cut_after_bytes = 2 * 8 + 5;
    QTest::newRow("count reply of 5 bytes")
        << 1 << false << 2 << 2 << 1 << short_count << QList<QByteArray>{}
        << "Read Acc. data starting from block 01! \nFetching number of Acc. data block saved \n"
           "No answer to the block count query: the logger sent 5 of 10 bytes.\n" +
               acc_errors
        << QList<int>{} << false;

    // The cut falls inside block 2, so its first 1000 bytes must not reach the file while block 1
    // stays. This is the one row with port_fails set, which sends download() down its other branch
    // of checks.
    SimFaults unplug;
    unplug.unplug_block = 2;
    unplug.unplug_after_bytes = 1000;
    QTest::newRow("unplugged in the middle of a block")
        << 1 << false << 3 << 3 << 1 << unplug
        << QList<QByteArray>{hex("6A 00 0A 00 00 01 01"), hex("6A 20 0A 00 00 01 01")}
        << "Loading Acc block 2/3 \nThe serial port failed during block 2/3: %REASON%\n" +
               acc_errors
        << QList<int>{1} << true;
}

// The window connects with one block count and reads with another, so a row passes only if the
// download asks the logger for the count again and does not rely on the one from connecting.
void TestDownloadE2e::download() {
    QFETCH(int, sensor_code);
    QFETCH(bool, old_firmware);
    QFETCH(int, count_at_connect);
    QFETCH(int, count_at_read);
    QFETCH(int, start_block);
    QFETCH(SimFaults, faults);
    QFETCH(QList<QByteArray>, block_frames);
    QFETCH(QString, terminal);
    QFETCH(QList<int>, stored_blocks);
    QFETCH(bool, port_fails);

    const SensorMemory &sensor = *sensor_by_code(sensor_code);
    // A download that ended short moves Start Block to the first block it did not save.
    if (terminal.contains(QLatin1String("with ERRORS")) && !port_fails) {
        // With block 1 stored the next start is 2. With nothing stored it is the start block
        // itself, raised to at least 1 because a start of 0 is taken as 1. A port failure adds no
        // such line.
        terminal +=
            QStringLiteral("Start Block set to %1, the first block not saved: Read %2 "
                           "Data continues this file from there.\n")
                .arg(stored_blocks.isEmpty() ? qMax(1, start_block) : stored_blocks.last() + 1)
                .arg(QLatin1String(sensor.terminal_name));
    }
    const SensorUi names = sensor_ui(sensor_code);
    SimState state;
    if (old_firmware) {
        state.firmware = SimVersion{1, 0, 0, 1, 1, 20};
    }
    // This has to come before the fixture, which takes the state as its logger's starting point.
    // The count read while connecting is what sets the spin box range.
    set_written(state, sensor, static_cast<quint32>(count_at_connect));
    GuiFixture fx(state);
    QVERIFY2(fx.ok(), qPrintable(fx.error()));
    QVERIFY(fx.connect_sim());
    fx.widget<QSpinBox>(QString::fromLatin1(names.spin_box))->setValue(start_block);
    // A QSpinBox silently clamps a value outside its range. Without this check, a row whose start
    // lies above the count at connect would go on to test a different start block.
    QCOMPARE(fx.widget<QSpinBox>(QString::fromLatin1(names.spin_box))->value(), start_block);
    fx.sim().update_state(
        [&](SimState &s) { set_written(s, sensor, static_cast<quint32>(count_at_read)); });
    // Faults are set only now so that connecting is not disturbed by them, and the transcript is
    // cleared after connecting so that it holds the download's frames alone.
    fx.sim().set_faults(faults);
    fx.sim().clear_transcript();
    fx.dialogs().clear();

    // After a port failure the window disconnects and rebuilds itself, so the terminal is read
    // while the box that reports the failure is up.
    QString terminal_at_box;
    fx.dialogs().on_box = [&](const DialogRecord &) {
        terminal_at_box = fx.text(QStringLiteral("log_terminal"));
    };

    // One second of slack on either side keeps the comparison with the time in the file name from
    // failing at a second's edge.
    const QDateTime before = QDateTime::currentDateTimeUtc().addSecs(-1);
    QVERIFY(fx.click(QString::fromLatin1(names.button)));
    QTRY_VERIFY_WITH_TIMEOUT(!download_running(fx.window()), 15000);
    const QDateTime after = QDateTime::currentDateTimeUtc().addSecs(1);

    // One data file is expected in every row, including those where no block was stored.
    const QStringList files = fx.documents_files(QStringLiteral("*.bin"));
    QCOMPARE(files.size(), 1);
    const QRegularExpressionMatch name =
        QRegularExpression(QStringLiteral("\\ATalmurMotion298") +
                           QRegularExpression::escape(QLatin1String(sensor.file_part)) +
                           QStringLiteral("(\\d{14})\\.bin\\z"))
            .match(files.first());
    QVERIFY2(name.hasMatch(), qPrintable(files.first()));
    QDateTime started = QDateTime::fromString(name.captured(1), QStringLiteral("yyyyMMddHHmmss"));
    // Parsing yields a local time. Setting the time spec keeps the digits and rereads them as UTC,
    // which is what the name holds; a conversion would shift them by the zone's offset.
    started.setTimeSpec(Qt::UTC);
    // The name has whole seconds, so the lower bound drops its milliseconds: a click at
    // 12:00:05.700 gives a bound of 12:00:04.700, cut to 12:00:04.000.
    QVERIFY2(started >= before.addMSecs(-before.time().msec()) && started <= after,
             qPrintable(name.captured(1)));
    const QString path = fx.documents_dir() + QLatin1Char('/') + files.first();

    // The whole list is compared, so a surplus retry, a missing frame or a changed order fails the
    // row even when the file comes out right.
    QCOMPARE(fx.sim().transcript(), count_query(sensor) + block_frames);
    QCOMPARE(read_file(path), expected_file(sensor, fx.sim().state(), stored_blocks));
    QVERIFY(!fx.sim().interleaving_detected());

    // A lost port brings up one box and ends the connection. The terminal text has to come from
    // the moment of that box, as the window has rebuilt itself since.
    if (port_fails) {
        QCOMPARE(fx.dialogs().boxes().size(), 1);
        QCOMPARE(fx.dialogs().boxes().first().kind, QStringLiteral("critical"));
        QVERIFY2(fx.dialogs().boxes().first().text.contains(QStringLiteral("was lost")),
                 qPrintable(fx.dialogs().boxes().first().text));
        QVERIFY(!fx.connected());
        QVERIFY2(text_matches(terminal_at_box, terminal, path), qPrintable(terminal_at_box));
    } else {
        // Differing acknowledges, a wrong CRC and a short count reply are told in the terminal
        // only: they raise no box and leave the connection up.
        QCOMPARE(fx.dialogs().boxes(), QList<DialogRecord>{});
        QVERIFY(fx.connected());
        const QString shown = fx.text(QStringLiteral("log_terminal"));
        QVERIFY2(text_matches(shown, terminal, path), qPrintable(shown));
    }
}

void TestDownloadE2e::refused_without_logger_id_data() {
    QTest::addColumn<bool>("connect");
    QTest::addColumn<QString>("expected_text");

    QTest::newRow("not connected") << false
                                   << "No logger is connected.\nPlease select a Comport and "
                                      "press Connect first.";
    QTest::newRow("connected, id record missing")
        << true
        << "The logger ID has not been read.\nPlease connect to the logger (or press Reload) "
           "before reading data.";
}

// A refusal is complete when the click returns: one box, no download begun and no file made. This
// is checked before any waiting, so a download that starts and quickly fails is less likely to
// pass for a refusal.
void TestDownloadE2e::refused_without_logger_id() {
    QFETCH(bool, connect);
    QFETCH(QString, expected_text);

    GuiFixture fx;
    QVERIFY2(fx.ok(), qPrintable(fx.error()));
    if (connect) {
        // A whole read in which the logger left its id out.
        SimFaults no_id;
        no_id.stream_override = hex("01 13 01 01 01");
        fx.sim().set_faults(no_id);
        QVERIFY(fx.connect_sim());
        fx.sim().set_faults(SimFaults());
    }
    fx.sim().clear_transcript();
    fx.dialogs().clear();

    QVERIFY(fx.click(QStringLiteral("read_acc_data_button")));
    QVERIFY(!download_running(fx.window()));
    const QList<DialogRecord> refused{
        DialogRecord{QStringLiteral("critical"), kWrongTitle, expected_text}};
    QCOMPARE(fx.dialogs().boxes(), refused);
    // No name filter here, so a leftover of any kind in the folder fails the test, not just a data
    // file.
    QCOMPARE(fx.documents_files(), QStringList());
    // The pause runs the event loop, so a frame that was queued by the click and sent later would
    // still be caught.
    QTest::qWait(100);
    QCOMPARE(fx.sim().transcript(), QList<QByteArray>{});
}

// The data file has to be created before anything is sent. If the count query came first, a
// failure to create the file would leave frames in the transcript.
void TestDownloadE2e::missing_documents_folder_sends_nothing() {
    GuiFixture::Options options;
    options.with_documents = false;
    GuiFixture fx(options);
    QVERIFY2(fx.ok(), qPrintable(fx.error()));
    QVERIFY(fx.connect_sim());
    fx.sim().clear_transcript();

    QVERIFY(fx.click(QStringLiteral("read_mag_data_button")));
    QTRY_VERIFY_WITH_TIMEOUT(!download_running(fx.window()), 15000);

    const QString shown = fx.text(QStringLiteral("log_terminal"));
    // The path ends in a time stamp and is followed by the system's reason, neither known in
    // advance, so only the two ends of the text are compared.
    QVERIFY2(shown.startsWith(QStringLiteral("Cannot create the data file ") + fx.home_dir() +
                              QStringLiteral("/Documents/TalmurMotion298_MAG_Data_")),
             qPrintable(shown));
    QVERIFY2(shown.endsWith(QStringLiteral("\nNothing was downloaded.\n")), qPrintable(shown));
    // The tool reports the missing folder and must not create it.
    QVERIFY(!QDir(fx.documents_dir()).exists());
    QCOMPARE(fx.sim().transcript(), QList<QByteArray>{});
    QCOMPARE(fx.dialogs().boxes(), QList<DialogRecord>{});
    QVERIFY(fx.connected());
}

void TestDownloadE2e::other_commands_are_refused_while_downloading() {
    const ProductReadTimeout slow_blocks;
    SimState state;
    // At about 0.4 s a block, six blocks run for some 2.4 s. The 14 commands below wait 20 ms
    // each, 0.28 s in all, which leaves ample room to try every one before the download ends.
    state.written_acc = 6;
    GuiFixture fx(state);
    QVERIFY2(fx.ok(), qPrintable(fx.error()));
    QVERIFY(fx.connect_sim());
    // Update Config is only clickable once a setting has changed.
    QComboBox *light = fx.widget<QComboBox>(QStringLiteral("on_off_l"));
    // Picks an entry other than the current one, whichever that is, so the setting really changes.
    light->setCurrentIndex(light->currentIndex() == 0 ? 1 : 0);

    SimFaults slow;
    slow.bytes_per_second = kSlowBytesPerSecond;
    fx.sim().set_faults(slow);
    // Forgets what was noted while connecting, so the flag read after the download speaks of the
    // download alone.
    fx.sim().clear_interleaving();
    fx.dialogs().clear();
    QVERIFY(fx.click(QStringLiteral("read_acc_data_button")));
    QVERIFY(download_running(fx.window()));
    // The download keeps what it started with (the file keeps logger 298, the blocks keep their
    // completion acknowledges).

    const QStringList commands{QStringLiteral("sc_rc"),
                               QStringLiteral("update_config"),
                               QStringLiteral("button_set_time_gen_info"),
                               QStringLiteral("ss_logger"),
                               QStringLiteral("erase_acc_data_button"),
                               QStringLiteral("erase_mag_data_button"),
                               QStringLiteral("erase_light_data_button"),
                               QStringLiteral("erase_temperature_data_button"),
                               QStringLiteral("erase_all_data_button"),
                               QStringLiteral("read_acc_data_button"),
                               QStringLiteral("read_mag_data_button"),
                               QStringLiteral("read_Light_data_button"),
                               QStringLiteral("read_temperature_data_button"),
                               QStringLiteral("Connect_Disconnect")};
    for (const QString &command : commands) {
        // Checked before each command: once the download had ended, the command would be carried
        // out and the missing box would look like a broken refusal.
        QVERIFY2(download_running(fx.window()), qPrintable(command));
        fx.dialogs().clear();
        fx.dialogs().answer_next(true); // an erase would be confirmed
        QVERIFY2(fx.click(command), qPrintable(command));
        const QList<DialogRecord> boxes = fx.dialogs().boxes();
        QVERIFY2(boxes.size() == 1 && boxes.first().kind == QLatin1String("critical") &&
                     boxes.first().text.startsWith(kBusyText),
                 qPrintable(command));
        // Matters most for Connect_Disconnect, which would otherwise drop the connection in the
        // middle of a block.
        QVERIFY2(fx.connected(), qPrintable(command));
        // Lets the download move on between commands, and gives a frame wrongly sent by the last
        // one time to reach the logger and show up as interleaving.
        QTest::qWait(20);
    }
    QVERIFY(download_running(fx.window()));

    QTRY_VERIFY_WITH_TIMEOUT(!download_running(fx.window()), 30000);
    QVERIFY(!fx.sim().interleaving_detected());
    const QStringList files = fx.documents_files(QStringLiteral("*.bin"));
    QCOMPARE(files.size(), 1);
    QVERIFY2(files.first().startsWith(QStringLiteral("TalmurMotion298_Acc_Data_")),
             qPrintable(files.first()));
    // All six blocks byte for byte: the refused commands, among them four further reads, neither
    // disturbed this file nor started a second one.
    QCOMPARE(read_file(fx.documents_dir() + QLatin1Char('/') + files.first()),
             expected_file(kAccelerometer, fx.sim().state(), {1, 2, 3, 4, 5, 6}));
    QVERIFY(fx.text(QStringLiteral("log_terminal"))
                .contains(QStringLiteral("End Read Acc. Data without errors\n")));

    // Once the download is over the window's commands reach the logger again.
    fx.sim().set_faults(SimFaults());
    fx.sim().clear_transcript();
    fx.dialogs().clear();
    QVERIFY(fx.click(QStringLiteral("sc_rc")));
    QCOMPARE(fx.dialogs().boxes(), QList<DialogRecord>{});
    QVERIFY(!fx.sim().transcript().isEmpty());
    // Only the first byte of the first frame is checked, which is enough to show that the command
    // was sent and not refused.
    QCOMPARE(fx.sim().transcript().first().left(1), QByteArray("\x65"));
    QVERIFY(fx.click(QStringLiteral("Connect_Disconnect")));
    QVERIFY(!fx.connected());
}

void TestDownloadE2e::window_follows_a_running_download() {
    // The terminal and the status bar take a download's progress in batches; the user must still
    // see it move while it runs, not only when it ends.
    SimState state;
    // Eight blocks at about 50 ms take some 0.4 s, the span in which the wait below has to catch
    // the window midway.
    state.written_temp = 8;
    GuiFixture fx(state);
    QVERIFY2(fx.ok(), qPrintable(fx.error()));
    QVERIFY(fx.connect_sim());
    SimFaults slow;
    slow.bytes_per_second = 20000; // about 50 ms per block, well inside the read timeout
    fx.sim().set_faults(slow);
    fx.dialogs().clear();
    const QSize window_size = fx.window().size();

    // The block ranges leave out the last block, so text that appears only at the end cannot
    // match. The two patterns need not show the same block, since terminal and status bar are
    // updated separately.
    const QRegularExpression loading(QStringLiteral("\\ALoading Temp block ([2-7])/8 \\n\\z"));
    const QRegularExpression status(QStringLiteral("\\ATemp\\. ([1-7])/8 blocks · "));
    QVERIFY(fx.click(QStringLiteral("read_temperature_data_button")));
    // All three conditions must hold in one poll. The texts are passed as the failure message, so
    // a timeout shows what the window displayed instead.
    QTRY_VERIFY2_WITH_TIMEOUT(
        download_running(fx.window()) &&
            loading.match(fx.text(QStringLiteral("log_terminal"))).hasMatch() &&
            status.match(fx.text(QStringLiteral("download_text"))).hasMatch(),
        qPrintable(fx.text(QStringLiteral("log_terminal")) + QLatin1Char('|') +
                   fx.text(QStringLiteral("download_text"))),
        10000);
    // The status bar's line fits the window as it is; the window keeps its size.
    QCOMPARE(fx.window().size(), window_size);

    QTRY_VERIFY_WITH_TIMEOUT(!download_running(fx.window()), 10000);
    const QStringList files = fx.documents_files(QStringLiteral("*.bin"));
    QCOMPARE(files.size(), 1);
    QCOMPARE(fx.text(QStringLiteral("log_terminal")),
             QStringLiteral("Loading Temp block 8/8 \nEnd Read Temp. Data without errors\nBinary "
                            "Path:\n") +
                 fx.documents_dir() + QLatin1Char('/') + files.first() + QLatin1Char('\n'));
    QVERIFY(fx.widget<DownloadStatus>(QStringLiteral("download_status"))->isHidden());
    QCOMPARE(fx.dialogs().boxes(), QList<DialogRecord>{});
}

void TestDownloadE2e::closing_during_a_download_data() {
    QTest::addColumn<QString>("how");
    QTest::newRow("close, Keep Downloading") << "keep";
    QTest::newRow("close, Stop and Close") << "stop";
    QTest::newRow("SIGTERM (logout)") << "SIGTERM";
    QTest::newRow("SIGINT (Ctrl+C)") << "SIGINT";
}

// All rows start the same download and then differ in how the end is asked for. Closing may
// neither block the event loop nor hide the window before the download has stopped, and the file
// left behind must be usable.
void TestDownloadE2e::closing_during_a_download() {
    QFETCH(QString, how);
    const ProductReadTimeout slow_blocks;
    SimState state;
    state.written_mag = 4;
    // Held by pointer so that the window can be destroyed at a chosen point further down, while
    // the warning catcher still listens.
    auto fx = std::make_unique<GuiFixture>(state);
    QVERIFY2(fx->ok(), qPrintable(fx->error()));
    QVERIFY(fx->connect_sim());
    fx->window().show();
    SimFaults slow;
    slow.bytes_per_second = kSlowBytesPerSecond;
    fx->sim().set_faults(slow);
    fx->dialogs().clear();
    QVERIFY(fx->click(QStringLiteral("read_mag_data_button")));
    QVERIFY(download_running(fx->window()));
    // The status bar shows the download while it runs.
    auto *status = fx->widget<DownloadStatus>(QStringLiteral("download_status"));
    // Waiting for the first of four blocks puts the close early in the download, with blocks left
    // to be cancelled or, in the keep row, finished.
    QTRY_VERIFY(status->isVisible() &&
                status->text().startsWith(QStringLiteral("Mag. 1/4 blocks")));

    // The event loop must keep going while the download ends.
    int ticks = 0;
    // Each tick is proof that the event loop turned. If stopping blocked the window's thread, the
    // count would stand still.
    QTimer timer;
    timer.setInterval(10);
    connect(&timer, &QTimer::timeout, [&ticks] { ++ticks; });
    timer.start();

    WarningCatcher catcher;
    if (how == "keep" || how == "stop") {
        // The answer must be ready before close() is called, because the question comes up inside
        // that call.
        fx->dialogs().answer_next(how == "stop");
        fx->window().close();
        // The text is taken from the box itself, so the list comparison covers kind, title,
        // buttons and default, and the text is checked by its start afterwards. With no box,
        // value(0) gives an empty record and the comparison fails on the list's size.
        DialogRecord asked{QStringLiteral("choice"),
                           QStringLiteral("Talmur Motion"),
                           fx->dialogs().boxes().value(0).text,
                           {QStringLiteral("Stop and Close"), QStringLiteral("Keep Downloading")},
                           QStringLiteral("Keep Downloading")};
        QCOMPARE(fx->dialogs().boxes(), QList<DialogRecord>{asked});
        QVERIFY(asked.text.startsWith(QStringLiteral("A download is running")));
    } else {
        QCOMPARE(std::raise(how == "SIGTERM" ? SIGTERM : SIGINT), 0);
        // The window may react to the signal only once the event loop runs, hence the wait where
        // the other rows check at once.
        QTRY_VERIFY(status->text() == QStringLiteral("Stopping…") || !fx->window().isVisible());
        // A signal must not lead to a question: at logout nobody may be there to answer it.
        QCOMPARE(fx->dialogs().boxes(), QList<DialogRecord>{});
    }
    // Closing never waits for the download.
    QVERIFY(download_running(fx->window()));
    const int ticks_at_close = ticks;

    // Looked up while the download runs: the file exists from the start, and its name is needed
    // after the window is gone.
    const QString path = fx->documents_dir() + QLatin1Char('/') +
                         fx->documents_files(QStringLiteral("*.bin")).value(0);
    // Keep Downloading leaves everything as if close had not been pressed: the window stays, all
    // four blocks arrive and the receipt is complete. The checks on a stopped download do not
    // apply, so the row ends here.
    if (how == "keep") {
        QTRY_VERIFY_WITH_TIMEOUT(!download_running(fx->window()), 15000);
        QVERIFY(fx->window().isVisible());
        QCOMPARE(read_file(path), expected_file(kMagnetometer, fx->sim().state(), {1, 2, 3, 4}));
        QVERIFY(load_receipt(path).receipt.complete());
        return;
    }
    if (how == "stop") {
        QCOMPARE(status->text(), QStringLiteral("Stopping…"));
    }
    // The window goes only when the download is over, so the next line can check for that without
    // waiting.
    QTRY_VERIFY_WITH_TIMEOUT(!fx->window().isVisible(), 15000);
    QVERIFY(!download_running(fx->window()));
    // More than five ticks of 10 ms after the close mean the loop kept turning while the current
    // work was wound up.
    QVERIFY2(ticks > ticks_at_close + 5, qPrintable(QString::number(ticks - ticks_at_close)));
    // Whole blocks only, the file closed and its receipt saying where it stopped.
    const Receipt receipt = load_receipt(path).receipt;
    QCOMPARE(receipt.outcome, ReceiptOutcome::Cancelled);
    // Fewer than four shows that the stop took effect before the end. None at all is allowed too,
    // in which case the list below stays empty.
    QVERIFY(receipt.blocks_saved < 4);
    QList<int> saved;
    for (int b = 1; b <= receipt.blocks_saved; ++b) {
        saved.append(b);
    }
    QCOMPARE(read_file(path), expected_file(kMagnetometer, fx->sim().state(), saved));
    QVERIFY(verify_data_file(path).intact());
    // The window is destroyed and pending events are run before the warnings are read, so those
    // raised during the teardown are counted as well.
    fx.reset();
    QCoreApplication::processEvents();
    // No thread destroyed while running, no object used from a wrong thread; the offscreen
    // platform's note about size hints is no fault of the tool's.
    QStringList warnings = catcher.warnings();
    warnings.removeAll(QStringLiteral("This plugin does not support propagateSizeHints()"));
    QVERIFY2(warnings.isEmpty(), qPrintable(warnings.join("|")));
}

void TestDownloadE2e::accelerometer_transfers_are_dumped_in_hex_data() {
    QTest::addColumn<int>("sensor_code");
    QTest::addColumn<bool>("old_firmware");
    QTest::addColumn<int>("acks_differ");
    // Per attempt: first acknowledge, reply header, data, CRC, then the attempt number and the
    // completion acknowledge when one is read.
    QTest::addColumn<int>("lines");

    // The line counts are attempts times lines per attempt: 1 x 6, 2 x 6 with one repeat, and 1 x
    // 4 for old firmware, which has no attempt number or second acknowledge. The magnetometer row
    // repeats a block and still expects no line.
    QTest::newRow("one good block") << 1 << false << 0 << 6;
    QTest::newRow("second attempt") << 1 << false << 1 << 12;
    QTest::newRow("old firmware") << 1 << true << 0 << 4;
    QTest::newRow("magnetometer writes nothing") << 2 << false << 1 << 0;
}

void TestDownloadE2e::accelerometer_transfers_are_dumped_in_hex() {
    QFETCH(int, sensor_code);
    QFETCH(bool, old_firmware);
    QFETCH(int, acks_differ);
    QFETCH(int, lines);

    const SensorMemory &sensor = *sensor_by_code(sensor_code);
    SimState state;
    set_written(state, sensor, 1);
    if (old_firmware) {
        state.firmware = SimVersion{1, 0, 1, 1, 1, 20};
    }
    LoggerSimulator sim(state);
    QVERIFY2(sim.start(), qPrintable(sim.error()));
    SimFaults faults;
    faults.ack_differs_block = 1;
    faults.ack_differs_times = acks_differ;
    sim.set_faults(faults);
    QTemporaryDir documents;
    QVERIFY(documents.isValid());
    QSerialPort port;
    QCOMPARE(open_port(port, sim.device_path()), QString());

    // A temporary file that vanishes when closed. HexDump writes to its descriptor, and the test
    // reads it back through the stream.
    std::FILE *dump = std::tmpfile();
    QVERIFY(dump != nullptr);
    DownloadRequest request;
    request.sensor = sensor;
    request.logger_id = 298;
    request.old_firmware = old_firmware;
    request.documents_folder = documents.path();
    QStringList messages;
    DownloadResult result;
    {
        // Leaving writes out what is still queued.
        HexDump lines(fileno(dump));
        result = read_log_data(
            port, request,
            [&](const DownloadEvent &event) { messages.append(download_terminal_lines(event)); },
            &lines);
    }
    QCOMPARE(result.end, DownloadEnd::Complete);
    // Each attempt with differing acknowledges is reported by one line of dots, so the count
    // equals the number of failures set up.
    QCOMPARE(messages.count(QStringLiteral(".. \n")), acks_differ);

    // Writing left the file position at the end; without going back the read below would find
    // nothing.
    std::rewind(dump);
    QByteArray out;
    char chunk[4096];
    for (size_t n; (n = std::fread(chunk, 1, sizeof chunk, dump)) > 0;) {
        out.append(chunk, static_cast<int>(n));
    }
    std::fclose(dump);
    QStringList dumped = QString::fromLatin1(out).split(QLatin1Char('\n'));
    QCOMPARE(dumped.takeLast(), QString()); // every line ends with a line feed
    QCOMPARE(dumped.size(), lines);
    if (lines == 0) {
        return;
    }

    // The simulator's own generator gives the data of block 1, so the dump is compared with what
    // was really sent.
    const QByteArray data =
        LoggerSimulator::block_data(sensor.sensor_bit, 1, state.seed, sensor.block_length);
    const int per_attempt = old_firmware ? 4 : 6;
    const int last = lines - per_attempt;
    QCOMPARE(dumped.at(last + 2), QString::fromLatin1(data.toHex()));
    // A block's CRC is the same checksum that ends a command frame, so framing the data and taking
    // the last two bytes gives the expected value.
    QCOMPARE(dumped.at(last + 3), QString::fromLatin1(command_frame(data).right(2).toHex()));
    const QRegularExpression hex_line(QStringLiteral("\\A([0-9a-f]{2})+\\z"));
    for (int i = 0; i < lines; i += per_attempt) {
        QVERIFY(hex_line.match(dumped.at(i)).hasMatch());
        QCOMPARE(dumped.at(i).size(), 16);
        QCOMPARE(dumped.at(i + 1).size(), 20);
        if (!old_firmware) {
            QCOMPARE(dumped.at(i + 4), QString::number(i / per_attempt));
            QCOMPARE(dumped.at(i + 5).size(), 16);
        }
    }
    if (!old_firmware) {
        // The attempt that went through has equal acknowledges; the ones before did not.
        QCOMPARE(dumped.at(last + 5), dumped.at(last));
        // With a single attempt last is 0 and the loop does nothing.
        for (int i = 0; i < last; i += per_attempt) {
            QVERIFY(dumped.at(i + 5) != dumped.at(i));
        }
    }
}

void TestDownloadE2e::torn_block_is_never_stored_data() {
    QTest::addColumn<int>("sensor_code");
    QTest::addColumn<int>("written");
    // Blocks count from 1, so 0 in this column or the next means that no block is zeroed or
    // stalled.
    QTest::addColumn<int>("zero_block");
    QTest::addColumn<int>("stall_block");
    QTest::addColumn<QString>("failure");
    QTest::addColumn<QList<int>>("stored_blocks");

    // Old firmware sends no completion acknowledge, so the CRC is all that can catch a block cut
    // short; an all-zero block has the CRC 0000 that two zero bytes after the stall supply.
    QTest::newRow("all-zero block 1/1 stalls after 100 bytes")
        << 4 << 1 << 1 << 1 << "CRC ERROR of block 1/1!!\n"
        << QList<int>{};
    QTest::newRow("all-zero block 2/3 stalls after 100 bytes")
        << 5 << 3 << 2 << 2 << "CRC ERROR of block 2/3!!\n"
        << QList<int>{1};
    // Ordinary data with the same stall ends in the same error. Being the first block, it leaves
    // the file without any.
    QTest::newRow("accelerometer block 1/3 stalls after 100 bytes")
        << 1 << 3 << 0 << 1 << "CRC ERROR of block 1/3!!\n"
        << QList<int>{};
    // The counterpart to the stalls: zeros are valid data, so a rule that turned down every
    // all-zero block would fail here.
    QTest::newRow("all-zero block 2/3 arrives whole")
        << 4 << 3 << 2 << 0 << "" << QList<int>{1, 2, 3};
}

void TestDownloadE2e::torn_block_is_never_stored() {
    QFETCH(int, sensor_code);
    QFETCH(int, written);
    QFETCH(int, zero_block);
    QFETCH(int, stall_block);
    QFETCH(QString, failure);
    QFETCH(QList<int>, stored_blocks);

    const SensorMemory &sensor = *sensor_by_code(sensor_code);
    SimState state;
    state.firmware = SimVersion{1, 0, 1, 1, 1, 20};
    set_written(state, sensor, static_cast<quint32>(written));
    LoggerSimulator sim(state);
    QVERIFY2(sim.start(), qPrintable(sim.error()));
    SimFaults faults;
    faults.zero_data_block = static_cast<quint32>(zero_block);
    faults.stall_block = static_cast<quint32>(stall_block);
    // The acknowledge and the header pass whole and the stall begins 100 bytes into the data. With
    // 8 and 10 bytes for the first two, that is after byte 118.
    faults.stall_after_bytes = kAckLength + kBlockHeaderLength + 100;
    // The read of the data gives up before the rest comes, but the rest (and with it two bytes
    // for the CRC) arrives within the CRC read's timeout: only the length check of the data can
    // then tell the block was torn. A longer stall would time the CRC read out as well.
    faults.stall_ms = read_timeout_ms() * 3 / 2;
    sim.set_faults(faults);
    QTemporaryDir documents;
    QVERIFY(documents.isValid());
    QSerialPort port;
    QCOMPARE(open_port(port, sim.device_path()), QString());

    DownloadRequest request;
    request.sensor = sensor;
    request.logger_id = 298;
    // The request has to agree with the firmware version given to the simulator. Nothing connects
    // a window here, so the flag is set by hand.
    request.old_firmware = true;
    request.documents_folder = documents.path();
    QStringList messages;
    const DownloadResult result = read_log_data(
        port, request,
        [&](const DownloadEvent &event) { messages.append(download_terminal_lines(event)); },
        nullptr);

    // Put together by hand because block_data gives a block's usual contents, not the zeros that
    // the fault puts in their place.
    QByteArray expected = data_file_header(sensor, state.logger_id);
    for (int b : stored_blocks) {
        expected +=
            b == zero_block
                ? QByteArray(static_cast<int>(sensor.block_length), '\0')
                : LoggerSimulator::block_data(sensor.sensor_bit, static_cast<quint32>(b),
                                              state.seed, static_cast<int>(sensor.block_length));
    }
    QCOMPARE(read_file(result.path), expected);
    QCOMPARE(result.blocks_stored, stored_blocks.size());
    if (failure.isEmpty()) {
        QCOMPARE(result.end, DownloadEnd::Complete);
    } else {
        QCOMPARE(result.end, DownloadEnd::CrcError);
        QVERIFY2(messages.contains(failure), qPrintable(messages.join(QLatin1Char('|'))));
        // The port itself kept working: a torn block ends the download but must not be reported as
        // a lost connection.
        QVERIFY(!result.port_failed);
    }
}

void TestDownloadE2e::pulled_cable_ends_the_connection_after_the_last_event() {
    // The window drops the connection while the session is still delivering the download's end.
    // Destroyed there and then, the session would stop delivering (or, under ASan, be used after
    // it was freed); a receiver connected after the window must still hear the end.
    SimState state;
    state.written_acc = 3;
    GuiFixture fx(state);
    QVERIFY2(fx.ok(), qPrintable(fx.error()));
    QVERIFY(fx.connect_sim());
    // A QPointer turns null when its object is destroyed, so the test can watch the session's end
    // without owning it or keeping it alive.
    QPointer<LoggerSession> session(fx.window().Serial.get());
    QVERIFY(session);
    bool heard_end = false;
    // Qt calls receivers in the order they were connected, so this one runs after the window's,
    // which was connected earlier. The session is also the context object, so the connection goes
    // when it does. Once set, the flag stays set through later events.
    connect(session, &LoggerSession::download_event, session, [&](const DownloadEvent &event) {
        heard_end = heard_end || event.kind == DownloadEvent::Kind::Finished;
    });
    SimFaults pulled;
    pulled.unplug_block = 2;
    pulled.unplug_after_bytes = 1000;
    fx.sim().set_faults(pulled);
    fx.dialogs().clear();

    QVERIFY(fx.click(QStringLiteral("read_acc_data_button")));
    QTRY_VERIFY_WITH_TIMEOUT(!fx.connected(), 20000);
    QVERIFY(heard_end);
    // The window lets go of the session at once, while the object itself may live a little longer.
    // That is why its destruction is waited for further down and not checked here.
    QVERIFY(!fx.window().Serial);
    QCOMPARE(fx.dialogs().boxes().size(), 1);
    QCOMPARE(fx.dialogs().boxes().first().title, kWrongTitle);
    QVERIFY(fx.dialogs().boxes().first().text.contains(QStringLiteral("was lost")));
    QTRY_VERIFY(session.isNull());

    // The window is of use again at once.
    fx.dialogs().clear();
    // The simulated cable goes back in and the same window connects again. The logger id on
    // display shows that a fresh session read the logger, with no box raised.
    QVERIFY(replug(fx.sim()));
    QVERIFY(fx.connect_sim());
    QCOMPARE(fx.dialogs().boxes(), QList<DialogRecord>{});
    QCOMPARE(fx.text(QStringLiteral("device_vl_id")), QStringLiteral("298"));
}

// The variant with a full QApplication, which the window's widgets need.
QTEST_MAIN(TestDownloadE2e)
#include "tst_download_e2e.moc"
