#include "server/core/base_master.h"

#include <algorithm>

#include <fmt/format.h>

#include "server/core/log_keeper.h"
#include "server/core/server_factory.h"
#include "server/core/worker_thread.h"

namespace brenmo::srv {

TBaseMaster::TBaseMaster(int32_t kind) : TServerWorker(kind, TWorkerPriority::Normal) {}

TBaseMaster::~TBaseMaster()
{
    StopWorker();
}

std::string TBaseMaster::WorkerTitle() const
{
    return fmt::format("мастера {} (ID = {})", MasterKindName(Kind()), GetID());
}

int32_t TBaseMaster::TransportID()
{
    std::lock_guard lock(mutex_);
    return transportID_;
}

void TBaseMaster::SetTransportID(int32_t id)
{
    std::lock_guard lock(mutex_);
    transportID_ = id;
}

void TBaseMaster::SetCallback(TCallback callback, void* userData)
{
    std::lock_guard lock(callbackMutex_);
    callback_ = std::move(callback);
    userData_ = userData;
}

void TBaseMaster::Deliver(const Variant& answer)
{
    std::lock_guard lock(callbackMutex_);
    if (callback_)
        callback_(userData_, answer);
}

void TBaseMaster::DisposeTask(TBaseMasterTask* task)
{
    delete task;
}

TBaseMasterTask* TBaseMaster::FirstTask()
{
    std::lock_guard lock(mutex_);
    return queue_.empty() ? nullptr : queue_.front();
}

void TBaseMaster::RemoveTask(TBaseMasterTask* task)
{
    std::lock_guard lock(mutex_);
    queue_.remove(task);
}

void TBaseMaster::InsertTask(TBaseMasterTask* task)
{
    std::lock_guard lock(mutex_);
    auto later = std::find_if(queue_.begin(), queue_.end(),
                              [task](const TBaseMasterTask* t) { return t->OrderKey > task->OrderKey; });
    queue_.insert(later, task);
}

void TBaseMaster::AddSentTask(TBaseMasterTask* task)
{
    std::lock_guard lock(mutex_);
    sent_.push_back(task);
}

TBaseMasterTask* TBaseMaster::ExtractSentTask(int32_t qid)
{
    std::lock_guard lock(mutex_);
    auto it = std::find_if(sent_.begin(), sent_.end(), [qid](const TBaseMasterTask* t) { return t->QID == qid; });
    if (it == sent_.end())
        return nullptr;
    TBaseMasterTask* task = *it;
    sent_.erase(it);
    return task;
}

std::list<TBaseMasterTask*> TBaseMaster::TakeSentTasks()
{
    std::lock_guard lock(mutex_);
    std::list<TBaseMasterTask*> tasks;
    tasks.swap(sent_);
    return tasks;
}

void TBaseMaster::FreeAllTasks()
{
    MarkCancelled(std::nullopt);
}

void TBaseMaster::FreeTask(int32_t qid)
{
    MarkCancelled(qid);
}

void TBaseMaster::MarkCancelled(std::optional<int32_t> qid)
{
    std::lock_guard lock(mutex_);
    if (TServerFactory* factory = ServerFactoryOrNull())
        if (auto transport = factory->GetTransport(transportID_))
            transport->CancelTasks(GetID(), qid);
    auto mark = [&](std::list<TBaseMasterTask*>& tasks) {
        for (TBaseMasterTask* task : tasks)
            if (!task->IsAnswer && (!qid || task->QID == *qid))
                task->Cancelled = true;
    };
    mark(queue_);
    mark(sent_);
}

bool TBaseMaster::WaitNewTask(int ms)
{
    return newTask_.wait(std::chrono::milliseconds(std::max(ms, 0)));
}

int32_t TBaseMaster::BeginInplace()
{
    std::lock_guard lock(inplaceMutex_);
    inplaceTicket_ = ++lastTicket_;
    inplaceReady_ = false;
    inplaceAnswer_ = Variant();
    return inplaceTicket_;
}

void TBaseMaster::DeliverInplace(int32_t ticket, const Variant& answer)
{
    {
        std::lock_guard lock(inplaceMutex_);
        if (ticket == 0 || ticket != inplaceTicket_)
            return; // its caller stopped waiting
        inplaceAnswer_ = answer;
        inplaceReady_ = true;
    }
    inplaceCv_.notify_all();
}

Variant TBaseMaster::WaitInplace(int32_t ticket, int timeoutMs)
{
    std::unique_lock lock(inplaceMutex_);
    const bool ready = inplaceCv_.wait_for(lock, std::chrono::milliseconds(std::max(timeoutMs, 0)),
                                           [&] { return inplaceReady_ && inplaceTicket_ == ticket; });
    Variant answer;
    if (ready)
        answer = std::move(inplaceAnswer_);
    if (inplaceTicket_ == ticket) {
        inplaceTicket_ = 0;
        inplaceReady_ = false;
        inplaceAnswer_ = Variant();
    }
    return answer;
}

void TBaseMaster::Execute()
{
    for (;;) {
        try {
            TBaseMasterTask* task = nullptr;
            bool closing = false;
            {
                std::lock_guard lock(mutex_);
                if (terminated_)
                    return; // StopWorker frees what is left once the thread has ended
                closing = closing_;
                if (!closing && !queue_.empty()) {
                    newTask_.reset();
                    task = queue_.front();
                    if (task->Cancelled) {
                        queue_.pop_front();
                        DisposeTask(task);
                        continue;
                    }
                }
            }
            if (task) {
                ProcessTask(task);
                continue;
            }
            if (closing)
                FreeEverything();
            newTask_.wait();
        } catch (const std::exception& e) {
            LogDebugMessage(fmt::format("Мастер {}: Exeption ({}) caught in Execute", GetID(), e.what()));
        }
    }
}

void TBaseMaster::FreeEverything()
{
    std::list<TBaseMasterTask*> tasks;
    {
        std::lock_guard lock(mutex_);
        tasks.splice(tasks.end(), queue_);
        tasks.splice(tasks.end(), sent_);
    }
    for (TBaseMasterTask* task : tasks)
        DisposeTask(task);
}

} // namespace brenmo::srv
