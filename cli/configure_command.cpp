#include "cli/configure_command.h"

#include "cli/command_reports.h"
#include "cli/info_command.h"
#include "config/overview.h"
#include "session/logger_session.h"

int run_configure(const CliArguments &args, LoggerSession &session, const CliStreams &io) {
    // The parser took only the words of each setting, so every value has its row.
    RecordingParameters wanted = writable_parameters(session.model());
    for (const SensorMemory *sensor : kSensors) {
        const QString option = QLatin1String(sensor->key);
        if (args.has(option)) {
            set_switch(wanted, *sensor, kSwitch.row_of_word(args.value(option))->code == 1);
        }
    }
    for (const Setting *setting : kParameterSettings) {
        const QString option = QLatin1String(setting->option);
        if (args.has(option)) {
            wanted.*setting->code = setting->row_of_word(args.value(option))->code;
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
    if (!same_configuration(writable_parameters(session.model()), wanted)) {
        complain(io, QStringLiteral("the logger did not take the new configuration; it reports "
                                    "the values shown above."));
        return exit_code(ExitStatus::LoggerFailed);
    }
    return exit_code(ExitStatus::Ok);
}
