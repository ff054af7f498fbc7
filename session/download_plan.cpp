#include "session/download_plan.h"

FetchPlan plan_fetch(const std::optional<Custody> &custody, const ContinueChoice &choice) {
    FetchPlan plan;
    plan.choice = choice;
    if (custody && custody->complete()) {
        plan.kind = FetchPlan::Kind::Saved;
        return plan;
    }
    switch (choice.state) {
    case ContinueChoice::State::None:
        plan.why = choice.other_recording.isEmpty() ? FetchPlan::Why::NothingHere
                                                    : FetchPlan::Why::RecordedAgain;
        return plan;
    case ContinueChoice::State::Changed:
        plan.why = FetchPlan::Why::Changed;
        return plan;
    case ContinueChoice::State::Intact:
        break;
    }
    // Blocks missing before the newest file of this recording are in no file it could grow into:
    // a new file takes them, from the first one missing.
    if (custody && !custody->missing.empty() &&
        custody->missing.front().first < choice.receipt.first_block) {
        plan.why = FetchPlan::Why::Gap;
        plan.start_block = custody->missing.front().first;
        return plan;
    }
    plan.kind = FetchPlan::Kind::Continue;
    plan.start_block = choice.next_block();
    return plan;
}
