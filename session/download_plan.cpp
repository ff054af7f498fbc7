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

DownloadPlanJob::DownloadPlanJob(QObject *parent) : QObject(parent) {}

// The worker's member gives the look up and waits for it.
DownloadPlanJob::~DownloadPlanJob() = default;

void DownloadPlanJob::start(const Request &request) {
    m_worker.start(
        this, QStringLiteral("download plan"),
        [request](const std::atomic_bool &stop) {
            return continue_choice(request.folder, request.logger_id, *request.sensor,
                                   request.recording, &stop, request.intact.get());
        },
        [this](const std::optional<ContinueChoice> &choice) {
            if (choice) {
                emit planned(*choice);
            }
            deleteLater();
        });
}

void DownloadPlanJob::give_up() {
    m_worker.give_up();
    if (!m_worker.started()) {
        deleteLater();
    }
}
