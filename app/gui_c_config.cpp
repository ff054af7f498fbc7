#include "app/gui_c.h"

#include "ui/ui_mainwindow.h"

// Configuration read, overview and configuration write: filled in by their own change.
void GUI_C::Read_config() {}
void GUI_C::button_read_config() { Read_config(); }
void GUI_C::chop_input(const QByteArray &) {}
void GUI_C::process_chunk(const QByteArray &) {}
void GUI_C::update_overview() {}
void GUI_C::update_days_available() { enable_update_config(); }
void GUI_C::device_config_acc_status_changed() { enable_update_config(); }
void GUI_C::device_config_mag_status_changed() { enable_update_config(); }
void GUI_C::apply_spin_box_maxima() {}
void GUI_C::Write_config() {}
