#include "session/download_plan.h"

#include <QThread>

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

DownloadPlanJob::~DownloadPlanJob() {
    m_stop = true;
    if (m_thread) {
        m_thread->wait();
    }
    // The worker's last write to the result is under the lock; taking it here too orders that
    // write before the result's destruction for tools that cannot see inside QThread::wait().
    const std::lock_guard<std::mutex> lock(m_result_mutex);
    m_result.reset();
}

void DownloadPlanJob::start(const Request &request) {
    if (m_thread) {
        return;
    }
    // The worker gets its own copies, and this object's flag and result slot, both of which
    // outlive it: the destructor waits for it.
    m_thread = QThread::create([this, request] {
        ContinueChoice choice = continue_choice(request.folder, request.logger_id, *request.sensor,
                                                request.recording, &m_stop);
        const std::lock_guard<std::mutex> lock(m_result_mutex);
        m_result = std::move(choice);
    });
    m_thread->setParent(this);
    m_thread->setObjectName(QStringLiteral("download plan"));
    connect(m_thread, &QThread::finished, this, &DownloadPlanJob::on_worker_finished);
    m_thread->start();
}

void DownloadPlanJob::give_up() {
    m_stop = true;
    if (!m_thread) {
        deleteLater();
    }
}

void DownloadPlanJob::on_worker_finished() {
    std::optional<ContinueChoice> result;
    {
        const std::lock_guard<std::mutex> lock(m_result_mutex);
        result = std::move(m_result);
    }
    if (!m_stop && result) {
        emit planned(*result);
    }
    deleteLater();
}
