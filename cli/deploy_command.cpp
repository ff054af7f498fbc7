/*
 * Prepares loggers for the field from a plan of profiles, and checks them against it. For deploy,
 * deploy_steps turns the arguments into steps, run_deploy hands them to set_up_logger, and
 * say_setup turns the outcome into messages, a result line and JSON details. For check, run_check
 * compares the model the session already holds with the logger's profile and sends nothing itself.
 * The two descriptors bind these paths to their commands through on_plan, and both fill a
 * LoggerResult whose text and details must agree with the returned exit status.
 */
#include "cli/deploy_command.h"

#include "cli/checking_progress.h"
#include "cli/command_options.h"
#include "cli/command_reports.h"
#include "cli/erase_command.h"
#include "cli/progress.h"
#include "cli/terminal.h"
#include "config/overview.h"
#include "config/profile.h"
#include "download/erase_guard.h"
#include "download/intact_files.h"
#include "download/receipt.h"
#include "logger/records.h"
#include "session/logger_session.h"
#include "session/logger_setup.h"

#include <QDir>
#include <QJsonArray>
#include <QJsonObject>

#include <optional>

namespace {

// Shared by check, through profile_of, and deploy, through say_setup, so both word a missing row
// alike.
QString not_in_plan_text(const QString &port, const LoggerModel &model) {
    return QStringLiteral("%1: the plan has no row for logger %2 and no '*' row; it was left as "
                          "it is.")
        .arg(port, logger_id_text(model));
}

// The logger's own profile; none when the plan has no row for it, which is said.
std::optional<Profile> profile_of(const DeploymentPlan &plan, const LoggerSession &session,
                                  const CliStreams &io) {
    // A logger whose id is not known gets no profile at all, not even the one of the '*' row: the
    // plan is not asked without an id.
    const std::optional<quint32> &id = session.model().logger_id;
    std::optional<Profile> profile = id ? plan.profile_for(*id) : std::nullopt;
    if (!profile) {
        complain(io, not_in_plan_text(session.port_name(), session.model()));
    }
    return profile;
}

// For a script: each difference as its fields.
QJsonArray differences_json(const Profile &profile, const RecordingParameters &current) {
    QJsonArray array;
    for (const Profile::Difference &difference : profile.difference_list(current)) {
        array.append(QJsonObject{{QStringLiteral("setting"), difference.setting},
                                 {QStringLiteral("logger"), difference.logger},
                                 {QStringLiteral("wanted"), difference.wanted}});
    }
    return array;
}

QString differences_text(const LoggerSession &session, const QStringList &differences) {
    return QStringLiteral("%1 (logger %2): %3")
        .arg(session.port_name(), logger_id_text(session.model()),
             differences.join(QStringLiteral("; ")));
}

} // namespace

// Keeps only the address of the plan, so the caller's plan must outlive the returned steps. The
// fields not set here, such as set_time and intact, keep the defaults DeploySteps gives them.
DeploySteps deploy_steps(const CliArguments &args, const DeploymentPlan &plan) {
    DeploySteps steps;
    steps.erase = args.erase_first();
    steps.folder = output_folder(args);
    steps.plan = &plan;
    steps.activate = args.activate();
    return steps;
}

// Does the work through set_up_logger and leaves the judging to say_setup, which needs only the
// outcome, the port's name and the model, not a live session.
ExitStatus run_deploy(const DeploySteps &steps, LoggerSession &session, const CliStreams &io,
                      SharedSecond::Turn &clock, LoggerResult &result) {
    SetupSteps setup;
    setup.erase = steps.erase;
    setup.folder = steps.folder;
    // The caller's plan outlives the steps: shared without an owner.
    setup.plan =
        std::shared_ptr<const DeploymentPlan>(std::shared_ptr<const DeploymentPlan>(), steps.plan);
    setup.set_time = steps.set_time;
    setup.activate = steps.activate;
    // Deferred on purpose: arrive() runs when the setup calls this, not while the steps are being
    // filled in. The turn is captured by reference and so has to live through the call to
    // set_up_logger.
    setup.clock_second = [&clock] { return clock.arrive(); };
    setup.intact = steps.intact;
    // Minutes for a full region: the person sees what is checked and how far it got.
    std::unique_ptr<ProgressRenderer> progress;
    // Checking saved files matters only before an erase. A checker passed in by the caller is used
    // as it is, without a progress display of its own here.
    if (steps.erase && !setup.intact) {
        setup.intact = std::make_shared<IntactFiles>(IntactFiles::Mode::Fresh);
        progress = std::make_unique<ProgressRenderer>(io.err, is_terminal(io.err));
        show_checking(*setup.intact, *progress);
    }
    const SetupOutcome outcome = set_up_logger(session, setup);
    // progress is set only when the checker was made above, so a caller's checker gets no warnings
    // printed here. The progress display is interrupted first, before the warnings are written.
    if (progress) {
        progress->interrupt();
        say_intact_warnings(*setup.intact, io);
    }
    return say_setup(outcome, session.port_name(), session.model(), steps, io, result);
}

// Goes through the steps in the order erase, configuration, clock, state, read back, and returns
// at the first that failed. Until then `done` collects a few words for each step, which become
// result.what. The model must be the one held after the setup, since the final comparison is made
// against it.
ExitStatus say_setup(const SetupOutcome &outcome, const QString &port, const LoggerModel &model,
                     const DeploySteps &steps, const CliStreams &io, LoggerResult &result) {
    using Step = SetupOutcome::Step;
    // Comes before the other steps and counts as a usage error, because the plan is what has to
    // change, not the logger.
    if (outcome.failed == Step::Plan) {
        complain(io, not_in_plan_text(port, model));
        result.what = QStringLiteral("not in the plan");
        return ExitStatus::BadUsage;
    }
    QStringList done;
    // Keeps the steps already done in front of the failed one: after an erase, a configuration
    // that fails reads "erased, configure failed". It returns the status it is given, so a caller
    // can report and leave in one statement.
    const auto fail = [&](ExitStatus status, const QString &step) {
        done << step + QStringLiteral(" failed");
        result.what = done.join(QStringLiteral(", "));
        return status;
    };

    if (outcome.erase) {
        const ExitStatus status =
            say_erase_outcome(*outcome.erase, port, steps.folder, std::nullopt, io);
        // A refusal gets its own words: "erase failed" would suggest that the logger was asked and
        // did not manage it, when the reason is data that is not saved.
        if (status == ExitStatus::Refused) {
            done << QStringLiteral("not erased: data not saved");
            result.what = done.join(QStringLiteral(", "));
            return status;
        }
        if (status != ExitStatus::Ok) {
            return fail(status, QStringLiteral("erase"));
        }
        // An empty logger erased has lost nothing: "erased" would claim a step that did nothing.
        done << (outcome.held_data ? QStringLiteral("erased") : QStringLiteral("nothing to erase"));
    }

    ExitStatus status = ExitStatus::Ok;
    // An empty optional means there is no outcome to report for that step, so it is passed over
    // without a word. The same holds for the clock and the state below.
    if (outcome.configured) {
        status =
            report_command(*outcome.configured, port, QStringLiteral("configuration write"), io);
        if (status != ExitStatus::Ok) {
            return fail(status, QStringLiteral("configure"));
        }
    }
    if (outcome.clock) {
        status = report_command(*outcome.clock, port, QStringLiteral("clock setting"), io);
        if (status != ExitStatus::Ok) {
            return fail(status, QStringLiteral("clock"));
        }
    }
    if (outcome.state) {
        // Dereferenced unchecked: whoever fills outcome.state must also set wanted_active, or this
        // is undefined behaviour.
        const bool active = *outcome.wanted_active;
        status = report_command(
            *outcome.state, port,
            active ? QStringLiteral("activation") : QStringLiteral("deactivation"), io);
        if (status != ExitStatus::Ok) {
            return fail(status, active ? QStringLiteral("activate") : QStringLiteral("deactivate"));
        }
    }
    // Steps that went well are not enough. Without a final read nothing shows what the logger now
    // holds, so its absence is a failure too.
    if (!outcome.read_back) {
        return fail(ExitStatus::LoggerFailed, QStringLiteral("read back"));
    }
    status = report_status(outcome.read_back->status, port, outcome.read_back->port_error,
                           QStringLiteral("configuration read"), io);
    if (status != ExitStatus::Ok) {
        return fail(status, QStringLiteral("read back"));
    }
    const std::optional<Profile> &profile = outcome.profile;
    QStringList differences =
        profile ? profile->differences(writable_parameters(model)) : QStringList();
    // The state joins the settings' differences, so a logger with the right settings in the wrong
    // state also reads "config differs" and ends in LoggerFailed below. The JSON list further down
    // is built from the settings alone.
    if (!outcome.state_difference.isEmpty()) {
        differences << outcome.state_difference;
    }
    if (profile) {
        done << (differences.isEmpty() ? QStringLiteral("config ok")
                                       : QStringLiteral("config differs"));
    }
    if (steps.set_time) {
        done << QStringLiteral("clock %1 (was %2)")
                    .arg(offset_seconds_text(outcome.offset_after_s),
                         offset_seconds_text(outcome.offset_before_s));
    }
    done << state_words(model);
    // From here on the result is complete, even if a difference still makes the exit status a
    // failure. The returns above leave before this point, so they set result.what but none of
    // these details.
    result.what = done.join(QStringLiteral(", "));
    result.details.insert(QStringLiteral("erased"), outcome.erased());
    result.details.insert(QStringLiteral("config_differences"),
                          profile ? differences_json(*profile, writable_parameters(model))
                                  : QJsonArray());
    // A missing offset is written as JSON null, not left out and not 0, so a script can tell "not
    // known" from "exactly right".
    result.details.insert(QStringLiteral("clock_offset_s"),
                          outcome.offset_after_s ? QJsonValue(*outcome.offset_after_s)
                                                 : QJsonValue());
    if (steps.set_time) {
        result.details.insert(QStringLiteral("clock_offset_before_s"),
                              outcome.offset_before_s ? QJsonValue(*outcome.offset_before_s)
                                                      : QJsonValue());
    }
    result.details.insert(QStringLiteral("state"), state_words(model));
    // Each step succeeded, yet the logger does not hold what was asked, so this is a failure. It
    // is tested before the recording check: a logger with both troubles gets only this complaint.
    if (!differences.isEmpty()) {
        complain(io, QStringLiteral("%1 (logger %2): %3")
                         .arg(port, logger_id_text(model), differences.join(QStringLiteral("; "))));
        return ExitStatus::LoggerFailed;
    }
    if (outcome.not_recording) {
        complain(io, QStringLiteral("%1: the logger did not start recording.").arg(port));
        return ExitStatus::LoggerFailed;
    }
    return ExitStatus::Ok;
}

// Works only from the session's model, so the configuration must have been read before the call.
ExitStatus run_check(const DeploymentPlan &plan, LoggerSession &session, const CliStreams &io,
                     LoggerResult &result) {
    const std::optional<Profile> profile = profile_of(plan, session, io);
    if (!profile) {
        result.what = QStringLiteral("not in the plan");
        return ExitStatus::BadUsage;
    }
    const LoggerModel &model = session.model();
    const QStringList differences = profile->differences(writable_parameters(model));
    const QString state_difference = profile->state_difference(model.active());
    // Set before the first return below, so a logger that matches carries the key as well, with an
    // empty list. A wrong state is not in this list; it shows in result.what.
    result.details.insert(QStringLiteral("config_differences"),
                          differences_json(*profile, writable_parameters(model)));
    if (differences.isEmpty() && state_difference.isEmpty()) {
        result.what = QStringLiteral("config ok, %1").arg(state_words(model));
        return ExitStatus::Ok;
    }
    QStringList all = differences;
    if (!state_difference.isEmpty()) {
        all << state_difference;
    }
    // The logger answered well: what it holds is not what the profile says, in a word of its
    // own rather than a failure's.
    if (differences.isEmpty()) {
        result.what = QStringLiteral("config ok, but %1").arg(state_difference);
        // Relies on state_difference being empty when the profile asks for no state, since
        // wanted_active is dereferenced unchecked. A profile that wants recording gives NOT
        // ACTIVE; one that wants standby gives NOT STANDBY.
        result.word = *profile->wanted_active() ? QStringLiteral("NOT ACTIVE")
                                                : QStringLiteral("NOT STANDBY");
    } else {
        // Settings that differ take precedence over the state: with both wrong the word is
        // DIFFERS, and the state's difference comes last in the text.
        result.what = QStringLiteral("differs: ") + all.join(QStringLiteral("; "));
        result.word = QStringLiteral("DIFFERS");
    }
    // The complaint repeats the differences with the port and the logger's id, so the line can be
    // understood on its own when several loggers are checked.
    complain(io, differences_text(session, all));
    return ExitStatus::LoggerFailed;
}

// The option names declared here have to match what the CliArguments accessors look for, such as
// erase_first() and activate(), which deploy_steps reads.
CliCommand deploy_descriptor() {
    CliCommand deploy;
    deploy.name = QStringLiteral("deploy");
    deploy.summary = QStringLiteral("prepare loggers for the field from a profile or a plan");
    deploy.description = QStringLiteral(
        "Per logger: erases all its data (with --erase, and only when every block of it is saved "
        "in DIR), writes the profile's configuration, sets its clock (every logger on the same "
        "second), starts recording (with --activate), then reads it back and compares it with "
        "the profile. A profile is a file of key=value words with configure's option names, "
        "e.g. \"acc=on acc-rate=25 acc-range=4 mag=off light=on temp=on\". A plan is a CSV "
        "file with a header line (logger_id, then the same names) and one row per logger id; a "
        "row with the id * is for every logger not listed. A profile's state=active starts "
        "recording as --activate does, state=standby stops it; check holds loggers to it.");
    deploy.options = {
        value_option("profile", "FILE", {}, "the same settings for every logger"),
        value_option("plan", "FILE.csv", {}, "each logger's settings by its id"),
        switch_option("erase", "erase all data first, if it is all saved in DIR"),
        switch_option("activate", "start recording once set up"),
        switch_option("yes", "erase without asking"),
        value_option("out", "DIR", {}, "where the data was saved (default: ~/Documents)"),
    };
    deploy.examples = QStringList{
        QStringLiteral("talmur-motion-cli --all deploy --profile summer.txt --activate"),
        QStringLiteral(
            "talmur-motion-cli --all deploy --plan sheet.csv --erase --yes --out /data")};
    deploy.always_several = true;
    deploy.shares_second = true;
    deploy.on_plan = [](const CliArguments &args, const DeploymentPlan &plan,
                        LoggerSession &session, const CliStreams &io, SharedSecond::Turn &clock,
                        LoggerResult &result) {
        // The temporary steps live until run_deploy returns, and the plan they point at belongs to
        // the caller of on_plan, so the bare pointer stays good throughout.
        return run_deploy(deploy_steps(args, plan), session, io, clock, result);
    };
    // Answers from the arguments alone, before a logger is involved, and uses the same
    // erase_first() as deploy_steps, so the two cannot disagree about whether data will go.
    deploy.erases = [](const CliArguments &args) { return args.erase_first(); };
    deploy.erase_purpose = QStringLiteral(" before deploying");
    return deploy;
}

CliCommand check_descriptor() {
    CliCommand check;
    check.name = QStringLiteral("check");
    check.summary = QStringLiteral("compare loggers' configuration with a profile or a plan");
    check.description = QStringLiteral(
        "Reads each logger's configuration and compares it with its profile; changes nothing. "
        "A profile with state=active (or state=standby) also asks that each logger be recording "
        "(or not): one left in standby is NOT ACTIVE. Exit status 1 when any logger DIFFERS or "
        "is not in the state asked, each difference said on its own line.");
    check.options = {value_option("profile", "FILE", {}, "the same settings for every logger"),
                     value_option("plan", "FILE.csv", {}, "each logger's settings by its id")};
    check.examples =
        QStringList{QStringLiteral("talmur-motion-cli --all check --profile summer.txt")};
    check.always_several = true;
    // on_plan has one signature for deploy and check, so the arguments and the clock's turn arrive
    // here too. They stay unnamed because a check reads no further options and sets no clock.
    check.on_plan = [](const CliArguments &, const DeploymentPlan &plan, LoggerSession &session,
                       const CliStreams &io, SharedSecond::Turn &,
                       LoggerResult &result) { return run_check(plan, session, io, result); };
    return check;
}
