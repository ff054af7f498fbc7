/*
 * Ties each sensor to its buttons, labels, progress member and erase texts in one table, so code
 * that handles a sensor needs no branch per sensor. The entries are pointers to members, applied
 * to a live window with ->*, so they stay valid when the window's layout is rebuilt.
 */
#include "app/sensor_widgets.h"

#include "app/gui_c.h"
#include "ui/ui_mainwindow.h"

// Light and temperature have no widget in two of the columns; test those pointers for null before
// applying them.
const std::array<SensorWidgets, 4> &sensor_widgets() {
    using U = Ui_MainWindow;
    // Erase texts as the window has always shown them, odd spaces included.
    static const std::array<SensorWidgets, 4> table{{
        {&kAccelerometer, &U::read_acc_data_button, &U::erase_acc_data_button, &U::spinBox,
         &U::on_off_a, &U::s_r_a, &U::r_r_a, &U::w_s_a, &U::p_a_a, &U::d_a_a, &GUI_C::pourcent_acc,
         "Do you want to erase Acc. data ?", "Done ", "erase_acc_data"},
        {&kMagnetometer, &U::read_mag_data_button, &U::erase_mag_data_button, &U::spinBox_2,
         &U::on_off_m, &U::s_r_m, &U::r_r_m, &U::w_s_m, &U::p_a_m, &U::d_a_m, &GUI_C::pourcent_mag,
         "Do you want to erase Mag. data ?", "Done ", "erase_mag_data"},
        {&kLight, &U::read_Light_data_button, &U::erase_light_data_button, &U::spinBox_4,
         &U::on_off_l, nullptr, nullptr, &U::w_s_l, &U::p_a_l, &U::d_a_l, &GUI_C::pourcent_l,
         "Do you want to erase light data ?", "Done ", "erase_light_data"},
        {&kTemperature, &U::read_temperature_data_button, &U::erase_temperature_data_button,
         &U::spinBox_5, &U::on_off_t, nullptr, nullptr, &U::w_s_t, &U::p_a_t, &U::d_a_t,
         &GUI_C::pourcent_t, "Do you want to erase temperature data ?", " Done ",
         "erase_temperature_data"},
    }};
    return table;
}

// Gives null for a code outside the table; otherwise the row is static and may be kept.
const SensorWidgets *sensor_widgets_by_code(int code) {
    for (const SensorWidgets &row : sensor_widgets()) {
        if (row.sensor->code == code) {
            return &row;
        }
    }
    return nullptr;
}
