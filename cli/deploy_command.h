#pragma once

#include "cli/cli_streams.h"
#include "cli/command_line.h"
#include "cli/exit_status.h"
#include "cli/shared_second.h"
#include "cli/summary.h"

#include <memory>

class DeploymentPlan;
struct LoggerModel;
struct SetupOutcome;
class IntactFiles;
class LoggerSession;

// What a deployment does to each logger, in this order.
struct DeploySteps {
    bool erase = false;                   // all data, and only when all of it is saved in `folder`
    QString folder;                       // where the data was saved
    const DeploymentPlan *plan = nullptr; // the configuration; none: left as it is
    bool set_time = true;
    bool activate = false;
    // The erase's memo of hashed files (Fresh): the station's holds what its sync just wrote.
    std::shared_ptr<IntactFiles> intact;
};

// Prepares a logger whose configuration the session has just read, for the field: the guarded
// erase, the profile's configuration, the clock (on the second all loggers share), recording on;
// then reads it back and compares it with the profile. Fills the logger's summary row.
ExitStatus run_deploy(const DeploySteps &steps, LoggerSession &session, const CliStreams &io,
                      SharedSecond::Turn &clock, LoggerResult &result);
// Says what the setup came to, in the deploy command's words, and fills the logger's summary row;
// `model` is what the logger reported last, `steps` what was asked.
ExitStatus say_setup(const SetupOutcome &outcome, const QString &port, const LoggerModel &model,
                     const DeploySteps &steps, const CliStreams &io, LoggerResult &result);
// The steps of the deploy command's options.
DeploySteps deploy_steps(const CliArguments &args, const DeploymentPlan &plan);

// Compares the configuration just read with the logger's profile; each difference is said.
ExitStatus run_check(const DeploymentPlan &plan, LoggerSession &session, const CliStreams &io,
                     LoggerResult &result);

// The commands' name, options, help, examples and what runs each, for cli/command_table.cpp.
CliCommand deploy_descriptor();
CliCommand check_descriptor();
