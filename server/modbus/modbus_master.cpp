#include "server/modbus/modbus_master.h"

#include <algorithm>
#include <array>
#include <chrono>
#include <exception>

#include <fmt/format.h>

#include "server/core/log_keeper.h"
#include "server/core/request_timeline.h"
#include "server/core/server_factory.h"

namespace brenmo::srv {

TModbusTask::~TModbusTask()
{
    if (TransportTask) {
        if (TServerFactory* factory = ServerFactoryOrNull())
            factory->FreeTask(TransportTask);
    }
}

TModBusMaster::TModBusMaster() : TBaseMaster(mkModbus)
{
    Start();
}

TModBusMaster::~TModBusMaster()
{
    StopWorker();
}

uint64_t TModBusMaster::NowMs()
{
    using namespace std::chrono;
    return static_cast<uint64_t>(duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count());
}

void TModBusMaster::SetProps(const Variant& props)
{
    std::lock_guard lock(Mutex());
    if (IsClosing())
        return;
    try {
        const std::vector<Variant> p = ArrayElements(props);
        if (p.size() < 7)
            throw VariantError("fewer than seven elements");
        TModbusSettings s;
        s.Address = static_cast<uint8_t>(p[1].asInteger());
        s.Mode = static_cast<uint8_t>(p[2].asInteger());
        s.LineParity = static_cast<uint8_t>(p[3].asInteger());
        s.Retries = static_cast<int32_t>(p[4].asInteger());
        s.AdjustToWord = p[5].asBool();
        s.OptimalUseFunction = p[6].asBool();
        settings_ = s;
    } catch (const std::exception& e) {
        LogDebugMessage(fmt::format("TModBusMaster.SetProps: props refused ({})", e.what()));
    }
}

TModbusTask* TModBusMaster::NewRequest(const Variant& taskArray)
{
    auto* task = new TModbusTask;
    task->QID = ParseTaskVariant(taskArray, settings_, *task);
    task->IsAnswer = false;
    return task;
}

void TModBusMaster::Queue(TModbusTask* task)
{
    // A refused request is answered at once, whatever period it asked for.
    if (task->IsPeriodic() && !task->Bad) {
        task->OrderKey = okPeriodic;
        task->DueTick = NowMs();
        InsertPeriodic(task);
    } else {
        task->OrderKey = okOneShot;
        InsertTask(task);
    }
}

void TModBusMaster::AddTask(const Variant& taskArray)
{
    {
        std::lock_guard lock(Mutex());
        Queue(NewRequest(taskArray));
    }
    StampTimeline(TTimelinePoint::TaskQueued);
    SignalNewTask();
}

Variant TModBusMaster::AddInplaceTask(const Variant& taskArray, int timeoutMs)
{
    int32_t ticket = 0;
    {
        std::lock_guard lock(Mutex());
        TModbusTask* task = NewRequest(taskArray);
        task->Period = 0;
        task->Inplace = true;
        // A fresh ticket: an answer still due to an earlier call that gave up never
        // reaches this one.
        ticket = task->InplaceTicket = BeginInplace();
        Queue(task);
    }
    SignalNewTask();
    return WaitInplace(ticket, timeoutMs);
}

void TModBusMaster::TransportAnswer(TBaseTransportTask* transportTask)
{
    // In the transport's thread, with the master lock held.
    auto* answer = new TModbusTask;
    answer->IsAnswer = true;
    answer->OrderKey = okAnswer;
    answer->QID = transportTask->QID;
    answer->TransportTask = transportTask;
    InsertTask(answer);
    SignalNewTask();
}

void TModBusMaster::DisposeTask(TBaseMasterTask* task)
{
    {
        std::lock_guard lock(Mutex());
        std::erase(queuedPeriodic_, task);
    }
    delete task;
}

void TModBusMaster::InsertPeriodic(TModbusTask* task)
{
    // Periodic requests follow every other task; among themselves the earliest due goes
    // first, and requests due at the same time keep the order they came in.
    std::lock_guard lock(Mutex());
    for (TModbusTask* queued : queuedPeriodic_)
        RemoveTask(queued);
    queuedPeriodic_.push_back(task);
    std::stable_sort(queuedPeriodic_.begin(), queuedPeriodic_.end(),
                     [](const TModbusTask* a, const TModbusTask* b) { return a->DueTick < b->DueTick; });
    for (TModbusTask* queued : queuedPeriodic_)
        InsertTask(queued);
}

void TModBusMaster::TakeFromQueue(TModbusTask* task)
{
    std::lock_guard lock(Mutex());
    RemoveTask(task);
    std::erase(queuedPeriodic_, task);
}

void TModBusMaster::ProcessTask(TBaseMasterTask* task)
{
    auto* t = static_cast<TModbusTask*>(task);
    if (t->IsAnswer)
        ProcessAnswer(t);
    else
        ProcessRequest(t);
}

void TModBusMaster::Report(const TModbusTask& task, const Variant& answer)
{
    if (task.Inplace)
        DeliverInplace(task.InplaceTicket, answer);
    else
        Deliver(answer);
}

void TModBusMaster::AnswerAtOnce(TModbusTask* task, Variant value, int32_t result)
{
    const Variant answer = MakeAnswerArray(*task, task->QID, std::move(value), result);
    const bool inplace = task->Inplace;
    const int32_t ticket = task->InplaceTicket;
    DisposeTask(task);
    if (inplace)
        DeliverInplace(ticket, answer);
    else
        Deliver(answer);
}

void TModBusMaster::ProcessRequest(TModbusTask* task)
{
    if (task->Bad) {
        TakeFromQueue(task);
        AnswerAtOnce(task, Variant(), mbcBadRequest);
        return;
    }
    if (task->IsPeriodic()) {
        const uint64_t now = NowMs();
        if (task->DueTick > now) {
            // Any task queued meanwhile ends the wait; the worker then looks at the queue again.
            WaitNewTask(static_cast<int>(std::min<uint64_t>(task->DueTick - now, 24u * 3600 * 1000)));
            return;
        }
    }
    StampTimeline(TTimelinePoint::MasterPicked);
    // The request stays in the queue while its frame is built, so that a cancellation
    // meanwhile still finds it.
    std::array<uint8_t, kTaskDataSize> frame;
    const int length = codec_.BuildRequest(frame.data(), *task);
    if (length < 0) {
        TakeFromQueue(task);
        AnswerAtOnce(task, Variant(), mbcBadRequest); // too long to frame
        return;
    }
    Send(task, frame.data(), length);
}

void TModBusMaster::Send(TModbusTask* task, const uint8_t* frame, int length)
{
    std::shared_ptr<TBaseTransport> transport;
    if (TServerFactory* factory = ServerFactoryOrNull())
        transport = factory->GetTransport(TransportID());
    if (!transport) {
        TakeFromQueue(task);
        TransportLost(task);
        return;
    }
    TBaseTransportTask* tt = nullptr;
    {
        std::lock_guard lock(transport->Mutex());
        tt = transport->CreateTask();
    }
    tt->MasterID = GetID();
    tt->QID = task->QID;
    std::copy(frame, frame + length, tt->Data.begin());
    tt->Len = length;
    tt->Options = TModbusCodec::PacketOptions(*task);
    tt->AnswerExpected = task->AnswerExpected();
    enum { Sent, Cancelled, Refused } outcome;
    {
        // From the queue to the transport and the sent list in one step under the master
        // lock (taken before the transport's), so no cancellation falls between.
        std::lock_guard lock(Mutex());
        TakeFromQueue(task);
        if (task->Cancelled) {
            outcome = Cancelled;
        } else {
            StampTimeline(TTimelinePoint::TransportQueued);
            outcome = transport->AddTask(tt) ? Sent : Refused; // refused: the transport is closing
        }
        if (outcome == Sent)
            AddSentTask(task);
    }
    if (outcome == Sent)
        return;
    ServerFactory().FreeTask(tt);
    if (outcome == Cancelled)
        DisposeTask(task);
    else
        AnswerAtOnce(task, Variant::null(), mbcNoTransport);
}

void TModBusMaster::TransportLost(TModbusTask* task)
{
    LogDebugMessage("TModBusMaster.Execute; tri = nil; canceling all tasks");
    FreeAllTasks();
    AddSentTask(task);
    std::exception_ptr failure;
    for (TBaseMasterTask* sent : TakeSentTasks()) {
        auto* t = static_cast<TModbusTask*>(sent);
        try {
            AnswerAtOnce(t, Variant::null(), mbcNoTransport);
        } catch (...) {
            failure = std::current_exception();
        }
    }
    if (failure)
        std::rethrow_exception(failure);
}

void TModBusMaster::ProcessAnswer(TModbusTask* answer)
{
    TakeFromQueue(answer);
    auto* task = static_cast<TModbusTask*>(ExtractSentTask(answer->QID));
    if (!task || task->Cancelled) {
        if (task)
            DisposeTask(task);
        DisposeTask(answer);
        return;
    }
    // While its answer is checked and delivered the request waits in the queue (only this
    // worker takes tasks from it), where a cancellation meanwhile - from the client's own
    // callback, say - still finds it.
    InsertTask(task);
    task->DecRetries();
    Variant answerArray;
    const TBaseTransportTask* tt = answer->TransportTask;
    const int len = std::clamp(tt->Len, 0, kTaskDataSize);
    const int32_t result = codec_.CheckAnswer(std::span<const uint8_t>(tt->Data.data(), static_cast<size_t>(len)),
                                              *task, task->QID, answerArray);
    StampTimeline(TTimelinePoint::AnswerDecoded);
    DisposeTask(answer);
    if (result != mbcOK && task->HasRetries()) {
        Settle(task, true);
        return;
    }
    std::exception_ptr failure;
    if (!task->Cancelled) {
        try {
            Report(*task, answerArray);
        } catch (...) {
            failure = std::current_exception(); // logged by the worker once the request is settled
        }
    }
    Settle(task, false);
    if (failure)
        std::rethrow_exception(failure);
}

void TModBusMaster::Settle(TModbusTask* task, bool retry)
{
    {
        std::lock_guard lock(Mutex());
        RemoveTask(task);
        if (task->Cancelled || (!retry && !task->IsPeriodic())) {
            DisposeTask(task);
            return;
        }
        if (!retry) {
            task->ScheduleNext(NowMs());
            task->ResetRetries();
        }
        // A retry is sent again at once, behind the requests of its kind already waiting.
        if (task->IsPeriodic())
            InsertPeriodic(task);
        else
            InsertTask(task);
    }
    SignalNewTask();
}

void RegisterModbusMaster(TServerFactory& factory)
{
    factory.RegisterMasterClass(mkModbus, [] { return std::make_shared<TModBusMaster>(); });
}

} // namespace brenmo::srv
