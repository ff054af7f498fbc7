#include "app/gui_c.h"
#include "app/window_text.h"

#include "download/data_file.h"
#include "download/download.h"
#include "ui/ui_mainwindow.h"

#include <QPlainTextEdit>
#include <QSpinBox>

#include <cstdio>

void GUI_C::read_log_thread_starter(int witch_sensor, int start_block) {
    const SensorMemory *sensor = sensor_by_code(witch_sensor);
    if (sensor == nullptr || !link_ready(window_text(kWrongTitle))) {
        return;
    }
    // Without the id the file can be neither named nor headed; better to ask for it than to send
    // the logger anything.
    if (!model.qv_device_vl_id || !parse_logger_id(*model.qv_device_vl_id)) {
        m_dialogs->critical(
            this, window_text(kWrongTitle),
            window_text("The logger ID has not been read.\nPlease connect to the logger (or "
                        "press Reload) before reading data."));
        return;
    }

    switch (witch_sensor) {
    case 1:
        start_block = ui->spinBox->value();
        break;
    case 2:
        start_block = ui->spinBox_2->value();
        break;
    case 4:
        start_block = ui->spinBox_4->value();
        break;
    case 5:
        start_block = ui->spinBox_5->value();
        break;
    }
    ui->log_terminal->clear();

    DownloadRequest request;
    request.sensor = *sensor;
    request.start_block = start_block;
    request.logger_id = *model.qv_device_vl_id;
    request.old_firmware = model.Read_data_old_fw.value_or(false);
    request.documents_folder = documents_folder();

    // The job runs on the link thread; the window outlives it because closing waits for the job.
    const SerialLink::Outcome outcome = Serial->start([this, request](QSerialPort &port) {
        read_log_data(
            port, request, [this](const QString &text) { println_log(text); }, stdout);
    });
    if (outcome != SerialLink::Outcome::Done) {
        link_ready(window_text(kWrongTitle));
    }
}

void GUI_C::download_finished(bool port_failed) {
    if (port_failed) {
        report_port_failure(window_text(kWrongTitle));
    }
}
