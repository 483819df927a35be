#pragma once
// The single registry of the server's transports and masters, and the only place that creates
// and destroys them. One transport serves every client that names the same line (its users are
// counted, and it closes when the last one lets go); one master serves each client object.
// Transports and masters find each other by ID through the factory.
//
// Some operations run in the caller's thread (CreateTransport, CreateMaster, lookups); others
// are queued and served one at a time, in order, by the factory's own thread (RequestTransport,
// ReleaseTransport, FreeMaster, PostTransportState). Destroying the factory serves what is
// still queued first.
//
// Lock order: masters-list lock, a master's lock, transports-list lock, a transport's lock.
// Connects are made one at a time under a lock of their own, taken before all of these; the
// transports-list lock is not held while a line connects, so lookups do not wait for a dial.

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <unordered_map>
#include <vector>

#include "common/variant.h"
#include "platform/event.h"
#include "server/core/base_master.h"
#include "server/core/base_transport.h"

namespace brenmo::srv {

// What the factory needs of a generic transport object (the client object that connects a
// transport asynchronously and follows its state).
class TAnyTransportLink {
public:
    virtual int32_t TransportID() = 0;       // read under the object's lock
    virtual void SetID(int32_t id) = 0;      // takes the object's lock
    virtual void SetState(int32_t state) = 0; // stores the state and raises the client's event
    virtual void RequestDone() = 0;          // clears the request-pending flag

protected:
    ~TAnyTransportLink() = default;
};

enum TFactoryTaskKind : uint8_t {
    ftGetTransport = 0,
    ftReleaseTransport = 1,
    ftFreeMaster = 2,
    ftTransportState = 3,
};

struct TFactoryTask {
    TFactoryTaskKind Kind = ftGetTransport;
    Variant Props;                       // a private copy
    int32_t TransportKind = 0;
    TAnyTransportLink* AnyTransport = nullptr;
    int32_t ID = kNoID;
    int32_t State = 0;
};

class TServerFactory {
public:
    using TTransportMaker = std::function<std::shared_ptr<TBaseTransport>()>;
    using TMasterMaker = std::function<std::shared_ptr<TBaseMaster>()>;

    // Starts the request thread and becomes the process's factory (ServerFactory()).
    TServerFactory();
    // Serves the queued requests, then stops the masters and transports still listed, frees
    // the tasks still alive, and stops being the process's factory.
    ~TServerFactory();
    TServerFactory(const TServerFactory&) = delete;
    TServerFactory& operator=(const TServerFactory&) = delete;

    // The classes behind the kind codes; the program registers them at start-up, tests register
    // fakes.
    void RegisterTransportClass(int32_t kind, TTransportMaker maker);
    void RegisterMasterClass(int32_t kind, TMasterMaker maker);

    // --- synchronous, in the caller's thread
    // A listed transport whose sharing test accepts the props (one user more), or a new one,
    // given the props and connected; -1 when the connect failed, with the transport's reason in
    // failure when given.
    int32_t CreateTransport(const Variant& props, std::string* failure = nullptr);
    // A new master of the kind in element 0, given the props and the callback. The caller then
    // tells it its transport (SetTransportID).
    int32_t CreateMaster(const Variant& props, TBaseMaster::TCallback callback, void* userData);
    // Lookups; null for an unknown ID. The reference keeps the object alive while it is used.
    std::shared_ptr<TBaseTransport> GetTransport(int32_t id);
    std::shared_ptr<TBaseMaster> GetMaster(int32_t id);
    // A new, unlisted object of a kind; throws "TServerFactory.NewTransport: Result = nil" or
    // "TServerFactory.NewMaster: Result = nil" for a kind without a class.
    std::shared_ptr<TBaseTransport> NewTransport(int32_t kind);
    std::shared_ptr<TBaseMaster> NewMaster(int32_t kind);

    // The live-task list: every transport task from creation until FreeTask, which frees it.
    void RegisterTask(std::unique_ptr<TBaseTransportTask> task);
    void FreeTask(TBaseTransportTask* task);
    size_t LiveTaskCount();

    // The live generic transport objects. Unregister waits until no call of the factory into the
    // object is running (do not hold a lock that SetID or SetState takes while calling it).
    void RegisterAnyTransport(TAnyTransportLink* object);
    void UnregisterAnyTransport(TAnyTransportLink* object);
    bool IsAnyTransportAlive(TAnyTransportLink* object);
    // At once: SetState on every live generic transport object of that transport ID. Used by a
    // transport while it connects in the factory's thread.
    void NotifyTransportState(int32_t transportID, int32_t state);
    // Aborts the connect in progress (its abortable waits throw EAbort). Each connect starts
    // with the event cleared.
    void AbortConnect();

    // --- queued, served in order by the factory's thread
    void RequestTransport(TAnyTransportLink* object, const Variant& props);
    void ReleaseTransport(int32_t id);
    void FreeMaster(int32_t id);
    void PostTransportState(int32_t transportID, int32_t state); // from a transport's own thread

    // Waits until every request queued so far has been served; false on time-out. For tests.
    bool WaitIdle(std::chrono::milliseconds timeout);

private:
    struct LiveAny {
        TAnyTransportLink* object;
        int inFlight;
    };

    void Queue(TFactoryTask task);
    void Execute();
    void Perform(TFactoryTask& task);
    void GetTransportRequest(TFactoryTask& task);
    void ReleaseTransportRequest(int32_t id);
    void FreeMasterRequest(int32_t id);
    // Finds or makes and connects a transport under the transports-list lock. onNew is called
    // with a new transport's ID before it connects; failure, when given, takes the reason of a
    // failed connect.
    int32_t ObtainTransport(const Variant& props, int32_t kind, Event* abortHandle,
                            const std::function<void(int32_t)>& onNew, std::string* failure = nullptr);
    // Calls f on each live generic transport object chosen by pick, outside the list's lock
    // while keeping the objects from being unregistered.
    void ForLiveAny(const std::function<bool(TAnyTransportLink*)>& pick,
                    const std::function<void(TAnyTransportLink*)>& f);
    void StopAll();

    std::mutex requestMutex_;
    std::condition_variable requestCv_;
    std::condition_variable idleCv_;
    std::deque<TFactoryTask> requests_;
    bool busy_ = false;
    bool terminated_ = false;

    std::mutex connectMutex_; // held through a whole find-or-connect, before the list's lock
    std::mutex transportsMutex_;
    std::vector<std::shared_ptr<TBaseTransport>> transports_;
    std::mutex mastersMutex_;
    std::vector<std::shared_ptr<TBaseMaster>> masters_;

    std::mutex makersMutex_;
    std::map<int32_t, TTransportMaker> transportMakers_;
    std::map<int32_t, TMasterMaker> masterMakers_;

    std::mutex anyMutex_;
    std::condition_variable anyCv_;
    std::vector<LiveAny> anyTransports_;

    std::mutex tasksMutex_;
    std::unordered_map<TBaseTransportTask*, std::unique_ptr<TBaseTransportTask>> liveTasks_;

    Event abortEvent_{Event::Reset::Manual};
    std::thread thread_;
};

// The process's factory; throws when none exists.
TServerFactory& ServerFactory();
// The same, or null.
TServerFactory* ServerFactoryOrNull();

} // namespace brenmo::srv
