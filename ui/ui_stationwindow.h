#pragma once

#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTableView>
#include <QWidget>

// The Station window's widgets: the run's options in two lines above the table (the ports, the
// folder with its chooser, the settings file with its chooser, and the steps after the download),
// Start and Stop with the tally beside them, the table, and the last run's summary below it. Laid
// out by layouts, like the Fleet window, and resizable.
class Ui_StationWindow {
public:
    QLineEdit *ports = nullptr;
    QLineEdit *folder = nullptr;
    QPushButton *folder_choose = nullptr;
    QLineEdit *settings_file = nullptr;
    QPushButton *settings_choose = nullptr;
    QCheckBox *erase = nullptr;
    QCheckBox *set_time = nullptr;
    QCheckBox *activate = nullptr;
    QPushButton *start = nullptr;
    QPushButton *stop = nullptr;
    QLabel *tally = nullptr;
    QTableView *table = nullptr;
    QLabel *summary = nullptr;

    void setupUi(QWidget *window);
};
