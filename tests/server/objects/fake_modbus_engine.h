#pragma once
// A recording stand-in for the server's engine: it remembers every call of the objects and lets
// a test play the master's thread by delivering answers to a master's handler.

#include <condition_variable>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "server/objects/modbus_engine.h"
#include "tests/support/test_waits.h"

namespace brenmo::test {

class FakeModbusEngine : public srv::TModbusEngine {
public:
    struct Call {
        std::string what;   // "CreateTransport", "AddTask", ...
        int32_t id = -1;    // master or transport the call names
        Variant value;      // props or task array; the QID for FreeTask
    };

    int32_t nextTransportResult = 0; // 0: a new transport ID; -1: the port does not open
    std::string nextTransportFailure = "cannot open /dev/pts/7: Device or resource busy"; // with -1

    int32_t CreateTransport(const Variant& props, std::string& failure) override
    {
        std::lock_guard l(mutex_);
        const int32_t id = nextTransportResult == -1 ? -1 : 100 + static_cast<int32_t>(calls_.size());
        if (id == -1)
            failure = nextTransportFailure;
        record("CreateTransport", id, props);
        return id;
    }
    int32_t CreateMaster(const Variant& props, TAnswerHandler handler) override
    {
        std::lock_guard l(mutex_);
        const int32_t id = 500 + static_cast<int32_t>(calls_.size());
        handlers_[id] = std::move(handler);
        record("CreateMaster", id, props);
        return id;
    }
    void SetMasterTransport(int32_t master, int32_t transport) override
    {
        std::lock_guard l(mutex_);
        record("SetMasterTransport", master, Variant::i4(transport));
    }
    void SetMasterProps(int32_t m, const Variant& p) override { lockedRecord("SetMasterProps", m, p); }
    void SetTransportProps(int32_t t, const Variant& p) override { lockedRecord("SetTransportProps", t, p); }
    void AddTask(int32_t m, const Variant& task) override { lockedRecord("AddTask", m, task); }
    void FreeAllTasks(int32_t m) override { lockedRecord("FreeAllTasks", m, {}); }
    void FreeTask(int32_t m, int32_t qid) override { lockedRecord("FreeTask", m, Variant::i4(qid)); }
    void FreeMaster(int32_t m) override { lockedRecord("FreeMaster", m, {}); }
    void ReleaseTransport(int32_t t) override { lockedRecord("ReleaseTransport", t, {}); }

    std::vector<Call> calls()
    {
        std::lock_guard l(mutex_);
        return calls_;
    }
    std::vector<Call> callsOf(const std::string& what)
    {
        std::vector<Call> out;
        for (const Call& c : calls())
            if (c.what == what)
                out.push_back(c);
        return out;
    }
    void clear()
    {
        std::lock_guard l(mutex_);
        calls_.clear();
    }
    // Waits until `count` calls of that kind were made (the server works on its own thread).
    bool waitFor(const std::string& what, size_t count, std::chrono::milliseconds timeout = brenmo::testing::kEventWait)
    {
        std::unique_lock l(mutex_);
        return changed_.wait_for(l, timeout, [&] {
            size_t n = 0;
            for (const Call& c : calls_)
                n += c.what == what;
            return n >= count;
        });
    }
    // Plays the master's thread: hands an answer array to the master's handler.
    void deliver(int32_t master, const Variant& answer)
    {
        TAnswerHandler h;
        {
            std::lock_guard l(mutex_);
            h = handlers_.at(master);
        }
        h(answer);
    }

private:
    void record(std::string what, int32_t id, Variant value)
    {
        calls_.push_back({std::move(what), id, std::move(value)});
        changed_.notify_all();
    }
    void lockedRecord(std::string what, int32_t id, Variant value)
    {
        std::lock_guard l(mutex_);
        record(std::move(what), id, std::move(value));
    }

    std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<Call> calls_;
    std::map<int32_t, TAnswerHandler> handlers_;
};

} // namespace brenmo::test
