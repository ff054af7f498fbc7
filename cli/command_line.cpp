/*
 * Turns the words after the program name into a CliArguments or one plain error, and builds the
 * help texts from the same command descriptors. parse_command_line() runs a LineParser once:
 * take() sorts each word into command, positional argument, shared option or command option, and
 * finish() then checks what only the whole line can show, ending in selection_error(). In these
 * steps empty text means success, and the first non-empty text stops the pass. Results gather in
 * m_parsed, whose command pointer leads into the table of cli_commands(). The help functions lay
 * out their rows with option_row(), within text_width().
 */
#include "cli/command_line.h"

#include "cli/text_table.h"

#include <QTextStream>

#include <algorithm>

namespace {

const QString kProgram = QStringLiteral("talmur-motion-cli");

// Zero fails the lower bound, and a minus sign or letters fail the conversion. toULongLong() would
// take "+5", so the plus sign is ruled out separately. The upper bound is 4294967295, the largest
// 32-bit unsigned value.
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
        // The 1 is the space before the word. With width 78 and column 70, a 7-letter word ends at
        // 78 and stays, while an 8-letter one moves down. A word wider than the line is not cut:
        // at column 0 it goes in whole.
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
    // Edit distance (insertions, deletions, substitutions) kept in a single row of the table:
    // after pass i, row[j] is the cost of turning the first i letters of `a` into the first j of
    // `b`. The starting row 0, 1, 2 and so on is the cost from empty text.
    const auto distance = [](const QString &a, const QString &b) {
        std::vector<int> row(static_cast<size_t>(b.size()) + 1);
        for (size_t j = 0; j < row.size(); ++j) {
            row[j] = static_cast<int>(j);
        }
        for (int i = 1; i <= a.size(); ++i) {
            // `diagonal` keeps the previous pass's value for j - 1, which the write to row[j - 1]
            // has already replaced by the time it is needed.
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
    // Starting at 3 lets only distances up to 2 win: "dwonload" is two substitutions from
    // "download" and close enough, while a word three edits from every name, and the beginning of
    // none, gets no suggestion.
    int best_distance = 3;
    for (const CliCommand &command : cli_commands()) {
        // A beginning of two or more letters counts as one edit, however much is missing: "down"
        // gives "download" 1 instead of 4. A single letter is too little to count. Ties keep the
        // command listed first, because the comparison below is strict.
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
    // Counts kinds of selection, not loggers: `-p A -p B` is one way, `-p A --all` is two.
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
    // removeDuplicates() changes the list and returns how many entries it dropped, which is why
    // `parsed` is not const. A repeat is refused, not merged, so an accepted list is left as it
    // was given.
    if (parsed.ports.removeDuplicates() > 0) {
        return usage_error(QStringLiteral("a port is given twice"), &command);
    }
    return QString();
}

} // namespace

// Matches the exact spelling, case included; nearest_command() is the forgiving one. The loop
// variable has to stay a reference, since the returned pointer must lead into the table and not to
// a copy. Null when no name matches.
const CliCommand *find_command(const QString &name) {
    for (const CliCommand &command : cli_commands()) {
        if (command.name == name) {
            return &command;
        }
    }
    return nullptr;
}

namespace {

// A logger id as a person types it: a whole number, no sign.
bool is_logger_id(const QString &text) {
    // toUInt() also fails on empty text, a minus sign and numbers above 4294967295. Zero passes,
    // unlike in is_whole_number().
    bool ok = false;
    text.toUInt(&ok);
    return ok && !text.startsWith(QLatin1Char('+'));
}

// One pass over the words of a command line. Each step takes one argument (and its value) and
// returns what is wrong with it in plain words, empty when it was taken; the first wrong word ends
// the pass. Options shared by every command are known here by name, a command's own options only
// through its descriptor.
class LineParser {
public:
    // Keeps a reference to the list, not a copy, so the list must outlive the parser.
    explicit LineParser(const QStringList &arguments) : m_arguments(arguments) {}

    ParseOutcome run() {
        ParseOutcome outcome;
        // value() moves m_index too when it takes the next word, so the loop's own step then goes
        // past that value. With `--out DIR` at 3 and 4, the next word taken is 5.
        for (m_index = 0; m_index < m_arguments.size() && outcome.error.isEmpty(); ++m_index) {
            outcome.error = take(m_arguments.at(m_index));
        }
        if (outcome.error.isEmpty()) {
            outcome.error = finish();
        }
        outcome.arguments = m_parsed;
        return outcome;
    }

private:
    QString error(const QString &what) const { return usage_error(what, m_parsed.command); }

    // Sorts one word by its dashes. "--port=COM3" and "-pCOM3" both leave the name "port" and the
    // value "COM3". A bare "-" or a word without a dash leaves the name empty and counts as a
    // command or positional argument, while a bare "--" is reported as an unknown option.
    QString take(const QString &argument) {
        // A value may follow as the next argument or after '=' (and straight after -p).
        m_value.reset();
        QString name;
        if (argument.startsWith(QLatin1String("--")) && argument.size() > 2) {
            name = argument.mid(2);
            // Only the first '=' splits, so a value may hold more of them. "--out=" sets m_value
            // to empty text, which value() still counts as given.
            const int equals = name.indexOf(QLatin1Char('='));
            if (equals >= 0) {
                m_value = name.mid(equals + 1);
                name = name.left(equals);
            }
        } else if (argument == QLatin1String("-p") || argument == QLatin1String("-h")) {
            name =
                argument == QLatin1String("-p") ? QStringLiteral("port") : QStringLiteral("help");
        } else if (argument.startsWith(QLatin1String("-p")) && argument.size() > 2) {
            name = QStringLiteral("port");
            m_value = argument.mid(2);
        } else if (argument.startsWith(QLatin1Char('-')) && argument.size() > 1) {
            return error(QStringLiteral("unknown option '%1'").arg(argument));
        }
        if (name.isEmpty()) {
            // The first plain word that is no option's value is the command; later ones are its
            // arguments, even with options in between.
            return m_parsed.command ? take_positional(argument) : take_command(argument);
        }
        // Two layers: no optional means the name is not shared, while empty text inside it means
        // the option was taken. Shared names are tried first, so a descriptor's option with one of
        // these names would never be reached.
        if (const std::optional<QString> shared = take_shared_option(name)) {
            return *shared;
        }
        return take_command_option(name);
    }

    // The option's value, or nothing when the line ends first (which `m_missing` then says).
    std::optional<QString> value(const QString &name) {
        if (m_value) {
            return m_value;
        }
        if (m_index + 1 >= m_arguments.size()) {
            m_missing = error(QStringLiteral("option '--%1' needs a value").arg(name));
            return std::nullopt;
        }
        // The next word is taken whatever it looks like, so a value may begin with a dash. Moving
        // m_index keeps run() from reading it again as a word of its own.
        return m_arguments.at(++m_index);
    }

    QString no_value(const QString &name) const {
        return m_value ? error(QStringLiteral("option '--%1' takes no value").arg(name))
                       : QString();
    }

    QString take_command(const QString &word) {
        m_parsed.command = find_command(word);
        if (m_parsed.command) {
            return QString();
        }
        QString text = QStringLiteral("unknown command '%1'").arg(word);
        if (const CliCommand *near = nearest_command(word)) {
            text += QStringLiteral("; did you mean '%1'?").arg(near->name);
        }
        return usage_error(text, nullptr);
    }

    // Reads m_parsed.command without a test, so it may be called only after a command was
    // recognised.
    QString not_allowed(const QString &argument) const {
        return error(QStringLiteral("'%1' is not one of %2")
                         .arg(argument, m_parsed.command->allowed.join(QStringLiteral(", "))));
    }

    // The descriptor's flags are tried in a fixed order: files, sensors, logger id, then
    // `allowed`. The first two collect into `files` and return, so only the last two fill
    // `positional`, at most once.
    QString take_positional(const QString &argument) {
        const CliCommand &command = *m_parsed.command;
        if (command.takes_files) {
            m_parsed.files.append(argument);
            return QString();
        }
        if (command.takes_sensors) {
            if (!command.allowed.contains(argument)) {
                return not_allowed(argument);
            }
            if (!m_parsed.files.contains(argument)) {
                m_parsed.files.append(argument);
            }
            return QString();
        }
        // A second word fails this test and falls to the next branch, where m_positional_seen gets
        // it reported as unexpected.
        if (command.takes_logger_id && !m_positional_seen) {
            if (!is_logger_id(argument)) {
                return error(
                    QStringLiteral("'%1' is not a logger id (a whole number)").arg(argument));
            }
        } else if (command.allowed.isEmpty() || m_positional_seen) {
            return error(
                QStringLiteral("unexpected argument '%1' for '%2'").arg(argument, command.name));
        } else if (!command.allowed.contains(argument)) {
            return not_allowed(argument);
        }
        m_parsed.positional = argument;
        m_positional_seen = true;
        return QString();
    }

    // Nothing when `name` is no option every command shares.
    std::optional<QString> take_shared_option(const QString &name) {
        if (name == QLatin1String("help") || name == QLatin1String("version") ||
            name == QLatin1String("all")) {
            if (m_value) {
                return no_value(name);
            }
            (name == QLatin1String("help")      ? m_parsed.help
             : name == QLatin1String("version") ? m_parsed.version
                                                : m_parsed.all_ports) = true;
            return QString();
        }
        // Other names must leave before value() is called: it may move m_index, and
        // take_command_option() would then find the value gone.
        if (name != QLatin1String("history") && name != QLatin1String("ports") &&
            name != QLatin1String("port") && name != QLatin1String("logger")) {
            return std::nullopt;
        }
        const std::optional<QString> given = value(name);
        if (!given) {
            return m_missing;
        }
        if (name == QLatin1String("logger")) {
            return take_logger_ids(*given);
        }
        if (name == QLatin1String("history")) {
            if (given->isEmpty()) {
                return error(QStringLiteral("the history path is empty"));
            }
            // history() reads this entry back from the options. insert() replaces, so the last
            // --history on the line counts, while --ports, --port and --logger add up.
            m_parsed.options.insert(name, *given);
        } else if (name == QLatin1String("ports")) {
            if (given->isEmpty()) {
                return error(QStringLiteral("the --ports pattern is empty"));
            }
            m_parsed.port_globs.append(*given);
        } else {
            if (given->isEmpty()) {
                return error(QStringLiteral("the port name is empty"));
            }
            m_parsed.ports.append(*given);
        }
        return QString();
    }

    QString take_logger_ids(const QString &list) {
        // split() keeps empty parts, so "12,,15" stops at the empty one with an error. "12,15,12"
        // leaves 12 and 15, in the order first seen, and further --logger options add to the same
        // list.
        for (const QString &id : list.split(QLatin1Char(','))) {
            if (!is_logger_id(id)) {
                return error(QStringLiteral("'%1' is not a logger id (a whole number)").arg(id));
            }
            if (!m_parsed.logger_ids.contains(id)) {
                m_parsed.logger_ids.append(id);
            }
        }
        return QString();
    }

    QString take_command_option(const QString &name) {
        // A command's own options work only after its name: until then no descriptor is there to
        // say which options exist or take values, and each such name is unknown.
        const CliCommand *command = m_parsed.command;
        const CliOption *option = command ? command->option(name) : nullptr;
        if (!option) {
            return error(command
                             ? QStringLiteral("'%1' has no option '--%2'").arg(command->name, name)
                             : QStringLiteral("unknown option '--%1'").arg(name));
        }
        if (m_parsed.options.contains(name)) {
            return error(QStringLiteral("option '--%1' is given twice").arg(name));
        }
        if (option->value_name.isEmpty()) {
            if (m_value) {
                return no_value(name);
            }
            m_parsed.options.insert(name, QString());
            return QString();
        }
        const std::optional<QString> given = value(name);
        if (!given) {
            return m_missing;
        }
        if (!option->allowed.isEmpty() && !option->allowed.contains(*given)) {
            return error(QStringLiteral("'%1' is not a value of '--%2' (one of %3)")
                             .arg(*given, name, option->allowed.join(QStringLiteral(", "))));
        }
        if (option->whole_number && !is_whole_number(*given)) {
            return error(QStringLiteral("'%1' is not %2 for '--%3' (a whole number from 1)")
                             .arg(*given, option->counts, name));
        }
        // is_whole_number() has turned away empty text already, and a fixed list decides for
        // itself; this covers free text, such as a folder given as `--out=`.
        if (!option->whole_number && option->allowed.isEmpty() && given->isEmpty()) {
            return error(QStringLiteral("option '--%1' needs a value").arg(name));
        }
        m_parsed.options.insert(name, *given);
        return QString();
    }

    // What the whole line still lacks once every word was taken.
    QString finish() {
        // Help and version answer whatever else the line holds; only they run without a command.
        if (m_parsed.help || m_parsed.version) {
            // Only the checks of the whole line are skipped: a wrong word anywhere has already
            // ended the pass with its error, --help or not.
            return QString();
        }
        const CliCommand *command = m_parsed.command;
        if (!command) {
            return usage_error(QStringLiteral("no command given"), nullptr);
        }
        // Sensor words go into `files`, so `positional` stays empty for those commands and cannot
        // be tested.
        if (!command->allowed.isEmpty() && !command->takes_sensors &&
            m_parsed.positional.isEmpty()) {
            return error(QStringLiteral("'%1' needs one of %2")
                             .arg(command->name, command->allowed.join(QStringLiteral(", "))));
        }
        if (m_parsed.json() && m_parsed.csv()) {
            return error(QStringLiteral("give --json or --csv, not both"));
        }
        if (command->takes_files && m_parsed.files.isEmpty()) {
            return error(QStringLiteral("'%1' needs at least one %2")
                             .arg(command->name, command->arguments));
        }
        return selection_error(m_parsed, *command);
    }

    const QStringList &m_arguments;
    int m_index = 0;
    std::optional<QString> m_value; // given after '=' or straight after -p
    QString m_missing;
    CliArguments m_parsed;
    bool m_positional_seen = false;
};

} // namespace

ParseOutcome parse_command_line(const QStringList &arguments) {
    return LineParser(arguments).run();
}

namespace {

// Pieces that never break inside ("[--out DIR]"), laid out after `lead` within the text width;
// the lines after the first start under the first piece.
QString laid_out(const QString &lead, const QStringList &pieces) {
    const int width = text_width();
    // With the lead of a usage line, "Usage: talmur-motion-cli ", this is 25 spaces.
    const QString indent(lead.size(), QLatin1Char(' '));
    QString text = lead;
    int column = lead.size();
    bool first = true;
    for (const QString &piece : pieces) {
        // The first piece follows the lead directly, even when it is too wide, because `first`
        // rules out both the break and the extra space.
        if (!first && column + 1 + piece.size() > width) {
            text += QLatin1Char('\n') + indent;
            column = indent.size();
        } else if (!first) {
            text += QLatin1Char(' ');
            ++column;
        }
        text += piece;
        column += piece.size();
        first = false;
    }
    return text;
}

// An option's help to the right of its name, wrapped under itself.
QString option_row(const QString &left, int left_width, const QString &help) {
    // Two spaces stand before the left column and two after it, so a left_width of 15 indents the
    // help by 19. The floor of 20 below keeps a usable help column when the terminal is narrow or
    // the names are long.
    const int indent = 2 + left_width + 2;
    const QStringList lines = wrapped_lines(help, std::max(20, text_width() - indent));
    // leftJustified() pads but does not cut, so a name wider than the column by more than the two
    // spare spaces pushes the first help line to the right. lines.first() needs wrapped_lines() to
    // give at least one line.
    QString text = QStringLiteral("  ") + left.leftJustified(left_width + 2) + lines.first();
    for (int i = 1; i < lines.size(); ++i) {
        text += QLatin1Char('\n') + QString(indent, QLatin1Char(' ')) + lines.at(i);
    }
    return text + QLatin1Char('\n');
}

// An example as a shell takes it: a long one goes on after " \" on the next line.
QString example_lines(const QString &example) {
    const int width = text_width() - 2; // the " \" that ends a broken line
    QString text = QStringLiteral("  ");
    int column = 2;
    for (const QString &word : example.split(QLatin1Char(' '), Qt::SkipEmptyParts)) {
        if (column > 2 && column + 1 + word.size() > width) {
            text += QStringLiteral(" \\\n      ");
            column = 6;
        } else if (column > 2) {
            text += QLatin1Char(' ');
            ++column;
        }
        text += word;
        column += word.size();
    }
    return text + QLatin1Char('\n');
}

} // namespace

// The ways to pick loggers are shown before the command name and the command's own options after
// it, because the parser understands only shared options that early.
QString usage_line(const CliCommand &command) {
    QStringList pieces;
    if (command.ports == PortUse::Several) {
        pieces << QStringLiteral("(-p PORT... | --all | --logger ID[,ID...])")
               << QStringLiteral("[--ports GLOB]...");
    } else if (command.ports == PortUse::Look) {
        pieces << QStringLiteral("[--ports GLOB]...");
    }
    pieces << command.name;
    if (!command.arguments.isEmpty()) {
        pieces << command.arguments;
    }
    for (const CliOption &option : command.options) {
        pieces << (option.value_name.isEmpty()
                       ? QStringLiteral("[--%1]").arg(option.name)
                       : QStringLiteral("[--%1 %2]").arg(option.name, option.value_name));
    }
    return laid_out(QStringLiteral("Usage: ") + kProgram + QLatin1Char(' '), pieces);
}

QString command_help(const CliCommand &command) {
    QString text;
    QTextStream out(&text);
    out << usage_line(command) << "\n\n" << wrapped(command.description, text_width() - 2) << "\n";

    struct Row {
        QString left;
        QString right;
    };
    // Rows are gathered before any is written, because the help column depends on the widest left
    // side of them all.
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
        out << option_row(row.left, width, row.right);
    }
    out << "\nExamples:\n";
    for (const QString &example : command.examples) {
        out << example_lines(example);
    }
    return text;
}

// The command list comes from cli_commands(), so a new command appears by itself. The shared
// options and exit statuses are written out by hand: a new shared option has to be added both in
// take_shared_option() and here.
QString general_help() {
    QString text;
    QTextStream out(&text);
    out << "Usage: " << kProgram << " [-p PORT] COMMAND [OPTIONS]\n\n"
        << wrapped(QStringLiteral("Drives a Talmur Motion logger on a serial port without the "
                                  "window: the same exchanges, the same files. Results go to "
                                  "standard output; progress and errors to standard error."),
                   text_width() - 2)
        << "\n\nCommands:\n";
    int width = 0;
    for (const CliCommand &command : cli_commands()) {
        width = std::max(width, command.name.size());
    }
    for (const CliCommand &command : cli_commands()) {
        out << option_row(command.name, width, command.summary);
    }
    const std::vector<std::pair<QString, QString>> options{
        {QStringLiteral("-p, --port PORT"),
         QStringLiteral("the logger's serial port, e.g. /dev/ttyUSB0 or COM3; repeat it for "
                        "several loggers, which then work side by side")},
        {QStringLiteral("--all"), QStringLiteral("every port a logger answers on")},
        {QStringLiteral("--logger ID,..."),
         QStringLiteral("the loggers with these ids, wherever they are plugged")},
        {QStringLiteral("--ports GLOB"),
         QStringLiteral("where --all, --logger and scan look (repeatable; default: the serial "
                        "ports and TALMUR_MOTION_EXTRA_PORTS)")},
        {QStringLiteral("--history PATH"),
         QStringLiteral("the history file to record in and read from; 'off' records nothing "
                        "(default: TALMUR_MOTION_HISTORY, else the user's application data "
                        "folder)")},
        {QStringLiteral("-h, --help"),
         QStringLiteral("show this help, or a command's help after its name")},
        {QStringLiteral("--version"), QStringLiteral("show the version")},
    };
    out << "\nOptions:\n";
    for (const auto &[option, help] : options) {
        // 15 is the length of "-p, --port PORT" and "--logger ID,...", the widest entries; a
        // longer one needs a larger number to keep the column straight.
        out << option_row(option, 15, help);
    }
    // The numbers are text here, not taken from ExitStatus, so the two have to be changed
    // together. 130 and 143 follow the shell custom of 128 plus the signal's number: SIGINT is 2
    // and SIGTERM is 15.
    const std::vector<std::pair<QString, QString>> statuses{
        {QStringLiteral("0"), QStringLiteral("success")},
        {QStringLiteral("1"),
         QStringLiteral("the logger failed or answered wrongly (silent, incomplete, refused, or a "
                        "download that ended with errors), or a check found it DIFFERS")},
        {QStringLiteral("2"), QStringLiteral("bad usage or a bad value, or an output folder the "
                                             "files cannot be made in; nothing was sent")},
        {QStringLiteral("3"), QStringLiteral("refused, to keep data safe; also a logger LEFT "
                                             "ALONE because another one answers with its id")},
        {QStringLiteral("4"), QStringLiteral("the port could not be opened or was lost, or no "
                                             "logger answers on the ports looked at")},
        {QStringLiteral("130, 143"),
         QStringLiteral("a download stopped by Ctrl+C (SIGINT) or SIGTERM, its files and "
                        "receipts left whole")},
    };
    out << "\nExit status:\n";
    for (const auto &[status, meaning] : statuses) {
        out << option_row(status, 8, meaning);
    }
    out << "  With several loggers, the highest of their statuses; the summary names each.\n"
        << "\nExamples:\n"
        << "  " << kProgram << " ports\n"
        << "  " << kProgram << " -p /dev/ttyUSB0 info\n"
        << "  " << kProgram << " -p /dev/ttyUSB0 download all --out ~/season-2026\n"
        << "  " << kProgram << " scan\n"
        << "  " << kProgram << " --all sync --out ~/season-2026\n"
        << "  " << kProgram << " download --help\n";
    return text;
}
