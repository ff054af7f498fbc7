#pragma once

#include "config/profile.h"
#include "session/erase_job.h"
#include "session/outcomes.h"

#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

class IntactFiles;
class LoggerSession;

// Getting a logger ready for the field once its data is safe: the guarded erase, the profile's
// configuration, the clock, recording on, then what the logger reports afterwards held against
// the profile. `deploy` and the station run it; each words the outcome its own way.
struct SetupSteps {
    bool erase = false; // all data, and only when all of it is saved in `folder`
    QString folder;     // where the data was saved
    // The configuration by the logger's id; none: left as it is.
    std::shared_ptr<const DeploymentPlan> plan;
    bool set_time = false;
    bool activate = false;
    // The erase's memo of hashed files (Fresh): the station's holds what its sync just wrote.
    std::shared_ptr<IntactFiles> intact;
    // The Unix second the clock is set to, waited for here; loggers set together share one.
    // Empty: the next whole second of this computer's clock.
    std::function<qint64()> clock_second;
};

struct SetupOutcome {
    enum class Step {
        None,      // every step went through
        Plan,      // the plan has no row for this logger and no '*' row: nothing was sent
        Erase,     // `erase` says why it was not erased
        Configure, // `configured` failed
        Clock,     // `clock` failed
        State,     // `state` failed (activation, or the profile's standby)
        ReadBack,  // the read after the steps failed (`read_back`)
    };
    Step failed = Step::None;
    std::optional<Profile> profile; // the logger's own, when there is a plan
    // The logger held some data before the erase (an empty logger erased has lost nothing).
    bool held_data = false;
    std::optional<EraseOutcome> erase;
    std::optional<CommandOutcome> configured;
    std::optional<CommandOutcome> clock;
    std::optional<bool> wanted_active; // --activate, or the profile's state
    std::optional<CommandOutcome> state;
    std::optional<ConfigReadOutcome> read_back;
    // The clock against this computer's in whole seconds, before the steps and after them.
    std::optional<qint64> offset_before_s;
    std::optional<qint64> offset_after_s;
    // What the logger reports afterwards against its profile (settings and state).
    std::vector<Profile::Difference> differences;
    QString state_difference; // "state is standby, the profile says active"
    // Recording was asked for, and the logger does not say it records.
    bool not_recording = false;

    bool ok() const {
        return failed == Step::None && differences.empty() && state_difference.isEmpty() &&
               !not_recording;
    }
    bool erased() const {
        return erase && erase->result == EraseOutcome::Result::Erased && erase->command.ok();
    }
};

// The steps on a session whose configuration has just been read, on a thread that may wait
// (a stop set on the session sends nothing further: see LoggerSession::set_stop()). The erase
// looks for the copies in `folder` and where the session's history saw this logger's downloads go.
SetupOutcome set_up_logger(LoggerSession &session, const SetupSteps &steps);
