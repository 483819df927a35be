#include "server/core/base_transport.h"

#include <algorithm>
#include <vector>

#include <fmt/format.h>

#include "server/core/log_keeper.h"
#include "server/core/request_timeline.h"
#include "server/core/server_factory.h"
#include "server/core/worker_thread.h"

namespace brenmo::srv {

void RegisterTransportTask(std::unique_ptr<TBaseTransportTask> task)
{
    ServerFactory().RegisterTask(std::move(task));
}

TBaseTransport::TBaseTransport(int32_t kind) : TServerWorker(kind, TWorkerPriority::TimeCritical) {}

TBaseTransport::~TBaseTransport()
{
    StopWorker();
}

std::string TBaseTransport::WorkerTitle() const
{
    return fmt::format("транспорта {} (ID = {})", TransportKindName(Kind()), GetID());
}

TBaseTransportTask* TBaseTransport::CreateTask()
{
    return NewTask<TBaseTransportTask>();
}

bool TBaseTransport::AddTask(TBaseTransportTask* task)
{
    {
        std::lock_guard lock(mutex_);
        if (closing_)
            return false;
        StampTask(*task);
        task->Internal = false;
        queue_.push_back(task);
    }
    FTaskQueued.set();
    return true;
}

TBaseTransportTask* TBaseTransport::PopTask()
{
    std::lock_guard lock(mutex_);
    if (queue_.empty())
        return nullptr;
    TBaseTransportTask* task = queue_.front();
    queue_.pop_front();
    return task;
}

bool TBaseTransport::HasTasks()
{
    std::lock_guard lock(mutex_);
    return !queue_.empty();
}

void TBaseTransport::CancelTasks(int32_t masterID, std::optional<int32_t> qid)
{
    std::lock_guard lock(mutex_);
    for (TBaseTransportTask* task : queue_)
        if (task->MasterID == masterID && (!qid || task->QID == *qid))
            task->Cancelled = true;
}

void TBaseTransport::LogData(const TBaseTransportTask& task, TLogDirection direction, bool ok)
{
    if (task.Internal || !DataLogWanted())
        return;
    auto record = std::make_unique<TTransportDataLogTask>(GetID());
    record->Direction = direction;
    record->OK = ok;
    if (ok)
        record->SetData(task.Data.data(), task.Len);
    LogDataTask(std::move(record));
}

bool TBaseTransport::WaitOrAbort(Event* handle, int ms, bool abortable)
{
    return WaitOrAbortUntil(handle, std::chrono::steady_clock::now() + std::chrono::milliseconds(std::max(ms, 0)),
                            abortable);
}

bool TBaseTransport::WaitOrAbortUntil(Event* handle, std::chrono::steady_clock::time_point deadline, bool abortable)
{
    Event* abort = abortable ? abortHandle_.load() : nullptr;
    std::vector<Event*> events;
    if (handle)
        events.push_back(handle);
    if (abort)
        events.push_back(abort);
    if (events.empty())
        return true;
    const auto which = Event::waitAnyUntil(events, deadline);
    if (!which)
        return true;
    if (events[*which] == abort) {
        abort->reset();
        throw EAbort();
    }
    return false;
}

void TBaseTransport::LogError(const std::string& text)
{
    LogMessage(fmt::format("Ошибка в транспорте {}: {}", GetID(), text));
}

std::string TBaseTransport::ConnectError()
{
    std::lock_guard lock(Mutex());
    return connectError_;
}

void TBaseTransport::SetConnectError(std::string text)
{
    std::lock_guard lock(Mutex());
    connectError_ = std::move(text);
}

void TBaseTransport::Execute()
{
    for (;;) {
        try {
            TBaseTransportTask* task = nullptr;
            bool closing = false;
            {
                std::lock_guard lock(mutex_);
                if (terminated_ && queue_.empty())
                    return;
                closing = closing_;
                if (!closing && !queue_.empty()) {
                    FTaskQueued.reset();
                    task = queue_.front();
                    queue_.pop_front();
                }
            }
            if (task) {
                Perform(task);
                continue;
            }
            if (closing) {
                FreeQueuedTasks();
                std::lock_guard lock(mutex_);
                if (terminated_)
                    return;
            }
            FTaskQueued.wait();
        } catch (const std::exception& e) {
            LogDebugMessage(fmt::format("Транспорт {}: Exception ({}) caught in Execute", GetID(), e.what()));
        }
    }
}

void TBaseTransport::Perform(TBaseTransportTask* task)
{
    StampTimeline(TTimelinePoint::TransportPicked);
    if (task->Cancelled) {
        HandBack(task); // not performed: no byte goes out
        return;
    }
    LogData(*task, ldOut, true);
    bool ok = false;
    try {
        ok = Exchange(*task);
    } catch (const std::exception& e) {
        // Exchange should not throw; if it does, the request still gets its (failed) answer
        // instead of hanging on the master's sent list.
        LogDebugMessage(fmt::format("Транспорт {}: Exception ({}) caught in Execute", GetID(), e.what()));
        ok = false;
    }
    if (task->Internal) {
        ServerFactory().FreeTask(task);
        return;
    }
    if (ok && task->AnswerExpected) {
        task->Len = std::clamp<int32_t>(FAnswerLen, 0, kMaxFrameSize);
        std::copy_n(FAnswer.begin(), task->Len, task->Data.begin());
    } else {
        task->Len = 0;
    }
    if (task->AnswerExpected)
        LogData(*task, ldIn, ok);
    HandBack(task);
    StampTimeline(TTimelinePoint::AnswerHandedBack);
}

void TBaseTransport::HandBack(TBaseTransportTask* task)
{
    TServerFactory& factory = ServerFactory();
    // The reference keeps the master alive while we hold its lock, even if it is being freed.
    std::shared_ptr<TBaseMaster> master = factory.GetMaster(task->MasterID);
    if (!master) {
        factory.FreeTask(task);
        return;
    }
    std::lock_guard lock(master->Mutex());
    if (master->IsClosing())
        factory.FreeTask(task);
    else
        master->TransportAnswer(task);
}

void TBaseTransport::FreeQueuedTasks()
{
    std::deque<TBaseTransportTask*> tasks;
    {
        std::lock_guard lock(mutex_);
        tasks.swap(queue_);
    }
    TServerFactory* factory = ServerFactoryOrNull();
    for (TBaseTransportTask* task : tasks)
        if (factory)
            factory->FreeTask(task);
}

} // namespace brenmo::srv
