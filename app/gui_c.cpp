#include "app/gui_c.h"
#include "app/fleet_launcher.h"
#include "app/screen_fit.h"
#include "app/station_launcher.h"
#include "app/window_text.h"

#include "download/stop_signals.h"
#include "history/history_recorder.h"
#include "link/ports.h"
#include "ui/ui_mainwindow.h"

#include <QApplication>
#include <QCloseEvent>
#include <QComboBox>
#include <QFont>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QShowEvent>
#include <QSpinBox>
#include <QStatusBar>
#include <QTextCursor>
#include <QTimer>

#include <algorithm>

namespace {

const char *const kNotConnected = "Not Connected";
const char *const kConnected = "Connected";

} // namespace

GUI_C::GUI_C(QWidget *parent)
    : QMainWindow(parent), m_dialogs(std::make_unique<Dialogs>()),
      m_stop_signals(new StopSignals(this)), m_terminal_refresh(new QTimer(this)) {
    m_terminal_refresh->setSingleShot(true);
    m_terminal_refresh->setInterval(kTerminalRefreshMs);
    connect(m_terminal_refresh, &QTimer::timeout, this, [this] { terminals_thred(); });
    second_stage_init();
    const QString history_path = history_path_from_environment();
    if (!history_switched_off(history_path)) {
        m_history = std::make_unique<HistoryRecorder>(history_path);
        connect(m_history.get(), &HistoryRecorder::turned_off, this, &GUI_C::on_history_off);
        // Damaged lines were set aside, not lost in silence: whoever reads the terminal hears it.
        connect(m_history.get(), &HistoryRecorder::spool_damaged, this,
                [this](const QString &text) { println_log(text + QLatin1Char('\n')); });
        connect(m_history.get(), &HistoryRecorder::drift_known, this, &GUI_C::show_clock_drift);
    }
    m_fleet = std::make_unique<FleetLauncher>(m_history ? history_path : QString(),
                                              m_history ? QString() : fleet_switched_off_text());
    m_fleet->attach(m_status->fleet_button());
    m_station = std::make_unique<StationLauncher>(m_history ? history_path : QString());
    m_station->attach(m_status->station_button());
    if (m_history) {
        connect(m_history.get(), &HistoryRecorder::written, m_fleet.get(),
                &FleetLauncher::history_written);
    }
    // A logout or Ctrl+C ends the program the way Stop and Close does, without asking.
    connect(m_stop_signals, &StopSignals::stop_requested, this, [this] { stop_and_close(); });
}

GUI_C::~GUI_C() {
    if (Serial) {
        Serial->wait_for_download();
        Serial.reset();
    }
    // The window is gone from the screen by now; what is left is the last few rows, written in
    // milliseconds unless the file is locked, and then at most the database's busy wait.
    m_history.reset();
}

void GUI_C::set_dialogs(std::unique_ptr<Dialogs> dialogs) {
    m_dialogs = std::move(dialogs);
}

void GUI_C::second_stage_init() {
    // An erase check was for the connection that ends here.
    give_up_file_check();
    ui = std::make_unique<Ui_MainWindow>();
    ui->setupUi(this);
    m_laid_out_size = size();
    scroll_layout();
    fit_to_screen(available_geometry(this));
    m_status = std::make_unique<StatusBarItems>(ui->statusbar);
    if (m_fleet) {
        m_fleet->attach(m_status->fleet_button());
    }
    if (m_station) {
        m_station->attach(m_status->station_button());
    }
    m_clock_offset.reset();
    connect(this, &GUI_C::update_plain_text, this, &GUI_C::terminals_thred, Qt::UniqueConnection);
    connect_buttons();
    attach_download_status();
    if (Serial) {
        // This may run inside one of the session's own signals (a download that lost its port).
        Serial->disconnect(this);
        Serial->close();
        Serial.release()->deleteLater();
    }
    // The fresh layout's lists show nothing changed.
    m_config_edited = false;
    enter(WindowState::Disconnected);
    print_logdata_list.take_all();
    emit update_plain_text(0);
}

void GUI_C::scroll_layout() {
    QWidget *layout = takeCentralWidget();
    // The layout's own extent, with the margin it keeps on its right: the scroll bars appear only
    // once the window is smaller than that.
    const QRect used = layout->childrenRect();
    const int margin = m_laid_out_size.width() - used.right() - 1;
    layout->setMinimumSize(used.right() + 1 + std::max(0, margin),
                           used.bottom() + 1 + std::max(0, margin));
    auto *scroll = new QScrollArea(this);
    scroll->setObjectName(QStringLiteral("layout_scroll"));
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    scroll->setWidget(layout);
    setCentralWidget(scroll);
}

void GUI_C::fit_to_screen(const QRect &available) {
    QSize wanted = m_laid_out_size;
    // Cut short, the layout scrolls up and down; the window is made wider by the scroll bar where
    // the screen allows, so that it need not scroll sideways too.
    auto *scroll = qobject_cast<QScrollArea *>(centralWidget());
    if (scroll && fitted_size(wanted, available, window_frame(this)).height() < wanted.height()) {
        wanted.rwidth() += scroll->verticalScrollBar()->sizeHint().width();
    }
    fit_window(this, wanted, available);
}

void GUI_C::showEvent(QShowEvent *event) {
    QMainWindow::showEvent(event);
    if (!event->spontaneous()) {
        // Some window systems tell the frame at once, others once they have put the window on
        // the screen.
        fit_to_screen(available_geometry(this));
        QTimer::singleShot(0, this, [this] { fit_to_screen(available_geometry(this)); });
    }
}

const LoggerModel &GUI_C::model() const {
    // Everything the logger said goes with the connection's session.
    static const LoggerModel kNothingRead;
    return Serial ? Serial->model() : kNothingRead;
}

void GUI_C::connect_buttons() {
    Ui_MainWindow *u = ui.get();
    connect(u->R, &QPushButton::clicked, this, [this] { refresh_coms(); });
    connect(u->Connect_Disconnect, &QPushButton::clicked, this, [this] { connect_disconnect(); });
    connect(u->sc_rc, &QPushButton::clicked, this, [this] { button_read_config(); });
    connect(u->update_config, &QPushButton::clicked, this, [this] { Write_config(); });
    connect(u->button_set_time_gen_info, &QPushButton::clicked, this,
            [this] { set_time_gen_info(); });
    for (const SensorWidgets &row : sensor_widgets()) {
        const int code = row.sensor->code;
        connect(u->*row.read_button, &QPushButton::clicked, this,
                [this, code] { read_log_thread_starter(code, 1); });
        connect(u->*row.erase_button, &QPushButton::clicked, this,
                [this, &row] { erase_data(row); });
    }
    connect(u->erase_all_data_button, &QPushButton::clicked, this, [this] { erase_all_data(); });
    connect(u->ss_logger, &QPushButton::clicked, this, [this] { start_stop_logger(); });
    connect(u->gen_files, &QCheckBox::clicked, this, [this] { update_setime_button(); });

    const auto index_changed = qOverload<int>(&QComboBox::currentIndexChanged);
    connect(u->on_off_a, index_changed, this, [this] { device_config_acc_status_changed(); });
    connect(u->on_off_m, index_changed, this, [this] { device_config_mag_status_changed(); });
    connect(u->s_r_a, index_changed, this, [this] { update_days_available(); });
    connect(u->s_r_m, index_changed, this, [this] { update_days_available(); });
    for (QComboBox *box : {u->on_off_l, u->on_off_t, u->r_r_a, u->r_r_m}) {
        connect(box, index_changed, this, [this] { enable_update_config(); });
    }
}

void GUI_C::enable_update_config() {
    m_config_edited = true;
    update_enabled();
}

void GUI_C::update_enabled() {
    Ui_MainWindow *u = ui.get();
    const bool usable = !holds_commands(m_state);
    QList<QPushButton *> buttons{u->Connect_Disconnect, u->sc_rc, u->button_set_time_gen_info,
                                 u->ss_logger, u->erase_all_data_button};
    for (const SensorWidgets &row : sensor_widgets()) {
        buttons << u->*row.read_button << u->*row.erase_button;
    }
    for (QPushButton *button : buttons) {
        button->setEnabled(usable);
    }
    u->update_config->setEnabled(usable && m_config_edited);
    for (const SensorWidgets &row : sensor_widgets()) {
        if (row.rate) {
            const bool on = (u->*row.on_off)->currentIndex() == 1;
            (u->*row.rate)->setEnabled(on);
            (u->*row.range)->setEnabled(on);
        }
    }
}

bool GUI_C::holds_commands(WindowState state) {
    return state == WindowState::Command || state == WindowState::CheckingFiles;
}

bool GUI_C::downloading(WindowState state) {
    return state == WindowState::Downloading || state == WindowState::Closing;
}

void GUI_C::enter(WindowState next) {
    m_state = next;
    const bool connected = next != WindowState::Disconnected;
    Status = QString::fromLatin1(connected ? kConnected : kNotConnected);
    ui->Connect_Disconnect->setText(window_text(connected ? "Disconnect" : "Connect"));
    update_enabled();
}

void GUI_C::on_history_off(const QString &text) {
    m_history_off_text = text;
    m_fleet->history_off(text);
    if (m_state != WindowState::Disconnected) {
        say_history_off();
    }
}

void GUI_C::say_history_off() {
    // Said in the terminal of a connection: a failure found at start-up would otherwise go with
    // the terminal the connection clears, before anyone had a reason to read it.
    if (m_history_off_said || m_history_off_text.isEmpty()) {
        return;
    }
    m_history_off_said = true;
    println_log(m_history_off_text + QLatin1Char('\n'));
}

void GUI_C::refresh_coms() {
    ui->Port->clear();
    ui->Port->addItems(available_ports());
}

void GUI_C::connect_disconnect() {
    if (m_state == WindowState::Disconnected) {
        const QString name = ui->Port->currentText();
        if (name.isEmpty()) {
            m_dialogs->critical(this, window_text(kWrongTitle),
                                window_text("Please select a Comport"));
            return;
        }
        auto session = std::make_unique<LoggerSession>();
        session->set_history(m_history.get());
        session->set_stop(&m_stopping);
        const OpenOutcome opened = session->open(name);
        if (!opened.ok()) {
            m_dialogs->critical(
                this, window_text(kWrongTitle),
                window_text("Could not open the Comport %1:\n%2").arg(name, opened.port_error));
            return;
        }
        Serial = std::move(session);
        connect(Serial.get(), &LoggerSession::download_event, this, &GUI_C::on_download_event);
        connect(Serial.get(), &LoggerSession::port_gone, this, &GUI_C::on_port_gone);
        Serial->watch_port(true);
        enter(WindowState::Idle);
        read_configuration();
        settle();
        // After a silent logger this is the terminal of the freshly reset window.
        ui->log_terminal->setFont(QFont(QApplication::font().family(), 8));
        println_log(QString::fromLatin1(LogQueue::kClearMarker));
        say_history_off();
        return;
    }

    if (downloading(m_state)) {
        m_dialogs->critical(this, window_text(kWrongTitle),
                            window_text("A download is running.\nPlease wait until it has finished "
                                        "before you disconnect."));
        return;
    }
    disconnect_now();
}

void GUI_C::disconnect_now() {
    second_stage_init();
}

void GUI_C::disconnect_later() {
    if (m_state != WindowState::Disconnected) {
        enter(WindowState::PortLost);
    }
}

void GUI_C::on_port_gone(const QString &reason) {
    // A command, a check or a download on the way finds the lost port itself and says so in its
    // own box. A box that is open runs its own event loop inside a handler, which must not find
    // its window rebuilt: the watch says it again once the box is closed.
    if (m_state != WindowState::Idle || QApplication::activeModalWidget() != nullptr) {
        return;
    }
    const QString name = Serial ? Serial->port_name() : QString();
    disconnect_now();
    ui->log_terminal->setFont(QFont(QApplication::font().family(), 8));
    println_log(QString::fromLatin1(LogQueue::kClearMarker));
    println_log(window_text("The logger on %1 is gone (%2): the window was reset; connect again "
                            "once it is back.\n")
                    .arg(name, reason));
}

void GUI_C::settle() {
    if (m_state == WindowState::PortLost) {
        disconnect_now();
    }
}

void GUI_C::println_log(const QString &text) {
    print_logdata_list.append(text);
    emit update_plain_text(0);
}

void GUI_C::terminals_thred() {
    // However many messages queued up, the widget takes one edit, one layout and one scroll.
    const TerminalEdit edit = fold_terminal_messages(print_logdata_list.take_all());
    if (!edit.clear && edit.text.isEmpty()) {
        return;
    }
    QPlainTextEdit *terminal = ui->log_terminal;
    if (edit.clear) {
        terminal->clear();
    }
    if (!edit.text.isEmpty()) {
        terminal->textCursor().insertText(edit.text);
    }
    terminal->verticalScrollBar()->setValue(terminal->verticalScrollBar()->maximum());
}

bool GUI_C::link_ready(const QString &title) {
    if (!Serial || !Serial->is_open()) {
        m_dialogs->critical(
            this, title,
            window_text("No logger is connected.\nPlease select a Comport and press "
                        "Connect first."));
        return false;
    }
    if (downloading(m_state)) {
        m_dialogs->critical(
            this, title, window_text("A download is running.\nPlease wait until it has finished."));
        return false;
    }
    return true;
}

bool GUI_C::command_failed(const QString &title, const CommandOutcome &outcome) {
    switch (outcome.status) {
    case SessionStatus::Ok:
        return false;
    case SessionStatus::Refused:
        m_dialogs->critical(this, title, window_text(kFailed));
        return true;
    case SessionStatus::PortLost:
        report_port_failure(title, outcome.port_error);
        return true;
    case SessionStatus::NotConnected:
    case SessionStatus::Busy:
    case SessionStatus::OpenFailed:
    case SessionStatus::Stopped:
    case SessionStatus::Silent:
    case SessionStatus::Incomplete:
        link_ready(title);
        return true;
    }
    return true;
}

void GUI_C::run_command(const QString &title, const std::function<CommandOutcome()> &call,
                        const std::function<void(const CommandOutcome &)> &done) {
    if (!link_ready(title)) {
        settle();
        return;
    }
    finish_command(title, call(), done);
}

void GUI_C::finish_command(const QString &title, const CommandOutcome &outcome,
                           const std::function<void(const CommandOutcome &)> &done) {
    if (!command_failed(title, outcome)) {
        if (done) {
            done(outcome);
        } else {
            show_read(*outcome.read_back);
        }
    }
    settle();
}

bool GUI_C::command_may_start(const QString &title) {
    return !holds_commands(m_state) && link_ready(title);
}

void GUI_C::report_port_failure(const QString &title, const QString &reason) {
    const QString name = Serial ? Serial->port_name() : ui->Port->currentText();
    m_dialogs->critical(this, title,
                        window_text("The connection to the logger on %1 was lost:\n%2\n"
                                    "Check the cable, then connect again.")
                            .arg(name, reason));
    disconnect_later();
}

void GUI_C::closeEvent(QCloseEvent *event) {
    // The window never waits here for a download: it asks, and if told to stop, it closes again
    // once the download has ended with its file closed and its receipt written.
    if (downloading(m_state)) {
        event->ignore();
        if (m_state == WindowState::Closing) {
            return;
        }
        const bool stop = m_dialogs->choose(
            this, window_text("Talmur Motion"),
            window_text("A download is running.\nStop it and close Talmur Motion? The data file "
                        "keeps every block saved so far, and its receipt tells where it "
                        "stopped, so it can be continued later."),
            window_text("Stop and Close"), window_text("Keep Downloading"));
        if (stop) {
            stop_and_close();
        }
        return;
    }
    // An erase check still reading files is dropped, not waited for: the worker stops at its next
    // look at the flag, and nobody is left to ask the question.
    m_stopping = true;
    give_up_file_check();
    QMainWindow::closeEvent(event);
}

void GUI_C::stop_and_close() {
    // From here on the logger is sent nothing that changes it.
    m_stopping = true;
    if (downloading(m_state)) {
        enter(WindowState::Closing);
        cancel_download();
        return;
    }
    close();
}
