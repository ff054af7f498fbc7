#include "app/config_controls.h"
#include "app/gui_c.h"
#include "app/window_text.h"

#include "config/config_exchange.h"
#include "config/overview.h"
#include "history/clock_drift.h"
#include "logger/clock_offset.h"
#include "report/logger_texts.h"
#include "ui/ui_mainwindow.h"

#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>

#include <algorithm>
#include <climits>

namespace {

QString shown(const LoggerTexts::Text &text) {
    return text.value_or(QString());
}

QString shown_or_unknown(const LoggerTexts::Text &text) {
    return text.value_or(QString::fromLatin1(kUnknownFigure));
}

void set_switch(QComboBox *box, std::optional<quint8> mode, const SensorMemory &sensor) {
    if (const std::optional<int> index = switch_index(mode, sensor)) {
        box->setCurrentIndex(*index);
    }
}

// The full-region days go by the logger's rows of the rate; the list's place names a code. A place
// the list does not have has no row (-1), so no days.
int rate_row(const Setting &rate, int position) {
    if (position < 0 || position >= list_count(rate)) {
        return -1;
    }
    return rate.index(list_item(rate, position).code);
}

// QSpinBox holds an int; a logger that claims more blocks than that gets the largest it can show.
void set_block_maximum(QSpinBox *box, const std::optional<quint32> &count) {
    if (count) {
        box->setMaximum(static_cast<int>(std::min<quint32>(*count, INT_MAX)));
    }
}

} // namespace

void GUI_C::Read_config() {
    read_configuration();
    settle();
}

bool GUI_C::read_configuration() {
    if (!link_ready(window_text(kWrongTitle))) {
        return false;
    }
    return show_read(Serial->read_configuration());
}

bool GUI_C::show_read(const ConfigReadOutcome &outcome) {
    switch (outcome.status) {
    case SessionStatus::Ok:
        break;
    case SessionStatus::Silent:
        m_dialogs->critical(
            this, window_text(kWrongTitle),
            window_text("Communication error!!!\nPlease make sure you choose the right "
                        "Comport"));
        disconnect_later();
        return false;
    case SessionStatus::Incomplete:
        // Half a configuration shown as if whole would mislead; keep what the last read showed.
        m_dialogs->critical(
            this, window_text(kWrongTitle),
            window_text("The logger's answer was incomplete.\nThe values shown may be out "
                        "of date; press Reload to read them again."));
        return false;
    case SessionStatus::PortLost:
        report_port_failure(window_text(kWrongTitle), outcome.port_error);
        return false;
    case SessionStatus::NotConnected:
    case SessionStatus::Busy:
    case SessionStatus::OpenFailed:
    case SessionStatus::Refused:
    case SessionStatus::Stopped:
        link_ready(window_text(kWrongTitle));
        return false;
    }
    const LoggerModel &read = Serial->model();
    if (read.mem_sector_nr) {
        m_mem_sector_nr = read.mem_sector_nr;
    }
    if (read.mem_sector_size) {
        m_mem_sector_size = read.mem_sector_size;
    }
    show_clock_offset();
    update_overview(read);
    m_config_edited = false;
    update_enabled();
    return true;
}

void GUI_C::show_clock_offset() {
    // Against the moment the session took for the read, as the history and the command line do.
    const std::optional<ClockOffset> offset = Serial ? Serial->clock_offset() : std::nullopt;
    if (offset) {
        m_clock_offset = offset->seconds;
        m_status->show_clock_offset(*m_clock_offset);
    } else {
        m_clock_offset.reset();
        m_status->clear_clock_offset();
    }
}

void GUI_C::show_clock_drift(quint32 logger_id, const std::optional<ClockDrift> &drift) {
    // The answer comes after the read is shown, and may come for a logger no longer connected.
    if (!drift || !Serial || model().logger_id != logger_id) {
        return;
    }
    m_status->show_clock_drift(*drift);
}

void GUI_C::button_read_config() {
    Read_config();
}

void GUI_C::apply_spin_box_maxima(const LoggerModel &model) {
    for (const SensorWidgets &row : sensor_widgets()) {
        set_block_maximum(ui.get()->*row.start_block, model.*row.sensor->written_blocks);
    }
}

void GUI_C::update_overview(const LoggerModel &model) {
    Ui_MainWindow *u = ui.get();
    apply_spin_box_maxima(model);
    const LoggerTexts texts(model);
    u->device_vl_id->setText(shown(texts.qv_device_vl_id()));
    u->device_vl_production_number->setText(shown(texts.qv_device_prodution_number()));
    u->device_vl_type->setText(shown(texts.qv_device_pcb_type()));
    u->time_vl_time->setText(shown(texts.qv_time_vl_time_utc()));
    u->firmware_version->setText(shown(texts.qv_firmware_version()));
    u->firmware_date->setText(shown(texts.qv_firmware_date()));
    u->firmware_description->setText(shown(texts.qv_firmware_desctiption()));
    u->bootloader_version->setText(shown(texts.qv_bootloader_version()));
    u->bootloader_date->setText(shown(texts.qv_bootloader_date()));
    u->bootloader_description->setText(shown(texts.qv_bootloader_firmware_desctiption()));
    u->logger_state_active_standby->setText(shown(texts.qv_logger_stateactive_standby()));

    // A state the logger did not report as active or standby leaves both as they were.
    if (const StateLook *look = state_look(model.active())) {
        u->logger_state_active_standby->setStyleSheet(QString::fromLatin1(look->colour));
        u->ss_logger->setText(window_text(look->button));
    }

    u->logger_state_temperature->setText(shown(texts.qv_logger_statetemperature()));
    u->logger_state_main_voltage->setText(shown(texts.qv_logger_state_main_voltage()));

    // A sensor whose written blocks were never reported has no percentage, rather than a stale
    // one from an earlier connection.
    for (const SensorWidgets &row : sensor_widgets()) {
        const SensorMemory &sensor = *row.sensor;
        (u->*row.written_sectors)->setText(shown_or_unknown(texts.written_sectors(sensor)));
        std::optional<double> &percent = this->*row.percent;
        percent.reset();
        if (const std::optional<quint64> sectors = written_sectors(model, sensor)) {
            percent = free_percentage(*sectors, sensor);
        }
        (u->*row.percent_free)->setText(percentage_text(percent));
    }

    const RecordingParameters effective = effective_parameters(model);
    for (const SensorWidgets &row : sensor_widgets()) {
        set_switch(u->*row.on_off, effective.device_mode, *row.sensor);
    }
    // Only a real index change reaches a list's handler, as the user's own change would.
    for (const SensorWidgets &row : sensor_widgets()) {
        if (row.rate) {
            const Setting &rate = *row.sensor->rate;
            const Setting &range = *row.sensor->range;
            (u->*row.rate)->setCurrentIndex(list_position(rate, effective.*rate.code));
            (u->*row.range)->setCurrentIndex(list_position(range, effective.*range.code));
        }
    }

    update_days_available();
}

void GUI_C::update_days_available() {
    Ui_MainWindow *u = ui.get();
    enable_update_config();
    for (const SensorWidgets &row : sensor_widgets()) {
        const int rate_index =
            row.rate ? rate_row(*row.sensor->rate, (u->*row.rate)->currentIndex()) : 0;
        (u->*row.days_left)
            ->setText(days_text(this->*row.percent, full_region_days(*row.sensor, rate_index)));
    }
}

// The sensor's rate and range lists follow its switch in update_enabled().
void GUI_C::device_config_acc_status_changed() {
    enable_update_config();
}

void GUI_C::device_config_mag_status_changed() {
    enable_update_config();
}

void GUI_C::Write_config() {
    Ui_MainWindow *u = ui.get();
    ConfigControls controls;
    for (const SensorWidgets &row : sensor_widgets()) {
        controls.on_off(*row.sensor) = (u->*row.on_off)->currentIndex();
        if (row.rate) {
            controls.list(*row.sensor->rate) = (u->*row.rate)->currentIndex();
            controls.list(*row.sensor->range) = (u->*row.range)->currentIndex();
        }
    }
    run_command(window_text(kWrongTitle),
                [this, &controls] { return Serial->write_configuration(controls.parameters()); });
}
