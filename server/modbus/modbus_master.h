#pragma once
// The Modbus master: a worker that serves one client object. Requests arrive as task arrays
// [kind, QID, ...]; each is queued until due, framed, handed to the shared transport, checked
// when it comes back, retried, and answered with an answer array
// [kind, QID, address, function, value, result] through the callback, or to the caller of
// AddInplaceTask.
//
// Periodic requests are served by due time: the queue keeps them ordered by the time each is
// next due, so a long-period poll never holds back a short-period one.

#include <cstdint>
#include <vector>

#include "server/core/base_master.h"
#include "server/core/server_defs.h"
#include "server/modbus/modbus_codec.h"
#include "server/modbus/modbus_task.h"

namespace brenmo::srv {

class TServerFactory;

// One entry of the master's queue: a request, or an answer the transport handed back.
struct TModbusTask : TBaseMasterTask, TModbusRequest {
    ~TModbusTask() override;

    // Answers: the transport task that came back, freed with this task.
    TBaseTransportTask* TransportTask = nullptr;

    void ScheduleNext(uint64_t nowMs) { DueTick = nowMs + static_cast<uint64_t>(static_cast<int64_t>(Period)); }
};

class TModBusMaster : public TBaseMaster {
public:
    TModBusMaster();
    ~TModBusMaster() override;

    // [0, address, mode (0 RTU, 1 ASCII), line parity (0 none, 1 odd, 2 even), retries,
    //  AdjustToWord, OptimalUseFunction]. Requests already queued keep their settings.
    void SetProps(const Variant& props) override;
    void AddTask(const Variant& taskArray) override;
    Variant AddInplaceTask(const Variant& taskArray, int timeoutMs) override;
    void TransportAnswer(TBaseTransportTask* task) override;
    void ProcessTask(TBaseMasterTask* task) override;
    void DisposeTask(TBaseMasterTask* task) override;

    // Milliseconds of the monotonic clock that due times count in.
    static uint64_t NowMs();

private:
    TModbusTask* NewRequest(const Variant& taskArray);
    void Queue(TModbusTask* task);
    void InsertPeriodic(TModbusTask* task);
    void TakeFromQueue(TModbusTask* task);
    void ProcessRequest(TModbusTask* task);
    void ProcessAnswer(TModbusTask* answer);
    void Send(TModbusTask* task, const uint8_t* frame, int length);
    void TransportLost(TModbusTask* task);
    // Hands the answer to the waiting caller or to the callback.
    void Report(const TModbusTask& task, const Variant& answer);
    void AnswerAtOnce(TModbusTask* task, Variant value, int32_t result);
    // After an answer: the request is sent again (retry), rescheduled (periodic) or freed.
    void Settle(TModbusTask* task, bool retry);

    TModbusSettings settings_;      // under the master lock
    std::vector<TModbusTask*> queuedPeriodic_; // the periodic requests in the queue, by due time
    TModbusCodec codec_;            // the worker's own
};

// Makes the factory create this master for master kind 0.
void RegisterModbusMaster(TServerFactory& factory);

} // namespace brenmo::srv
