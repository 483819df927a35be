#pragma once
// A waitable event in the manner of a Win32 event object: manual reset (stays set until reset)
// or automatic reset (one successful wait consumes it). Threads may wait on one event or on
// several at once with a time-out.

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <mutex>
#include <optional>
#include <span>
#include <vector>

namespace brenmo {

class Event {
public:
    enum class Reset { Manual, Automatic };

    explicit Event(Reset reset = Reset::Automatic, bool initiallySet = false);
    Event(const Event&) = delete;
    Event& operator=(const Event&) = delete;
    ~Event();

    void set();
    void reset();
    bool isSet() const;

    // Waits until the event is set; consumes it when automatic. False on time-out.
    bool wait(std::chrono::milliseconds timeout);
    void wait();

    // Waits until any of the events is set; returns the index of the event that ended the
    // wait (the lowest index when several are set), or nothing on time-out. Only that
    // event is consumed.
    static std::optional<std::size_t> waitAny(std::span<Event* const> events,
                                              std::chrono::milliseconds timeout);
    static std::size_t waitAny(std::span<Event* const> events);
    // The same up to a point of the monotonic clock: for waits finer than a millisecond.
    static std::optional<std::size_t> waitAnyUntil(std::span<Event* const> events,
                                                   std::chrono::steady_clock::time_point deadline);

    static constexpr std::chrono::milliseconds kInfinite = std::chrono::milliseconds::max();

private:
    struct Waiter;
    bool tryConsume();
    void attach(Waiter* waiter);
    void detach(Waiter* waiter);

    const Reset reset_;
    mutable std::mutex mutex_;
    bool set_;
    std::vector<Waiter*> waiters_;
};

} // namespace brenmo
