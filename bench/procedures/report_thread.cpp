/*
 * Hands jobs from posting threads to one worker through mutex-guarded slots; the worker sleeps on
 * a condition variable until a slot fills or shutdown is flagged.
 */
#include "bench/procedures/report_thread.h"

#include <algorithm>

namespace brenmo::zeb {

TReportThread::TReportThread(int slots) : waiting_(std::size_t(std::max(slots, 1))), thread_([this] { Execute(); })
{
}

TReportThread::~TReportThread()
{
    {
        std::lock_guard lock(mutex_);
        terminated_ = true;
    }
    wake_.notify_all();
    thread_.join();
}

void TReportThread::Post(int slot, Job job)
{
    {
        std::lock_guard lock(mutex_);
        waiting_.at(std::size_t(slot)) = std::move(job);
    }
    wake_.notify_all();
}

std::optional<TReportThread::Job> TReportThread::Take()
{
    std::unique_lock lock(mutex_);
    auto firstWaiting = [this] { return std::find_if(waiting_.begin(), waiting_.end(), [](const auto& j) { return j.has_value(); }); };
    wake_.wait(lock, [&] { return terminated_ || firstWaiting() != waiting_.end(); });
    if (terminated_)
        return std::nullopt;
    auto next = firstWaiting();
    std::optional<Job> job = std::move(*next);
    // A moved-from optional still has a value, so without this reset the next Take would pick the
    // same slot again.
    next->reset();
    return job;
}

void TReportThread::Execute()
{
    // Take has released the mutex by now, so Post does not wait for a running job.
    while (std::optional<Job> job = Take())
        (*job)();
}

} // namespace brenmo::zeb
