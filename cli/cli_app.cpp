#include "cli/cli_app.h"

#include "cli/command_line.h"
#include "cli/exit_status.h"
#include "cli/history_commands.h"
#include "cli/history_import_command.h"
#include "cli/logger_commands.h"
#include "cli/scan_command.h"
#include "cli/station_command.h"
#include "cli/verify_command.h"
#include "link/ports.h"

#include <QCoreApplication>

void write_text(std::FILE *stream, const QString &text) {
    std::fputs(text.toUtf8().constData(), stream);
    std::fflush(stream);
}

void complain(const CliStreams &io, const QString &text) {
    write_text(io.err, QStringLiteral("talmur-motion-cli: ") + text + QLatin1Char('\n'));
}

namespace {

int list_ports(const CliStreams &io) {
    const QStringList names = available_port_paths();
    for (const QString &name : names) {
        write_text(io.out, name + QLatin1Char('\n'));
    }
    return exit_code(ExitStatus::Ok);
}

} // namespace

int run_cli(const QStringList &arguments, const CliStreams &io) {
    const ParseOutcome parsed = parse_command_line(arguments);
    if (!parsed.error.isEmpty()) {
        write_text(io.err,
                   QStringLiteral("talmur-motion-cli: ") + parsed.error + QLatin1Char('\n'));
        return exit_code(ExitStatus::BadUsage);
    }
    const CliArguments &args = parsed.arguments;
    if (args.help) {
        write_text(io.out, args.command ? command_help(*args.command) : general_help());
        return exit_code(ExitStatus::Ok);
    }
    if (args.version) {
        write_text(
            io.out,
            QStringLiteral("talmur-motion-cli %1\n").arg(QCoreApplication::applicationVersion()));
        return exit_code(ExitStatus::Ok);
    }
    if (args.command->name == QLatin1String("ports")) {
        return list_ports(io);
    }
    if (args.command->name == QLatin1String("history") ||
        args.command->name == QLatin1String("fleet")) {
        return run_history_command(args, io);
    }
    if (args.command->name == QLatin1String("history-import")) {
        return run_history_import(args, io);
    }
    if (args.command->name == QLatin1String("scan")) {
        return run_scan(args, io);
    }
    if (args.command->name == QLatin1String("station")) {
        return run_station(args, io);
    }
    if (args.command->name == QLatin1String("verify")) {
        return verify_files(args.files, io, args.has(QStringLiteral("json")));
    }
    return run_logger_command(args, io);
}
