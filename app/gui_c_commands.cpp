#include "app/gui_c.h"

#include "ui/ui_mainwindow.h"

// Logger commands and the information file: filled in by their own change.
void GUI_C::start_stop_logger() {}
void GUI_C::set_time_gen_info() {}
void GUI_C::update_setime_button() {}
void GUI_C::erase_acc_data() {}
void GUI_C::erase_mag_data() {}
void GUI_C::erase_light_data() {}
void GUI_C::erase_temperature_data() {}
void GUI_C::erase_all_data() {}
void GUI_C::erase_data(quint8, const QString &, const QString &, const QString &) {}
void GUI_C::export_info() {}
