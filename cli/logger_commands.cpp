#include "cli/logger_commands.h"

#include "cli/confirm.h"
#include "cli/exit_status.h"
#include "cli/history_commands.h"
#include "cli/info_view.h"
#include "cli/progress.h"
#include "config/commands.h"
#include "config/overview.h"
#include "download/erase_guard.h"
#include "download/receipt.h"
#include "download/saved_blocks.h"
#include "history/history_recorder.h"
#include "history/logger_history.h"
#include "logger/sensors.h"
#include "report/info_file.h"
#include "session/logger_session.h"

#include <QDateTime>
#include <QDir>
#include <QEventLoop>
#include <QFileInfo>
#include <QJsonDocument>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace {

QString documents_folder() {
    return QDir(QDir::homePath()).filePath(QStringLiteral("Documents"));
}

// The reasons the window gives in its boxes, in the command line's words, and what each means to
// a script.
ExitStatus report_status(SessionStatus status, const QString &port, const QString &port_error,
                         const QString &what, const CliStreams &io) {
    switch (status) {
    case SessionStatus::Ok:
        return ExitStatus::Ok;
    case SessionStatus::Silent:
        complain(io, QStringLiteral("no answer from the logger on %1.\nPlease make sure you chose "
                                    "the right port and that the logger is switched on.")
                         .arg(port));
        return ExitStatus::LoggerFailed;
    case SessionStatus::Incomplete:
        complain(io, QStringLiteral("the logger's answer was incomplete (a loose contact or "
                                    "electrical noise).\nPlease try again."));
        return ExitStatus::LoggerFailed;
    case SessionStatus::Refused:
        complain(io, QStringLiteral("the logger did not confirm the %1: it refused it or did not "
                                    "answer in time.")
                         .arg(what));
        return ExitStatus::LoggerFailed;
    case SessionStatus::OpenFailed:
        complain(io, QStringLiteral("could not open the port %1: %2").arg(port, port_error));
        return ExitStatus::PortFailed;
    case SessionStatus::PortLost:
    case SessionStatus::NotConnected:
    case SessionStatus::Busy:
        complain(io, QStringLiteral("the connection to the logger on %1 was lost: %2\nCheck the "
                                    "cable, then try again.")
                         .arg(port, port_error));
        return ExitStatus::PortFailed;
    }
    return ExitStatus::LoggerFailed;
}

ExitStatus report_read(const ConfigReadOutcome &read, const LoggerSession &session,
                       const CliStreams &io) {
    return report_status(read.status, session.port_name(), read.port_error,
                         QStringLiteral("configuration read"), io);
}

// A command first, then the read that shows what the logger made of it.
ExitStatus report_command(const CommandOutcome &outcome, const LoggerSession &session,
                          const QString &what, const CliStreams &io) {
    const ExitStatus command =
        report_status(outcome.status, session.port_name(), outcome.port_error, what, io);
    if (command != ExitStatus::Ok || !outcome.read_back) {
        return command;
    }
    return report_read(*outcome.read_back, session, io);
}

// What a read of this session means for the clock offset: this computer's time, in Unix
// seconds, at which the logger read its own clock (as near as the command line can tell).
struct Readout {
    const LoggerSession &session;
    qint64 read_at = 0;
};

// Runs a step that ends with a configuration read and notes when that read happened. The logger
// read its clock somewhere inside the exchange; the middle of the step is the best guess for a
// plain read, the end for a command followed by its read.
template <typename Step> auto timed(Readout &readout, bool read_only, Step step) {
    const qint64 sent = QDateTime::currentMSecsSinceEpoch();
    auto outcome = step();
    const qint64 done = QDateTime::currentMSecsSinceEpoch();
    readout.read_at = (read_only ? (sent + done) / 2 : done) / 1000;
    return outcome;
}

// "accelerometer" as the first word of a table row.
QString capitalised(const char *name) {
    QString text = QString::fromLatin1(name);
    if (!text.isEmpty()) {
        text[0] = text.at(0).toUpper();
    }
    return text;
}

InfoView info_view(const Readout &readout) {
    const LoggerModel &m = readout.session.model();
    InfoView view;
    view.port = readout.session.port_name();
    view.logger_id = m.logger_id;
    view.production_number = m.production_number;
    view.production_date = m.ef_production_date;
    view.pcb_type = m.qv_device_pcb_type;
    view.firmware = {m.qv_firmware_version, m.qv_firmware_date, m.qv_firmware_desctiption};
    view.bootloader = {m.qv_bootloader_version, m.qv_bootloader_date,
                       m.qv_bootloader_firmware_desctiption};
    if (m.logger_time) {
        view.logger_time_unix = kLoggerEpochUnix + *m.logger_time;
        view.clock_offset_s = *view.logger_time_unix - readout.read_at;
    }
    view.active = m.active;
    view.temperature_c = m.temperature_c;
    if (m.voltage_mv) {
        view.voltage_v = *m.voltage_mv / 1000.0;
    }
    view.old_firmware = m.Read_data_old_fw;

    // The rate and range columns show the effective values as the window's lists name them; the
    // days left follow the rate the window's list would be set to.
    const EffectiveParameters effective = effective_parameters(m);
    for (size_t i = 0; i < view.sensors.size(); ++i) {
        const SensorMemory &memory = *kSensors[i];
        InfoView::Sensor &sensor = view.sensors[i];
        sensor.key = QString::fromLatin1(memory.key);
        sensor.name = capitalised(memory.name);
        if (const std::optional<int> on = switch_index(effective.device_mode, memory)) {
            sensor.on = *on == 1;
        }
        int rate_index = 0;
        if (memory.code == kAccelerometer.code) {
            sensor.rate = effective.acc_sample_rate;
            sensor.range = effective.acc_range_select;
            rate_index = acc_rate_index(effective.acc_sample_rate);
        } else if (memory.code == kMagnetometer.code) {
            sensor.rate = effective.mag_sample_rate;
            sensor.range = effective.mag_resolution;
            rate_index = mag_rate_index(effective.mag_sample_rate);
        }
        sensor.written_sectors = written_sectors(m, memory);
        if (sensor.written_sectors) {
            sensor.blocks =
                static_cast<quint32>(*sensor.written_sectors / sectors_per_block(memory));
            sensor.free_percent = free_percentage(*sensor.written_sectors, memory);
            if (const std::optional<int> full_days = full_region_days(memory, rate_index)) {
                sensor.days_left = *sensor.free_percent / 100.0 * *full_days;
            }
        }
    }
    return view;
}

int info(const CliArguments &args, const Readout &readout, const CliStreams &io) {
    InfoView view = info_view(readout);
    const LoggerSession &session = readout.session;
    const LoggerModel &model = session.model();
    const std::optional<qint64> read_ms = session.read_at_ms();
    const std::optional<qint64> offset =
        read_ms ? clock_offset_ms(model, *read_ms) : std::optional<qint64>();
    if (HistoryRecorder *history = session.history(); history && model.logger_id && offset) {
        // Behind the read just queued, so that read is in the history when the drift is asked.
        history->run_blocking([&](HistoryStore &store) {
            store.drift(*model.logger_id, *read_ms, *offset, view.drift);
        });
    }
    if (args.has(QStringLiteral("json"))) {
        write_text(io.out,
              QString::fromUtf8(QJsonDocument(info_json(view)).toJson(QJsonDocument::Indented)));
    } else {
        write_text(io.out, info_text(view));
    }
    return exit_code(ExitStatus::Ok);
}

bool same_controls(const ConfigControls &a, const ConfigControls &b) {
    return a.on_off_a == b.on_off_a && a.on_off_m == b.on_off_m && a.on_off_l == b.on_off_l &&
           a.on_off_t == b.on_off_t && a.s_r_a == b.s_r_a && a.r_r_a == b.r_r_a &&
           a.s_r_m == b.s_r_m && a.r_r_m == b.r_r_m;
}

// The list index each option value stands for, in the order of the window's lists.
int index_in(const QString &value, const QStringList &list) {
    return static_cast<int>(list.indexOf(value));
}

int configure(const CliArguments &args, LoggerSession &session, Readout &readout,
              const CliStreams &io) {
    ConfigControls wanted = controls_after_read(session.model());
    const auto on_off = [&args](const char *option, int &control) {
        if (args.has(QLatin1String(option))) {
            control = args.value(QLatin1String(option)) == QLatin1String("on") ? 1 : 0;
        }
    };
    const auto choice = [&args](const char *option, const QStringList &list, int &control) {
        if (args.has(QLatin1String(option))) {
            control = index_in(args.value(QLatin1String(option)), list);
        }
    };
    on_off("acc", wanted.on_off_a);
    on_off("mag", wanted.on_off_m);
    on_off("light", wanted.on_off_l);
    on_off("temp", wanted.on_off_t);
    choice("acc-rate", {QStringLiteral("10"), QStringLiteral("25"), QStringLiteral("50")},
           wanted.s_r_a);
    choice("acc-range",
           {QStringLiteral("2"), QStringLiteral("4"), QStringLiteral("8"), QStringLiteral("16")},
           wanted.r_r_a);
    choice("mag-rate", {QStringLiteral("10"), QStringLiteral("20"), QStringLiteral("50")},
           wanted.s_r_m);
    choice("mag-resolution", {QStringLiteral("half"), QStringLiteral("full")}, wanted.r_r_m);

    if (args.options.isEmpty()) {
        complain(io, QStringLiteral("nothing to change; the configuration stays as it is."));
        return info(args, readout, io);
    }
    const CommandOutcome outcome =
        timed(readout, false, [&] { return session.write_configuration(wanted); });
    const ExitStatus status =
        report_command(outcome, session, QStringLiteral("configuration write"), io);
    if (status != ExitStatus::Ok) {
        return exit_code(status);
    }
    info(args, readout, io);
    if (!same_controls(controls_after_read(session.model()), wanted)) {
        complain(io, QStringLiteral("the logger did not take the new configuration; it reports "
                                    "the values shown above."));
        return exit_code(ExitStatus::LoggerFailed);
    }
    return exit_code(ExitStatus::Ok);
}

QString logger_id_text(const LoggerModel &model) {
    return model.logger_id ? QString::number(*model.logger_id) : QStringLiteral("?");
}

QString logger_name(const LoggerSession &session) {
    return QStringLiteral("Logger %1 on %2")
        .arg(logger_id_text(session.model()), session.port_name());
}

int set_state(bool active, LoggerSession &session, const CliStreams &io) {
    const ExitStatus status =
        report_command(session.set_logger_state(active), session,
                       active ? QStringLiteral("activation") : QStringLiteral("deactivation"), io);
    if (status != ExitStatus::Ok) {
        return exit_code(status);
    }
    const std::optional<bool> state = session.model().active;
    const bool is_active = state == true;
    const bool is_standby = state == false;
    write_text(io.out, logger_name(session) + (is_active    ? QStringLiteral(": active\n")
                                          : is_standby ? QStringLiteral(": standby\n")
                                                       : QStringLiteral(": state unknown\n")));
    if (state != active) {
        complain(io, active ? QStringLiteral("the logger did not start recording.")
                            : QStringLiteral("the logger did not stop recording."));
        return exit_code(ExitStatus::LoggerFailed);
    }
    return exit_code(ExitStatus::Ok);
}

int set_time(const CliArguments &args, LoggerSession &session, const CliStreams &io) {
    // Aimed at the next whole second, so the logger's clock starts on this computer's; a command
    // line may spend the fraction of a second that takes.
    const ExitStatus status =
        report_command(session.set_time_at(next_whole_second(current_unix_ms())), session,
                       QStringLiteral("clock setting"), io);
    if (status != ExitStatus::Ok) {
        return exit_code(status);
    }
    if (!args.has(QStringLiteral("info-file"))) {
        write_text(io.out, logger_name(session) + QStringLiteral(": clock set to ") +
                          session.model().qv_time_vl_time_utc.value_or(QStringLiteral("?")) +
                          QStringLiteral(" UTC\n"));
        return exit_code(ExitStatus::Ok);
    }
    const InfoFileResult file = write_info_file(documents_folder(), session.model());
    if (!file.error.isEmpty()) {
        complain(io, QStringLiteral("the clock was set.\n") + file.error);
        return exit_code(ExitStatus::LoggerFailed);
    }
    write_text(io.out, file.path + QLatin1Char('\n'));
    return exit_code(ExitStatus::Ok);
}

// The sensor-bit mask of a sensor argument: one sensor, or 0xFF for "all".
quint8 erase_mask(const QString &key) {
    const SensorMemory *sensor = sensor_by_key(key);
    return sensor ? sensor->sensor_bit : 0xFF;
}

QString data_words(const QString &key) {
    const SensorMemory *sensor = sensor_by_key(key);
    return sensor ? QStringLiteral("%1 data").arg(QString::fromLatin1(sensor->name))
                  : QStringLiteral("all data");
}

int erase(const CliArguments &args, LoggerSession &session, const CliStreams &io) {
    const quint8 mask = erase_mask(args.positional);
    const QString folder =
        args.has(QStringLiteral("out")) ? args.value(QStringLiteral("out")) : documents_folder();
    if (!args.has(QStringLiteral("force"))) {
        const QStringList unsaved = unsaved_data_warnings(folder, session.model(), mask);
        if (!unsaved.isEmpty()) {
            complain(io, unsaved.join(QLatin1Char('\n')) +
                             QStringLiteral("\nNothing was erased. Download it first (into %1, "
                                            "or name the folder with --out), or give --force to "
                                            "erase it anyway.")
                                 .arg(QDir::toNativeSeparators(folder)));
            return exit_code(ExitStatus::Refused);
        }
    }
    const ExitStatus status =
        report_command(session.erase(mask), session, QStringLiteral("erase"), io);
    if (status != ExitStatus::Ok) {
        return exit_code(status);
    }
    write_text(io.out, logger_name(session) + QStringLiteral(": erased ") + data_words(args.positional) +
                      QLatin1Char('\n'));
    const QStringList unmarked = mark_erased(folder, session.model(), mask, receipt_time_now());
    if (!unmarked.isEmpty()) {
        complain(io, QStringLiteral("could not mark these receipts as erased from the logger; "
                                    "their files may be taken for copies of newer data:\n") +
                         unmarked.join(QLatin1Char('\n')));
    }
    return exit_code(ExitStatus::Ok);
}

// Asked before the port is even opened: a refusal must leave the logger untouched.
std::optional<ExitStatus> confirm_erase(const CliArguments &args, const CliStreams &io) {
    if (args.has(QStringLiteral("yes"))) {
        return std::nullopt;
    }
    const QString question = QStringLiteral("Erase %1 of the logger on %2?")
                                 .arg(sensor_by_key(args.positional)
                                          ? QStringLiteral("the ") + data_words(args.positional)
                                          : QStringLiteral("ALL data"),
                                      args.ports.value(0));
    switch (ask_yes_no(question, io.in, io.err)) {
    case Confirmation::Yes:
        return std::nullopt;
    case Confirmation::No:
        complain(io, QStringLiteral("nothing was erased."));
        return ExitStatus::Refused;
    case Confirmation::NoTerminal:
        complain(io, QStringLiteral("not erasing without a confirmation, and there is no terminal "
                                    "to ask on; nothing was sent to the logger.\nGive --yes to "
                                    "erase without asking."));
        return ExitStatus::Refused;
    }
    return ExitStatus::Refused;
}

// One logger's share of a download command: its own session and link thread, its sensors one
// after the other.
struct DownloadJob {
    QString port;
    std::unique_ptr<LoggerSession> session;
    std::vector<const SensorMemory *> sensors;
    size_t next = 0;
    ExitStatus status = ExitStatus::Ok;
    // Where the running download started: the blocks to fetch are counted from there.
    qint64 first_block = 1;

    QString label(const SensorMemory &sensor) const {
        return QStringLiteral("%1 %2").arg(logger_id_text(session->model()),
                                           QString::fromLatin1(sensor.key));
    }
};

// The worse of two outcomes decides the exit status of a command that did several things.
ExitStatus worse(ExitStatus a, ExitStatus b) {
    return exit_code(a) >= exit_code(b) ? a : b;
}

// Why a download stopped, in the words of the window's terminal lines.
QString end_reason(const DownloadResult &result) {
    const QString block = QStringLiteral("%1/%2").arg(result.failed_block).arg(result.total_blocks);
    switch (result.end) {
    case DownloadEnd::CountMissing:
        return QStringLiteral("no answer to the block count query");
    case DownloadEnd::CountGarbled:
        return QStringLiteral("the logger's answer to the block count query was garbled");
    case DownloadEnd::CrcError:
        return QStringLiteral("CRC error of block %1 (it arrived damaged or incomplete)")
            .arg(block);
    case DownloadEnd::UartError:
        return QStringLiteral("UART error of block %1 (the logger did not confirm it in three "
                              "attempts)")
            .arg(block);
    case DownloadEnd::PortLost:
        return QStringLiteral("the connection was lost at block %1: %2").arg(block, result.reason);
    case DownloadEnd::DiskError:
        return QStringLiteral("cannot write block %1 to %2: %3")
            .arg(block, result.path, result.reason);
    case DownloadEnd::BeyondMemory:
        return QStringLiteral("the logger reports more blocks than its memory holds");
    case DownloadEnd::Cancelled:
        return QStringLiteral("stopped at block %1 on request").arg(block);
    case DownloadEnd::Complete:
    case DownloadEnd::NoBlocks:
    case DownloadEnd::FileNotCreated:
        break;
    }
    return QString();
}

ExitStatus report_download(const DownloadJob &job, const SensorMemory &sensor,
                           const DownloadResult &result, const CliStreams &io) {
    const QString who =
        QStringLiteral("%1 (logger %2, %3)")
            .arg(job.port, logger_id_text(job.session->model()), QString::fromLatin1(sensor.name));
    if (result.end == DownloadEnd::FileNotCreated) {
        complain(io, who + QStringLiteral(": cannot create the data file %1: %2; nothing was sent.")
                               .arg(result.path, result.reason));
        return ExitStatus::LoggerFailed;
    }
    write_text(io.out, result.path + QLatin1Char('\n'));
    if (result.end == DownloadEnd::NoBlocks) {
        complain(io, who + QStringLiteral(": the logger holds no blocks of this sensor."));
        return ExitStatus::Ok;
    }
    if (!ended_with_errors(result.end)) {
        return ExitStatus::Ok;
    }
    QString text = who + QStringLiteral(": ") + end_reason(result) +
                   QStringLiteral(".\nNot all log data has been saved: %1 holds %2 block(s)")
                       .arg(result.path)
                       .arg(result.blocks_stored);
    if (result.failed_block > 0) {
        text += QStringLiteral("; continue with --from %1").arg(result.failed_block);
    }
    complain(io, text + QLatin1Char('.'));
    return result.end == DownloadEnd::PortLost || result.port_failed ? ExitStatus::PortFailed
                                                                     : ExitStatus::LoggerFailed;
}

// Fills in the file to continue for --continue. False when there is nothing to continue, which
// has been said; a file that changed since its download is said too, and a new one started.
bool choose_continuation(const DownloadJob &job, const SensorMemory &sensor, const QString &folder,
                         DownloadRequest &request, const CliStreams &io) {
    const quint32 id = request.logger_id;
    const ContinueChoice choice = continue_choice(folder, id, sensor);
    const QString who = QStringLiteral("%1 (logger %2, %3)")
                            .arg(job.port)
                            .arg(id)
                            .arg(QString::fromLatin1(sensor.name));
    switch (choice.state) {
    case ContinueChoice::State::None:
        complain(io, who + QStringLiteral(": no unfinished download to continue in %1.")
                               .arg(QDir::toNativeSeparators(folder)));
        return false;
    case ContinueChoice::State::Changed: {
        QStringList why;
        for (const Mismatch &mismatch : choice.mismatches) {
            why.append(describe(mismatch));
        }
        complain(io, who + QStringLiteral(": %1 cannot be continued (%2); a new file is started.")
                               .arg(QDir::toNativeSeparators(choice.data_path),
                                    why.join(QStringLiteral("; "))));
        return true;
    }
    case ContinueChoice::State::Intact:
        request.start_block = static_cast<int>(choice.next_block());
        request.continue_path = choice.data_path;
        request.continue_receipt = choice.receipt;
        return true;
    }
    return false;
}

int run_downloads(const CliArguments &args, const CliStreams &io, HistoryRecorder *history) {
    const QString folder =
        args.has(QStringLiteral("out")) ? args.value(QStringLiteral("out")) : documents_folder();
    if (!QFileInfo(folder).isDir()) {
        complain(io, QStringLiteral("the folder %1 does not exist; nothing was downloaded.%2")
                         .arg(folder, args.has(QStringLiteral("out"))
                                          ? QString()
                                          : QStringLiteral("\nCreate it or give --out DIR.")));
        return exit_code(ExitStatus::BadUsage);
    }
    const int start_block =
        args.has(QStringLiteral("from")) ? args.value(QStringLiteral("from")).toInt() : 1;
    ProgressRenderer progress(io.err, is_terminal(io.err));

    std::vector<std::unique_ptr<DownloadJob>> jobs;
    for (const QString &port : args.ports) {
        auto job = std::make_unique<DownloadJob>();
        job->port = port;
        for (const SensorMemory *sensor : kSensors) {
            if (args.positional == QLatin1String("all") ||
                args.positional == QLatin1String(sensor->key)) {
                job->sensors.push_back(sensor);
            }
        }
        job->session = std::make_unique<LoggerSession>();
        job->session->set_history(history);
        const OpenOutcome opened = job->session->open(port);
        job->status = opened.ok()
                          ? report_read(job->session->read_configuration(), *job->session, io)
                          : report_status(opened.status, port, opened.port_error, QString(), io);
        if (job->status != ExitStatus::Ok) {
            job->next = job->sensors.size();
        }
        jobs.push_back(std::move(job));
    }

    QEventLoop loop;
    int running = 0;
    std::function<void(DownloadJob &)> start_next = [&](DownloadJob &job) {
        if (job.next >= job.sensors.size()) {
            return;
        }
        std::optional<DownloadRequest> request =
            job.session->download_request(*job.sensors[job.next], start_block, folder);
        if (!request) {
            complain(io, QStringLiteral("%1: the logger did not report its ID, so its data files "
                                        "can be neither named nor headed.")
                             .arg(job.port));
            job.status = worse(job.status, ExitStatus::LoggerFailed);
            job.next = job.sensors.size();
            return;
        }
        if (args.has(QStringLiteral("continue")) &&
            !choose_continuation(job, *job.sensors[job.next], folder, *request, io)) {
            ++job.next;
            start_next(job);
            return;
        }
        // No hex dump: standard output carries the file paths.
        const SessionStatus started = job.session->start_download(*request, nullptr);
        if (started != SessionStatus::Ok) {
            job.status = worse(job.status, report_status(started, job.port, QString(),
                                                         QStringLiteral("download"), io));
            job.next = job.sensors.size();
            return;
        }
        ++running;
    };

    for (auto &owned : jobs) {
        DownloadJob &job = *owned;
        QObject::connect(
            job.session.get(), &LoggerSession::download_event, job.session.get(),
            [&, job_ptr = &job](const DownloadEvent &event) {
                DownloadJob &j = *job_ptr;
                // The running download is always the job's current sensor.
                const SensorMemory &sensor = *j.sensors[j.next];
                const QString key = j.port + QLatin1Char(' ') + QLatin1String(sensor.key);
                switch (event.kind) {
                case DownloadEvent::Kind::CountKnown:
                    progress.started(key, j.label(sensor),
                                     event.total >= j.first_block ? event.total - j.first_block + 1
                                                                  : 0);
                    break;
                case DownloadEvent::Kind::BlockStored:
                    progress.advanced(key, quint64(event.block - j.first_block + 1), event.bytes);
                    break;
                case DownloadEvent::Kind::Finished: {
                    progress.finished(key);
                    progress.interrupt();
                    const ExitStatus status = report_download(j, sensor, event.result, io);
                    j.status = worse(j.status, status);
                    ++j.next;
                    // A lost port ends this logger's turn; its other sensors cannot be reached.
                    if (status == ExitStatus::PortFailed) {
                        j.next = j.sensors.size();
                    }
                    // The next download starts from a queued call: the session is still inside
                    // this signal.
                    QMetaObject::invokeMethod(
                        j.session.get(),
                        [&, job_ptr] {
                            start_next(*job_ptr);
                            if (--running == 0) {
                                loop.quit();
                            }
                        },
                        Qt::QueuedConnection);
                    break;
                }
                case DownloadEvent::Kind::Started:
                    j.first_block = event.block;
                    if (!event.continue_problem.isEmpty()) {
                        progress.interrupt();
                        complain(io, QStringLiteral("%1: %2 was not continued (%3); a new file is "
                                                    "started.")
                                         .arg(j.port, event.continue_path, event.continue_problem));
                    }
                    break;
                case DownloadEvent::Kind::ReceiptNotWritten:
                    progress.interrupt();
                    complain(io,
                             QStringLiteral("%1: the receipt beside %2 could not be written: %3")
                                 .arg(j.port, event.path, event.reason));
                    break;
                case DownloadEvent::Kind::Attempt:
                case DownloadEvent::Kind::Retry:
                    break;
                }
            });
        start_next(job);
    }
    if (running > 0) {
        loop.exec();
    }

    ExitStatus status = ExitStatus::Ok;
    for (const auto &job : jobs) {
        status = worse(status, job->status);
    }
    return exit_code(status);
}

int run_with_history(const CliArguments &args, const CliStreams &io, HistoryRecorder *history) {
    const QString &command = args.command->name;
    if (command == QLatin1String("erase")) {
        if (const std::optional<ExitStatus> refused = confirm_erase(args, io)) {
            return exit_code(*refused);
        }
    }
    if (command == QLatin1String("download")) {
        return run_downloads(args, io, history);
    }

    const QString port = args.ports.value(0);
    LoggerSession session;
    session.set_history(history);
    const OpenOutcome opened = session.open(port);
    if (!opened.ok()) {
        return exit_code(report_status(opened.status, port, opened.port_error, QString(), io));
    }
    Readout readout{session};
    const ExitStatus read = report_read(
        timed(readout, true, [&session] { return session.read_configuration(); }), session, io);
    if (read != ExitStatus::Ok) {
        return exit_code(read);
    }
    if (command == QLatin1String("info")) {
        return info(args, readout, io);
    }
    if (command == QLatin1String("configure")) {
        return configure(args, session, readout, io);
    }
    if (command == QLatin1String("activate") || command == QLatin1String("deactivate")) {
        return set_state(command == QLatin1String("activate"), session, io);
    }
    if (command == QLatin1String("set-time")) {
        return set_time(args, session, io);
    }
    return erase(args, session, io);
}

} // namespace

int run_logger_command(const CliArguments &args, const CliStreams &io) {
    const QString path = history_path(args);
    std::unique_ptr<HistoryRecorder> history;
    if (!history_switched_off(path)) {
        history = std::make_unique<HistoryRecorder>(path);
        QObject::connect(history.get(), &HistoryRecorder::turned_off,
                         [&io](const QString &text) { write_text(io.err, text + QLatin1Char('\n')); });
    }
    const int status = run_with_history(args, io, history.get());
    if (history) {
        // Whatever went wrong with the last writes is said before the tool exits.
        history->wait_idle();
    }
    return status;
}
