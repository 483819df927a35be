#include "server/core/server_factory.h"

#include <algorithm>
#include <atomic>
#include <stdexcept>

#include "server/core/log_keeper.h"
#include "server/core/worker_thread.h"

namespace brenmo::srv {
namespace {

std::atomic<TServerFactory*> gFactory{nullptr};

int32_t KindOf(const Variant& props)
{
    const std::vector<Variant> items = elementsOf(props);
    if (items.empty())
        throw std::runtime_error("TServerFactory: empty props");
    return static_cast<int32_t>(items.front().asInteger());
}

} // namespace

TServerFactory& ServerFactory()
{
    TServerFactory* factory = gFactory.load();
    if (!factory)
        throw std::logic_error("TServerFactory: no server factory");
    return *factory;
}

TServerFactory* ServerFactoryOrNull()
{
    return gFactory.load();
}

TServerFactory::TServerFactory()
{
    TServerFactory* expected = nullptr;
    if (!gFactory.compare_exchange_strong(expected, this))
        throw std::logic_error("TServerFactory: a server factory exists already");
    thread_ = std::thread([this] {
        SetWorkerPriority(TWorkerPriority::Normal);
        Execute();
    });
}

TServerFactory::~TServerFactory()
{
    {
        std::lock_guard lock(requestMutex_);
        terminated_ = true;
    }
    requestCv_.notify_all();
    thread_.join();
    // Workers left running would outlive the registry they look each other up in.
    StopAll();
    {
        std::lock_guard lock(tasksMutex_);
        liveTasks_.clear();
    }
    gFactory.store(nullptr);
}

void TServerFactory::StopAll()
{
    std::vector<std::shared_ptr<TBaseMaster>> masters;
    {
        std::lock_guard lock(mastersMutex_);
        masters.swap(masters_);
    }
    for (auto& master : masters) {
        master->FreeAllTasks();
        master->StopWorker();
    }
    masters.clear();
    std::vector<std::shared_ptr<TBaseTransport>> transports;
    {
        std::lock_guard lock(transportsMutex_);
        transports.swap(transports_);
    }
    for (auto& transport : transports) {
        transport->StopWorker();
        transport->Disconnect();
    }
}

void TServerFactory::RegisterTransportClass(int32_t kind, TTransportMaker maker)
{
    std::lock_guard lock(makersMutex_);
    transportMakers_[kind] = std::move(maker);
}

void TServerFactory::RegisterMasterClass(int32_t kind, TMasterMaker maker)
{
    std::lock_guard lock(makersMutex_);
    masterMakers_[kind] = std::move(maker);
}

std::shared_ptr<TBaseTransport> TServerFactory::NewTransport(int32_t kind)
{
    TTransportMaker maker;
    {
        std::lock_guard lock(makersMutex_);
        if (auto it = transportMakers_.find(kind); it != transportMakers_.end())
            maker = it->second;
    }
    std::shared_ptr<TBaseTransport> transport = maker ? maker() : nullptr;
    if (!transport)
        throw std::runtime_error("TServerFactory.NewTransport: Result = nil");
    return transport;
}

std::shared_ptr<TBaseMaster> TServerFactory::NewMaster(int32_t kind)
{
    TMasterMaker maker;
    {
        std::lock_guard lock(makersMutex_);
        if (auto it = masterMakers_.find(kind); it != masterMakers_.end())
            maker = it->second;
    }
    std::shared_ptr<TBaseMaster> master = maker ? maker() : nullptr;
    if (!master)
        throw std::runtime_error("TServerFactory.NewMaster: Result = nil");
    return master;
}

int32_t TServerFactory::ObtainTransport(const Variant& props, int32_t kind, Event* abortHandle,
                                        const std::function<void(int32_t)>& onNew, std::string* failure)
{
    // One connect at a time, so no second transport is opened for the same line meanwhile.
    // The transports-list lock itself is not held through the connect: a connecting transport
    // reports its progress to the generic transport objects, which read their IDs under their
    // own locks, and such an object may at that moment hold its lock and wait for the list.
    std::lock_guard connecting(connectMutex_);
    {
        std::lock_guard lock(transportsMutex_);
        for (auto& transport : transports_)
            if (transport->IsSameProps(props)) {
                transport->AddUser();
                return transport->GetID();
            }
    }
    std::shared_ptr<TBaseTransport> made = NewTransport(kind);
    try {
        made->SetProps(props);
        if (onNew)
            onNew(made->GetID());
        if (made->Connect(abortHandle)) {
            std::lock_guard lock(transportsMutex_);
            transports_.push_back(made);
            return made->GetID();
        }
    } catch (...) {
        made->StopWorker();
        throw;
    }
    made->StopWorker();
    if (failure)
        *failure = made->ConnectError();
    return kNoID;
}

int32_t TServerFactory::CreateTransport(const Variant& props, std::string* failure)
{
    return ObtainTransport(props, KindOf(props), nullptr, {}, failure);
}

int32_t TServerFactory::CreateMaster(const Variant& props, TBaseMaster::TCallback callback, void* userData)
{
    std::lock_guard lock(mastersMutex_);
    std::shared_ptr<TBaseMaster> master = NewMaster(KindOf(props));
    master->SetProps(props);
    masters_.push_back(master);
    master->SetCallback(std::move(callback), userData);
    return master->GetID();
}

std::shared_ptr<TBaseTransport> TServerFactory::GetTransport(int32_t id)
{
    std::lock_guard lock(transportsMutex_);
    for (auto& transport : transports_)
        if (transport->GetID() == id)
            return transport;
    return nullptr;
}

std::shared_ptr<TBaseMaster> TServerFactory::GetMaster(int32_t id)
{
    std::lock_guard lock(mastersMutex_);
    for (auto& master : masters_)
        if (master->GetID() == id)
            return master;
    return nullptr;
}

void TServerFactory::RegisterTask(std::unique_ptr<TBaseTransportTask> task)
{
    std::lock_guard lock(tasksMutex_);
    TBaseTransportTask* key = task.get();
    liveTasks_.emplace(key, std::move(task));
}

void TServerFactory::FreeTask(TBaseTransportTask* task)
{
    std::unique_ptr<TBaseTransportTask> owned;
    {
        std::lock_guard lock(tasksMutex_);
        auto it = liveTasks_.find(task);
        if (it == liveTasks_.end())
            return; // not ours, or freed already
        owned = std::move(it->second);
        liveTasks_.erase(it);
    }
}

size_t TServerFactory::LiveTaskCount()
{
    std::lock_guard lock(tasksMutex_);
    return liveTasks_.size();
}

void TServerFactory::RegisterAnyTransport(TAnyTransportLink* object)
{
    std::lock_guard lock(anyMutex_);
    anyTransports_.push_back({object, 0});
}

void TServerFactory::UnregisterAnyTransport(TAnyTransportLink* object)
{
    std::unique_lock lock(anyMutex_);
    auto find = [&] {
        return std::find_if(anyTransports_.begin(), anyTransports_.end(),
                            [object](const LiveAny& a) { return a.object == object; });
    };
    anyCv_.wait(lock, [&] {
        auto it = find();
        return it == anyTransports_.end() || it->inFlight == 0;
    });
    if (auto it = find(); it != anyTransports_.end())
        anyTransports_.erase(it);
}

bool TServerFactory::IsAnyTransportAlive(TAnyTransportLink* object)
{
    std::lock_guard lock(anyMutex_);
    return std::any_of(anyTransports_.begin(), anyTransports_.end(),
                       [object](const LiveAny& a) { return a.object == object; });
}

void TServerFactory::ForLiveAny(const std::function<bool(TAnyTransportLink*)>& pick,
                                const std::function<void(TAnyTransportLink*)>& f)
{
    std::vector<TAnyTransportLink*> objects;
    {
        std::lock_guard lock(anyMutex_);
        for (LiveAny& a : anyTransports_) {
            ++a.inFlight;
            objects.push_back(a.object);
        }
    }
    auto release = [&](TAnyTransportLink* object) {
        std::lock_guard lock(anyMutex_);
        for (LiveAny& a : anyTransports_)
            if (a.object == object && a.inFlight > 0) {
                --a.inFlight;
                break;
            }
    };
    std::exception_ptr error;
    for (TAnyTransportLink* object : objects) {
        try {
            if (!error && pick(object))
                f(object);
        } catch (...) {
            error = std::current_exception();
        }
        release(object);
    }
    anyCv_.notify_all();
    if (error)
        std::rethrow_exception(error);
}

void TServerFactory::NotifyTransportState(int32_t transportID, int32_t state)
{
    ForLiveAny([transportID](TAnyTransportLink* o) { return o->TransportID() == transportID; },
               [state](TAnyTransportLink* o) { o->SetState(state); });
}

void TServerFactory::AbortConnect()
{
    abortEvent_.set();
}

void TServerFactory::Queue(TFactoryTask task)
{
    {
        std::lock_guard lock(requestMutex_);
        requests_.push_back(std::move(task));
    }
    requestCv_.notify_all();
}

void TServerFactory::RequestTransport(TAnyTransportLink* object, const Variant& props)
{
    TFactoryTask task;
    task.Kind = ftGetTransport;
    task.Props = CopyVariantDeep(props);
    task.AnyTransport = object;
    const std::vector<Variant> items = elementsOf(task.Props);
    task.TransportKind = items.empty() ? -1 : static_cast<int32_t>(items.front().isNumeric() ? items.front().asInteger() : -1);
    Queue(std::move(task));
}

void TServerFactory::ReleaseTransport(int32_t id)
{
    TFactoryTask task;
    task.Kind = ftReleaseTransport;
    task.ID = id;
    Queue(std::move(task));
}

void TServerFactory::FreeMaster(int32_t id)
{
    TFactoryTask task;
    task.Kind = ftFreeMaster;
    task.ID = id;
    Queue(std::move(task));
}

void TServerFactory::PostTransportState(int32_t transportID, int32_t state)
{
    TFactoryTask task;
    task.Kind = ftTransportState;
    task.ID = transportID;
    task.State = state;
    Queue(std::move(task));
}

bool TServerFactory::WaitIdle(std::chrono::milliseconds timeout)
{
    std::unique_lock lock(requestMutex_);
    return idleCv_.wait_for(lock, timeout, [this] { return requests_.empty() && !busy_; });
}

void TServerFactory::Execute()
{
    std::unique_lock lock(requestMutex_);
    for (;;) {
        if (requests_.empty()) {
            busy_ = false;
            idleCv_.notify_all();
            if (terminated_)
                return;
            requestCv_.wait(lock, [this] { return terminated_ || !requests_.empty(); });
            continue;
        }
        TFactoryTask task = std::move(requests_.front());
        requests_.pop_front();
        busy_ = true;
        lock.unlock();
        Perform(task);
        lock.lock();
    }
}

void TServerFactory::Perform(TFactoryTask& task)
{
    try {
        switch (task.Kind) {
        case ftGetTransport:
            GetTransportRequest(task);
            break;
        case ftReleaseTransport:
            ReleaseTransportRequest(task.ID);
            break;
        case ftFreeMaster:
            FreeMasterRequest(task.ID);
            break;
        case ftTransportState:
            NotifyTransportState(task.ID, task.State);
            break;
        }
    } catch (const std::exception&) {
        LogMessage("ServerFactory: Неожиданная ошибка");
    }
}

void TServerFactory::GetTransportRequest(TFactoryTask& task)
{
    TAnyTransportLink* const object = task.AnyTransport;
    auto ifAlive = [&](const std::function<void(TAnyTransportLink*)>& f) {
        ForLiveAny([object](TAnyTransportLink* o) { return o == object; }, f);
    };
    bool told = false; // the object learned a new transport's ID before its connect
    int32_t id = kNoID;
    try {
        abortEvent_.reset(); // an abort meant for an earlier connect must not end this one
        id = ObtainTransport(task.Props, task.TransportKind, &abortEvent_, [&](int32_t newID) {
            ifAlive([&](TAnyTransportLink* o) {
                o->SetID(newID);
                told = true;
            });
        });
    } catch (const std::exception&) {
        LogMessage("ServerFactory: Неожиданная ошибка");
        id = kNoID;
    }
    bool reported = false;
    ifAlive([&](TAnyTransportLink* o) {
        reported = true;
        o->SetID(id);
        o->SetState(id != kNoID ? tsConnected : tsDisconnected);
        o->RequestDone();
    });
    // The object went away while its connect was pending. If it never learned the ID it
    // cannot give the transport back, so its user is released here; if it did, its own
    // release is already queued.
    if (!reported && !told && id != kNoID)
        ReleaseTransportRequest(id);
}

void TServerFactory::ReleaseTransportRequest(int32_t id)
{
    LogDebugMessage("ServerFactory ftReleaseTransport enter");
    std::shared_ptr<TBaseTransport> closing;
    {
        std::lock_guard lock(transportsMutex_);
        for (auto it = transports_.rbegin(); it != transports_.rend(); ++it) {
            if ((*it)->GetID() != id)
                continue;
            (*it)->RemoveUser();
            if (!(*it)->InUse()) {
                closing = *it;
                transports_.erase(std::next(it).base());
            }
            break;
        }
    }
    // Stopped outside the list's lock: the worker may be handing a task back, which takes a
    // master's lock, and a master holding its lock may be waiting for the list.
    if (closing) {
        closing->StopWorker();
        closing->Disconnect();
        closing.reset();
    }
    LogDebugMessage("ServerFactory ftReleaseTransport leave");
}

void TServerFactory::FreeMasterRequest(int32_t id)
{
    LogDebugMessage("ServerFactory ftFreeMaster enter");
    std::shared_ptr<TBaseMaster> freed;
    {
        std::lock_guard lock(mastersMutex_);
        for (auto it = masters_.rbegin(); it != masters_.rend(); ++it) {
            if ((*it)->GetID() != id)
                continue;
            freed = *it;
            freed->FreeAllTasks();
            masters_.erase(std::next(it).base());
            break;
        }
    }
    if (freed) {
        freed->StopWorker();
        freed.reset();
    }
    LogDebugMessage("ServerFactory ftFreeMaster leave");
}

} // namespace brenmo::srv
