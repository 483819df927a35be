#pragma once
// The engine of the Modbus objects in the server: the process's server factory, its shared
// transports and its Modbus masters.

#include "server/objects/modbus_engine.h"

namespace brenmo::srv {

class TFactoryModbusEngine : public TModbusEngine {
public:
    int32_t CreateTransport(const Variant& props, std::string& failure) override;
    int32_t CreateMaster(const Variant& props, TAnswerHandler handler) override;
    void SetMasterTransport(int32_t master, int32_t transport) override;
    void SetMasterProps(int32_t master, const Variant& props) override;
    void SetTransportProps(int32_t transport, const Variant& props) override;
    void AddTask(int32_t master, const Variant& task) override;
    void FreeAllTasks(int32_t master) override;
    void FreeTask(int32_t master, int32_t qid) override;
    void FreeMaster(int32_t master) override;
    void ReleaseTransport(int32_t transport) override;
};

} // namespace brenmo::srv
