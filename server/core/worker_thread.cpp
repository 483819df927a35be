#include "server/core/worker_thread.h"

#include <atomic>
#include <cerrno>
#include <cstring>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <fmt/format.h>

#include "server/core/log_keeper.h"

namespace brenmo::srv {

int32_t NextWorkerID()
{
    static std::atomic<int32_t> next{1};
    return next.fetch_add(1);
}

void SetWorkerPriority(TWorkerPriority priority)
{
    int nice = 0;
    switch (priority) {
    case TWorkerPriority::Idle: nice = 19; break;
    case TWorkerPriority::Lower: nice = 5; break;
    case TWorkerPriority::Normal: nice = 0; break;
    case TWorkerPriority::TimeCritical: nice = -15; break;
    }
    // A time-critical worker's timed waits (the silence that ends an answer, the settle before
    // a frame) end when due, not up to the kernel's default slack of 50 us later. This needs
    // no privilege.
    if (priority == TWorkerPriority::TimeCritical)
        ::prctl(PR_SET_TIMERSLACK, 1UL, 0UL, 0UL, 0UL);
    const auto tid = static_cast<id_t>(::syscall(SYS_gettid));
    if (::setpriority(PRIO_PROCESS, tid, nice) == 0)
        return;
    const int error = errno;
    static std::atomic<bool> reported{false};
    if (!reported.exchange(true))
        LogMessage(fmt::format("Приоритет потока не установлен ({}), работа продолжается",
                               std::strerror(error)));
}

TServerWorker::TServerWorker(int32_t kind, TWorkerPriority priority)
    : id_(NextWorkerID()), kind_(kind), priority_(priority)
{
}

TServerWorker::~TServerWorker()
{
    if (thread_.joinable()) // the derived destructor stopped it; this is only a safety net
        thread_.join();
}

void TServerWorker::StartThread(std::function<void()> loop)
{
    {
        std::lock_guard lock(mutex_);
        if (started_)
            return;
        started_ = true;
    }
    thread_ = std::thread([priority = priority_, loop = std::move(loop)] {
        SetWorkerPriority(priority);
        loop();
    });
    LogMessage("Создание " + WorkerTitle());
}

void TServerWorker::StopWorker()
{
    {
        std::lock_guard lock(mutex_);
        if (stopped_)
            return;
        stopped_ = true;
        closing_ = true;
        terminated_ = true;
        if (started_)
            LogMessage("Удаление " + WorkerTitle());
    }
    WakeWorker();
    if (thread_.joinable())
        thread_.join();
    FreeLeftovers(); // also what a worker never started left behind
}

bool TServerWorker::IsClosing()
{
    std::lock_guard lock(mutex_);
    return closing_;
}

} // namespace brenmo::srv
