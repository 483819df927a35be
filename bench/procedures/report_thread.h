#pragma once
// The thread a procedure builds its reports on. Requests never block the main thread: each is a
// job posted into one of a fixed number of slots. While a job runs, each slot holds at most one
// waiting job: a further post into the same slot replaces the waiting one, so any number of
// requests during a report give exactly one more report, of the latest inputs. Waiting jobs run
// lowest slot first.
//
// Destruction drops the waiting jobs, lets a running one finish and joins the thread; the owner
// destroys the thread before anything its jobs use.

#include <condition_variable>
#include <functional>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

namespace brenmo::zeb {

class TReportThread {
public:
    using Job = std::function<void()>;

    // The thread starts at once.
    explicit TReportThread(int slots);
    ~TReportThread();
    TReportThread(const TReportThread&) = delete;
    TReportThread& operator=(const TReportThread&) = delete;

    // SLOT in [0, slots).
    void Post(int slot, Job job);

private:
    void Execute();
    // The next job; nothing once the thread is being destroyed.
    std::optional<Job> Take();

    std::mutex mutex_;
    std::condition_variable wake_;
    std::vector<std::optional<Job>> waiting_;
    bool terminated_ = false;
    std::thread thread_; // last: starts when everything it uses exists
};

} // namespace brenmo::zeb
