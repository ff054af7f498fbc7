#include "cli/configure_command.h"

#include "cli/command_reports.h"
#include "cli/info_command.h"
#include "config/overview.h"
#include "session/logger_session.h"

namespace {

bool same_controls(const ConfigControls &a, const ConfigControls &b) {
    return a.on_off_a == b.on_off_a && a.on_off_m == b.on_off_m && a.on_off_l == b.on_off_l &&
           a.on_off_t == b.on_off_t && a.s_r_a == b.s_r_a && a.r_r_a == b.r_r_a &&
           a.s_r_m == b.s_r_m && a.r_r_m == b.r_r_m;
}

// The list index each option value stands for, in the order of the window's lists.
int index_in(const QString &value, const QStringList &list) {
    return static_cast<int>(list.indexOf(value));
}

} // namespace

int run_configure(const CliArguments &args, LoggerSession &session, const CliStreams &io) {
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
        return run_info(args, session, io);
    }
    const ExitStatus status = report_command(session.write_configuration(wanted), session,
                                             QStringLiteral("configuration write"), io);
    if (status != ExitStatus::Ok) {
        return exit_code(status);
    }
    run_info(args, session, io);
    if (!same_controls(controls_after_read(session.model()), wanted)) {
        complain(io, QStringLiteral("the logger did not take the new configuration; it reports "
                                    "the values shown above."));
        return exit_code(ExitStatus::LoggerFailed);
    }
    return exit_code(ExitStatus::Ok);
}
