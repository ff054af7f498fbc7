#include "app/gui_c.h"
#include "app/window_text.h"

#include "config/commands.h"
#include "download/erase_guard.h"
#include "download/receipt.h"
#include "history/history_recorder.h"
#include "logger/clock_offset.h"
#include "report/info_file.h"
#include "ui/ui_mainwindow.h"

#include <QCheckBox>
#include <QPushButton>
#include <QStatusBar>
#include <QTimer>

#include <algorithm>

namespace {

const char *const kSetTimeTitle = "Set Time and Generate Info File";
// The timer hands over this much before the second begins; the link thread waits out the rest,
// which a timer of the event loop cannot hit to the millisecond.
constexpr int kSetTimeLeadMs = 20;

} // namespace

void GUI_C::start_stop_logger() {
    const QString title = window_text("Activate/Deactivate Logger");
    // Unless the logger last reported standby, switching off is the harmless guess.
    const bool activate = model().active == false;
    if (!link_ready(title)) {
        return;
    }
    const CommandOutcome outcome = Serial->set_logger_state(activate);
    if (!command_failed(title, outcome)) {
        show_read(*outcome.read_back);
    }
    settle();
}

void GUI_C::set_time_gen_info() {
    if (holds_commands(m_state) || !link_ready(window_text(kSetTimeTitle))) {
        return;
    }
    // The logger's clock should start on this computer's whole second. Up to a second of that
    // wait passes on a timer, so the window stays responsive, with the commands out of use.
    const qint64 now_ms = current_unix_ms();
    qint64 second = next_whole_second(now_ms);
    if (m_set_time_moment == SetTimeMoment::AtOnce) {
        --second; // the one under way: nothing to wait for
    }
    enter(WindowState::Command);
    const int wait_ms = std::max(0, ms_until_second(second, now_ms) - kSetTimeLeadMs);
    QTimer::singleShot(wait_ms, Qt::PreciseTimer, this, [this, second] { send_time(second); });
}

void GUI_C::send_time(qint64 unix_second) {
    enter(WindowState::Idle);
    const QString title = window_text(kSetTimeTitle);
    if (!link_ready(title)) {
        settle();
        return;
    }
    // What the last read saw is what this corrects; the read after it replaces the offset.
    const std::optional<qint64> corrected = m_clock_offset;
    const CommandOutcome outcome = Serial->set_time_at(unix_second);
    if (command_failed(title, outcome)) {
        settle();
        return;
    }
    println_log(clock_correction_text(corrected) + QLatin1Char('\n'));
    // An incomplete read keeps the connection but leaves the values of the read before, and a
    // report of those would show the old clock as if just set.
    const bool read = show_read(*outcome.read_back);
    if (ui->gen_files->isChecked()) {
        if (read) {
            export_info();
        } else {
            m_dialogs->critical(
                this, title,
                window_text("The logger's clock was set, but its values could not be read "
                            "afterwards.\nThe information file was not written."));
        }
    }
    settle();
}

void GUI_C::update_setime_button() {
    ui->button_set_time_gen_info->setText(ui->gen_files->isChecked()
                                              ? window_text("Set Time and Generate Info file")
                                              : window_text("Set Time"));
}

void GUI_C::erase_acc_data() {
    erase_data(*sensor_widgets_by_code(kAccelerometer.code));
}

void GUI_C::erase_mag_data() {
    erase_data(*sensor_widgets_by_code(kMagnetometer.code));
}

void GUI_C::erase_light_data() {
    erase_data(*sensor_widgets_by_code(kLight.code));
}

void GUI_C::erase_temperature_data() {
    erase_data(*sensor_widgets_by_code(kTemperature.code));
}

void GUI_C::erase_all_data() {
    erase_data(0xFF, window_text("Do you want to erase ALL data ?"), window_text(" Done "),
               window_text("erase_all_data"));
}

void GUI_C::erase_data(const SensorWidgets &row) {
    erase_data(row.sensor->sensor_bit, window_text(row.erase_question), window_text(row.erase_done),
               window_text(row.erase_title));
}

void GUI_C::erase_data(quint8 mask, const QString &question, const QString &done_text,
                       const QString &title) {
    // Asking to erase data that cannot be reached would only lead to a second refusal.
    if (holds_commands(m_state) || !link_ready(title)) {
        return;
    }
    // The counts of the read at Connect may be hours old, and an equal count may be another
    // recording: the saved files are held against what the logger says now.
    const LoggerNowOutcome now = Serial->read_logger_now(mask);
    if (!now.ok()) {
        CommandOutcome failed;
        failed.status = now.status;
        failed.port_error = now.port_error;
        command_failed(title, failed);
        settle();
        return;
    }
    // Hashing what this computer holds of the logger can take minutes; the window stays
    // responsive meanwhile, with nothing else to start.
    enter(WindowState::CheckingFiles);
    ui->statusbar->showMessage(window_text("Checking the data files saved on this computer…"));
    check_before_erase(mask, question, done_text, title, now.now);
}

void GUI_C::check_before_erase(quint8 mask, const QString &question, const QString &done_text,
                               const QString &title, const LoggerNow &checked) {
    m_erase_check = new EraseCheck(m_erase_check_function, this);
    connect(m_erase_check, &EraseCheck::answered, this,
            [this, mask, question, done_text, title, checked](const EraseVerdict &verdict) {
                erase_checked(mask, question, done_text, title, checked, verdict);
            });
    // A logger whose id was not read matches no file: all its data counts as unsaved.
    if (!model().logger_id) {
        m_erase_check->start(QStringList(), 0, checked);
        return;
    }
    const quint32 logger_id = *model().logger_id;
    if (!m_history) {
        m_erase_check->start({documents_folder()}, logger_id, checked);
        return;
    }
    // Files downloaded into other folders count too, wherever the history saw them go.
    EraseCheck *check = m_erase_check;
    m_history->ask_download_folders(
        logger_id, check, [check, logger_id, checked](const QStringList &folders) {
            check->start(erase_folders(documents_folder(), folders), logger_id, checked);
        });
}

void GUI_C::erase_checked(quint8 mask, const QString &question, const QString &done_text,
                          const QString &title, const LoggerNow &checked,
                          const EraseVerdict &verdict) {
    m_erase_check = nullptr;
    if (verdict.needs_blocks() && Serial->is_open() && !Serial->busy()) {
        // The files to count begin or end at blocks not read yet: a moment on the link, and the
        // check goes on with them.
        const LoggerNowOutcome more = Serial->read_needed_blocks(checked, verdict.needed);
        if (more.ok()) {
            check_before_erase(mask, question, done_text, title, more.now);
            return;
        }
        ui->statusbar->clearMessage();
        enter(WindowState::Idle);
        CommandOutcome failed;
        failed.status = more.status;
        failed.port_error = more.port_error;
        command_failed(title, failed);
        settle();
        return;
    }
    ui->statusbar->clearMessage();
    enter(WindowState::Idle);
    // The check is given up when the connection ends, so this is the connection it was for;
    // only a download started meanwhile could stand in the way.
    if (!link_ready(title)) {
        return;
    }
    // What stands against the erase is named first, and Enter then answers No.
    const bool cautious = !verdict.safe();
    const bool yes = cautious ? m_dialogs->cautious_question(
                                    this, window_text("TalmurMotion"),
                                    erase_problem_texts(verdict.problems).join(QLatin1Char('\n')) +
                                        QStringLiteral("\n\n") + question)
                              : m_dialogs->question(this, window_text("TalmurMotion"), question);
    if (!yes) {
        return;
    }
    // The read comes after the user has seen that the erase went through. An erase the user
    // confirmed in spite of the problems named goes out as it is; any other only if the logger
    // has recorded nothing since the check.
    CommandOutcome outcome;
    if (cautious) {
        outcome = Serial->erase(mask, ReadBack::No);
    } else {
        const CheckedEraseOutcome erased = Serial->erase_if_unchanged(mask, checked, ReadBack::No);
        if (!erased.changed.empty()) {
            m_dialogs->critical(this, title,
                                erase_problem_texts(erased.changed).join(QLatin1Char('\n')) +
                                    window_text("\nNothing was erased."));
            settle();
            return;
        }
        outcome = erased.command;
    }
    if (!command_failed(title, outcome)) {
        // The files stay, but no longer count as copies of what the logger records next.
        // Only the copies the check counted: any other file of this id may be another logger's.
        const QStringList unmarked =
            cautious ? QStringList() : mark_erased(verdict.copies, receipt_time_now());
        m_dialogs->information(this, title, done_text);
        if (!unmarked.isEmpty()) {
            m_dialogs->critical(this, title,
                                window_text("The data was erased, but these receipts could not be "
                                            "marked as erased from the logger; their files may "
                                            "be taken for copies of newer data:\n") +
                                    unmarked.join(QLatin1Char('\n')));
        }
        read_configuration();
    }
    settle();
}

void GUI_C::give_up_file_check() {
    if (!m_erase_check && !m_plan_job) {
        return;
    }
    for (QObject *check : {static_cast<QObject *>(m_erase_check.data()),
                           static_cast<QObject *>(m_plan_job.data())}) {
        if (check) {
            check->disconnect(this);
        }
    }
    if (m_erase_check) {
        m_erase_check->give_up();
    }
    if (m_plan_job) {
        m_plan_job->give_up();
    }
    m_erase_check = nullptr;
    m_plan_job = nullptr;
    ui->statusbar->clearMessage();
    enter(WindowState::Idle);
}

void GUI_C::export_info() {
    const QString documents = documents_folder();
    // A logger that did not report its memory geometry has that of the last one that did.
    LoggerModel report = model();
    report.mem_sector_nr = report.mem_sector_nr ? report.mem_sector_nr : m_mem_sector_nr;
    report.mem_sector_size = report.mem_sector_size ? report.mem_sector_size : m_mem_sector_size;
    const InfoFileResult result = write_info_file(documents, report);
    if (!result.error.isEmpty()) {
        m_dialogs->critical(this, window_text(kSetTimeTitle), result.error);
        return;
    }
    m_dialogs->open_file(result.path);
}
