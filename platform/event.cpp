#include "platform/event.h"

#include <algorithm>

namespace brenmo {

// One per waiting thread; every event it waits on pokes it when set.
struct Event::Waiter {
    std::mutex mutex;
    std::condition_variable cv;
    bool poked = false;

    void poke()
    {
        {
            std::lock_guard lock(mutex);
            poked = true;
        }
        cv.notify_one();
    }
};

Event::Event(Reset reset, bool initiallySet) : reset_(reset), set_(initiallySet) {}

Event::~Event() = default;

void Event::set()
{
    std::lock_guard lock(mutex_);
    set_ = true;
    for (Waiter* w : waiters_)
        w->poke();
}

void Event::reset()
{
    std::lock_guard lock(mutex_);
    set_ = false;
}

bool Event::isSet() const
{
    std::lock_guard lock(mutex_);
    return set_;
}

bool Event::tryConsume()
{
    std::lock_guard lock(mutex_);
    if (!set_)
        return false;
    if (reset_ == Reset::Automatic)
        set_ = false;
    return true;
}

void Event::attach(Waiter* waiter)
{
    std::lock_guard lock(mutex_);
    waiters_.push_back(waiter);
    if (set_)
        waiter->poke();
}

void Event::detach(Waiter* waiter)
{
    std::lock_guard lock(mutex_);
    waiters_.erase(std::remove(waiters_.begin(), waiters_.end(), waiter), waiters_.end());
}

bool Event::wait(std::chrono::milliseconds timeout)
{
    Event* self = this;
    return waitAny(std::span<Event* const>(&self, 1), timeout).has_value();
}

void Event::wait()
{
    wait(kInfinite);
}

std::size_t Event::waitAny(std::span<Event* const> events)
{
    return *waitAny(events, kInfinite);
}

std::optional<std::size_t> Event::waitAny(std::span<Event* const> events,
                                          std::chrono::milliseconds timeout)
{
    using Clock = std::chrono::steady_clock;
    const bool infinite = timeout >= std::chrono::hours(24 * 365);
    return waitAnyUntil(events, infinite ? Clock::time_point::max() : Clock::now() + timeout);
}

std::optional<std::size_t> Event::waitAnyUntil(std::span<Event* const> events,
                                               std::chrono::steady_clock::time_point deadline)
{
    const bool infinite = deadline == std::chrono::steady_clock::time_point::max();
    Waiter waiter;
    for (;;) {
        for (std::size_t i = 0; i < events.size(); ++i)
            if (events[i]->tryConsume())
                return i;
        {
            std::unique_lock lock(waiter.mutex);
            waiter.poked = false;
        }
        for (Event* e : events)
            e->attach(&waiter);
        bool timedOut = false;
        {
            std::unique_lock lock(waiter.mutex);
            if (infinite)
                waiter.cv.wait(lock, [&] { return waiter.poked; });
            else
                timedOut = !waiter.cv.wait_until(lock, deadline, [&] { return waiter.poked; });
        }
        for (Event* e : events)
            e->detach(&waiter);
        if (timedOut) {
            // A last look: an event set right at the deadline still counts.
            for (std::size_t i = 0; i < events.size(); ++i)
                if (events[i]->tryConsume())
                    return i;
            return std::nullopt;
        }
    }
}

} // namespace brenmo
