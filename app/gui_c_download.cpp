#include "app/download_text.h"
#include "app/gui_c.h"
#include "app/window_text.h"

#include "ui/ui_mainwindow.h"

#include <QPlainTextEdit>
#include <QSpinBox>

#include <cstdio>

void GUI_C::read_log_thread_starter(int witch_sensor, int start_block) {
    const SensorWidgets *row = sensor_widgets_by_code(witch_sensor);
    if (row == nullptr || !link_ready(window_text(kWrongTitle))) {
        return;
    }
    start_block = (ui.get()->*row->start_block)->value();
    // Without the id the file can be neither named nor headed; better to ask for it than to send
    // the logger anything.
    const std::optional<DownloadRequest> request =
        download_request(model, *row->sensor, start_block, documents_folder());
    if (!request) {
        m_dialogs->critical(
            this, window_text(kWrongTitle),
            window_text("The logger ID has not been read.\nPlease connect to the logger (or "
                        "press Reload) before reading data."));
        return;
    }
    ui->log_terminal->clear();
    // The accelerometer's transfers go to standard output as hex lines, as they always have.
    if (Serial->start_download(*request, stdout) != SessionStatus::Ok) {
        link_ready(window_text(kWrongTitle));
    }
}

void GUI_C::on_download_event(const DownloadEvent &event) {
    for (const QString &line : download_terminal_lines(event)) {
        println_log(line);
    }
    if (event.kind == DownloadEvent::Kind::Finished && event.result.port_failed) {
        report_port_failure(window_text(kWrongTitle), event.result.reason);
    }
    settle();
}
