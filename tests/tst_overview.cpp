/*
 * Tests the figures, lists and fields that an overview of the logger is built from, first through
 * plain functions and then through a real window. Many window tests follow one path: a LoggerModel
 * is filled from raw records, from shown texts or by setting block counts directly,
 * update_overview copies it into the widgets, and the test reads the widgets back. Others move a
 * list or click a button and watch what the change handlers do. The window and its recorded
 * message boxes are the shared state; they are built anew before each test function or data row,
 * so no case sees widgets left by another.
 */
#include "app/config_controls.h"
#include "app/gui_c.h"
#include "cli/command_line.h"
#include "config/overview.h"
#include "link/frames.h"
#include "logger/records.h"
#include "report/info_file.h"
#include "support/recording_dialogs.h"
#include "support/shown_model.h"
#include "ui/ui_mainwindow.h"

#include <QTest>

#include <algorithm>
#include <climits>
#include <iterator>

namespace {

// The window shows this in a number field when there is no block count to work from, so tests can
// tell "unknown" from a real zero such as "00.00%" or "0.00". Comparisons are exact, so the length
// matters.
const QString kHyphens = QStringLiteral("-------------");

// Lets a plain QString column also express that a record was not sent. "<absent>" becomes an empty
// optional, which is a different case from "0xFF", where the record arrived but the parameter is
// unset.
LoggerTexts::Text text(const QString &value) {
    return value == QLatin1String("<absent>") ? LoggerTexts::Text() : LoggerTexts::Text(value);
}

// The pointer from sensor_by_code is dereferenced unchecked, so the code must be one it knows. The
// rows here use 1 for acc, 2 for mag, 4 for light and 5 for temp; there is no row for 3.
const SensorMemory &sensor_for(int code) {
    return *sensor_by_code(code);
}

// Returns a pointer to member, so that one test body can set the count of whichever sensor its row
// names. Any code other than 1, 2 or 4 falls through to temperature, so a new sensor needs its own
// case or its blocks would land in the wrong field.
std::optional<quint32> LoggerModel::*blocks_of(int code) {
    switch (code) {
    case 1:
        return &LoggerModel::written_blocks_acc;
    case 2:
        return &LoggerModel::written_blocks_mag;
    case 4:
        return &LoggerModel::written_blocks_light;
    default:
        return &LoggerModel::written_blocks_temp;
    }
}

} // namespace

// Qt Test runs the private slots as tests. A slot whose name ends in _data fills the table for the
// slot of the same name without that ending, which then runs once per row, so the two names must
// stay in step.
class tst_overview : public QObject {
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    // Pure rules.
    void free_memory_figures_data();
    void free_memory_figures();
    void percentage_format_data();
    void percentage_format();
    void effective_parameter_rule_data();
    void effective_parameter_rule();
    void list_indexes_data();
    void list_indexes();
    void write_payload_data();
    void write_payload();
    void every_setting_value_data();
    void every_setting_value();

    // The window.
    void sensor_switches_follow_effective_mode_data();
    void sensor_switches_follow_effective_mode();
    void rate_lists_follow_effective_rates_data();
    void rate_lists_follow_effective_rates();
    void fields_show_the_model();
    void logger_state_colour_and_button_data();
    void logger_state_colour_and_button();
    void missing_records_show_no_invented_numbers();
    void rate_change_recomputes_days();
    void rate_change_before_first_read();
    void switch_handlers_enable_rate_and_range();
    void spin_box_maxima_follow_block_counts();
    void commands_without_port_are_refused();

private:
    // Built in init() and destroyed in cleanup(), which also covers the pure rule tests that do
    // not touch it.
    std::unique_ptr<GUI_C> window;
    // Every box shown so far, as "title | text".
    QStringList boxes() const { return m_dialogs->lines(); }
    // Not owned: it points into the object handed to the window, so it is valid only between
    // init() and cleanup().
    RecordingDialogs *m_dialogs = nullptr;
};

// Qt Test calls this before each test function and again before each data row. The recording
// dialogs go in before the test body acts, so a refused command adds a line to a list instead of
// waiting for someone to close a box.
void tst_overview::init() {
    window = std::make_unique<GUI_C>();
    auto dialogs = std::make_unique<RecordingDialogs>();
    // The raw pointer has to be taken before the move below, which leaves the local unique_ptr
    // empty.
    m_dialogs = dialogs.get();
    window->set_dialogs(std::move(dialogs));
}

// Runs after each row, even a failed one. From here until the next init() m_dialogs must not be
// used.
void tst_overview::cleanup() {
    window.reset();
}

// Each row gives a written block count and the free share and recording days expected from it. The
// acc and mag regions hold 219648 blocks, light and temperature 235520. Days for an empty region
// fall as the rate rises: acc lasts 1350 days at 10 Hz, and 1350 * 10 / 25 = 540 at 25 Hz.
void tst_overview::free_memory_figures_data() {
    QTest::addColumn<int>("sensor");
    QTest::addColumn<quint32>("blocks");
    QTest::addColumn<int>("rate_index");
    QTest::addColumn<QString>("percent");
    QTest::addColumn<QString>("days");

    QTest::newRow("acc empty at 25 Hz") << 1 << 0u << 1 << "100.00%"
                                        << "540.00";
    QTest::newRow("acc empty at 10 Hz") << 1 << 0u << 0 << "100.00%"
                                        << "1350.00";
    QTest::newRow("acc empty at 50 Hz") << 1 << 0u << 2 << "100.00%"
                                        << "270.00";
    QTest::newRow("acc full") << 1 << 219648u << 1 << "00.00%"
                              << "0.00";
    // Five blocks are about 0.0023 percent of the region, which vanishes when the percentage is
    // rounded, yet 540 * 0.999977 = 539.99 still shows it. The row fails if days are computed from
    // the rounded percentage text.
    QTest::newRow("acc 5 blocks at 25 Hz") << 1 << 5u << 1 << "100.00%"
                                           << "539.99";
    QTest::newRow("mag empty at 20 Hz") << 2 << 0u << 1 << "100.00%"
                                        << "675.00";
    // 109824 is half of 219648, so the 270 days of an empty region at 50 Hz become 135.
    QTest::newRow("mag half at 50 Hz") << 2 << 109824u << 2 << "50.00%"
                                       << "135.00";
    QTest::newRow("light empty") << 4 << 0u << 0 << "100.00%"
                                 << "1358.00";
    QTest::newRow("light full") << 4 << 235520u << 0 << "00.00%"
                                << "0.00";
    QTest::newRow("temp empty") << 5 << 0u << 0 << "100.00%"
                                << "1358.00";
    QTest::newRow("temp half") << 5 << 117760u << 0 << "50.00%"
                               << "679.00";
    // 223744 / 235520 = 0.95, which leaves 5 percent. That checks the leading zero in "05.00%" and
    // the days together: 1358 * 0.05 = 67.90.
    QTest::newRow("temp 95 percent written") << 5 << 223744u << 0 << "05.00%"
                                             << "67.90";
}

// Follows the chain from block count to written sectors to free percentage, and from there to both
// texts. The same unrounded percentage feeds the percent text and the days text.
void tst_overview::free_memory_figures() {
    QFETCH(int, sensor);
    QFETCH(quint32, blocks);
    QFETCH(int, rate_index);
    QFETCH(QString, percent);
    QFETCH(QString, days);

    LoggerModel model;
    model.*blocks_of(sensor) = blocks;
    const std::optional<quint64> sectors = written_sectors(model, sensor_for(sensor));
    // Guards the dereference below: written_sectors gives an empty optional when it has no figure
    // to return.
    QVERIFY(sectors.has_value());
    const double free = free_percentage(*sectors, sensor_for(sensor));
    QCOMPARE(percentage_text(free), percent);
    QCOMPARE(days_text(free, full_region_days(sensor_for(sensor), rate_index)), days);
}

void tst_overview::percentage_format_data() {
    QTest::addColumn<double>("percent");
    QTest::addColumn<QString>("shown");

    QTest::newRow("five") << 5.0 << "05.00%";
    QTest::newRow("hundred") << 100.0 << "100.00%";
    QTest::newRow("zero") << 0.0 << "00.00%";
    QTest::newRow("rounds up to hundred") << 99.999 << "100.00%";
    QTest::newRow("two digits") << 42.5 << "42.50%";
}

void tst_overview::percentage_format() {
    QFETCH(double, percent);
    QFETCH(QString, shown);
    QCOMPARE(percentage_text(percent), shown);
}

// The user's value applies unless it is unset (0xFF) or was not sent; then the factory's applies,
// even if that is itself unset or undefined. An undefined user value is still a value, so it wins
// over a valid factory rate instead of being replaced by it.
void tst_overview::effective_parameter_rule_data() {
    QTest::addColumn<QString>("user");
    QTest::addColumn<QString>("factory");
    QTest::addColumn<QString>("effective");

    QTest::newRow("user set wins") << "[1] 10 Hz"
                                   << "[3] 50 Hz"
                                   << "[1] 10 Hz";
    QTest::newRow("user unset takes factory") << "0xFF"
                                              << "[3] 50 Hz"
                                              << "[3] 50 Hz";
    QTest::newRow("both unset") << "0xFF"
                                << "0xFF"
                                << "0xFF";
    QTest::newRow("user undefined still applies") << "undefined"
                                                  << "[2] 25 Hz"
                                                  << "undefined";
    QTest::newRow("user unset factory undefined") << "0xFF"
                                                  << "undefined"
                                                  << "undefined";
    QTest::newRow("user mode set") << "0x13"
                                   << "0x1B"
                                   << "0x13";
    // A missing user record gives the same result as a user value of 0xFF.
    QTest::newRow("user never sent") << "<absent>"
                                     << "0x1B"
                                     << "0x1B";
    QTest::newRow("nothing sent") << "<absent>"
                                  << "<absent>"
                                  << "<absent>";
}

// The rule works on codes while the rows hold texts, so each text is first turned into the code
// that shows it. The expected text goes through the same conversion, so both sides are compared as
// codes.
void tst_overview::effective_parameter_rule() {
    QFETCH(QString, user);
    QFETCH(QString, factory);
    QFETCH(QString, effective);
    // The rule holds for every parameter; the cases are a rate's and the device mode's texts.
    const auto code = [](const QString &shown) -> std::optional<quint8> {
        // Without a record there is no code, which must stay distinct from the code 0xFF.
        if (!text(shown)) {
            return std::nullopt;
        }
        LoggerModel m;
        // Texts such as "0x13" are device modes. The others, including "0xFF" and "undefined", go
        // through the acc rate, since both kinds of parameter can be unset. Each call starts with
        // an empty model and fills one of the two fields, so the return below can take whichever
        // is present.
        set_shown(m,
                  shown.startsWith(QLatin1String("0x")) && shown != QLatin1String("0xFF")
                      ? &LoggerTexts::qv_user_parameter_device_mode
                      : &LoggerTexts::qv_user_parameter_acc_sample_rate,
                  shown);
        return m.user_parameters.device_mode ? m.user_parameters.device_mode
                                             : m.user_parameters.acc_sample_rate;
    };
    QCOMPARE(effective_code(code(user), code(factory)), code(effective));
}

// Index 0 is both the first item and the answer for undefined, unset or absent values. The same
// code can carry different texts in different lists: "[2]" is 25 Hz for acc and 20 Hz for mag, so
// a text taken from the other list must not select item 1.
void tst_overview::list_indexes_data() {
    QTest::addColumn<QString>("list");
    QTest::addColumn<QString>("value");
    QTest::addColumn<int>("index");

    const QString pm = QString::fromUtf8("±");
    QTest::newRow("acc rate 10") << "s_r_a"
                                 << "[1] 10 Hz" << 0;
    QTest::newRow("acc rate 25") << "s_r_a"
                                 << "[2] 25 Hz" << 1;
    QTest::newRow("acc rate 50") << "s_r_a"
                                 << "[3] 50 Hz" << 2;
    QTest::newRow("acc rate mag text 20") << "s_r_a"
                                          << "[2] 20 Hz" << 0;
    QTest::newRow("acc rate undefined") << "s_r_a"
                                        << "undefined" << 0;
    QTest::newRow("acc rate unset") << "s_r_a"
                                    << "0xFF" << 0;
    QTest::newRow("acc rate absent") << "s_r_a"
                                     << "<absent>" << 0;
    QTest::newRow("range 2 g") << "r_r_a"
                               << "[0] " + pm + "2 g" << 0;
    QTest::newRow("range 4 g") << "r_r_a"
                               << "[1] " + pm + "4 g" << 1;
    QTest::newRow("range 8 g") << "r_r_a"
                               << "[2] " + pm + "8 g" << 2;
    QTest::newRow("range 16 g") << "r_r_a"
                                << "[3] " + pm + "16 g" << 3;
    QTest::newRow("range undefined") << "r_r_a"
                                     << "undefined" << 0;
    QTest::newRow("mag rate 10") << "s_r_m"
                                 << "[1] 10 Hz" << 0;
    QTest::newRow("mag rate 20") << "s_r_m"
                                 << "[2] 20 Hz" << 1;
    QTest::newRow("mag rate 50") << "s_r_m"
                                 << "[3] 50 Hz" << 2;
    QTest::newRow("mag rate acc text 25") << "s_r_m"
                                          << "[2] 25 Hz" << 0;
    // The resolution list is not in code order: 0x55 (Full) is item 1 and 0xAA (Half) is item 0,
    // so the index cannot be worked out from the size of the code.
    QTest::newRow("resolution full") << "r_r_m"
                                     << "[0x55] Full" << 1;
    QTest::newRow("resolution half") << "r_r_m"
                                     << "[0xAA] Half" << 0;
    QTest::newRow("resolution unset") << "r_r_m"
                                      << "0xFF" << 0;
}

// The text is turned into the record that would show it, and the record is parsed into the model,
// so the test covers parsing, the choice between user and factory, and the table lookup. No
// factory value is set, which is why an unset user value ends at index 0.
void tst_overview::list_indexes() {
    QFETCH(QString, list);
    QFETCH(QString, value);
    QFETCH(int, index);

    const Setting &setting = list == QLatin1String("s_r_a")   ? kAccRate
                             : list == QLatin1String("r_r_a") ? kAccRange
                             : list == QLatin1String("s_r_m") ? kMagRate
                                                              : kMagResolution;
    // This chain must name the same parameter as the one above it. If they differ, the record
    // fills one field while the index is looked up for another.
    LoggerTexts::Of field =
        list == QLatin1String("s_r_a")   ? &LoggerTexts::qv_user_parameter_acc_sample_rate
        : list == QLatin1String("r_r_a") ? &LoggerTexts::qv_user_parameter_acc_range_select
        : list == QLatin1String("s_r_m") ? &LoggerTexts::qv_user_parameter_mag_sample_rate
                                         : &LoggerTexts::qv_user_parameter_mag_resolution;
    // A text this parameter's record never shows (another list's) stands for no code at all.
    LoggerModel m;
    if (text(value)) {
        if (const std::optional<QByteArray> record = record_showing(field, value)) {
            process_chunk(*record, m);
        }
    }
    QCOMPARE(list_index(setting, effective_parameters(m)), index);
}

// Each payload holds five records of group, parameter, length and value. The four switches share
// the mode byte of the first record: acc 0x01, mag 0x02, light 0x08 and temperature 0x10, so acc
// with temperature gives 0x11 and all four give 0x1B. The rates and range follow, then the
// resolution. The first row spells out the whole frame, including the two bytes that command_frame
// adds, so framing is checked against fixed bytes at least once.
void tst_overview::write_payload_data() {
    QTest::addColumn<QList<int>>("controls");
    QTest::addColumn<QByteArray>("frame");

    // on_off a, m, l, t, s_r_a, r_r_a, s_r_m, r_r_m
    QTest::newRow("acc and temp on, 50 Hz, 8 g, mag 10 Hz full")
        << QList<int>{1, 0, 0, 1, 2, 2, 0, 1}
        << QByteArray::fromHex("8F0101118F0201038F0301028F0401018F0B01554855");
    // Rates, range and resolution are written even for sensors that are off, so switching a sensor
    // off does not drop its settings from the write.
    QTest::newRow("all switches off keep the rates")
        << QList<int>{0, 0, 0, 0, 1, 3, 2, 0}
        << command_frame(QByteArray::fromHex("8F0101008F0201028F0301038F0401038F0B01AA"));
    QTest::newRow("all switches on")
        << QList<int>{1, 1, 1, 1, 0, 0, 1, 1}
        << command_frame(QByteArray::fromHex("8F01011B8F0201018F0301008F0401028F0B0155"));
    QTest::newRow("light alone") << QList<int>{0, 0, 1, 0, 0, 1, 0, 0}
                                 << command_frame(QByteArray::fromHex(
                                        "8F0101088F0201018F0301018F0401018F0B01AA"));
}

void tst_overview::write_payload() {
    QFETCH(QList<int>, controls);
    QFETCH(QByteArray, frame);

    ConfigControls c;
    c.on_off_a = controls[0];
    c.on_off_m = controls[1];
    c.on_off_l = controls[2];
    c.on_off_t = controls[3];
    c.s_r_a = controls[4];
    c.r_r_a = controls[5];
    c.s_r_m = controls[6];
    c.r_r_m = controls[7];
    const QByteArray payload = config_write_payload(c.parameters());
    // Five records of four bytes each. The size is checked before framing, so a missing or extra
    // record is reported as such.
    QCOMPARE(payload.size(), 20);
    // Compared as spaced hex so that a failure prints readable bytes.
    QCOMPARE(command_frame(payload).toHex(' '), frame.toHex(' '));
}

// Walks the setting tables themselves, so a row added to a table is tested without a change here.
// The columns hold indexes, and the test looks the setting up again from them.
void tst_overview::every_setting_value_data() {
    QTest::addColumn<int>("setting");
    QTest::addColumn<int>("index");
    for (int s = 0; s < static_cast<int>(std::size(kParameterSettings)); ++s) {
        const Setting &setting = *kParameterSettings[s];
        for (int i = 0; i < setting.count(); ++i) {
            const QString name = QStringLiteral("%1 %2").arg(
                QString::fromLatin1(setting.option), QString::fromLatin1(setting.at(i).word));
            QTest::newRow(qPrintable(name)) << s << i;
        }
    }
}

// A value in a setting's table reaches every place that uses the setting: the logger's code
// selects the row's item in the window and shows the row's text and legend in the information
// file, that selection writes the code back, and the command line takes the row's word.
void tst_overview::every_setting_value() {
    QFETCH(int, setting);
    QFETCH(int, index);
    const Setting &parameter = *kParameterSettings[setting];
    const SettingRow &value = parameter.at(index);

    QByteArray record;
    // A record as the logger sends it: group, parameter, flag, length 1, then the code.
    for (const quint8 byte :
         {kUserGroup, parameter.parameter, kRecordFlag, quint8(1), value.code}) {
        record.append(static_cast<char>(byte));
    }
    LoggerModel m;
    process_chunk(record, m);
    window->update_overview(m);

    Ui_MainWindow &ui = *window->ui;
    QComboBox *list = nullptr;
    // The widget is found by comparing addresses with the setting each sensor's row points to, so
    // the setting must be the very object from the table and not a copy. A setting that no sensor
    // uses leaves list null and fails the check below.
    for (const SensorWidgets &row : sensor_widgets()) {
        if (row.sensor->rate == &parameter) {
            list = ui.*row.rate;
        } else if (row.sensor->range == &parameter) {
            list = ui.*row.range;
        }
    }
    QVERIFY(list != nullptr);
    QCOMPARE(list->currentIndex(), index);
    QCOMPARE(list->currentText(), QString::fromUtf8(list_item(parameter, index).item));

    const QStringList lines = info_lines(m, QDateTime::fromSecsSinceEpoch(0, Qt::UTC));
    const QString shown = QString::fromUtf8(value.text);
    const QString legend = QString::fromUtf8(value.legend);
    // Text and legend must stand in the same line. The tab before the text and the space after it
    // stop it from matching as part of a longer value.
    QVERIFY2(std::any_of(lines.begin(), lines.end(),
                         [&](const QString &line) {
                             return line.contains(QLatin1Char('\t') + shown + QLatin1Char(' ')) &&
                                    line.contains(legend);
                         }),
             qPrintable(lines.join(QLatin1Char('\n'))));

    const QByteArray written = config_write_payload(writable_parameters(m));
    // A written record has no flag byte, so removing byte 2 turns the record that was read into
    // the form expected in the payload: 8F 03 01 01 02 becomes 8F 03 01 02. This changes record in
    // place, so it cannot be used afterwards as the record that was read.
    QVERIFY2(written.contains(record.remove(2, 1)), qPrintable(written.toHex(' ')));

    // Checks that the parser accepts the option and its word. The outcome is not run, so the port
    // name is just an argument.
    const ParseOutcome parsed = parse_command_line(
        {QStringLiteral("-p"), QStringLiteral("COM3"), QStringLiteral("configure"),
         QStringLiteral("--") + QLatin1String(parameter.option), QLatin1String(value.word)});
    QVERIFY2(parsed.error.isEmpty(), qPrintable(parsed.error));
}

// The lists are in the order acc, mag, light, temperature. If neither side gives a mode, the
// switches stay as they were. A mode of 0x00 is a real value and turns them all off, and 0x04 does
// the same because that bit belongs to none of the four sensors.
void tst_overview::sensor_switches_follow_effective_mode_data() {
    QTest::addColumn<QString>("user");
    QTest::addColumn<QString>("factory");
    QTest::addColumn<QList<int>>("before");
    QTest::addColumn<QList<int>>("after");

    // 0x13 is 0x10 + 0x02 + 0x01: temperature, mag and acc on, light off. The factory's 0x00 must
    // not be mixed in.
    QTest::newRow("user 0x13 ignores factory")
        << "0x13"
        << "0x00" << QList<int>{0, 0, 1, 0} << QList<int>{1, 1, 0, 1};
    QTest::newRow("user unset takes factory 0x1B")
        << "0xFF"
        << "0x1B" << QList<int>{0, 0, 0, 0} << QList<int>{1, 1, 1, 1};
    QTest::newRow("both unset keep indexes")
        << "0xFF"
        << "0xFF" << QList<int>{1, 0, 1, 0} << QList<int>{1, 0, 1, 0};
    QTest::newRow("bit 0x04 switches nothing")
        << "0x04"
        << "0x1B" << QList<int>{1, 1, 1, 1} << QList<int>{0, 0, 0, 0};
    QTest::newRow("user 0x00 all off")
        << "0x00"
        << "0x1B" << QList<int>{1, 1, 1, 1} << QList<int>{0, 0, 0, 0};
    QTest::newRow("no mode records keep indexes")
        << "<absent>"
        << "<absent>" << QList<int>{0, 1, 0, 1} << QList<int>{0, 1, 0, 1};
    QTest::newRow("only factory sent")
        << "<absent>"
        << "0x08" << QList<int>{1, 1, 0, 1} << QList<int>{0, 0, 1, 0};
}

// The switches are set by hand first, since the rows that keep their indexes can only be told from
// a reset if the starting state is known. Both modes are in the model before the single update,
// because the effective mode depends on the pair.
void tst_overview::sensor_switches_follow_effective_mode() {
    LoggerModel m;
    QFETCH(QString, user);
    QFETCH(QString, factory);
    QFETCH(QList<int>, before);
    QFETCH(QList<int>, after);

    Ui_MainWindow &ui = *window->ui;
    const QList<QComboBox *> switches{ui.on_off_a, ui.on_off_m, ui.on_off_l, ui.on_off_t};
    for (int i = 0; i < 4; ++i) {
        switches[i]->setCurrentIndex(before[i]);
    }
    set_shown(m, &LoggerTexts::qv_user_parameter_device_mode, text(user));
    set_shown(m, &LoggerTexts::qv_factory_parameter_device_mode, text(factory));
    window->update_overview(m);
    for (int i = 0; i < 4; ++i) {
        QCOMPARE(switches[i]->currentIndex(), after[i]);
    }
    // The rate and range lists follow their switch through its change handler.
    QCOMPARE(ui.s_r_a->isEnabled(), after[0] == 1);
    QCOMPARE(ui.r_r_m->isEnabled(), after[1] == 1);
}

// The acc region is empty in these rows, so the days are those of the full region at the selected
// rate: 1350, 540 or 270. An undefined user rate selects item 0 and its 1350 days, not the
// factory's 50 Hz. The resolution columns check the same rule on a second parameter.
void tst_overview::rate_lists_follow_effective_rates_data() {
    QTest::addColumn<QString>("user_acc_rate");
    QTest::addColumn<QString>("factory_acc_rate");
    QTest::addColumn<QString>("user_resolution");
    QTest::addColumn<QString>("factory_resolution");
    QTest::addColumn<int>("acc_rate_index");
    QTest::addColumn<QString>("acc_days");
    QTest::addColumn<int>("resolution_index");

    QTest::newRow("user unset, factory 50 Hz") << "0xFF"
                                               << "[3] 50 Hz"
                                               << "[0xAA] Half"
                                               << "[0x55] Full" << 2 << "270.00" << 0;
    QTest::newRow("user undefined") << "undefined"
                                    << "[3] 50 Hz"
                                    << "0xFF"
                                    << "[0x55] Full" << 0 << "1350.00" << 1;
    QTest::newRow("both unset") << "0xFF"
                                << "0xFF"
                                << "0xFF"
                                << "0xFF" << 0 << "1350.00" << 0;
    QTest::newRow("user 25 Hz") << "[2] 25 Hz"
                                << "[3] 50 Hz"
                                << "[0x55] Full"
                                << "[0xAA] Half" << 1 << "540.00" << 1;
}

void tst_overview::rate_lists_follow_effective_rates() {
    LoggerModel m;
    QFETCH(QString, user_acc_rate);
    QFETCH(QString, factory_acc_rate);
    QFETCH(QString, user_resolution);
    QFETCH(QString, factory_resolution);
    QFETCH(int, acc_rate_index);
    QFETCH(QString, acc_days);
    QFETCH(int, resolution_index);

    Ui_MainWindow &ui = *window->ui;
    // Start away from the expected indexes so that a list left alone shows.
    ui.s_r_a->setCurrentIndex(acc_rate_index == 1 ? 2 : 1);
    ui.r_r_m->setCurrentIndex(1 - resolution_index);
    // A count is needed for the days to be a number; with none the field would show hyphens.
    m.written_blocks_acc = 0;
    set_shown(m, &LoggerTexts::qv_user_parameter_acc_sample_rate, text(user_acc_rate));
    set_shown(m, &LoggerTexts::qv_factory_parameter_acc_sample_rate, text(factory_acc_rate));
    set_shown(m, &LoggerTexts::qv_user_parameter_mag_resolution, text(user_resolution));
    set_shown(m, &LoggerTexts::qv_factory_parameter_mag_resolution, text(factory_resolution));
    window->update_overview(m);
    QCOMPARE(ui.s_r_a->currentIndex(), acc_rate_index);
    QCOMPARE(ui.d_a_a->text(), acc_days);
    QCOMPARE(ui.r_r_m->currentIndex(), resolution_index);
}

// Feeds one run of records, as a read would deliver them, and checks each field against its bytes.
// A record is group, parameter, flag, length and data, with numbers sent low byte first: 2A010000
// is 0x12A, or 298. Dates come as year since 2000, month and day, so 15 06 1E is 30.06.2021.
void tst_overview::fields_show_the_model() {
    LoggerModel m;
    chop_input(QByteArray::fromHex("01040104"
                                   "2A010000"
                                   "01010104"
                                   "67120000"
                                   "01030104"
                                   "03020106"
                                   "01050104"
                                   "00000000"
                                   "01080106"
                                   "15061E010203"
                                   "01070106"
                                   "140302010004"
                                   "010B0108"
                                   "4D4F54494F4E4657"
                                   "010C0108"
                                   "424F4F544C445231"
                                   "01130101"
                                   "01"
                                   "010A0102"
                                   "6666"
                                   "01090101"
                                   "B4"
                                   "0F050104"
                                   "05000000"
                                   "0F060104"
                                   "00000000"
                                   "0F080104"
                                   "00000000"
                                   "0F090104"
                                   "00CC0100"
                                   "8F030101"
                                   "02"),
               m);
    window->update_overview(m);
    Ui_MainWindow &ui = *window->ui;
    QCOMPARE(ui.device_vl_id->text(), QStringLiteral("298"));
    QCOMPARE(ui.device_vl_production_number->text(), QStringLiteral("4711"));
    QCOMPARE(ui.device_vl_type->text(), QStringLiteral("Talmur Motion V2.3"));
    // A logger time of zero is a valid time, the start of the logger's count, and must not be
    // shown as blank. A missing time record is what leaves this field empty.
    QCOMPARE(ui.time_vl_time->text(), QStringLiteral("01.01.2000 00:00:00"));
    QCOMPARE(ui.firmware_version->text(), QStringLiteral("1.2.3"));
    QCOMPARE(ui.firmware_date->text(), QStringLiteral("30.06.2021"));
    QCOMPARE(ui.firmware_description->text(), QStringLiteral("MOTIONFW"));
    QCOMPARE(ui.bootloader_version->text(), QStringLiteral("1.0.4"));
    QCOMPARE(ui.bootloader_date->text(), QStringLiteral("02.03.2020"));
    QCOMPARE(ui.bootloader_description->text(), QStringLiteral("BOOTLDR1"));
    QCOMPARE(ui.logger_state_active_standby->text(), QStringLiteral("[1] Active"));
    QCOMPARE(ui.logger_state_temperature->text(), QString::fromUtf8("23.49°C"));
    QCOMPARE(ui.logger_state_main_voltage->text(), QStringLiteral("3.60 V"));
    // An acc block covers 32 sectors, so 5 blocks give 160.
    QCOMPARE(ui.w_s_a->text(), QStringLiteral("160"));
    QCOMPARE(ui.w_s_m->text(), QStringLiteral("0"));
    QCOMPARE(ui.w_s_l->text(), QStringLiteral("0"));
    // A temperature block covers 2 sectors: 0x0001CC00 is 117760 blocks, or 235520 sectors. That
    // equals the region's size in blocks, but the units differ and the region is half full, as the
    // 50.00% below confirms.
    QCOMPARE(ui.w_s_t->text(), QStringLiteral("235520"));
    QCOMPARE(ui.p_a_a->text(), QStringLiteral("100.00%"));
    QCOMPARE(ui.p_a_m->text(), QStringLiteral("100.00%"));
    QCOMPARE(ui.p_a_l->text(), QStringLiteral("100.00%"));
    QCOMPARE(ui.p_a_t->text(), QStringLiteral("50.00%"));
    // No rate was sent, so the list stands at item 0, 10 Hz: 1350 * (1 - 5 / 219648) = 1349.97.
    QCOMPARE(ui.d_a_a->text(), QStringLiteral("1349.97"));
    QCOMPARE(ui.d_a_m->text(), QStringLiteral("1350.00"));
    QCOMPARE(ui.d_a_l->text(), QStringLiteral("1358.00"));
    QCOMPARE(ui.d_a_t->text(), QStringLiteral("679.00"));
    QCOMPARE(ui.r_r_a->currentIndex(), 2);
    // The percentages stay for the rate lists: 5 of 219648 blocks written, now at 25 Hz.
    ui.s_r_a->setCurrentIndex(1);
    QCOMPARE(ui.d_a_a->text(), QStringLiteral("539.99"));
}

// Two states are shown one after the other. Only a known state sets the colour and the button, so
// an undefined one keeps those of the state before it. If none was ever reported, the label has no
// colour and the button keeps its neutral text.
void tst_overview::logger_state_colour_and_button_data() {
    QTest::addColumn<QString>("first");
    QTest::addColumn<QString>("second");
    QTest::addColumn<QString>("style");
    QTest::addColumn<QString>("button");

    QTest::newRow("active") << "<absent>"
                            << "[1] Active"
                            << "background-color: green"
                            << "Deactivate Motion";
    QTest::newRow("standby") << "<absent>"
                             << "[0] Standby"
                             << "background-color: red"
                             << "Activate Motion";
    QTest::newRow("undefined keeps active") << "[1] Active"
                                            << "undefined"
                                            << "background-color: green"
                                            << "Deactivate Motion";
    QTest::newRow("undefined keeps standby") << "[0] Standby"
                                             << "undefined"
                                             << "background-color: red"
                                             << "Activate Motion";
    QTest::newRow("standby after active") << "[1] Active"
                                          << "[0] Standby"
                                          << "background-color: red"
                                          << "Activate Motion";
    QTest::newRow("never reported") << "<absent>"
                                    << "<absent>"
                                    << ""
                                    << "Activate/Deactivate Logger";
}

void tst_overview::logger_state_colour_and_button() {
    LoggerModel m;
    QFETCH(QString, first);
    QFETCH(QString, second);
    QFETCH(QString, style);
    QFETCH(QString, button);

    // The window is updated after each state, not once at the end, because what an undefined state
    // shows depends on what was shown before.
    for (const QString &state : {first, second}) {
        set_shown(m, &LoggerTexts::qv_logger_stateactive_standby, text(state));
        window->update_overview(m);
    }
    QCOMPARE(window->ui->logger_state_active_standby->styleSheet(), style);
    QCOMPARE(window->ui->ss_logger->text(), button);
    // The text does follow an undefined state, although the colour and the button do not.
    QCOMPARE(window->ui->logger_state_active_standby->text(),
             second == QLatin1String("<absent>") ? QString() : second);
}

// Missing identity and time records give empty fields, and missing block counts give hyphens. The
// light count is present and zero, which must show as an empty region with real figures. The
// switches set by hand stay, since no mode was sent.
void tst_overview::missing_records_show_no_invented_numbers() {
    LoggerModel m;
    Ui_MainWindow &ui = *window->ui;
    ui.on_off_a->setCurrentIndex(1);
    ui.on_off_t->setCurrentIndex(1);
    // A figure from an earlier read must not survive into a read that lacks its record.
    m.written_blocks_acc = 54912;
    window->update_overview(m);
    QCOMPARE(ui.p_a_a->text(), QStringLiteral("75.00%"));
    m.written_blocks_acc.reset();
    m.written_blocks_light = 0;
    window->update_overview(m);

    QCOMPARE(ui.device_vl_id->text(), QString());
    QCOMPARE(ui.time_vl_time->text(), QString());
    for (QLineEdit *field : {ui.w_s_a, ui.p_a_a, ui.d_a_a, ui.w_s_m, ui.p_a_m, ui.d_a_m, ui.w_s_t,
                             ui.p_a_t, ui.d_a_t}) {
        QCOMPARE(field->text(), kHyphens);
    }
    QCOMPARE(ui.p_a_l->text(), QStringLiteral("100.00%"));
    QCOMPARE(ui.d_a_l->text(), QStringLiteral("1358.00"));
    // No percentage is left for a rate change to work on.
    ui.s_r_a->setCurrentIndex(ui.s_r_a->currentIndex() == 1 ? 2 : 1);
    QCOMPARE(ui.d_a_a->text(), kHyphens);
    QCOMPARE(ui.on_off_a->currentIndex(), 1);
    QCOMPARE(ui.on_off_m->currentIndex(), 0);
    QCOMPARE(ui.on_off_t->currentIndex(), 1);
}

// The days follow the rate list without another read, using the free percentage from the last
// update: 75 percent of 1350 is 1012.50, and of 540 is 405.00.
void tst_overview::rate_change_recomputes_days() {
    LoggerModel m;
    Ui_MainWindow &ui = *window->ui;
    m.written_blocks_acc = 54912; // a quarter of the region
    set_shown(m, &LoggerTexts::qv_user_parameter_acc_sample_rate, QStringLiteral("[1] 10 Hz"));
    window->update_overview(m);
    // Disabled by hand after the update, because changes the update makes to the lists may have
    // enabled it. Only then does the check further down prove that the rate change enabled it.
    ui.update_config->setEnabled(false);
    QCOMPARE(ui.s_r_a->currentIndex(), 0);
    QCOMPARE(ui.p_a_a->text(), QStringLiteral("75.00%"));
    QCOMPARE(ui.d_a_a->text(), QStringLiteral("1012.50"));

    // The new index has to differ from the current one, since a combo box does not signal a change
    // when it is set to the index it already has.
    ui.s_r_a->setCurrentIndex(1);
    QCOMPARE(ui.d_a_a->text(), QStringLiteral("405.00"));
    QVERIFY(ui.update_config->isEnabled());

    ui.update_config->setEnabled(false);
    ui.s_r_m->setCurrentIndex(1);
    QVERIFY(ui.update_config->isEnabled());
    // No mag count was set, so the rate change has no percentage to work from and must not produce
    // a number.
    QCOMPARE(ui.d_a_m->text(), kHyphens);
}

// The rate handlers must cope with a window that has no model yet. The rate lists are disabled
// while their switch is off, but setting an index from code still works and still signals.
void tst_overview::rate_change_before_first_read() {
    Ui_MainWindow &ui = *window->ui;
    ui.s_r_a->setCurrentIndex(2);
    ui.s_r_m->setCurrentIndex(1);
    QVERIFY(ui.update_config->isEnabled());
    for (QLineEdit *field : {ui.d_a_a, ui.d_a_m, ui.d_a_l, ui.d_a_t}) {
        QCOMPARE(field->text(), kHyphens);
    }
}

// The acc and mag switches each control their own rate and range lists, and the mag rate list
// staying disabled after the acc switch shows that they do not affect each other.
void tst_overview::switch_handlers_enable_rate_and_range() {
    Ui_MainWindow &ui = *window->ui;
    QVERIFY(!ui.s_r_a->isEnabled());
    ui.on_off_a->setCurrentIndex(1);
    QVERIFY(ui.s_r_a->isEnabled());
    QVERIFY(ui.r_r_a->isEnabled());
    QVERIFY(!ui.s_r_m->isEnabled());
    QVERIFY(ui.update_config->isEnabled());
    ui.on_off_a->setCurrentIndex(0);
    QVERIFY(!ui.s_r_a->isEnabled());
    QVERIFY(!ui.r_r_a->isEnabled());

    ui.update_config->setEnabled(false);
    ui.on_off_m->setCurrentIndex(1);
    QVERIFY(ui.s_r_m->isEnabled());
    QVERIFY(ui.r_r_m->isEnabled());
    QVERIFY(ui.update_config->isEnabled());

    // Light, temperature and the range lists only enable Update Config.
    for (QComboBox *box : {ui.on_off_l, ui.on_off_t, ui.r_r_a, ui.r_r_m}) {
        ui.update_config->setEnabled(false);
        box->setCurrentIndex(1);
        QVERIFY2(ui.update_config->isEnabled(), qPrintable(box->objectName()));
    }
    // Turning light and temperature on in the loop above must leave their rate lists disabled,
    // unlike those of acc and mag.
    QVERIFY(!ui.s_r_l->isEnabled());
    QVERIFY(!ui.s_r_t->isEnabled());
}

// The maxima are block counts, not sectors. The counts are unsigned 32-bit but a spin box holds an
// int, so larger ones are capped: 0000FFFF is 4294901760, and 00000080 is 2147483648, just one
// above INT_MAX.
void tst_overview::spin_box_maxima_follow_block_counts() {
    Ui_MainWindow &ui = *window->ui;
    LoggerModel m;
    chop_input(QByteArray::fromHex("0F05010405000000"
                                   "0F0601040000FFFF"
                                   "0F08010400000080"
                                   "0F09010400010000"),
               m);
    window->update_overview(m);
    QCOMPARE(ui.spinBox->maximum(), 5);
    QCOMPARE(ui.spinBox_2->maximum(), INT_MAX);
    QCOMPARE(ui.spinBox_4->maximum(), INT_MAX);
    QCOMPARE(ui.spinBox_5->maximum(), 256);
    // The sector figure is not capped and does not fit in 32 bits: 4294901760 * 32 = 137436856320,
    // so the product needs 64-bit arithmetic.
    QCOMPARE(ui.w_s_m->text(), QStringLiteral("137436856320"));

    // A later read's count sets its box as well.
    process_chunk(QByteArray::fromHex("0F05010407000000"), m);
    window->update_overview(m);
    QCOMPARE(ui.spinBox->maximum(), 7);
}

// Without an open port each command must end in one message box and leave the window unconnected.
void tst_overview::commands_without_port_are_refused() {
    window->ui->on_off_a->setCurrentIndex(1);
    // click() does nothing on a disabled button, so the switch change above is needed for the
    // click to reach the handler at all.
    QVERIFY(window->ui->update_config->isEnabled());
    window->ui->update_config->click();
    QCOMPARE(boxes().size(), 1);
    QVERIFY(boxes().first().startsWith(QStringLiteral("Something went Wrong :( | No logger")));

    window->ui->sc_rc->click();
    QCOMPARE(boxes().size(), 2);
    QCOMPARE(window->ui->Connect_Disconnect->text(), QStringLiteral("Connect"));
}

// Creates the application object before the first test runs; widgets cannot be built without it.
QTEST_MAIN(tst_overview)
#include "tst_overview.moc"
