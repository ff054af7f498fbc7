/*
 * Shows what the session's last read found. run_info gathers the port, the model and the clock
 * offset into an InfoView, adds the clock's drift when the history can tell it, and hands the view
 * to info_text or info_json. The descriptor connects this to a session and also supplies a short
 * result text.
 */
#include "cli/info_command.h"

#include "cli/command_options.h"
#include "cli/command_reports.h"
#include "cli/exit_status.h"
#include "cli/info_view.h"
#include "history/history_recorder.h"
#include "history/logger_history.h"
#include "session/logger_session.h"

#include <QJsonDocument>

#include <optional>

namespace {

InfoView info_view(const LoggerSession &session) {
    InfoView view;
    view.port = session.port_name();
    view.model = session.model();
    // An unknown offset leaves the field empty; the text then omits it and the JSON gives null.
    if (const std::optional<ClockOffset> offset = session.clock_offset()) {
        view.clock_offset_s = offset->seconds;
    }
    return view;
}

} // namespace

int run_info(const CliArguments &args, const LoggerSession &session, const CliStreams &io) {
    InfoView view = info_view(session);
    const LoggerModel &model = session.model();
    const std::optional<qint64> read_ms = session.read_at_ms();
    const std::optional<ClockOffset> offset = session.clock_offset();
    // The drift needs a history, the logger's id and a clock offset. Without one of them
    // view.drift stays empty, so the text has no Clock row and the JSON gives null.
    if (HistoryRecorder *history = session.history(); history && model.logger_id && offset) {
        // Behind the read just queued, so that read is in the history when the drift is asked.
        history->run_blocking([&](HistoryStore &store) {
            // Fills the local view by reference, which relies on the call waiting until the lambda
            // has run.
            store.drift(*model.logger_id, *read_ms, offset->ms, view.drift);
        });
    }
    if (args.json()) {
        write_text(io.out, QString::fromUtf8(
                               QJsonDocument(info_json(view)).toJson(QJsonDocument::Indented)));
    } else {
        write_text(io.out, info_text(view));
    }
    return exit_code(ExitStatus::Ok);
}

CliCommand info_descriptor() {
    CliCommand info;
    info.name = QStringLiteral("info");
    info.summary = QStringLiteral("read the logger's configuration and show it");
    info.description = QStringLiteral(
        "Reads the logger's configuration and prints its identity, firmware, bootloader, clock, "
        "state, temperature, voltage and, per sensor, whether it records, its rate and range or "
        "resolution, written sectors and blocks, free memory and days left. With --json, one JSON "
        "object instead; values the logger did not report are null.");
    info.options = {switch_option("json", "print one JSON object instead of the overview")};
    // Set because run_info prints the JSON document itself.
    info.own_json = true;
    info.examples =
        QStringList{QStringLiteral("talmur-motion-cli -p /dev/ttyUSB0 info"),
                    QStringLiteral("talmur-motion-cli -p COM3 info --json > logger.json")};
    info.on_session = [](const CliArguments &args, LoggerSession &session, const CliStreams &io,
                         std::optional<qint64>) { return run_info(args, session, io); };
    info.done = [](const CliArguments &, const LoggerSession &session, std::optional<qint64>) {
        const LoggerModel &model = session.model();
        QString text = state_words(model);
        // A voltage of 3650 mV adds ", 3.65 V" after the state; without one the state stands
        // alone.
        if (model.voltage_mv) {
            text += QStringLiteral(", %1 V").arg(*model.voltage_mv / 1000.0, 0, 'f', 2);
        }
        return text;
    };
    return info;
}
