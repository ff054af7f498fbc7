#include "app/gui_c.h"
#include "app/window_text.h"

#include "config/commands.h"
#include "report/info_file.h"
#include "ui/ui_mainwindow.h"

#include <QCheckBox>
#include <QPushButton>

namespace {

const char *const kSetTimeTitle = "Set Time and Generate Info File";
const char *const kFailed = "Something went Wrong";

} // namespace

void GUI_C::start_stop_logger() {
    // Any label but "Activate Motion" (the start-up one included) means the logger is not known to
    // be in standby, and switching off is the harmless guess.
    const bool activate = ui->ss_logger->text() == window_text("Activate Motion");
    if (!run_exchange(window_text("Activate/Deactivate Logger"),
                      [activate](QSerialPort &port) { write_logger_state(port, activate); })) {
        return;
    }
    Read_config();
}

void GUI_C::set_time_gen_info() {
    const QString title = window_text(kSetTimeTitle);
    CommandAcks acks;
    if (!run_exchange(title, [&acks](QSerialPort &port) {
            acks = set_logger_time(port, &current_unix_seconds);
        })) {
        return;
    }
    if (!acks.succeeded()) {
        m_dialogs->critical(this, title, window_text(kFailed));
        return;
    }
    // A silent logger makes the read disconnect and rebuild the window, ticking the box again, so
    // the user's choice is taken before it.
    const bool generate = ui->gen_files->isChecked();
    // An incomplete read keeps the connection but leaves the values of the read before, and a
    // report of those would show the old clock as if just set.
    const bool read = read_configuration();
    if (!generate) {
        return;
    }
    if (!read) {
        m_dialogs->critical(
            this, title,
            window_text("The logger's clock was set, but its values could not be read "
                        "afterwards.\nThe information file was not written."));
        return;
    }
    export_info();
}

void GUI_C::update_setime_button() {
    ui->button_set_time_gen_info->setText(ui->gen_files->isChecked()
                                              ? window_text("Set Time and Generate Info file")
                                              : window_text("Set Time"));
}

void GUI_C::erase_acc_data() {
    erase_data(kAccelerometer.sensor_bit, window_text("Do you want to erase Acc. data ?"),
               window_text("Done "), window_text("erase_acc_data"));
}

void GUI_C::erase_mag_data() {
    erase_data(kMagnetometer.sensor_bit, window_text("Do you want to erase Mag. data ?"),
               window_text("Done "), window_text("erase_mag_data"));
}

void GUI_C::erase_light_data() {
    erase_data(kLight.sensor_bit, window_text("Do you want to erase light data ?"),
               window_text("Done "), window_text("erase_light_data"));
}

void GUI_C::erase_temperature_data() {
    erase_data(kTemperature.sensor_bit, window_text("Do you want to erase temperature data ?"),
               window_text(" Done "), window_text("erase_temperature_data"));
}

void GUI_C::erase_all_data() {
    erase_data(0xFF, window_text("Do you want to erase ALL data ?"), window_text(" Done "),
               window_text("erase_all_data"));
}

void GUI_C::erase_data(quint8 mask, const QString &question, const QString &done_text,
                       const QString &title) {
    // Asking to erase data that cannot be reached would only lead to a second refusal.
    if (!link_ready(title)) {
        return;
    }
    if (!m_dialogs->question(this, window_text("TalmurMotion"), question)) {
        return;
    }
    CommandAcks acks;
    if (!run_exchange(title,
                      [&acks, mask](QSerialPort &port) { acks = erase_sensor_data(port, mask); })) {
        return;
    }
    if (!acks.succeeded()) {
        m_dialogs->critical(this, title, window_text(kFailed));
        return;
    }
    m_dialogs->information(this, title, done_text);
    Read_config();
}

void GUI_C::export_info() {
    const QString documents = documents_folder();
    const InfoFileResult result = write_info_file(documents, model);
    if (!result.error.isEmpty()) {
        m_dialogs->critical(this, window_text(kSetTimeTitle), result.error);
        return;
    }
    m_dialogs->open_file(result.path);
}
