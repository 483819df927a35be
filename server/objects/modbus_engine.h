#pragma once
// What a Modbus client object needs of the server's engine: shared transports and its own master,
// found by IDs. The real one goes through the server factory (factory_modbus_engine.h); tests of
// the objects put a recorder in its place.

#include <cstdint>
#include <functional>
#include <string>

#include "common/variant.h"

namespace brenmo::srv {

class TModbusEngine {
public:
    // Called in the master's thread with each answer array.
    using TAnswerHandler = std::function<void(const Variant& answer)>;

    virtual ~TModbusEngine() = default;

    // In the caller's thread: a transport for the props (shared or newly opened), or -1 when the
    // line could not be opened, with the reason in failure.
    virtual int32_t CreateTransport(const Variant& props, std::string& failure) = 0;
    // A new master with the props whose answers go to the handler.
    virtual int32_t CreateMaster(const Variant& props, TAnswerHandler handler) = 0;
    virtual void SetMasterTransport(int32_t master, int32_t transport) = 0;
    virtual void SetMasterProps(int32_t master, const Variant& props) = 0;
    virtual void SetTransportProps(int32_t transport, const Variant& props) = 0;
    virtual void AddTask(int32_t master, const Variant& task) = 0;
    virtual void FreeAllTasks(int32_t master) = 0;
    virtual void FreeTask(int32_t master, int32_t qid) = 0;
    // Queued; the engine frees them later in its own thread.
    virtual void FreeMaster(int32_t master) = 0;
    virtual void ReleaseTransport(int32_t transport) = 0;
};

} // namespace brenmo::srv
