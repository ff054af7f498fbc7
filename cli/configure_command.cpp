#include "cli/configure_command.h"

#include "cli/command_reports.h"
#include "cli/info_command.h"
#include "config/overview.h"
#include "session/logger_session.h"

int run_configure(const CliArguments &args, LoggerSession &session, const CliStreams &io) {
    // The parser took only the words of each setting, so every value has its row.
    ConfigControls wanted = controls_after_read(session.model());
    for (const SensorMemory *sensor : kSensors) {
        const QString option = QLatin1String(sensor->key);
        if (args.has(option)) {
            wanted.on_off(*sensor) = kSwitch.index_of_word(args.value(option));
        }
    }
    for (const Setting *setting : kParameterSettings) {
        const QString option = QLatin1String(setting->option);
        if (args.has(option)) {
            wanted.list(*setting) = setting->index_of_word(args.value(option));
        }
    }

    if (args.options.isEmpty()) {
        complain(io, QStringLiteral("nothing to change; the configuration stays as it is."));
        return run_info(args, session, io);
    }
    const ExitStatus status = report_command(session.write_configuration(wanted), session,
                                             QStringLiteral("configuration write"), io);
    if (status != ExitStatus::Ok) {
        return exit_code(status);
    }
    run_info(args, session, io);
    if (controls_after_read(session.model()) != wanted) {
        complain(io, QStringLiteral("the logger did not take the new configuration; it reports "
                                    "the values shown above."));
        return exit_code(ExitStatus::LoggerFailed);
    }
    return exit_code(ExitStatus::Ok);
}
