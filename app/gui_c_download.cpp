#include "app/download_text.h"
#include "app/gui_c.h"
#include "app/status_bar.h"
#include "app/window_text.h"

#include "download/intact_files.h"
#include "download/saved_blocks.h"
#include "ui/ui_mainwindow.h"

#include <QDir>
#include <QPlainTextEdit>
#include <QSpinBox>
#include <QStatusBar>
#include <QTimer>

#include <algorithm>
#include <utility>

void GUI_C::read_log_thread_starter(int witch_sensor, int start_block) {
    const SensorWidgets *row = sensor_widgets_by_code(witch_sensor);
    if (row == nullptr || !link_ready(window_text(kWrongTitle))) {
        return;
    }
    start_block = (ui.get()->*row->start_block)->value();
    // Without the id the file can be neither named nor headed; better to ask for it than to send
    // the logger anything.
    if (!model().logger_id) {
        m_dialogs->critical(
            this, window_text(kWrongTitle),
            window_text("The logger ID has not been read.\nPlease connect to the logger (or "
                        "press Reload) before reading data."));
        return;
    }
    FetchRequest request;
    request.sensor = row->sensor;
    request.folder = documents_folder();
    request.start_block = start_block;
    request.dump = m_hex_dump;
    // A look changes nothing on the logger: a file the record knows unchanged is not read again.
    request.intact = std::make_shared<IntactFiles>(IntactFiles::Mode::Remembered);
    // The same rule as the command line's --continue: the newest file of the recording the logger
    // holds goes on when it is intact, after the question. Whether there is a file at all takes
    // reading receipts alone; whether it is intact takes hashing it, which the job does off this
    // thread.
    const bool look =
        newest_to_continue(request.folder, identity_of(model()), *row->sensor).has_value();
    request.mode = look ? FetchRequest::Mode::Continue : FetchRequest::Mode::Fresh;
    request.ask_continue = [this](const ContinueChoice &choice) {
        return m_dialogs->question(
            this, window_text("TalmurMotion"),
            window_text("Continue the unfinished data file\n%1\nwith block %2?\n\nYes adds the "
                        "missing blocks to that file; No starts a new file.")
                .arg(QDir::toNativeSeparators(choice.data_path))
                .arg(choice.next_block()));
    };
    ui->log_terminal->clear();
    auto *job = new FetchJob(*Serial, std::move(request), this);
    m_fetch_job = job;
    // Whoever gave it up, it goes once it has said its last.
    connect(job, &FetchJob::finished, job, &QObject::deleteLater);
    connect(job, &FetchJob::planned, this, &GUI_C::on_fetch_planned);
    connect(job, &FetchJob::finished, this, &GUI_C::on_fetched);
    if (look) {
        enter(WindowState::CheckingFiles);
        ui->statusbar->showMessage(window_text("Checking the data files saved on this computer…"));
        show_checking_on(ui->statusbar, *job->intact());
    } else {
        enter(WindowState::Downloading);
    }
    job->start();
}

void GUI_C::on_fetch_planned(const FetchPlan &plan) {
    ui->statusbar->clearMessage();
    enter(WindowState::Downloading);
    m_plan_note.clear();
    const ContinueChoice &choice = plan.choice;
    if (plan.kind == FetchPlan::Kind::Continue) {
        return;
    }
    switch (plan.why) {
    case FetchPlan::Why::RecordedAgain:
        m_plan_note = window_text("Recorded again since %1: a new file.\n")
                          .arg(QDir::toNativeSeparators(choice.other_recording));
        break;
    case FetchPlan::Why::Changed: {
        QStringList why;
        for (const Mismatch &mismatch : choice.mismatches) {
            why.append(describe(mismatch));
        }
        println_log(
            window_text("The data file %1 cannot be continued: %2. A new file is "
                        "started.\n")
                .arg(QDir::toNativeSeparators(choice.data_path), why.join(QStringLiteral("; "))));
        break;
    }
    case FetchPlan::Why::NothingHere:
    case FetchPlan::Why::Gap:
        break;
    }
}

void GUI_C::on_fetched(const FetchOutcome &outcome) {
    m_fetch_job = nullptr;
    switch (outcome.end) {
    case FetchOutcome::End::Downloaded:
    case FetchOutcome::End::Saved:
        // The download's own Finished event has said everything and settled the window.
        return;
    case FetchOutcome::End::NoId:
    case FetchOutcome::End::Stopped:
        break;
    case FetchOutcome::End::NotStarted:
        ui->statusbar->clearMessage();
        enter(WindowState::Idle);
        link_ready(window_text(kWrongTitle));
        return;
    case FetchOutcome::End::LookFailed:
        ui->statusbar->clearMessage();
        enter(WindowState::Idle);
        if (outcome.failed_look->status == SessionStatus::PortLost) {
            report_port_failure(window_text(kWrongTitle), outcome.failed_look->port_error);
        } else {
            m_dialogs->critical(this, window_text(kWrongTitle), window_text(kFailed));
        }
        settle();
        return;
    }
    ui->statusbar->clearMessage();
    if (m_state == WindowState::CheckingFiles || m_state == WindowState::Downloading) {
        enter(WindowState::Idle);
    }
}

void GUI_C::attach_download_status() {
    // The old status bar went with the old layout; the download cannot be running across that.
    m_download_status = new DownloadStatus(ui->statusbar);
    ui->statusbar->addWidget(m_download_status, 1);
    connect(m_download_status, &DownloadStatus::cancel_requested, this,
            [this] { cancel_download(); });
}

void GUI_C::cancel_download() {
    if (!Serial || !downloading(m_state)) {
        return;
    }
    Serial->request_cancel();
    if (m_download_status) {
        m_download_status->stopping();
    }
}

void GUI_C::show_progress(const DownloadEvent &event) {
    if (!m_download_status) {
        return;
    }
    switch (event.kind) {
    case DownloadEvent::Kind::Started:
        m_download_first_block = event.block;
        if (m_state == WindowState::Closing) {
            m_download_status->stopping();
        }
        break;
    case DownloadEvent::Kind::CountKnown:
        if (m_state != WindowState::Closing) {
            m_download_status->started(
                QString::fromLatin1(event.sensor->terminal_name),
                std::max<qint64>(0, qint64(event.total) - m_download_first_block + 1));
        }
        break;
    case DownloadEvent::Kind::BlockStored:
        m_download_status->progressed(event.block - m_download_first_block + 1, event.bytes);
        break;
    case DownloadEvent::Kind::Finished:
        m_download_status->finished();
        break;
    default:
        break;
    }
}

void GUI_C::offer_continuation(const DownloadEvent &event) {
    const DownloadResult &result = event.result;
    if (!ended_with_errors(result.end) || !result.receipt || result.receipt->complete()) {
        return;
    }
    const SensorWidgets *row = sensor_widgets_by_code(event.sensor->code);
    if (row == nullptr) {
        return;
    }
    const qint64 next = result.receipt->next_block();
    QSpinBox *start_block = ui.get()->*row->start_block;
    if (next > start_block->maximum()) {
        return;
    }
    start_block->setValue(static_cast<int>(next));
    println_log(window_text("Start Block set to %1, the first block not saved: Read %2 Data "
                            "continues this file from there.\n")
                    .arg(next)
                    .arg(QString::fromLatin1(event.sensor->terminal_name)));
}

void GUI_C::on_download_event(const DownloadEvent &event) {
    QStringList lines = download_terminal_lines(event);
    // Why the Read goes into a new file, said under the download's first line, which clears the
    // terminal.
    if (event.kind == DownloadEvent::Kind::Started && !m_plan_note.isEmpty()) {
        lines.insert(std::min<int>(2, lines.size()), std::exchange(m_plan_note, QString()));
    }
    for (const QString &line : lines) {
        print_logdata_list.append(line);
    }
    show_progress(event);
    if (event.kind != DownloadEvent::Kind::Finished) {
        if (!lines.isEmpty() && !m_terminal_refresh->isActive()) {
            m_terminal_refresh->start();
        }
        return;
    }
    // Whatever follows (a box, a continuation line, closing) comes after the download's last words.
    m_terminal_refresh->stop();
    terminals_thred();
    if (m_state == WindowState::Closing) {
        // The file is closed and its receipt written; the window goes from a fresh event, after
        // this signal has returned, with nothing left to wait for.
        enter(WindowState::Idle);
        QTimer::singleShot(0, this, [this] { close(); });
        return;
    }
    enter(WindowState::Idle);
    // After a lost port the window is rebuilt, Start Block with it.
    if (!event.result.port_failed) {
        offer_continuation(event);
    }
    if (event.result.port_failed) {
        report_port_failure(window_text(kWrongTitle), event.result.reason);
    }
    settle();
}
