/*
 * Builds the Fleet window's widget tree once and leaves the pointers in the class for other code
 * to fill and connect. Small helpers create named widgets, then setupUi stacks a tool row above a
 * splitter that holds the table and the plots. Parents and layouts own the widgets, so the class
 * itself deletes nothing.
 */
#include "ui/ui_fleetwindow.h"

#include <QHBoxLayout>
#include <QHeaderView>
#include <QVBoxLayout>

namespace {

template <typename T> T *named(T *widget, const char *name) {
    widget->setObjectName(QString::fromLatin1(name));
    return widget;
}

QtCharts::QChartView *plot_view(const char *name) {
    // Created without a parent; adding the view to the plot row later hands it to the plots
    // widget, which then owns it.
    auto *view = named(new QtCharts::QChartView, name);
    view->setRenderHint(QPainter::Antialiasing);
    view->setMinimumSize(260, 220);
    return view;
}

} // namespace

void Ui_FleetWindow::setupUi(QWidget *window) {
    window->setObjectName(QStringLiteral("FleetWindow"));
    window->setWindowTitle(QStringLiteral("Talmur Motion \u2014 Fleet"));
    window->resize(1240, 760);

    auto *top = new QVBoxLayout(window);
    auto *tools = new QHBoxLayout;
    search = named(new QLineEdit(window), "fleet_search");
    search->setPlaceholderText(QStringLiteral("Search logger id"));
    search->setClearButtonEnabled(true);
    search->setMaximumWidth(220);
    unsaved_only = named(new QCheckBox(QStringLiteral("Only loggers with unsaved data"), window),
                         "fleet_unsaved_only");
    summary = named(new QLabel(window), "fleet_summary");
    export_button = named(new QPushButton(QStringLiteral("Export\u2026"), window), "fleet_export");
    tools->addWidget(search);
    tools->addWidget(unsaved_only);
    // The only stretch in this row: the summary takes the spare width and pushes Export to the
    // right edge.
    tools->addWidget(summary, 1);
    tools->addWidget(export_button);
    top->addLayout(tools);

    splitter = named(new QSplitter(Qt::Vertical, window), "fleet_splitter");
    table = named(new QTableView(splitter), "fleet_table");
    table->setSelectionBehavior(QAbstractItemView::SelectRows);
    table->setSelectionMode(QAbstractItemView::SingleSelection);
    table->setSortingEnabled(true);
    table->setAlternatingRowColors(true);
    table->setWordWrap(false);
    table->verticalHeader()->hide();
    table->horizontalHeader()->setStretchLastSection(true);
    // Columns are fitted to a sample of rows: measuring every row of a large fleet would hold
    // the window up for each refresh.
    table->horizontalHeader()->setResizeContentsPrecision(50);
    // Row height follows the table's font: a font 16 pixels high gives rows of 24.
    table->verticalHeader()->setDefaultSectionSize(table->fontMetrics().height() + 8);

    auto *plots = named(new QWidget(splitter), "fleet_plots");
    auto *plot_row = new QHBoxLayout(plots);
    plot_row->setContentsMargins(0, 0, 0, 0);
    voltage_plot = plot_view("fleet_voltage_plot");
    clock_plot = plot_view("fleet_clock_plot");
    blocks_plot = plot_view("fleet_blocks_plot");
    for (QtCharts::QChartView *view : {voltage_plot, clock_plot, blocks_plot}) {
        plot_row->addWidget(view, 1);
    }
    // Adding both in this order fixes their indexes, table 0 and plots 1, which the stretch
    // factors below refer to.
    splitter->addWidget(table);
    splitter->addWidget(plots);
    // The plots take the larger part: a fleet's table scrolls, a squeezed plot is unreadable.
    splitter->setStretchFactor(0, 2);
    splitter->setStretchFactor(1, 3);
    top->addWidget(splitter, 1);
}
