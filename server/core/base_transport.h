#pragma once
// A transport owns one line (a serial port, a modem, a TFTP peer) and performs exchanges on it
// for every master that shares it, one task at a time, in the order the tasks were queued.
// It runs its own worker thread; masters reach it only by its ID through the server factory.
//
// A concrete transport:
//   - sets its kind and settings in its constructor and calls Start() as the constructor's last
//     step (the worker must not run before the object is complete);
//   - calls StopWorker() first thing in its destructor, before its own members go (the worker
//     calls its virtual Exchange);
//   - overrides Exchange, SetProps, Connect, Disconnect, IsSameProps, and usually CreateTask
//     (its own task class, made by NewTask<T>()) and StampTask (its timing, stamped into each
//     task when queued).

#include <array>
#include <atomic>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

#include "common/variant.h"
#include "platform/event.h"
#include "server/core/server_defs.h"
#include "server/core/worker_thread.h"

namespace brenmo::srv {

class TBaseTransport : public TServerWorker {
public:
    ~TBaseTransport() override;

    // Performs one task on the line: sends, and receives when an answer is expected. True on
    // success with the answer in FAnswer/FAnswerLen. Must not throw: errors give false.
    virtual bool Exchange(TBaseTransportTask& task) = 0;
    // Queues a data record for the log keeper: the task's bytes when ok, none otherwise.
    virtual void LogData(const TBaseTransportTask& task, TLogDirection direction, bool ok);
    // Queues a task (stamping the transport's current timing into it). False when the
    // transport is closing: the task was not taken and still belongs to the caller.
    virtual bool AddTask(TBaseTransportTask* task);
    // Takes a props array (element 0 the kind) and stores the settings.
    virtual void SetProps(const Variant& props) = 0;
    // Opens the line. abortHandle, when not null, aborts a long connect (see WaitOrAbort).
    // A failure leaves its reason in ConnectError.
    virtual bool Connect(Event* abortHandle) = 0;
    virtual void Disconnect() = 0;
    // True when the props name this very line (the factory's sharing test).
    virtual bool IsSameProps(const Variant& props) = 0;
    // A new task of the transport's own task class, registered with the factory. Call it under
    // the transport lock (Lock/Unlock) and queue the task after releasing the lock.
    virtual TBaseTransportTask* CreateTask();

    // Users sharing the transport; used by the factory under its transports-list lock.
    void AddUser() { ++usageCount_; }
    void RemoveUser() { --usageCount_; }
    bool InUse() const { return usageCount_ > 0; }
    int32_t UsageCount() const { return usageCount_; }

    TBaseTransportTask* PopTask();
    bool HasTasks();
    // Marks the queued tasks of a master (of one QID when given) as cancelled: the worker then
    // hands them back without performing them.
    void CancelTasks(int32_t masterID, std::optional<int32_t> qid);

    // Waits up to ms for handle (may be null). Returns true when the time ran out, false when
    // the handle was signalled. When abortable, the transport's abort event (if any) ends the
    // wait as well: it is reset and EAbort is thrown.
    bool WaitOrAbort(Event* handle, int ms, bool abortable);
    bool WaitOrAbortUntil(Event* handle, std::chrono::steady_clock::time_point deadline, bool abortable);
    // "Ошибка в транспорте <ID>: <text>" as a normal message.
    void LogError(const std::string& text);
    // Why the last Connect failed, for the client that asked ("" when the transport gave no
    // reason). Read by the factory after a failed connect.
    std::string ConnectError();

    // Lock/Unlock/Mutex (the transport lock, recursive), IsClosing, GetID, Kind and
    // StopWorker come from TServerWorker. StopWorker brings the worker to a stop between two
    // tasks; the tasks still queued are freed.

protected:
    explicit TBaseTransport(int32_t kind);

    // Starts the worker and logs the creation line; the concrete constructor's last step.
    void Start() { StartThread([this] { Execute(); }); }
    // Called by AddTask under the transport lock before the task joins the queue.
    virtual void StampTask(TBaseTransportTask& task) { (void)task; }
    // The event connects wait on to be aborted (the factory's abort event); null for none.
    void SetAbortHandle(Event* abortHandle) { abortHandle_ = abortHandle; }
    Event* AbortHandle() const { return abortHandle_; }
    void SetConnectError(std::string text);

    template <class T>
    T* NewTask();

    // Written by Exchange: the answer and its length.
    std::array<uint8_t, kMaxFrameSize> FAnswer{};
    int32_t FAnswerLen = 0;

    Event FTaskQueued{Event::Reset::Manual};

private:
    void Execute();
    void WakeWorker() override { FTaskQueued.set(); }
    void FreeLeftovers() override { FreeQueuedTasks(); }
    std::string WorkerTitle() const override;
    void Perform(TBaseTransportTask* task);
    void HandBack(TBaseTransportTask* task);
    void FreeQueuedTasks();

    std::deque<TBaseTransportTask*> queue_;
    int32_t usageCount_ = 1;
    std::atomic<Event*> abortHandle_{nullptr};
    std::string connectError_; // under the transport lock
};

// Hands a new task to the factory's live-task list, which owns it from then on.
void RegisterTransportTask(std::unique_ptr<TBaseTransportTask> task);

template <class T>
T* TBaseTransport::NewTask()
{
    auto task = std::make_unique<T>();
    T* raw = task.get();
    RegisterTransportTask(std::move(task));
    return raw;
}

} // namespace brenmo::srv
