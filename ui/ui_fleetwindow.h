#pragma once

#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSplitter>
#include <QTableView>
#include <QWidget>
#include <QtCharts/QChartView>

// The Fleet window's widgets: the search line, the unsaved-only box and Export over the table,
// the three plots of the selected logger below it. Unlike the main window it is laid out by
// layouts and may be resized.
class Ui_FleetWindow {
public:
    QLineEdit *search = nullptr;
    QCheckBox *unsaved_only = nullptr;
    QLabel *summary = nullptr;
    QPushButton *export_button = nullptr;
    QSplitter *splitter = nullptr;
    QTableView *table = nullptr;
    QtCharts::QChartView *voltage_plot = nullptr;
    QtCharts::QChartView *clock_plot = nullptr;
    QtCharts::QChartView *blocks_plot = nullptr;

    void setupUi(QWidget *window);
};
