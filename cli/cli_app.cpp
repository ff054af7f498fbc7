/*
 * Parses the arguments, answers a usage error, help or version at once, and passes the rest to the
 * command's code, whose exit status it returns. The order decides: an error wins over help, and
 * help over version.
 */
#include "cli/cli_app.h"

#include "cli/command_line.h"
#include "cli/exit_status.h"
#include "cli/logger_commands.h"

#include <QCoreApplication>

int run_cli(const QStringList &arguments, const CliStreams &io) {
    const ParseOutcome parsed = parse_command_line(arguments);
    if (!parsed.error.isEmpty()) {
        write_text(io.err,
                   QStringLiteral("talmur-motion-cli: ") + parsed.error + QLatin1Char('\n'));
        return exit_code(ExitStatus::BadUsage);
    }
    const CliArguments &args = parsed.arguments;
    if (args.help) {
        // Help can be asked for without a command, hence the test before it is dereferenced.
        write_text(io.out, args.command ? command_help(*args.command) : general_help());
        return exit_code(ExitStatus::Ok);
    }
    if (args.version) {
        write_text(
            io.out,
            QStringLiteral("talmur-motion-cli %1\n").arg(QCoreApplication::applicationVersion()));
        return exit_code(ExitStatus::Ok);
    }
    // The parser hands over only a command of the table, so every line that gets here has one.
    if (args.command->ports == PortUse::Several) {
        return run_logger_command(args, io);
    }
    return args.command->run(args, io);
}
