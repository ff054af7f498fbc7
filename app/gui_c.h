#pragma once

#include "app/dialogs.h"
#include "app/download_status.h"
#include "app/log_queue.h"
#include "app/sensor_widgets.h"
#include "app/status_bar.h"
#include "logger/logger_model.h"
#include "logger/sensors.h"
#include "report/documents_folder.h"
#include "session/download_plan.h"
#include "session/erase_check.h"
#include "session/erase_job.h"
#include "session/fetch_job.h"
#include "session/logger_session.h"

#include <QList>
#include <QMainWindow>
#include <QPointer>
#include <QString>

#include <atomic>
#include <functional>
#include <memory>
#include <optional>

class FleetLauncher;
class StationLauncher;
class HistoryRecorder;
class QCloseEvent;
class QPushButton;
class QTimer;
class StopSignals;
class Ui_MainWindow;
struct ClockDrift;

// The main window and controller: holds the connection, what the logger reported, and every
// handler. Handlers turn clicks into calls of the session and its outcomes into boxes, terminal
// lines and widget state. A handler that has to end the connection does so at its very end, so
// no handler goes on working on a window that was rebuilt under it.
class GUI_C : public QMainWindow {
    Q_OBJECT

public:
    explicit GUI_C(QWidget *parent = nullptr);
    ~GUI_C() override;

    // Replaces the message boxes and the desktop's file opener (tests answer them).
    void set_dialogs(std::unique_ptr<Dialogs> dialogs);
    // Where the accelerometer's transfers go as hex lines; none (the default) writes none. Not
    // owned; it outlives the window.
    void set_hex_dump(HexDump *dump) { m_hex_dump = dump; }
    // When Set Time sends: on the next whole second of this computer's clock, so the logger's
    // clock starts on it, or as soon as it can. Both go the same way through a timer with the
    // commands held.
    enum class SetTimeMoment { NextWholeSecond, AtOnce };
    void set_time_moment(SetTimeMoment moment) { m_set_time_moment = moment; }
    // Sizes the window for a screen whose free area is `available`: the size it was laid out for
    // where that holds it, else the free area, with the layout scrolling inside and the status
    // bar below it. Run at every initialisation and when the window is shown.
    void fit_to_screen(const QRect &available);

    // Where every session of this window records what it did; none when history is off.
    HistoryRecorder *history() const { return m_history.get(); }
    // What an erase checks before it asks, on a worker thread; the erase guard's check unless
    // replaced (tests hold it to look at the window meanwhile).
    void set_erase_check(EraseCheck::Check check) { m_erase_check_function = std::move(check); }

    std::unique_ptr<Ui_MainWindow> ui;
    // The session on the open port; absent while not connected.
    std::unique_ptr<LoggerSession> Serial;
    LogQueue print_logdata_list;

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
    // Fills the window from what a read found (the session's model after each whole read).
    void update_overview(const LoggerModel &model);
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
    void showEvent(QShowEvent *event) override;

private:
    // Puts the fixed layout into a scroll area, so that a window smaller than the layout still
    // reaches every control.
    void scroll_layout();
    // The size the layout was made for.
    QSize m_laid_out_size;

    // Refuses, with a box titled `title`, when no port is open or a download holds the port.
    bool link_ready(const QString &title);
    // The configuration read; true only when the window now shows a whole, fresh configuration.
    bool read_configuration();
    // Shows what a configuration read came to; true when the window shows a whole configuration.
    bool show_read(const ConfigReadOutcome &outcome);
    // The logger clock's offset from the read just shown, in the status bar.
    void show_clock_offset();
    // The drift the history found for the read just shown, beside its clock offset.
    void show_clock_drift(quint32 logger_id, const std::optional<ClockDrift> &drift);
    // The history-off sentence, in the terminal of a connection, once per run.
    void on_history_off(const QString &text);
    void say_history_off();
    // Set Time's second half, at the start of unix_second: the command, its read back and the
    // information file.
    void send_time(qint64 unix_second);
    // What the window is doing; every change goes through enter().
    enum class WindowState {
        Disconnected,
        Idle,          // connected, nothing running
        Command,       // a command waits for its moment (set time, up to a second)
        Downloading,   // a download holds the port; commands are refused with a box
        CheckingFiles, // the saved files are read before an erase's question or a download
        Closing,       // Stop and Close: the window closes once the download has ended
        PortLost,      // the port went during a handler: the window resets once it is done
    };
    // The one transition: the connection status, the connect button, and which commands are
    // out of use.
    void enter(WindowState next);
    // A command waiting for its moment or for the erase check: nothing else may start meanwhile.
    static bool holds_commands(WindowState state);
    // A download holds the port (also while it stops for Stop and Close).
    static bool downloading(WindowState state);
    // What is of use, from the state: no command button while a command is held, Write Config
    // only while the lists differ from the last read, a sensor's rate and range lists while it is
    // switched on.
    void update_enabled();
    // Tells the user why a command did not go through (nothing open, busy, port lost). False when
    // it did go through.
    bool command_failed(const QString &title, const CommandOutcome &outcome);
    // A logger command from a button: refused with a box unless the link is ready, else the call
    // and its failure in a box; after one that went through, `done` (by default the read back
    // shown). The connection ends afterwards if the port went meanwhile.
    void run_command(const QString &title, const std::function<CommandOutcome()> &call,
                     const std::function<void(const CommandOutcome &)> &done = {});
    // The end of run_command, for a command whose outcome comes later (an erase's job).
    void finish_command(const QString &title, const CommandOutcome &outcome,
                        const std::function<void(const CommandOutcome &)> &done = {});
    // Whether a command from a button may start now: nothing held, the link ready (else a box
    // says why).
    bool command_may_start(const QString &title);
    // The port-lost box; the connection ends when the handler is done.
    void report_port_failure(const QString &title, const QString &reason);
    // Ends the connection once the running handler is done with the window (PortLost).
    void disconnect_later();
    // Run at the end of every handler that may end the connection: leaves PortLost by
    // disconnecting.
    void settle();
    // Closes the connection and rebuilds the window. The session goes by deleteLater(): this may
    // run inside one of its own signals.
    void disconnect_now();
    // The port went while nothing used it: the window is reset as by Disconnect, which lets the
    // port go for other programs, and its terminal says why.
    void on_port_gone(const QString &reason);
    void erase_data(const SensorWidgets &row);
    // The guarded erase as a job (see EraseJob): the check of the saved files against what the
    // logger holds now runs on a worker, the question comes once it has answered.
    void erase_data(quint8 mask, const QString &question, const QString &done_text,
                    const QString &title);
    // The job's outcome in boxes, then the read that shows the erase.
    void erase_finished(const EraseOutcome &outcome, const QString &done_text,
                        const QString &title);
    // A running look at the saved files (an erase's check, a download's plan) answers no more,
    // and the commands it held are free.
    void give_up_file_check();
    void on_download_event(const DownloadEvent &event);
    // The running download's part of the status bar, in the status bar of each rebuilt window.
    void attach_download_status();
    void show_progress(const DownloadEvent &event);
    // After a download that ended short: the sensor's Start Block goes to the first missing block.
    void offer_continuation(const DownloadEvent &event);
    // Asks the running download to stop after the exchange in progress.
    void cancel_download();
    // Stops a running download and closes the window once its file and receipt are done; closes
    // at once when nothing runs. The window stays responsive meanwhile.
    void stop_and_close();
    // The Read's plan, right before its download: why a new file, in the terminal.
    void on_fetch_planned(const FetchPlan &plan);
    // The Read has ended; a failure before its download is said here, the rest by the download's
    // own events.
    void on_fetched(const FetchOutcome &outcome);
    void enable_update_config();
    void apply_spin_box_maxima(const LoggerModel &model);
    // What the logger reported in the last whole read of this connection; empty when there is none.
    const LoggerModel &model() const;

    std::unique_ptr<Dialogs> m_dialogs;
    HexDump *m_hex_dump = nullptr;
    // One for the whole run, shared by every session: made before any and gone after all.
    std::unique_ptr<HistoryRecorder> m_history;
    // Why history is off, until the terminal of a connection has said it.
    QString m_history_off_text;
    bool m_history_off_said = false;
    // The configuration lists were changed since the last read: Write Config is of use.
    bool m_config_edited = false;
    SetTimeMoment m_set_time_moment = SetTimeMoment::NextWholeSecond;
    EraseCheck::Check m_erase_check_function = EraseCheck::default_check();
    // The guarded erase under way, from its check to its marks.
    QPointer<EraseJob> m_erase_job;
    // The Read under way, from its look at the saved files to its download's end.
    QPointer<FetchJob> m_fetch_job;
    // Why its plan starts a new file, for the terminal once the download has begun.
    QString m_plan_note;
    // Rebuilt with the status bar at every initialisation.
    std::unique_ptr<StatusBarItems> m_status;
    // The status bar's Fleet… button and the window it opens; made once the history is known.
    std::unique_ptr<FleetLauncher> m_fleet;
    // The status bar's Station… button and the window it opens.
    std::unique_ptr<StationLauncher> m_station;
    // The logger clock minus this computer's at the last whole configuration read.
    std::optional<qint64> m_clock_offset;
    // The memory geometry a logger last reported, kept across connections for the information
    // file of a logger that does not report its own.
    std::optional<quint32> m_mem_sector_nr;
    std::optional<quint16> m_mem_sector_size;
    QPointer<DownloadStatus> m_download_status;
    StopSignals *m_stop_signals = nullptr;
    // Set once the window is closing: the session sends no erase, configuration, clock or state
    // after it.
    std::atomic_bool m_stopping{false};
    // A download's lines reach the terminal at most this often: a fast download queues a clear
    // and a line per block.
    static constexpr int kTerminalRefreshMs = 100;
    QTimer *m_terminal_refresh = nullptr;
    WindowState m_state = WindowState::Disconnected;
    // The connection state in words, "Not Connected" or "Connected", always from m_state.
    QString Status;
    // Free memory per sensor in percent, from the last configuration read (sensor_widgets()
    // points at them).
    std::optional<double> pourcent_acc;
    std::optional<double> pourcent_mag;
    std::optional<double> pourcent_l;
    std::optional<double> pourcent_t;
    friend const std::array<SensorWidgets, 4> &sensor_widgets();
    // The block the running download started from.
    qint64 m_download_first_block = 1;
};
