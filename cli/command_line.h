#pragma once

#include "cli/cli_streams.h"
#include "cli/exit_status.h"
#include "cli/shared_second.h"

#include <QHash>
#include <QString>
#include <QStringList>

#include <QtGlobal>

#include <optional>
#include <vector>

class DeploymentPlan;
class HistoryRecorder;
class LoggerSession;
class QJsonObject;
struct CliArguments;
struct LoggerResult;

// One option of a command. An option without a value name is a switch.
struct CliOption {
    QString name;        // long name without the dashes
    QString value_name;  // empty for a switch
    QStringList allowed; // empty: any value
    QString help;
    bool whole_number = false; // the value must be a whole number from 1 up
    QString counts;            // what such a number counts, for its error: "a block number"
};

enum class PortUse {
    None,    // the command talks to no logger
    Several, // one or more -p, --all or --logger: each logger on its own
    Look,    // no -p: it looks for loggers itself, where --ports says
};

// Everything the parser and the help text know about one command.
struct CliCommand {
    QString name;
    QString arguments;   // usage text of the positional arguments, e.g. "acc|mag|light|temp|all"
    QStringList allowed; // allowed values of the one positional argument; empty: none taken
    bool takes_files = false;     // any number of file names instead of one positional argument
    bool takes_logger_id = false; // an optional logger id instead of one of `allowed`
    bool takes_sensors = false;   // any number of `allowed` (none: all), into `files`
    QString summary;              // one line for the command list
    QString description;          // a paragraph for the command's --help
    PortUse ports = PortUse::Several;
    std::vector<CliOption> options;
    QStringList examples;

    // What runs a command that talks to no logger, or looks for loggers itself.
    int (*run)(const CliArguments &arguments, const CliStreams &streams) = nullptr;

    // A command on loggers (PortUse::Several) runs through cli/logger_commands.cpp, which asks
    // these. Each refusal is said with its status before the step it guards.
    // Before any logger is looked for.
    std::optional<ExitStatus> (*check_first)(const CliArguments &arguments,
                                             const CliStreams &streams) = nullptr;
    // On one logger, before its port is opened.
    std::optional<ExitStatus> (*check_alone)(const CliArguments &arguments,
                                             const CliStreams &streams) = nullptr;
    // A command that opens the one logger's port itself.
    int (*on_port)(const CliArguments &arguments, const CliStreams &streams,
                   HistoryRecorder *history) = nullptr;
    // The work on one logger whose configuration the session has just read. `clock_second` aims
    // a clock at that Unix second instead of the next one.
    int (*on_session)(const CliArguments &arguments, LoggerSession &session,
                      const CliStreams &streams, std::optional<qint64> clock_second) = nullptr;
    // With on_session: what it did, from what the logger reports afterwards, for the row of the
    // several-logger summary. `offset_before` is the clock's offset before the command.
    QString (*done)(const CliArguments &arguments, const LoggerSession &session,
                    std::optional<qint64> offset_before) = nullptr;

    // How a command works on several loggers (cli/multi_run.cpp), besides the hooks above.
    // It always does, even on one logger: its summary is what it is for.
    bool always_several = false;
    // It prints JSON of its own on one logger; on several, each logger's goes into the details of
    // its JSON line, under the command's name.
    bool own_json = false;
    // The loggers' clocks are set on one second they all share.
    bool shares_second = false;
    // Its one line on standard output per logger says what the logger's summary row says: on
    // several loggers only the table is printed.
    bool line_is_row = false;
    // Its loggers run in one event loop, each on its own link thread, instead of each on a session
    // of its own; each logger's row goes into `results`.
    int (*on_ports)(const CliArguments &arguments, const CliStreams &streams,
                    HistoryRecorder *history, std::vector<LoggerResult> *results) = nullptr;
    // It reads a profile or a plan before any logger is looked for, and then works on each logger
    // by it instead of by on_session, filling the logger's row.
    ExitStatus (*on_plan)(const CliArguments &arguments, const DeploymentPlan &plan,
                          LoggerSession &session, const CliStreams &streams,
                          SharedSecond::Turn &clock, LoggerResult &result) = nullptr;
    // Whether this command line erases: asked once for all the loggers before any port is opened,
    // the question ending with `erase_purpose`.
    bool (*erases)(const CliArguments &arguments) = nullptr;
    QString erase_purpose;
    // With on_session: what goes into the details of a logger's JSON line.
    void (*details)(const LoggerSession &session, std::optional<qint64> offset_before,
                    QJsonObject &details) = nullptr;

    const CliOption *option(const QString &name) const {
        for (const CliOption &candidate : options) {
            if (candidate.name == name) {
                return &candidate;
            }
        }
        return nullptr;
    }
};

// The commands in the order the help lists them (cli/commands.cpp).
const std::vector<CliCommand> &cli_commands();
const CliCommand *find_command(const QString &name);

struct CliArguments {
    const CliCommand *command = nullptr; // null when only --help or --version was asked
    QStringList ports;
    QStringList port_globs; // --ports: where --all, --logger and a scan look
    QStringList logger_ids; // --logger, each id once
    bool all_ports = false; // --all
    QString positional;
    QStringList files;
    QHash<QString, QString> options; // a switch holds an empty value
    bool help = false;
    bool version = false;

    bool has(const QString &option) const { return options.contains(option); }
    // Loggers are picked by a scan rather than named by port.
    bool scans_for_loggers() const { return all_ports || !logger_ids.isEmpty(); }
    QString value(const QString &option) const { return options.value(option); }

    // The options the commands share, by what they mean: each name is spelled here and in the
    // descriptors that offer it, and nowhere else.
    bool json() const { return has(QStringLiteral("json")); }
    bool csv() const { return has(QStringLiteral("csv")); }
    bool yes() const { return has(QStringLiteral("yes")); }
    bool force() const { return has(QStringLiteral("force")); }
    bool go_on() const { return has(QStringLiteral("continue")); }
    bool info_file() const { return has(QStringLiteral("info-file")); }
    bool erase_first() const { return has(QStringLiteral("erase")); }
    bool erase_when_saved() const { return has(QStringLiteral("erase-when-saved")); }
    bool set_time() const { return has(QStringLiteral("set-time")); }
    bool activate() const { return has(QStringLiteral("activate")); }
    bool once() const { return has(QStringLiteral("once")); }
    std::optional<QString> out() const { return given(QStringLiteral("out")); }
    std::optional<QString> profile() const { return given(QStringLiteral("profile")); }
    std::optional<QString> plan() const { return given(QStringLiteral("plan")); }
    std::optional<QString> history() const { return given(QStringLiteral("history")); }
    // Whole numbers the parser has checked (from 1 up).
    std::optional<int> from_block() const { return number(QStringLiteral("from")); }
    std::optional<int> timeout_ms() const { return number(QStringLiteral("timeout")); }
    // The erase is confirmed for every logger of the line: none asks on its own.
    void confirm_erase() { options.insert(QStringLiteral("yes"), QString()); }

private:
    std::optional<QString> given(const QString &option) const {
        return has(option) ? std::optional<QString>(value(option)) : std::nullopt;
    }
    std::optional<int> number(const QString &option) const {
        return has(option) ? std::optional<int>(value(option).toInt()) : std::nullopt;
    }
};

struct ParseOutcome {
    CliArguments arguments;
    // Why the command line cannot be run, in plain words; empty when it can.
    QString error;
};

// Parses the arguments after the program name. -p/--port and --help are understood before and
// after the command name; every other option belongs to the command.
ParseOutcome parse_command_line(const QStringList &arguments);

// The tool's overview: commands, exit statuses and a few examples.
QString general_help();
QString command_help(const CliCommand &command);
QString usage_line(const CliCommand &command);
