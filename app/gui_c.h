#pragma once

#include "app/dialogs.h"
#include "app/log_queue.h"
#include "link/serial_link.h"
#include "logger/logger_model.h"
#include "logger/sensors.h"

#include <QMainWindow>
#include <QString>

#include <memory>
#include <optional>

class Ui_MainWindow;
class QCloseEvent;

// The main window and controller: holds the connection, what the logger reported, and every
// handler. Handlers turn clicks into calls of the core and results into widget state.
class GUI_C : public QMainWindow {
    Q_OBJECT

public:
    explicit GUI_C(QWidget *parent = nullptr);
    ~GUI_C() override;

    // Replaces the message boxes and the desktop's file opener (tests answer them).
    void set_dialogs(std::unique_ptr<Dialogs> dialogs);

    std::unique_ptr<Ui_MainWindow> ui;
    std::unique_ptr<SerialLink> Serial;
    QString Status;
    LogQueue print_logdata_list;
    LoggerModel model;

    // Free memory per sensor in percent, from the last configuration read.
    std::optional<double> pourcent_acc;
    std::optional<double> pourcent_mag;
    std::optional<double> pourcent_l;
    std::optional<double> pourcent_t;

    // Sensor memory constants.
    const quint32 acc_data_start_adress = kAccelerometer.start_address;
    const quint16 acc_data_type = kAccelerometer.data_type;
    const quint32 acc_data_length = kAccelerometer.block_length;
    const quint32 mag_data_start_adress = kMagnetometer.start_address;
    const quint16 mag_data_type = kMagnetometer.data_type;
    const quint32 mag_data_length = kMagnetometer.block_length;
    const quint32 licht_data_start_adress = kLight.start_address;
    const quint16 licht_data_type = kLight.data_type;
    const quint32 licht_data_length = kLight.block_length;
    const quint32 temp_data_start_adress = kTemperature.start_address;
    const quint16 temp_data_type = kTemperature.data_type;
    const quint32 temp_data_length = kTemperature.block_length;

    // Start-up and connection.
    void second_stage_init();
    void connect_buttons();
    void refresh_coms();
    void connect_disconnect();

    // Log terminal. println_log may be called from any thread.
    void println_log(const QString &text);
    void terminals_thred();

    // Configuration read and overview.
    void Read_config();
    void button_read_config();
    void chop_input(const QByteArray &stream);
    void process_chunk(const QByteArray &record);
    void update_overview();
    void update_days_available();
    void device_config_acc_status_changed();
    void device_config_mag_status_changed();

    // Configuration write.
    void Write_config();

    // Logger commands and the information file.
    void start_stop_logger();
    void set_time_gen_info();
    void update_setime_button();
    void erase_acc_data();
    void erase_mag_data();
    void erase_light_data();
    void erase_temperature_data();
    void erase_all_data();
    void export_info();

    // Download.
    void read_log_thread_starter(int witch_sensor, int start_block);

signals:
    void update_plain_text(int unused);

protected:
    void closeEvent(QCloseEvent *event) override;

private:
    // Refuses, with a box titled `title`, when no port is open or a download holds the port.
    bool link_ready(const QString &title);
    // The configuration read; true only when the window now shows a whole, fresh configuration.
    bool read_configuration();
    // Runs one exchange for a window command. False when it did not run or the port failed under
    // it; the user has then been told, and after a port failure the window is disconnected.
    bool run_exchange(const QString &title, const SerialLink::Exchange &exchange);
    void report_port_failure(const QString &title);
    void erase_data(quint8 mask, const QString &question, const QString &done_text,
                    const QString &title);
    void download_finished(bool port_failed);
    void enable_update_config();
    // Where every output file goes.
    static QString documents_folder();
    void apply_spin_box_maxima();

    std::unique_ptr<Dialogs> m_dialogs;
};
