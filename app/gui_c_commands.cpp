#include "app/gui_c.h"
#include "app/status_bar.h"
#include "app/window_text.h"

#include "config/commands.h"
#include "download/erase_guard.h"
#include "download/intact_files.h"
#include "download/receipt.h"
#include "history/history_recorder.h"
#include "logger/clock_offset.h"
#include "report/info_file.h"
#include "session/erase_job.h"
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
    const bool activate = model().active() == false;
    run_command(title, [this, activate] { return Serial->set_logger_state(activate); });
}

void GUI_C::set_time_gen_info() {
    if (!command_may_start(window_text(kSetTimeTitle))) {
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
    // What the last read saw is what this corrects; the read after it replaces the offset.
    const std::optional<qint64> corrected = m_clock_offset;
    run_command(
        title, [this, unix_second] { return Serial->set_time_at(unix_second); },
        [this, &title, corrected](const CommandOutcome &outcome) {
            println_log(clock_correction_text(corrected) + QLatin1Char('\n'));
            // An incomplete read keeps the connection but leaves the values of the read before,
            // and a report of those would show the old clock as if just set.
            const bool read = show_read(*outcome.read_back);
            if (!ui->gen_files->isChecked()) {
                return;
            }
            if (read) {
                export_info();
            } else {
                m_dialogs->critical(
                    this, title,
                    window_text("The logger's clock was set, but its values could not be read "
                                "afterwards.\nThe information file was not written."));
            }
        });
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
    if (!command_may_start(title)) {
        return;
    }
    EraseRequest request;
    request.mask = mask;
    // What stands against the erase is named, and the user may still erase.
    request.unsaved = EraseRequest::Unsaved::Ask;
    request.check = m_erase_check_function;
    // The read comes after the user has seen that the erase went through.
    request.read_back = ReadBack::No;
    request.intact = std::make_shared<IntactFiles>(IntactFiles::Mode::Fresh);
    show_checking_on(ui->statusbar, *request.intact);
    request.confirm = [this, question, title](const EraseQuestion &asked) {
        ui->statusbar->clearMessage();
        enter(WindowState::Idle);
        // The check is given up when the connection ends, so this is the connection it was for;
        // only a download started meanwhile could stand in the way.
        if (!link_ready(title)) {
            return false;
        }
        // What stands against the erase is named first, and Enter then answers No.
        return asked.problems.empty()
                   ? m_dialogs->question(this, window_text("TalmurMotion"), question)
                   : m_dialogs->cautious_question(
                         this, window_text("TalmurMotion"),
                         erase_problem_texts(asked.problems).join(QLatin1Char('\n')) +
                             QStringLiteral("\n\n") + question);
    };
    // Hashing what this computer holds of the logger can take minutes; the window stays
    // responsive meanwhile, with nothing else to start.
    enter(WindowState::CheckingFiles);
    ui->statusbar->showMessage(window_text("Checking the data files saved on this computer…"));
    EraseJob *job = new EraseJob(*Serial, request, this);
    m_erase_job = job;
    connect(job, &EraseJob::finished, this, [this, job, done_text, title](const EraseOutcome &o) {
        m_erase_job = nullptr;
        job->deleteLater();
        erase_finished(o, done_text, title);
    });
    // A logger whose id was not read matches no file: all its data counts as unsaved.
    if (!model().logger_id) {
        job->start(QStringList());
        return;
    }
    const quint32 logger_id = *model().logger_id;
    if (!m_history) {
        job->start({documents_folder()});
        return;
    }
    // Files downloaded into other folders count too, wherever the history saw them go.
    m_history->ask_download_folders(logger_id, job, [job](const QStringList &folders) {
        job->start(erase_folders(documents_folder(), folders));
    });
}

void GUI_C::erase_finished(const EraseOutcome &outcome, const QString &done_text,
                           const QString &title) {
    if (m_state == WindowState::CheckingFiles) {
        ui->statusbar->clearMessage();
        enter(WindowState::Idle);
    }
    switch (outcome.result) {
    case EraseOutcome::Result::CheckFailed: {
        CommandOutcome failed;
        failed.status = outcome.status;
        failed.port_error = outcome.port_error;
        // The check never reached the erase: its failure is all there is to say.
        finish_command(title, failed, [](const CommandOutcome &) {});
        return;
    }
    case EraseOutcome::Result::Changed:
        m_dialogs->critical(this, title,
                            erase_problem_texts(outcome.problems).join(QLatin1Char('\n')) +
                                window_text("\nNothing was erased."));
        break;
    case EraseOutcome::Result::NotSaved:
        if (!outcome.problems.empty()) {
            m_dialogs->critical(this, title,
                                erase_problem_texts(outcome.problems).join(QLatin1Char('\n')) +
                                    window_text("\nNothing was erased."));
        }
        break;
    case EraseOutcome::Result::Declined:
    case EraseOutcome::Result::Stopped:
        break;
    case EraseOutcome::Result::Erased:
    case EraseOutcome::Result::CommandFailed:
        // The read comes after the box, so the user sees that the erase went through first.
        finish_command(
            title, outcome.command, [this, &outcome, &done_text, &title](const CommandOutcome &) {
                m_dialogs->information(this, title, done_text);
                if (!outcome.unmarked.isEmpty()) {
                    m_dialogs->critical(
                        this, title,
                        window_text(
                            "The data was erased, but these receipts could not be marked as "
                            "erased from the logger; their files may be taken for copies of "
                            "newer data:\n") +
                            outcome.unmarked.join(QLatin1Char('\n')));
                }
                read_configuration();
            });
        return;
    }
    settle();
}

void GUI_C::give_up_file_check() {
    // A Read's download is not a check: it goes on and says how it ended.
    const bool looking = m_fetch_job && m_state == WindowState::CheckingFiles;
    if (!m_erase_job && !looking) {
        return;
    }
    if (m_erase_job) {
        m_erase_job->disconnect(this);
        m_erase_job->give_up();
        m_erase_job->deleteLater();
    }
    if (looking) {
        m_fetch_job->disconnect(this);
        m_fetch_job->stop();
        m_fetch_job = nullptr;
    }
    m_erase_job = nullptr;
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
