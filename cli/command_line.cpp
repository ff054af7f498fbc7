#include "cli/command_line.h"

#include <QTextStream>

#include <algorithm>

namespace {

const QString kProgram = QStringLiteral("talmur-motion-cli");

bool is_whole_number(const QString &text) {
    bool ok = false;
    const qulonglong value = text.toULongLong(&ok);
    return ok && value >= 1 && value <= 0xFFFFFFFFull && !text.startsWith(QLatin1Char('+'));
}

QString try_help(const CliCommand *command) {
    return command ? QStringLiteral("Try '%1 %2 --help'.").arg(kProgram, command->name)
                   : QStringLiteral("Try '%1 --help'.").arg(kProgram);
}

// Help paragraphs are kept to a width that reads well in an 80-column terminal; a blank line
// ("\n\n") in the text starts a new paragraph.
QString wrapped(const QString &paragraphs, int width = 78) {
    const QStringList parts = paragraphs.split(QStringLiteral("\n\n"));
    if (parts.size() > 1) {
        QStringList texts;
        for (const QString &part : parts) {
            texts.append(wrapped(part, width));
        }
        return texts.join(QStringLiteral("\n\n"));
    }
    const QString &paragraph = paragraphs;
    QString text;
    int column = 0;
    const QStringList words = paragraph.split(QLatin1Char(' '), Qt::SkipEmptyParts);
    for (const QString &word : words) {
        if (column > 0 && column + 1 + word.size() > width) {
            text += QLatin1Char('\n');
            column = 0;
        } else if (column > 0) {
            text += QLatin1Char(' ');
            ++column;
        }
        text += word;
        column += word.size();
    }
    return text;
}

QString usage_error(const QString &what, const CliCommand *command) {
    return what + QLatin1Char('\n') + try_help(command);
}

// The command name a slip of the keyboard most likely meant: one within two edits, or the one
// the word begins.
const CliCommand *nearest_command(const QString &word) {
    const auto distance = [](const QString &a, const QString &b) {
        std::vector<int> row(static_cast<size_t>(b.size()) + 1);
        for (size_t j = 0; j < row.size(); ++j) {
            row[j] = static_cast<int>(j);
        }
        for (int i = 1; i <= a.size(); ++i) {
            int diagonal = row[0];
            row[0] = i;
            for (int j = 1; j <= b.size(); ++j) {
                const int above = row[static_cast<size_t>(j)];
                row[static_cast<size_t>(j)] =
                    std::min({above + 1, row[static_cast<size_t>(j) - 1] + 1,
                              diagonal + (a.at(i - 1) == b.at(j - 1) ? 0 : 1)});
                diagonal = above;
            }
        }
        return row.back();
    };
    const CliCommand *best = nullptr;
    int best_distance = 3;
    for (const CliCommand &command : cli_commands()) {
        const int d = command.name.startsWith(word.toLower()) && word.size() >= 2
                          ? 1
                          : distance(word.toLower(), command.name);
        if (d < best_distance) {
            best = &command;
            best_distance = d;
        }
    }
    return best;
}

// Which loggers a command works on: named by -p, or found by a scan (--all, --logger) in the
// places --ports names. Empty when the line is fine.
QString selection_error(CliArguments &parsed, const CliCommand &command) {
    const int ways = (parsed.ports.isEmpty() ? 0 : 1) + (parsed.all_ports ? 1 : 0) +
                     (parsed.logger_ids.isEmpty() ? 0 : 1);
    switch (command.ports) {
    case PortUse::None:
        if (ways > 0 || !parsed.port_globs.isEmpty()) {
            return usage_error(
                QStringLiteral("'%1' talks to no logger; leave out -p, --all, --logger and --ports")
                    .arg(command.name),
                &command);
        }
        return QString();
    case PortUse::Look:
        if (ways > 0) {
            return usage_error(QStringLiteral("'%1' looks at every port itself; say where with "
                                              "--ports GLOB instead of -p, --all or --logger")
                                   .arg(command.name),
                               &command);
        }
        return QString();
    case PortUse::Several:
        break;
    }
    if (ways == 0) {
        return usage_error(QStringLiteral("'%1' needs the logger's port: -p PORT (or --all, or "
                                          "--logger ID)")
                               .arg(command.name),
                           &command);
    }
    if (ways > 1) {
        return usage_error(QStringLiteral("give -p, --all or --logger, not more than one of them"),
                           &command);
    }
    if (!parsed.port_globs.isEmpty() && !parsed.ports.isEmpty()) {
        return usage_error(
            QStringLiteral("--ports says where --all and --logger look; leave it out with -p"),
            &command);
    }
    if (parsed.ports.removeDuplicates() > 0) {
        return usage_error(QStringLiteral("a port is given twice"), &command);
    }
    return QString();
}

} // namespace

const CliCommand *find_command(const QString &name) {
    for (const CliCommand &command : cli_commands()) {
        if (command.name == name) {
            return &command;
        }
    }
    return nullptr;
}

ParseOutcome parse_command_line(const QStringList &arguments) {
    ParseOutcome outcome;
    CliArguments &parsed = outcome.arguments;
    bool positional_seen = false;

    for (int i = 0; i < arguments.size(); ++i) {
        const QString &argument = arguments.at(i);
        const CliCommand *command = parsed.command;

        // A value may follow as the next argument or after '=' (and straight after -p).
        QString name;
        std::optional<QString> inline_value;
        if (argument.startsWith(QLatin1String("--")) && argument.size() > 2) {
            name = argument.mid(2);
            const int equals = name.indexOf(QLatin1Char('='));
            if (equals >= 0) {
                inline_value = name.mid(equals + 1);
                name = name.left(equals);
            }
        } else if (argument == QLatin1String("-p") || argument == QLatin1String("-h")) {
            name =
                argument == QLatin1String("-p") ? QStringLiteral("port") : QStringLiteral("help");
        } else if (argument.startsWith(QLatin1String("-p")) && argument.size() > 2) {
            name = QStringLiteral("port");
            inline_value = argument.mid(2);
        } else if (argument.startsWith(QLatin1Char('-')) && argument.size() > 1) {
            outcome.error =
                usage_error(QStringLiteral("unknown option '%1'").arg(argument), command);
            return outcome;
        }

        const auto take_value = [&](const QString &option_name) -> std::optional<QString> {
            if (inline_value) {
                return inline_value;
            }
            if (i + 1 >= arguments.size()) {
                outcome.error = usage_error(
                    QStringLiteral("option '--%1' needs a value").arg(option_name), command);
                return std::nullopt;
            }
            return arguments.at(++i);
        };

        if (name.isEmpty()) {
            if (!command) {
                parsed.command = find_command(argument);
                if (!parsed.command) {
                    QString text = QStringLiteral("unknown command '%1'").arg(argument);
                    if (const CliCommand *near = nearest_command(argument)) {
                        text += QStringLiteral("; did you mean '%1'?").arg(near->name);
                    }
                    outcome.error = usage_error(text, nullptr);
                    return outcome;
                }
                continue;
            }
            if (command->takes_files) {
                parsed.files.append(argument);
                continue;
            }
            if (command->takes_sensors) {
                if (!command->allowed.contains(argument)) {
                    outcome.error =
                        usage_error(QStringLiteral("'%1' is not one of %2")
                                        .arg(argument, command->allowed.join(QStringLiteral(", "))),
                                    command);
                    return outcome;
                }
                if (!parsed.files.contains(argument)) {
                    parsed.files.append(argument);
                }
                continue;
            }
            if (command->takes_logger_id && !positional_seen) {
                bool ok = false;
                argument.toUInt(&ok);
                if (!ok || argument.startsWith(QLatin1Char('+'))) {
                    outcome.error = usage_error(
                        QStringLiteral("'%1' is not a logger id (a whole number)").arg(argument),
                        command);
                    return outcome;
                }
                parsed.positional = argument;
                positional_seen = true;
                continue;
            }
            if (command->allowed.isEmpty() || positional_seen) {
                outcome.error = usage_error(QStringLiteral("unexpected argument '%1' for '%2'")
                                                .arg(argument, command->name),
                                            command);
                return outcome;
            }
            if (!command->allowed.contains(argument)) {
                outcome.error =
                    usage_error(QStringLiteral("'%1' is not one of %2")
                                    .arg(argument, command->allowed.join(QStringLiteral(", "))),
                                command);
                return outcome;
            }
            parsed.positional = argument;
            positional_seen = true;
            continue;
        }

        if (name == QLatin1String("help") || name == QLatin1String("version")) {
            if (inline_value) {
                outcome.error =
                    usage_error(QStringLiteral("option '--%1' takes no value").arg(name), command);
                return outcome;
            }
            (name == QLatin1String("help") ? parsed.help : parsed.version) = true;
            continue;
        }
        if (name == QLatin1String("history")) {
            const std::optional<QString> value = take_value(name);
            if (!value) {
                return outcome;
            }
            if (value->isEmpty()) {
                outcome.error = usage_error(QStringLiteral("the history path is empty"), command);
                return outcome;
            }
            parsed.options.insert(name, *value);
            continue;
        }
        if (name == QLatin1String("all")) {
            if (inline_value) {
                outcome.error =
                    usage_error(QStringLiteral("option '--all' takes no value"), command);
                return outcome;
            }
            parsed.all_ports = true;
            continue;
        }
        if (name == QLatin1String("logger") || name == QLatin1String("ports")) {
            const std::optional<QString> value = take_value(name);
            if (!value) {
                return outcome;
            }
            if (name == QLatin1String("ports")) {
                if (value->isEmpty()) {
                    outcome.error =
                        usage_error(QStringLiteral("the --ports pattern is empty"), command);
                    return outcome;
                }
                parsed.port_globs.append(*value);
                continue;
            }
            for (const QString &id : value->split(QLatin1Char(','))) {
                bool ok = false;
                id.toUInt(&ok);
                if (!ok || id.startsWith(QLatin1Char('+'))) {
                    outcome.error = usage_error(
                        QStringLiteral("'%1' is not a logger id (a whole number)").arg(id),
                        command);
                    return outcome;
                }
                if (!parsed.logger_ids.contains(id)) {
                    parsed.logger_ids.append(id);
                }
            }
            continue;
        }
        if (name == QLatin1String("port")) {
            const std::optional<QString> value = take_value(name);
            if (!value) {
                return outcome;
            }
            if (value->isEmpty()) {
                outcome.error = usage_error(QStringLiteral("the port name is empty"), command);
                return outcome;
            }
            parsed.ports.append(*value);
            continue;
        }

        const CliOption *option = command ? command->option(name) : nullptr;
        if (!option) {
            outcome.error = usage_error(
                command ? QStringLiteral("'%1' has no option '--%2'").arg(command->name, name)
                        : QStringLiteral("unknown option '--%1'").arg(name),
                command);
            return outcome;
        }
        if (parsed.options.contains(name)) {
            outcome.error =
                usage_error(QStringLiteral("option '--%1' is given twice").arg(name), command);
            return outcome;
        }
        if (option->value_name.isEmpty()) {
            if (inline_value) {
                outcome.error =
                    usage_error(QStringLiteral("option '--%1' takes no value").arg(name), command);
                return outcome;
            }
            parsed.options.insert(name, QString());
            continue;
        }
        const std::optional<QString> value = take_value(name);
        if (!value) {
            return outcome;
        }
        if (!option->allowed.isEmpty() && !option->allowed.contains(*value)) {
            outcome.error =
                usage_error(QStringLiteral("'%1' is not a value of '--%2' (one of %3)")
                                .arg(*value, name, option->allowed.join(QStringLiteral(", "))),
                            command);
            return outcome;
        }
        if (option->whole_number && !is_whole_number(*value)) {
            outcome.error = usage_error(
                QStringLiteral("'%1' is not a block number for '--%2' (a whole number from 1)")
                    .arg(*value, name),
                command);
            return outcome;
        }
        if (!option->whole_number && option->allowed.isEmpty() && value->isEmpty()) {
            outcome.error =
                usage_error(QStringLiteral("option '--%1' needs a value").arg(name), command);
            return outcome;
        }
        parsed.options.insert(name, *value);
    }

    // Help and version answer whatever else the line holds; only they run without a command.
    if (parsed.help || parsed.version) {
        return outcome;
    }
    const CliCommand *command = parsed.command;
    if (!command) {
        outcome.error = usage_error(QStringLiteral("no command given"), nullptr);
        return outcome;
    }
    if (!command->allowed.isEmpty() && !command->takes_sensors && parsed.positional.isEmpty()) {
        outcome.error =
            usage_error(QStringLiteral("'%1' needs one of %2")
                            .arg(command->name, command->allowed.join(QStringLiteral(", "))),
                        command);
        return outcome;
    }
    if (parsed.json() && parsed.csv()) {
        outcome.error = usage_error(QStringLiteral("give --json or --csv, not both"), command);
        return outcome;
    }
    if (command->takes_files && parsed.files.isEmpty()) {
        outcome.error = usage_error(
            QStringLiteral("'%1' needs at least one %2").arg(command->name, command->arguments),
            command);
        return outcome;
    }
    outcome.error = selection_error(parsed, *command);
    return outcome;
}

QString usage_line(const CliCommand &command) {
    QString line = QStringLiteral("Usage: ") + kProgram;
    if (command.ports == PortUse::Several) {
        line += QStringLiteral(" (-p PORT... | --all | --logger ID[,ID...]) [--ports GLOB]...");
    } else if (command.ports == PortUse::Look) {
        line += QStringLiteral(" [--ports GLOB]...");
    }
    line += QLatin1Char(' ') + command.name;
    if (!command.arguments.isEmpty()) {
        line += QLatin1Char(' ') + command.arguments;
    }
    for (const CliOption &option : command.options) {
        line += QStringLiteral(" [--") + option.name;
        if (!option.value_name.isEmpty()) {
            line += QLatin1Char(' ') + option.value_name;
        }
        line += QLatin1Char(']');
    }
    return line;
}

QString command_help(const CliCommand &command) {
    QString text;
    QTextStream out(&text);
    out << usage_line(command) << "\n\n" << wrapped(command.description) << "\n";

    struct Row {
        QString left;
        QString right;
    };
    std::vector<Row> rows;
    if (command.ports == PortUse::Several) {
        rows.push_back({QStringLiteral("-p, --port PORT"),
                        QStringLiteral("the logger's serial port; repeat for several")});
        rows.push_back({QStringLiteral("--all"), QStringLiteral("every port a logger answers on")});
        rows.push_back({QStringLiteral("--logger ID[,ID...]"),
                        QStringLiteral("the loggers with these ids, wherever they are plugged")});
    }
    if (command.ports != PortUse::None) {
        rows.push_back({QStringLiteral("--ports GLOB"),
                        QStringLiteral("where to look (repeatable; default: the serial ports and "
                                       "TALMUR_MOTION_EXTRA_PORTS)")});
    }
    for (const CliOption &option : command.options) {
        QString left = QStringLiteral("--") + option.name;
        if (!option.value_name.isEmpty()) {
            left += QLatin1Char(' ') + option.value_name;
        }
        rows.push_back({left, option.help});
    }
    rows.push_back({QStringLiteral("-h, --help"), QStringLiteral("show this help")});
    int width = 0;
    for (const Row &row : rows) {
        width = std::max(width, row.left.size());
    }
    out << "\nOptions:\n";
    for (const Row &row : rows) {
        out << "  " << row.left.leftJustified(width + 2) << row.right << "\n";
    }
    out << "\nExamples:\n";
    for (const QString &example : command.examples) {
        out << "  " << example << "\n";
    }
    return text;
}

QString general_help() {
    QString text;
    QTextStream out(&text);
    out << "Usage: " << kProgram << " [-p PORT] COMMAND [OPTIONS]\n\n"
        << "Drives a Talmur Motion logger on a serial port without the window: the same "
           "exchanges,\nthe same files. Results go to standard output; progress and errors to "
           "standard error.\n\nCommands:\n";
    int width = 0;
    for (const CliCommand &command : cli_commands()) {
        width = std::max(width, command.name.size());
    }
    for (const CliCommand &command : cli_commands()) {
        out << "  " << command.name.leftJustified(width + 2) << command.summary << "\n";
    }
    out << "\nOptions:\n"
        << "  -p, --port PORT  the logger's serial port, e.g. /dev/ttyUSB0 or COM3; repeat it\n"
        << "                   for several loggers, which then work side by side\n"
        << "  --all            every port a logger answers on\n"
        << "  --logger ID,...  the loggers with these ids, wherever they are plugged\n"
        << "  --ports GLOB     where --all, --logger and scan look (repeatable; default: the\n"
        << "                   serial ports and TALMUR_MOTION_EXTRA_PORTS)\n"
        << "  --history PATH   the history file to record in and read from; 'off' records\n"
        << "                   nothing (default: TALMUR_MOTION_HISTORY, else the user's\n"
        << "                   application data folder)\n"
        << "  -h, --help       show this help, or a command's help after its name\n"
        << "  --version        show the version\n"
        << "\nExit status:\n"
        << "  0  success\n"
        << "  1  the logger failed or answered wrongly (silent, incomplete, refused, or a "
           "download\n     that ended with errors)\n"
        << "  2  bad usage or a bad value, or an output folder the files cannot be made in;\n"
           "     nothing was sent\n"
        << "  3  refused, to keep data safe\n"
        << "  4  the port could not be opened or was lost\n"
        << "  130, 143  a download stopped by Ctrl+C (SIGINT) or SIGTERM, its files and\n"
           "     receipts left whole\n"
        << "  With several loggers, the highest of their statuses; the summary names each.\n"
        << "\nExamples:\n"
        << "  " << kProgram << " ports\n"
        << "  " << kProgram << " -p /dev/ttyUSB0 info\n"
        << "  " << kProgram << " -p /dev/ttyUSB0 download all --out ~/season-2026\n"
        << "  " << kProgram << " scan\n"
        << "  " << kProgram << " --all sync --out ~/season-2026\n"
        << "  " << kProgram << " download --help\n";
    return text;
}
