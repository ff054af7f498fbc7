// The Fleet view in the offscreen platform: the table's model and filters, the window reading a
// small history on its worker and following it as it grows, the plots of the selected logger,
// the export, and the status bar's button that opens it without changing the main window.
#include "app/fleet_charts.h"
#include "app/fleet_launcher.h"
#include "app/fleet_model.h"
#include "app/fleet_window.h"
#include "app/screen_fit.h"
#include "history/fleet_source.h"
#include "history/history_recorder.h"
#include "support/fleet_history.h"
#include "support/gui_fixture.h"
#include "support/pg_server.h"
#include "ui/ui_fleetwindow.h"

#include <QAbstractButton>
#include <QApplication>
#include <QColor>
#include <QDate>
#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QSet>
#include <QSignalSpy>
#include <QStatusBar>
#include <QTemporaryDir>
#include <QTest>
#include <QtCharts/QAbstractAxis>
#include <QtCharts/QCategoryAxis>
#include <QtCharts/QChartView>
#include <QtCharts/QXYSeries>

#include <memory>
#include <utility>

using namespace QtCharts;

namespace {

int column_of(const char *csv_name) {
    for (int i = 0; i < fleet_columns().size(); ++i) {
        if (fleet_columns().at(i).csv_name == QLatin1String(csv_name)) {
            return i;
        }
    }
    return -1;
}

QStringList shown_ids(const QAbstractItemModel &model) {
    QStringList ids;
    for (int row = 0; row < model.rowCount(); ++row) {
        ids << model.index(row, 0).data().toString();
    }
    return ids;
}

QString cell(const QAbstractItemModel &model, const QString &logger, const char *column) {
    for (int row = 0; row < model.rowCount(); ++row) {
        if (model.index(row, 0).data().toString() == logger) {
            return model.index(row, column_of(column)).data().toString();
        }
    }
    return QStringLiteral("<no row>");
}

QChart *chart_of(FleetWindow &window, const char *view_name) {
    auto *view = window.findChild<QChartView *>(QString::fromLatin1(view_name));
    return view ? view->chart() : nullptr;
}

// Points of a chart's series by its name: "-" when there is no such series.
int points_in(QChart *chart, const QString &name) {
    for (QAbstractSeries *series : chart->series()) {
        if (series->name() == name) {
            return static_cast<QXYSeries *>(series)->count();
        }
    }
    return -1;
}

QString axis_title(QChart *chart, Qt::Orientation orientation) {
    const QList<QAbstractAxis *> axes = chart->axes(orientation);
    return axes.isEmpty() ? QString() : axes.first()->titleText();
}

// What the user sees of the main window: every widget's place, state and words.
QStringList main_window_state(QWidget &window) {
    QStringList state{QStringLiteral("%1 %2x%3 %4")
                          .arg(window.windowTitle())
                          .arg(window.width())
                          .arg(window.height())
                          .arg(window.isVisible())};
    for (QWidget *w : window.findChildren<QWidget *>()) {
        QString words;
        if (auto *label = qobject_cast<QLabel *>(w)) {
            words = label->text();
        } else if (auto *button = qobject_cast<QAbstractButton *>(w)) {
            words = button->text() + (button->isChecked() ? "[x]" : "");
        } else if (auto *line = qobject_cast<QLineEdit *>(w)) {
            words = line->text();
        } else if (auto *text = qobject_cast<QPlainTextEdit *>(w)) {
            words = text->toPlainText();
        }
        QRect place = w->geometry();
        state << QStringLiteral("%1 %2 (%3,%4 %5x%6) %7 %8 %9")
                     .arg(QString::fromLatin1(w->metaObject()->className()), w->objectName())
                     .arg(place.x())
                     .arg(place.y())
                     .arg(place.width())
                     .arg(place.height())
                     .arg(w->isEnabled())
                     .arg(w->isVisible())
                     .arg(words);
    }
    return state;
}

QList<FleetWindow *> fleet_windows() {
    QList<FleetWindow *> found;
    for (QWidget *w : QApplication::topLevelWidgets()) {
        if (auto *fleet = qobject_cast<FleetWindow *>(w)) {
            found << fleet;
        }
    }
    return found;
}

} // namespace

class TestFleetWindow : public QObject {
    Q_OBJECT

private slots:
    void init();
    void filters_data();
    void filters();
    void cells_aligned_and_unsaved_in_red();
    void verdict_ages_follow_the_clock();
    void unknown_figures_sort_last_both_ways();
    void plots_follow_the_selection();
    void fits_a_laptop_screen();
    void plot_axes_follow_the_span_data();
    void plot_axes_follow_the_span();
    void follows_the_history_as_it_is_written();
    void follows_this_programs_writes_to_a_server();
    void export_writes_the_table_and_the_plots();
    void unreadable_history_said_in_the_window();
    void button_opens_one_window_and_leaves_the_main_window_alone();
    void button_off_without_history_data();
    void button_off_without_history();

private:
    std::unique_ptr<QTemporaryDir> m_dir;
    std::unique_ptr<FleetHistory> m_history;
    QVector<FleetTableRow> m_rows;
};

void TestFleetWindow::init() {
    m_dir = std::make_unique<QTemporaryDir>();
    QVERIFY(m_dir->isValid());
    m_history = std::make_unique<FleetHistory>(m_dir->path());
    QVERIFY2(m_history->write(), qPrintable(m_history->error()));
    FleetSource source;
    QVERIFY(!source.open(m_history->path()));
    QVERIFY(!source.table(m_rows));
}

void TestFleetWindow::filters_data() {
    QTest::addColumn<QString>("search");
    QTest::addColumn<bool>("unsaved_only");
    QTest::addColumn<QStringList>("ids");

    QTest::newRow("everything") << "" << false << QStringList{"298", "305", "1200"};
    QTest::newRow("part of an id") << "2" << false << QStringList{"298", "1200"};
    QTest::newRow("surrounding spaces ignored") << " 30 " << false << QStringList{"305"};
    QTest::newRow("unsaved only") << "" << true << QStringList{"305", "1200"};
    QTest::newRow("both at once") << "2" << true << QStringList{"1200"};
    QTest::newRow("no such logger") << "9999" << false << QStringList{};
}

void TestFleetWindow::filters() {
    QFETCH(QString, search);
    QFETCH(bool, unsaved_only);
    QFETCH(QStringList, ids);
    FleetTableModel model;
    model.set_rows(m_rows);
    FleetFilterModel shown;
    shown.setSourceModel(&model);
    shown.sort(0, Qt::AscendingOrder);
    shown.set_id_filter(search);
    shown.set_unsaved_only(unsaved_only);
    QCOMPARE(shown_ids(shown), ids);
    // Rows that come later obey the filter as well.
    model.set_rows(m_rows);
    QCOMPARE(shown_ids(shown), ids);
}

void TestFleetWindow::cells_aligned_and_unsaved_in_red() {
    FleetTableModel model;
    model.set_rows(m_rows);
    for (int column = 0; column < model.columnCount(); ++column) {
        const int alignment = model.index(0, column).data(Qt::TextAlignmentRole).toInt();
        QCOMPARE(bool(alignment & Qt::AlignRight), fleet_columns().at(column).numeric);
        QCOMPARE(model.headerData(column, Qt::Horizontal, Qt::TextAlignmentRole).toInt(),
                 alignment);
    }
    QVERIFY(fleet_columns().at(column_of("voltage_v")).numeric);
    QVERIFY(!fleet_columns().at(column_of("firmware")).numeric);

    const int saved = column_of("all_saved");
    for (int row = 0; row < model.rowCount(); ++row) {
        const bool all_saved = m_rows.at(row).fleet.all_saved();
        const QVariant colour = model.index(row, saved).data(Qt::ForegroundRole);
        QCOMPARE(colour.isValid(), !all_saved);
        if (!all_saved) {
            QCOMPARE(colour.value<QColor>(), QColor(Qt::red));
        }
        // Only that column: the rest of a row stays readable.
        QVERIFY(!model.index(row, column_of("voltage_v")).data(Qt::ForegroundRole).isValid());
    }
}

// A window left open says how old each verdict is now, not when the table was read.
void TestFleetWindow::verdict_ages_follow_the_clock() {
    FleetTableModel model;
    model.set_rows(m_rows);
    QSignalSpy changed(&model, &QAbstractItemModel::dataChanged);
    const int saved = column_of("all_saved");
    const auto text_of_298 = [&] {
        for (int row = 0; row < model.rowCount(); ++row) {
            if (model.index(row, 0).data(FleetTableModel::kLoggerIdRole).toLongLong() == 298) {
                return model.index(row, saved).data().toString();
            }
        }
        return QString();
    };
    model.set_now(FleetHistory::kNowMs);
    QCOMPARE(text_of_298(), QStringLiteral("saved, checked 47 h ago"));
    model.set_now(FleetHistory::kNowMs + FleetHistory::kDayMs);
    QCOMPARE(text_of_298(), QStringLiteral("saved, checked 2 days ago"));
    QCOMPARE(changed.size(), 2);
    QCOMPARE(changed.at(1).at(0).value<QModelIndex>().column(), saved);
}

void TestFleetWindow::unknown_figures_sort_last_both_ways() {
    FleetTableModel model;
    model.set_rows(m_rows);
    FleetFilterModel shown;
    shown.setSourceModel(&model);
    // 305 has no voltage; 298 has 3.58 V, 1200 3.70 V.
    shown.sort(column_of("voltage_v"), Qt::AscendingOrder);
    QCOMPARE(shown_ids(shown), (QStringList{"298", "1200", "305"}));
    shown.sort(column_of("voltage_v"), Qt::DescendingOrder);
    QCOMPARE(shown_ids(shown), (QStringList{"1200", "298", "305"}));
    // Ids as numbers: 1200 after 305, where text would put it first.
    shown.sort(0, Qt::AscendingOrder);
    QCOMPARE(shown_ids(shown), (QStringList{"298", "305", "1200"}));
}

void TestFleetWindow::plots_follow_the_selection() {
    FleetWindow window(m_history->path());
    QSignalSpy filled(&window, &FleetWindow::table_filled);
    QSignalSpy plotted(&window, &FleetWindow::plots_shown);
    window.show();
    QVERIFY(filled.count() > 0 || filled.wait());
    QCOMPARE(filled.last().at(0).toInt(), 3);
    QVERIFY(!window.selected_logger());

    QVERIFY(window.select_logger(298));
    QVERIFY(plotted.wait());
    QCOMPARE(plotted.last().at(0).toUInt(), 298u);
    QChart *voltage = chart_of(window, "fleet_voltage_plot");
    QChart *clock = chart_of(window, "fleet_clock_plot");
    QChart *blocks = chart_of(window, "fleet_blocks_plot");
    QVERIFY(voltage && clock && blocks);
    QCOMPARE(points_in(voltage, "Battery"), 2);
    QCOMPARE(axis_title(voltage, Qt::Vertical), QStringLiteral("Voltage (V)"));
    QCOMPARE(points_in(clock, "Offset"), 2);
    QCOMPARE(points_in(clock, "Clock set"), 1);
    QCOMPARE(axis_title(clock, Qt::Vertical), QStringLiteral("Offset (s)"));
    QCOMPARE(points_in(blocks, "acc"), 2);
    QCOMPARE(points_in(blocks, "Erase"), 1);
    QCOMPARE(points_in(blocks, "Download"), 1);
    QCOMPARE(axis_title(blocks, Qt::Vertical), QStringLiteral("Blocks"));
    for (QChart *chart : {voltage, clock, blocks}) {
        QVERIFY2(axis_title(chart, Qt::Horizontal).contains(QLatin1String("(UTC)")),
                 qPrintable(axis_title(chart, Qt::Horizontal)));
    }

    QVERIFY(window.select_logger(305));
    QVERIFY(plotted.wait());
    QCOMPARE(plotted.last().at(0).toUInt(), 305u);
    QCOMPARE(points_in(chart_of(window, "fleet_voltage_plot"), "Battery"), 0);
    QCOMPARE(points_in(chart_of(window, "fleet_clock_plot"), "Offset"), 1);

    // A search that hides the selected logger moves the selection, and the plots go with it.
    auto *search = window.findChild<QLineEdit *>(QStringLiteral("fleet_search"));
    search->setText(QStringLiteral("12"));
    QCOMPARE(window.selected_logger(), std::optional<quint32>(1200));
    QVERIFY(plotted.wait());
    QCOMPARE(plotted.last().at(0).toUInt(), 1200u);
    // One that hides every logger leaves nothing selected and no plots.
    search->setText(QStringLiteral("9999"));
    QVERIFY(!window.selected_logger());
    QVERIFY(points_in(chart_of(window, "fleet_clock_plot"), "Offset") < 0);
}

// 1280x800 less a taskbar: the table, its tools and the three plots all in sight, none squeezed
// away; on a large screen the window keeps its own size.
void TestFleetWindow::fits_a_laptop_screen() {
    FleetWindow window(m_history->path());
    QSignalSpy filled(&window, &FleetWindow::table_filled);
    window.show();
    QVERIFY(filled.count() > 0 || filled.wait());
    QVERIFY(window.select_logger(298));
    QCoreApplication::processEvents();

    const QRect laptop(0, 0, 1280, 752);
    window.fit_to_screen(laptop);
    QCoreApplication::sendPostedEvents();
    const QSize outer = window.size().grownBy(window_frame(&window));
    QVERIFY(outer.width() <= laptop.width() && outer.height() <= laptop.height());
    const QRect inside(QPoint(0, 0), window.size());
    for (const char *name : {"fleet_search", "fleet_export", "fleet_table", "fleet_voltage_plot",
                             "fleet_clock_plot", "fleet_blocks_plot"}) {
        auto *widget = window.findChild<QWidget *>(QString::fromLatin1(name));
        QVERIFY2(widget && widget->isVisible(), name);
        const QRect at(widget->mapTo(&window, QPoint(0, 0)), widget->size());
        QVERIFY2(inside.contains(at), name);
        QVERIFY2(widget->height() >= 20, name);
    }
    window.fit_to_screen(QRect(0, 0, 1920, 1040));
    QCOMPARE(window.size(), QSize(1240, 760));
}

namespace {

qint64 utc_ms(const char *iso) {
    return QDateTime::fromString(QString::fromLatin1(iso), Qt::ISODate).toMSecsSinceEpoch();
}

QtCharts::QCategoryAxis *category_axis(QChart *chart, Qt::Orientation orientation) {
    const auto axes = chart->axes(orientation);
    return axes.isEmpty() ? nullptr : qobject_cast<QtCharts::QCategoryAxis *>(axes.first());
}

} // namespace

void TestFleetWindow::plot_axes_follow_the_span_data() {
    QTest::addColumn<qint64>("first");
    QTest::addColumn<qint64>("last");
    QTest::addColumn<QStringList>("ticks");
    QTest::addColumn<QString>("title");
    QTest::newRow("one hour") << utc_ms("2026-12-16T10:00:00Z") << utc_ms("2026-12-16T11:00:00Z")
                              << QStringList{"10:00", "10:10", "10:20", "10:30",
                                             "10:40", "10:50", "11:00"}
                              << "Time (UTC), 16 Dec 2026";
    QTest::newRow("one day") << utc_ms("2026-12-16T06:00:00Z") << utc_ms("2026-12-16T20:00:00Z")
                             << QStringList{"06:00", "09:00", "12:00", "15:00", "18:00"}
                             << "Time (UTC), 16 Dec 2026";
    QTest::newRow("a day across midnight")
        << utc_ms("2026-12-16T12:00:00Z") << utc_ms("2026-12-17T12:00:00Z")
        << QStringList{"16 Dec 12:00", "17 Dec 00:00", "17 Dec 12:00"} << "Time (UTC)";
    // Weeks start on Mondays.
    QTest::newRow("six weeks") << utc_ms("2026-11-04T10:00:00Z") << utc_ms("2026-12-16T10:00:00Z")
                               << QStringList{"9 Nov",  "16 Nov", "23 Nov",
                                              "30 Nov", "7 Dec",  "14 Dec"}
                               << "Date (UTC), 2026";
    QTest::newRow("over the new year")
        << utc_ms("2026-12-01T10:00:00Z") << utc_ms("2027-01-20T10:00:00Z")
        << QStringList{"07.12.26", "21.12.26", "04.01.27", "18.01.27"} << "Date (UTC)";
}

// What the user reads under and beside each plot: round times in the span's own unit, each tick
// once, the points spread over the width, plain grouped numbers, and erase markers drawn whole
// over the lines.
void TestFleetWindow::plot_axes_follow_the_span() {
    QFETCH(qint64, first);
    QFETCH(qint64, last);
    QFETCH(QStringList, ticks);
    QFETCH(QString, title);

    LoggerSeries series;
    series.logger_id = 298;
    const int readouts = 8;
    for (int i = 0; i < readouts; ++i) {
        const qint64 at = first + (last - first) * i / (readouts - 1);
        series.voltage_v.append({at, 3.70 - 0.025 * i});
        series.written_blocks[0].append({at, i + 1 < readouts ? 2000.0 * (i + 1) : 0.0});
    }
    series.erases.append({last - 1, 0.0, QStringLiteral("erase acc")});

    std::unique_ptr<QChart> voltage(voltage_chart(series));
    std::unique_ptr<QChart> blocks(blocks_chart(series));
    for (QChart *chart : {voltage.get(), blocks.get()}) {
        QtCharts::QCategoryAxis *time = category_axis(chart, Qt::Horizontal);
        QVERIFY(time);
        const QStringList labels = time->categoriesLabels();
        QCOMPARE(labels, ticks);
        QVERIFY2(labels.size() >= 3 && labels.size() <= 7, qPrintable(labels.join(", ")));
        QCOMPARE(QSet<QString>(labels.begin(), labels.end()).size(), labels.size());
        QCOMPARE(time->titleText(), title);
        // The readouts take most of the width, not one vertical line.
        const double span = time->max() - time->min();
        QVERIFY2(double(last - first) / span > 0.8, qPrintable(QString::number(span)));
        QVERIFY(time->min() < double(first) && double(last) < time->max());
    }

    QtCharts::QCategoryAxis *volts = category_axis(voltage.get(), Qt::Vertical);
    QVERIFY(volts);
    QCOMPARE(volts->categoriesLabels(), (QStringList{"3.50", "3.55", "3.60", "3.65", "3.70"}));
    QtCharts::QCategoryAxis *count = category_axis(blocks.get(), Qt::Vertical);
    QVERIFY(count);
    QCOMPARE(count->categoriesLabels(), (QStringList{"0", "5,000", "10,000", "15,000"}));
    // The erase at 0 blocks lies inside the plot, not on its edge where half of it is cut off,
    // and comes after the lines, so it is drawn over them.
    QVERIFY(count->min() < 0);
    const QList<QAbstractSeries *> drawn = blocks->series();
    int erase_at = -1;
    int last_line = -1;
    for (int i = 0; i < drawn.size(); ++i) {
        if (drawn.at(i)->name() == QLatin1String("Erase")) {
            erase_at = i;
        } else if (drawn.at(i)->type() == QAbstractSeries::SeriesTypeLine) {
            last_line = i;
        }
    }
    QVERIFY(erase_at > last_line && last_line >= 0);

    // A logger that never recorded: whole blocks up the side, not tenths.
    LoggerSeries empty;
    empty.written_blocks[0].append({first, 0.0});
    empty.written_blocks[0].append({last, 0.0});
    std::unique_ptr<QChart> nothing(blocks_chart(empty));
    QtCharts::QCategoryAxis *none = category_axis(nothing.get(), Qt::Vertical);
    QVERIFY(none);
    QCOMPARE(none->categoriesLabels(), (QStringList{"0", "1"}));
}

void TestFleetWindow::follows_the_history_as_it_is_written() {
    FleetWindow window(m_history->path());
    QSignalSpy filled(&window, &FleetWindow::table_filled);
    QSignalSpy plotted(&window, &FleetWindow::plots_shown);
    window.show();
    QVERIFY(filled.count() > 0 || filled.wait());
    QVERIFY(window.select_logger(298));
    QVERIFY(plotted.wait());
    QCOMPARE(cell(window.shown_rows(), "298", "voltage_v"), QStringLiteral("3.58"));

    // Written as another program would: the window only sees the file change.
    filled.clear();
    plotted.clear();
    QVERIFY2(m_history->read_298_again(3.40), qPrintable(m_history->error()));
    QTRY_COMPARE(cell(window.shown_rows(), "298", "voltage_v"), QStringLiteral("3.40"));
    // The same logger stays selected, its plots read again with the new readout.
    QCOMPARE(window.selected_logger(), std::optional<quint32>(298));
    QTRY_VERIFY(!plotted.isEmpty());
    QCOMPARE(points_in(chart_of(window, "fleet_voltage_plot"), "Battery"), 3);
}

// A server tells no one about its writes: what the window itself records reaches an open Fleet
// window through its recorder, long before the next look at the server.
void TestFleetWindow::follows_this_programs_writes_to_a_server() {
    PG_TEST_FRESH_DATABASE(location);
    {
        FleetHistory history(m_dir->path(), location);
        QVERIFY2(history.write(), qPrintable(history.error()));
    }
    GuiFixture::Options options;
    options.start_simulator = false;
    options.history = location;
    GuiFixture gui(options);
    QVERIFY2(gui.ok(), qPrintable(gui.error()));
    QVERIFY(gui.click(QStringLiteral("fleet_button")));
    QCOMPARE(fleet_windows().size(), 1);
    FleetWindow *fleet = fleet_windows().first();
    QTRY_COMPARE(fleet->table_model().rowCount(), 3);
    QCOMPARE(cell(fleet->shown_rows(), "298", "voltage_v"), QStringLiteral("3.58"));

    HistoryEvent read;
    read.kind = HistoryEventKind::ConfigRead;
    read.recorded_utc_ms = FleetHistory::kT0 + 4 * FleetHistory::kDayMs;
    read.logger_id = 298;
    read.outcome = QStringLiteral("ok");
    read.facts = FleetHistory::readout(4000, 3.40, {12, 0, 0, 0});
    gui.window().history()->record(read);
    // Within the wait's few seconds, well before the next periodic read.
    QTRY_COMPARE(cell(fleet->shown_rows(), "298", "voltage_v"), QStringLiteral("3.40"));
}

void TestFleetWindow::export_writes_the_table_and_the_plots() {
    FleetWindow window(m_history->path());
    QSignalSpy filled(&window, &FleetWindow::table_filled);
    QSignalSpy plotted(&window, &FleetWindow::plots_shown);
    window.show();
    QVERIFY(filled.count() > 0 || filled.wait());
    QVERIFY(window.select_logger(1200));
    QVERIFY(plotted.wait());
    window.findChild<QAbstractButton *>(QStringLiteral("fleet_unsaved_only"))->setChecked(true);
    QCOMPARE(window.selected_logger(), std::optional<quint32>(1200));

    QTemporaryDir out;
    QString suggested;
    window.set_export_chooser([&](QWidget *, const QString &offered) {
        suggested = offered;
        // The name offered, in another folder, as a user who only picks the folder.
        return QDir(out.path()).filePath(QFileInfo(offered).fileName());
    });
    auto *button = window.findChild<QAbstractButton *>(QStringLiteral("fleet_export"));
    QVERIFY(button && button->isEnabled());
    QTest::mouseClick(button, Qt::LeftButton);
    // The day's date in the name, as the README shows it.
    const QString base = QStringLiteral("fleet-%1").arg(QDate::currentDate().toString(Qt::ISODate));
    QCOMPARE(QFileInfo(suggested).fileName(), base + QStringLiteral(".csv"));

    // The table as shown: the unsaved ones, with the command line's header.
    QFile csv(QDir(out.path()).filePath(base + QStringLiteral(".csv")));
    QVERIFY(csv.open(QIODevice::ReadOnly));
    QVector<FleetTableRow> unsaved;
    for (const FleetTableRow &row : m_rows) {
        if (!row.fleet.all_saved()) {
            unsaved << row;
        }
    }
    QCOMPARE(csv.readAll(), fleet_table_csv(unsaved));
    // The selected logger's plots, beside the table.
    for (const char *plot : {"voltage", "clock", "blocks"}) {
        const QString name = base + QStringLiteral("-logger-1200-%1.png").arg(QLatin1String(plot));
        const QImage image(QDir(out.path()).filePath(name));
        QVERIFY2(!image.isNull(), qPrintable(name));
        QVERIFY(image.width() > 100 && image.height() > 100);
    }
}

void TestFleetWindow::unreadable_history_said_in_the_window() {
    const QString damaged = QDir(m_dir->path()).filePath(QStringLiteral("damaged.sqlite"));
    QFile file(damaged);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(QByteArray(4096, 'x'));
    file.close();
    FleetWindow window(damaged);
    window.show();
    auto *summary = window.findChild<QLabel *>(QStringLiteral("fleet_summary"));
    QTRY_VERIFY2(summary->text().startsWith(QLatin1String("Cannot read the history: ")),
                 qPrintable(summary->text()));
    QVERIFY(summary->text().contains(QDir::toNativeSeparators(damaged)));
    QCOMPARE(window.table_model().rowCount(), 0);
    QVERIFY(!window.findChild<QAbstractButton *>(QStringLiteral("fleet_export"))->isEnabled());
}

void TestFleetWindow::button_opens_one_window_and_leaves_the_main_window_alone() {
    GuiFixture::Options options;
    options.start_simulator = false;
    options.history = m_history->path();
    GuiFixture gui(options);
    QVERIFY2(gui.ok(), qPrintable(gui.error()));
    GUI_C &main = gui.window();

    auto *button = gui.widget<QAbstractButton>(QStringLiteral("fleet_button"));
    QVERIFY(button && button->isEnabled());
    QStatusBar *bar = main.statusBar();
    QVERIFY(button->geometry().right() >= bar->width() - 40); // at the bar's right end

    // Active, as on a desktop, and settled from its start (the terminal lays out its scroll bars
    // late): closing the Fleet window hands the activation back, and that alone lays out again.
    QApplication::setActiveWindow(&main);
    QVERIFY(QTest::qWaitForWindowActive(&main));
    QStringList before = main_window_state(main);
    QTRY_VERIFY([&] {
        const QStringList now = main_window_state(main);
        return std::exchange(before, now) == now;
    }());
    QVERIFY(gui.click(QStringLiteral("fleet_button")));
    QCOMPARE(fleet_windows().size(), 1);
    FleetWindow *fleet = fleet_windows().first();
    QCOMPARE(fleet->windowTitle(), QStringLiteral("Talmur Motion \u2014 Fleet"));
    QVERIFY(fleet->isVisible());
    QTRY_COMPARE(fleet->table_model().rowCount(), 3);
    QVERIFY(gui.click(QStringLiteral("fleet_button")));
    QCOMPARE(fleet_windows().size(), 1);

    QVERIFY(fleet->close());
    QVERIFY(!fleet->isVisible());
    QVERIFY(main.isVisible());
    QCOMPARE(main_window_state(main), before);
    // Open again, it is the same window.
    QVERIFY(gui.click(QStringLiteral("fleet_button")));
    QCOMPARE(fleet_windows(), QList<FleetWindow *>{fleet});

    // The bar is no taller for the button: the fixed layout above it keeps all its room.
    const QRect central = main.centralWidget()->geometry();
    bar->removeWidget(button);
    QApplication::processEvents();
    QCOMPARE(main.centralWidget()->geometry(), central);
}

void TestFleetWindow::button_off_without_history_data() {
    QTest::addColumn<QString>("history");
    QTest::addColumn<QString>("tooltip");

    QTest::newRow("switched off") << "off" << fleet_switched_off_text();
    // A folder where a file is: the history cannot be made, and says so once it tried.
    QTest::newRow("cannot be used") << "<file>/history.sqlite"
                                    << "History is off: ";
}

void TestFleetWindow::button_off_without_history() {
    QFETCH(QString, history);
    QFETCH(QString, tooltip);
    GuiFixture::Options options;
    options.start_simulator = false;
    options.history = history.replace(QLatin1String("<file>"), m_history->file_298());
    GuiFixture gui(options);
    QVERIFY2(gui.ok(), qPrintable(gui.error()));
    QTRY_VERIFY(!gui.widget<QAbstractButton>(QStringLiteral("fleet_button"))->isEnabled());
    auto *button = gui.widget<QAbstractButton>(QStringLiteral("fleet_button"));
    QVERIFY2(button->toolTip().startsWith(tooltip), qPrintable(button->toolTip()));
    // Nothing opens, however it is asked.
    emit button->clicked();
    QVERIFY(fleet_windows().isEmpty());
}

QTEST_MAIN(TestFleetWindow)
#include "tst_fleet_window.moc"
