#pragma once

#include "logger/sensors.h"

#include <QtGlobal>

#include <array>
#include <optional>

class GUI_C;
class QComboBox;
class QLineEdit;
class QPushButton;
class QSpinBox;
class Ui_MainWindow;

// The window's side of the sensor table: each sensor's widgets and its texts in one row.
struct SensorWidgets {
    const SensorMemory *sensor;
    QPushButton *Ui_MainWindow::*read_button;
    QPushButton *Ui_MainWindow::*erase_button;
    QSpinBox *Ui_MainWindow::*start_block;
    QComboBox *Ui_MainWindow::*on_off;
    // The lists of the sensor's rate and range settings (SensorMemory::rate, ::range); light
    // and temperature have none.
    QComboBox *Ui_MainWindow::*rate;
    QComboBox *Ui_MainWindow::*range;
    QLineEdit *Ui_MainWindow::*written_sectors;
    QLineEdit *Ui_MainWindow::*percent_free;
    QLineEdit *Ui_MainWindow::*days_left;
    std::optional<double> GUI_C::*percent;
    // The erase command's question, the text of its "done" box and the title of its boxes.
    const char *erase_question;
    const char *erase_done;
    const char *erase_title;
};

// Accelerometer, magnetometer, light, temperature.
const std::array<SensorWidgets, 4> &sensor_widgets();

// The row of a sensor code; nullptr for a code that names no sensor.
const SensorWidgets *sensor_widgets_by_code(int code);
