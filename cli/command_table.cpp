/*
 * Gathers the commands' descriptors into one table, built once and shared by whoever calls
 * cli_commands. A new command appears in it only when its descriptor is added to the list here.
 */
#include "cli/command_line.h"

#include "cli/command_options.h"
#include "cli/configure_command.h"
#include "cli/deploy_command.h"
#include "cli/download_command.h"
#include "cli/erase_command.h"
#include "cli/history_commands.h"
#include "cli/history_import_command.h"
#include "cli/info_command.h"
#include "cli/ports_command.h"
#include "cli/scan_command.h"
#include "cli/set_time_command.h"
#include "cli/state_command.h"
#include "cli/station_command.h"
#include "cli/verify_command.h"

namespace {

std::vector<CliCommand> make_commands() {
    std::vector<CliCommand> commands = {
        ports_descriptor(),    info_descriptor(),       configure_descriptor(),
        activate_descriptor(), deactivate_descriptor(), set_time_descriptor(),
        download_descriptor(), erase_descriptor(),      verify_descriptor(),
        history_descriptor(),  fleet_descriptor(),      history_import_descriptor(),
        scan_descriptor(),     sync_descriptor(),       deploy_descriptor(),
        check_descriptor(),    station_descriptor(),
    };
    // Every command that reports on loggers can report in JSON lines, for a lab's scripts.
    for (CliCommand &command : commands) {
        // Skips a command that declares its own json option, so the name is not listed twice. The
        // loop takes each command by reference; with a copy the added option would be lost.
        if (command.ports == PortUse::Several && !command.option(QStringLiteral("json"))) {
            command.options.push_back(
                switch_option("json", "print one JSON object per logger (JSON lines)"));
        }
    }
    return commands;
}

} // namespace

const std::vector<CliCommand> &cli_commands() {
    // Built on the first call and kept until the program ends, so references and pointers into the
    // table stay good.
    static const std::vector<CliCommand> commands = make_commands();
    return commands;
}
