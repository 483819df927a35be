#pragma once
// A generic transport object as the server factory sees it, for tests of lines that connect
// through the factory's queue: records the states it is told and waits for them.

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <vector>

#include "server/core/server_factory.h"
#include "tests/support/test_waits.h"

namespace brenmo::srv::testing {

class TStateRecorder : public TAnyTransportLink {
public:
    int32_t TransportID() override
    {
        std::lock_guard lock(mutex_);
        return id_;
    }
    void SetID(int32_t id) override
    {
        std::lock_guard lock(mutex_);
        id_ = id;
        if (id != kNoID)
            madeID_ = id;
    }
    void SetState(int32_t state) override
    {
        std::lock_guard lock(mutex_);
        states_.push_back(state);
        cv_.notify_all();
    }
    void RequestDone() override
    {
        std::lock_guard lock(mutex_);
        done_ = true;
        cv_.notify_all();
    }

    // The transport made for the request, even when its connect failed.
    int32_t MadeID()
    {
        std::lock_guard lock(mutex_);
        return madeID_;
    }
    bool WaitDone(std::chrono::milliseconds timeout = brenmo::testing::kEventWait)
    {
        std::unique_lock lock(mutex_);
        return cv_.wait_for(lock, timeout, [&] { return done_; });
    }
    bool WaitState(int32_t state, std::chrono::milliseconds timeout = brenmo::testing::kEventWait)
    {
        std::unique_lock lock(mutex_);
        return cv_.wait_for(lock, timeout,
                            [&] { return std::find(states_.begin(), states_.end(), state) != states_.end(); });
    }
    std::vector<int32_t> States()
    {
        std::lock_guard lock(mutex_);
        return states_;
    }

private:
    std::mutex mutex_;
    std::condition_variable cv_;
    int32_t id_ = kNoID;
    int32_t madeID_ = kNoID;
    std::vector<int32_t> states_;
    bool done_ = false;
};

} // namespace brenmo::srv::testing
