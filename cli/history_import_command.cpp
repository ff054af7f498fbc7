/*
 * Copies the events of one or more history files into the history in use. run_history_import works
 * in two passes: the first checks the target path and each file named, the second opens the target
 * and imports file after file, printing one line for each. Problems found in the first pass return
 * BadUsage before any store is opened; a failure to open or import returns LoggerFailed.
 */
#include "cli/history_import_command.h"

#include "cli/command_options.h"
#include "cli/exit_status.h"
#include "cli/history_commands.h"
#include "history/history_store.h"

#include <QDir>
#include <QFileInfo>

namespace {

// "cannot import ...: " and the problem, on the error stream.
void cannot(const CliStreams &io, const QString &what, const HistoryFailure &failure) {
    complain(io, QStringLiteral("cannot import %1: %2.").arg(what, history_problem_text(failure)));
}

} // namespace

int run_history_import(const CliArguments &args, const CliStreams &io) {
    const QString target_path = history_path(args);
    if (history_switched_off(target_path)) {
        complain(io, QStringLiteral("history is switched off; name the history to import into with "
                                    "--history or TALMUR_MOTION_HISTORY."));
        return exit_code(ExitStatus::BadUsage);
    }
    const ParsedLocation target_location = parse_history_location(target_path);
    if (!target_location.location) {
        complain(io, target_location.problem + QLatin1Char('.'));
        return exit_code(ExitStatus::BadUsage);
    }
    // All files are checked before the target is opened, so a mistyped name at the end of the list
    // stops the command before anything is copied.
    for (const QString &file : args.files) {
        const ParsedLocation source = parse_history_location(file);
        // A server address is a valid location too, so it needs its own test; isFile is false for
        // a missing path and for a directory.
        if (!source.location || source.location->is_server() || !QFileInfo(file).isFile()) {
            complain(
                io,
                QStringLiteral("%1 is not a history file.").arg(QDir::toNativeSeparators(file)));
            return exit_code(ExitStatus::BadUsage);
        }
        // Canonical paths resolve links and relative parts, so one file is recognised under two
        // spellings. A target that does not exist yet has an empty canonical path, which matches
        // no source, as the source is known to exist by now.
        if (QFileInfo(file).canonicalFilePath() ==
            QFileInfo(target_location.location->file).canonicalFilePath()) {
            complain(io, QStringLiteral("%1 is the history in use; there is nothing to import.")
                             .arg(QDir::toNativeSeparators(file)));
            return exit_code(ExitStatus::BadUsage);
        }
    }

    HistoryStore target;
    if (auto failure = target.open(*target_location.location)) {
        cannot(io, QStringLiteral("into %1").arg(target_path), *failure);
        return exit_code(ExitStatus::LoggerFailed);
    }
    // Stops at the first file that fails. The files before it are already imported and reported,
    // and a second run counts their events as already there.
    for (const QString &file : args.files) {
        // Opening brings an older file up to this layout, which gives each of its events the key
        // that keeps a second import from adding it again.
        HistoryStore source;
        if (auto failure = source.open(file)) {
            cannot(io, QDir::toNativeSeparators(file), *failure);
            return exit_code(ExitStatus::LoggerFailed);
        }
        // Counted afresh for each file, so each printed line speaks of its own file only.
        int added = 0;
        int present = 0;
        if (auto failure = target.import_from(source, added, present)) {
            cannot(io, QDir::toNativeSeparators(file), *failure);
            return exit_code(ExitStatus::LoggerFailed);
        }
        write_text(io.out, QStringLiteral("%1: %2 events added, %3 already there\n")
                               .arg(QDir::toNativeSeparators(file))
                               .arg(added)
                               .arg(present));
    }
    return exit_code(ExitStatus::Ok);
}

CliCommand history_import_descriptor() {
    CliCommand history_import;
    history_import.name = QStringLiteral("history-import");
    history_import.arguments = QStringLiteral("FILE.sqlite...");
    history_import.takes_files = true;
    history_import.summary =
        QStringLiteral("copy a station's history file into the history in use");
    history_import.description = QStringLiteral(
        "Copies every event of each SQLite history file into the history named by --history or "
        "TALMUR_MOTION_HISTORY, usually the lab's server, and prints how many were added. Events "
        "already there are left out, so importing a file again adds nothing. Events from before "
        "stations were recorded are filed under this station (TALMUR_MOTION_STATION, else the "
        "host name): run it on the computer that wrote the file.");
    history_import.ports = PortUse::None;
    history_import.examples = QStringList{QStringLiteral(
        "talmur-motion-cli history-import ~/.local/share/talmur-motion/history.sqlite "
        "--history postgresql://fieldpc@db.lab.example:5432/talmur")};
    history_import.run = run_history_import;
    return history_import;
}
