/*
 * Builds the Station window's widget tree in one pass from top to bottom: a grid of options, a row
 * of controls, the table and the summary, stacked in one vertical layout. The widgets belong to
 * the window, which deletes them, while the class members merely point at them. No signal is
 * connected and no model is set on the table here, so both remain for the caller. The window must
 * not have a layout yet, because a widget accepts only one.
 */
#include "ui/ui_stationwindow.h"

#include <QFont>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QVBoxLayout>

namespace {

// Hands the pointer back with its own type, so a widget can be created, named and stored in one
// expression. The object name is what findChild and style sheets match on.
template <typename T> T *station_named(T *widget, const char *name) {
    widget->setObjectName(QString::fromLatin1(name));
    return widget;
}

} // namespace

void Ui_StationWindow::setupUi(QWidget *window) {
    window->setObjectName(QStringLiteral("StationWindow"));
    window->setWindowTitle(QStringLiteral("Talmur Motion \u2014 Station"));
    window->resize(1240, 680);

    auto *top = new QVBoxLayout(window);
    auto *options = new QGridLayout;
    options->addWidget(new QLabel(QStringLiteral("Ports:"), window), 0, 0);
    ports = station_named(new QLineEdit(window), "station_ports");
    // The placeholder is only painted while the field is empty; text() still returns an empty
    // string then.
    ports->setPlaceholderText(QStringLiteral("every serial port"));
    ports->setToolTip(QStringLiteral("Where to look for loggers, e.g. /dev/serial/by-id/*; several "
                                     "patterns separated by spaces"));
    options->addWidget(ports, 0, 1);
    options->addWidget(new QLabel(QStringLiteral("Folder:"), window), 0, 2);
    folder = station_named(new QLineEdit(window), "station_folder");
    options->addWidget(folder, 0, 3);
    folder_choose = station_named(new QPushButton(QStringLiteral("Choose\u2026"), window),
                                  "station_folder_choose");
    options->addWidget(folder_choose, 0, 4);

    options->addWidget(new QLabel(QStringLiteral("Settings:"), window), 1, 0);
    settings_file = station_named(new QLineEdit(window), "station_settings_file");
    settings_file->setPlaceholderText(
        QStringLiteral("none: each logger keeps its settings (a .csv file is a plan)"));
    settings_file->setToolTip(QStringLiteral("A profile writes the same settings to every logger; "
                                             "a plan (.csv) each logger's own row"));
    options->addWidget(settings_file, 1, 1);
    settings_choose = station_named(new QPushButton(QStringLiteral("Choose\u2026"), window),
                                    "station_settings_choose");
    options->addWidget(settings_choose, 1, 2);
    auto *steps = new QHBoxLayout;
    erase =
        station_named(new QCheckBox(QStringLiteral("Erase when saved"), window), "station_erase");
    set_time =
        station_named(new QCheckBox(QStringLiteral("Set the clock"), window), "station_set_time");
    activate =
        station_named(new QCheckBox(QStringLiteral("Start recording"), window), "station_activate");
    steps->addWidget(erase);
    steps->addWidget(set_time);
    steps->addWidget(activate);
    steps->addStretch(1);
    // Row 1, column 3, one row high and two columns wide, so the boxes lie under both the folder
    // field and its Choose button.
    options->addLayout(steps, 1, 3, 1, 2);
    // Only the two text field columns stretch, in the ratio 2 to 3: of 500 pixels between them,
    // about 200 go to column 1 and 300 to column 3.
    options->setColumnStretch(1, 2);
    options->setColumnStretch(3, 3);
    top->addLayout(options);

    auto *controls = new QHBoxLayout;
    start = station_named(new QPushButton(QStringLiteral("Start"), window), "station_start");
    stop = station_named(new QPushButton(QStringLiteral("Stop"), window), "station_stop");
    stop->setToolTip(QStringLiteral("Each logger ends its current block; nothing is erased after"));
    tally = station_named(new QLabel(window), "station_tally");
    QFont tally_font = tally->font();
    tally_font.setBold(true);
    tally->setFont(tally_font);
    controls->addWidget(start);
    controls->addWidget(stop);
    controls->addSpacing(12);
    controls->addWidget(tally, 1);
    top->addLayout(controls);

    table = station_named(new QTableView(window), "station_table");
    table->setSelectionBehavior(QAbstractItemView::SelectRows);
    table->setSelectionMode(QAbstractItemView::SingleSelection);
    table->setWordWrap(false);
    table->verticalHeader()->hide();
    table->horizontalHeader()->setStretchLastSection(true);
    // The hidden vertical header still governs row height. A font 16 pixels high gives rows of 24,
    // enough for one line, which is all a cell shows with word wrap off. The height is measured
    // once, so a later font change does not alter it.
    table->verticalHeader()->setDefaultSectionSize(table->fontMetrics().height() + 8);
    top->addWidget(table, 1);

    summary = station_named(new QLabel(window), "station_summary");
    summary->setWordWrap(true);
    summary->setTextInteractionFlags(Qt::TextSelectableByMouse);
    top->addWidget(summary);
}
