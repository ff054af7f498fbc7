#pragma once

#include "cli/cli_app.h"
#include "cli/command_line.h"
#include "cli/exit_status.h"
#include "cli/shared_second.h"
#include "cli/summary.h"

class DeploymentPlan;
class LoggerSession;

// Prepares a logger whose configuration the session has just read, for the field: the guarded
// erase (with --erase), the profile's configuration, the clock on the second all loggers share,
// recording on (with --activate); then reads it back and compares it with the profile. Fills
// the logger's summary row.
ExitStatus run_deploy(const CliArguments &args, const DeploymentPlan &plan, LoggerSession &session,
                      const CliStreams &io, SharedSecond::Turn &clock, LoggerResult &result);

// Compares the configuration just read with the logger's profile; each difference is said.
ExitStatus run_check(const DeploymentPlan &plan, LoggerSession &session, const CliStreams &io,
                     LoggerResult &result);
