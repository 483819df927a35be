#pragma once
// Event client of a BitBus master for tests: records every event and lets a test wait for
// a count of them.

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <vector>

#include "server/bitbus/bb_master.h"
#include "tests/support/test_waits.h"

namespace brenmo::srv::testing {

struct RecordedEvent {
    std::string name;
    int32_t qid = 0;
    int32_t bbAddr = 0;
    int32_t parAddr = 0;
    Variant value;
    BBResult result = BBResult::bbcOK;
    bool connected = false;
};

class RecordingSink : public IBBComMasterEvents {
public:
    std::vector<RecordedEvent> events() const
    {
        std::lock_guard lock(mutex_);
        return events_;
    }
    std::size_t count() const
    {
        std::lock_guard lock(mutex_);
        return events_.size();
    }
    // Waits until `n` events have been recorded in all; returns the last of them.
    RecordedEvent waitCount(std::size_t n, std::chrono::milliseconds timeout = brenmo::testing::kEventWait) const
    {
        std::unique_lock lock(mutex_);
        if (!changed_.wait_for(lock, timeout, [&] { return events_.size() >= n; }))
            return RecordedEvent{"timeout"};
        return events_[n - 1];
    }
    // Waits for the next event with this QID after the first `skip` events.
    RecordedEvent waitQid(int32_t qid, std::chrono::milliseconds timeout = brenmo::testing::kEventWait) const
    {
        std::unique_lock lock(mutex_);
        RecordedEvent found{"timeout"};
        changed_.wait_for(lock, timeout, [&] {
            for (const auto& e : events_)
                if (e.qid == qid && e.name != "OnChangeConnected") {
                    found = e;
                    return true;
                }
            return false;
        });
        return found;
    }

    void OnChangeConnected(bool connected) override { add({"OnChangeConnected", 0, 0, 0, {}, {}, connected}); }
    void OnReadInt(int32_t q, int32_t b, int32_t p, int32_t v, BBResult r) override
    {
        add({"OnReadInt", q, b, p, Variant::i4(v), r});
    }
    void OnReadFloat(int32_t q, int32_t b, int32_t p, double v, BBResult r) override
    {
        add({"OnReadFloat", q, b, p, Variant::r8(v), r});
    }
    void OnReadStr(int32_t q, int32_t b, int32_t p, const std::string& v, BBResult r) override
    {
        add({"OnReadStr", q, b, p, Variant::str(v), r});
    }
    void OnReadMem(int32_t q, int32_t b, int32_t p, const Variant& v, BBResult r) override
    {
        add({"OnReadMem", q, b, p, v, r});
    }
    void OnWriteInt(int32_t q, int32_t b, int32_t p, int32_t v, BBResult r) override
    {
        add({"OnWriteInt", q, b, p, Variant::i4(v), r});
    }
    void OnWriteFloat(int32_t q, int32_t b, int32_t p, double v, BBResult r) override
    {
        add({"OnWriteFloat", q, b, p, Variant::r8(v), r});
    }
    void OnWriteStr(int32_t q, int32_t b, int32_t p, const std::string& v, BBResult r) override
    {
        add({"OnWriteStr", q, b, p, Variant::str(v), r});
    }
    void OnWriteMem(int32_t q, int32_t b, int32_t p, const Variant& v, BBResult r) override
    {
        add({"OnWriteMem", q, b, p, v, r});
    }
    void OnRun(int32_t q, int32_t b, int32_t p, BBResult r) override { add({"OnRun", q, b, p, {}, r}); }
    void OnExchange(int32_t q, const Variant& v, BBResult r) override { add({"OnExchange", q, 0, 0, v, r}); }

private:
    void add(RecordedEvent e)
    {
        {
            std::lock_guard lock(mutex_);
            events_.push_back(std::move(e));
        }
        changed_.notify_all();
    }

    mutable std::mutex mutex_;
    mutable std::condition_variable changed_;
    std::vector<RecordedEvent> events_;
};

} // namespace brenmo::srv::testing
