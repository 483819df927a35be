#include "server/objects/factory_modbus_engine.h"

#include <memory>

#include "server/core/server_factory.h"

namespace brenmo::srv {

int32_t TFactoryModbusEngine::CreateTransport(const Variant& props, std::string& failure)
{
    return ServerFactory().CreateTransport(props, &failure);
}

int32_t TFactoryModbusEngine::CreateMaster(const Variant& props, TAnswerHandler handler)
{
    auto shared = std::make_shared<TAnswerHandler>(std::move(handler));
    return ServerFactory().CreateMaster(
        props, [shared](void*, const Variant& answer) { (*shared)(answer); }, nullptr);
}

// A master or transport the factory no longer knows has been freed: there is nothing to tell it.
void TFactoryModbusEngine::SetMasterTransport(int32_t master, int32_t transport)
{
    if (auto m = ServerFactory().GetMaster(master))
        m->SetTransportID(transport);
}

void TFactoryModbusEngine::SetMasterProps(int32_t master, const Variant& props)
{
    if (auto m = ServerFactory().GetMaster(master))
        m->SetProps(props);
}

void TFactoryModbusEngine::SetTransportProps(int32_t transport, const Variant& props)
{
    if (auto t = ServerFactory().GetTransport(transport))
        t->SetProps(props);
}

void TFactoryModbusEngine::AddTask(int32_t master, const Variant& task)
{
    if (auto m = ServerFactory().GetMaster(master))
        m->AddTask(task);
}

void TFactoryModbusEngine::FreeAllTasks(int32_t master)
{
    if (auto m = ServerFactory().GetMaster(master))
        m->FreeAllTasks();
}

void TFactoryModbusEngine::FreeTask(int32_t master, int32_t qid)
{
    if (auto m = ServerFactory().GetMaster(master))
        m->FreeTask(qid);
}

void TFactoryModbusEngine::FreeMaster(int32_t master) { ServerFactory().FreeMaster(master); }
void TFactoryModbusEngine::ReleaseTransport(int32_t transport) { ServerFactory().ReleaseTransport(transport); }

} // namespace brenmo::srv
