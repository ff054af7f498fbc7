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

void GUI_C::read_log_thread_starter(int witch_sensor, int start_block) {
    const SensorWidgets *row = sensor_widgets_by_code(witch_sensor);
    if (row == nullptr || !link_ready(window_text(kWrongTitle))) {
        return;
    }
    start_block = (ui.get()->*row->start_block)->value();
    // Without the id the file can be neither named nor headed; better to ask for it than to send
    // the logger anything.
    const std::optional<DownloadRequest> request =
        Serial->download_request(*row->sensor, start_block, documents_folder());
    if (!request) {
        m_dialogs->critical(
            this, window_text(kWrongTitle),
            window_text("The logger ID has not been read.\nPlease connect to the logger (or "
                        "press Reload) before reading data."));
        return;
    }
    DownloadRequest chosen = *request;
    // Only a file whose next block is Start Block is offered, and finding it reads receipts
    // alone; whether it is intact takes hashing it, off this thread.
    const std::optional<ReceiptedFile> newest =
        newest_to_continue(chosen.documents_folder, chosen.logger_id, chosen.sensor);
    if (!newest || newest->receipt.next_block() != chosen.start_block) {
        start_read(chosen);
        return;
    }
    enter(WindowState::CheckingFiles);
    ui->statusbar->showMessage(window_text("Checking the data files saved on this computer…"));
    m_plan_job = new DownloadPlanJob(this);
    connect(m_plan_job, &DownloadPlanJob::planned, this,
            [this, chosen](const ContinueChoice &choice) mutable {
                m_plan_job = nullptr;
                ui->statusbar->clearMessage();
                enter(WindowState::Idle);
                // The look is given up when the connection ends, so this is the connection it
                // was for.
                if (!link_ready(window_text(kWrongTitle))) {
                    return;
                }
                choose_continuation(chosen, choice);
                start_read(chosen);
            });
    DownloadPlanJob::Request look;
    look.folder = chosen.documents_folder;
    look.logger_id = chosen.logger_id;
    look.sensor = sensor_by_code(chosen.sensor.code);
    // A look changes nothing on the logger: a file the record knows unchanged is not read again.
    look.intact = std::make_shared<IntactFiles>(IntactFiles::Mode::Remembered);
    show_checking_on(ui->statusbar, *look.intact);
    m_plan_job->start(look);
}

void GUI_C::start_read(const DownloadRequest &request) {
    ui->log_terminal->clear();
    if (Serial->start_download(request, m_hex_dump) != SessionStatus::Ok) {
        link_ready(window_text(kWrongTitle));
        return;
    }
    enter(WindowState::Downloading);
}

void GUI_C::choose_continuation(DownloadRequest &request, const ContinueChoice &choice) {
    if (choice.state == ContinueChoice::State::None || choice.next_block() != request.start_block) {
        return;
    }
    // A file that changed since goes to the download all the same: it refuses to continue it,
    // starts a new file and says why in the terminal.
    if (choice.state == ContinueChoice::State::Intact &&
        !m_dialogs->question(
            this, window_text("TalmurMotion"),
            window_text("Continue the unfinished data file\n%1\nwith block %2?\n\nYes adds the "
                        "missing blocks to that file; No starts a new file.")
                .arg(QDir::toNativeSeparators(choice.data_path))
                .arg(choice.next_block()))) {
        return;
    }
    request.continue_path = choice.data_path;
    request.continue_receipt = choice.receipt;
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
    const QStringList lines = download_terminal_lines(event);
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
