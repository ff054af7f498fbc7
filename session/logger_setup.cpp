#include "session/logger_setup.h"

#include "config/overview.h"
#include "download/erase_guard.h"
#include "history/history_recorder.h"
#include "history/history_store.h"
#include "logger/sensors.h"
#include "session/custody_check.h"
#include "session/logger_session.h"

namespace {

std::optional<qint64> offset_s(const LoggerSession &session) {
    if (const std::optional<ClockOffset> offset = session.clock_offset()) {
        return offset->seconds;
    }
    return std::nullopt;
}

} // namespace

SetupOutcome set_up_logger(LoggerSession &session, const SetupSteps &steps) {
    SetupOutcome outcome;
    const std::optional<quint32> id = session.model().logger_id;
    if (steps.plan) {
        outcome.profile = id ? steps.plan->profile_for(*id) : std::nullopt;
        if (!outcome.profile) {
            outcome.failed = SetupOutcome::Step::Plan;
            return outcome;
        }
    }
    // The correction a set makes is shown, not only the result.
    outcome.offset_before_s = offset_s(session);
    for (const SensorMemory *sensor : kSensors) {
        outcome.held_data = outcome.held_data || session.model().*sensor->written_blocks != 0u;
    }

    if (steps.erase) {
        // A logger whose id was not read matches no file: all its data counts as unsaved.
        const QStringList folders =
            id ? erase_folders(steps.folder, history_folders(session, *id)) : QStringList();
        EraseRequest request;
        request.mask = 0xFF;
        request.intact = steps.intact;
        outcome.erase = EraseJob::run(session, request, folders);
        if (!outcome.erased()) {
            outcome.failed = SetupOutcome::Step::Erase;
            return outcome;
        }
    }

    const std::optional<Profile> &profile = outcome.profile;
    if (profile) {
        const RecordingParameters wanted =
            profile->applied_to(writable_parameters(session.model()));
        outcome.configured = session.write_configuration(wanted);
        if (!outcome.configured->ok()) {
            outcome.failed = SetupOutcome::Step::Configure;
            return outcome;
        }
    }

    if (steps.set_time) {
        const qint64 second =
            steps.clock_second ? steps.clock_second() : next_whole_second(current_unix_ms());
        outcome.clock = session.set_time_at(second);
        if (!outcome.clock->ok()) {
            outcome.failed = SetupOutcome::Step::Clock;
            return outcome;
        }
    }

    // --activate, or the state the profile names (a profile's "state=standby" is left to the
    // comparison below when --activate asks otherwise).
    outcome.wanted_active = steps.activate ? std::optional<bool>(true)
                                           : (profile ? profile->wanted_active() : std::nullopt);
    if (outcome.wanted_active) {
        outcome.state = session.set_logger_state(*outcome.wanted_active);
        if (!outcome.state->ok()) {
            outcome.failed = SetupOutcome::Step::State;
            return outcome;
        }
    }

    // What counts is what the logger reports afterwards, not what was sent.
    outcome.read_back = session.read_configuration();
    if (!outcome.read_back->ok()) {
        outcome.failed = SetupOutcome::Step::ReadBack;
        return outcome;
    }
    const LoggerModel &model = session.model();
    if (profile) {
        outcome.differences = profile->difference_list(writable_parameters(model));
        outcome.state_difference = profile->state_difference(model.active());
    }
    // The logger keeps whole seconds: compared in whole seconds, a clock set right reads "+0 s"
    // rather than a fraction of a second behind.
    outcome.offset_after_s = offset_s(session);
    outcome.not_recording = steps.activate && model.active() != true;
    return outcome;
}
