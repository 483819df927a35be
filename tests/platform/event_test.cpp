#include "platform/event.h"

#include <gtest/gtest.h>

#include <array>
#include <thread>

using namespace std::chrono_literals;
using brenmo::Event;

TEST(Event, AutomaticResetIsConsumedByOneWait)
{
    Event e(Event::Reset::Automatic, true);
    EXPECT_TRUE(e.wait(0ms));
    EXPECT_FALSE(e.wait(0ms));
}

TEST(Event, ManualResetStaysSetUntilReset)
{
    Event e(Event::Reset::Manual);
    e.set();
    EXPECT_TRUE(e.wait(0ms));
    EXPECT_TRUE(e.wait(0ms));
    e.reset();
    EXPECT_FALSE(e.wait(1ms));
}

TEST(Event, WaitEndsWhenAnotherThreadSets)
{
    Event e;
    std::thread t([&] { e.set(); });
    EXPECT_TRUE(e.wait(10s));
    t.join();
}

TEST(Event, WaitAnyReportsTheEventThatWasSetAndConsumesOnlyIt)
{
    Event a, b(Event::Reset::Automatic), c;
    std::array<Event*, 3> all{&a, &b, &c};
    EXPECT_FALSE(Event::waitAny(all, 1ms).has_value());

    std::thread t([&] { c.set(); });
    EXPECT_EQ(Event::waitAny(all, 10s), 2u);
    t.join();

    b.set();
    c.set();
    EXPECT_EQ(Event::waitAny(all, 0ms), 1u);
    EXPECT_TRUE(c.isSet());
}

TEST(Event, WaitAnyUntilEndsAtItsDeadlineNotBefore)
{
    Event a, b;
    std::array<Event*, 2> both{&a, &b};
    EXPECT_FALSE(Event::waitAnyUntil(both, std::chrono::steady_clock::now() - 1ms).has_value());

    const auto deadline = std::chrono::steady_clock::now() + 3ms;
    EXPECT_FALSE(Event::waitAnyUntil(both, deadline).has_value());
    EXPECT_GE(std::chrono::steady_clock::now(), deadline);

    std::thread t([&] { b.set(); });
    EXPECT_EQ(Event::waitAnyUntil(both, std::chrono::steady_clock::now() + 10s), 1u);
    t.join();
}

TEST(Event, ManyWaitersOnAManualEventAllWake)
{
    Event gate(Event::Reset::Manual);
    std::atomic<int> woken{0};
    std::vector<std::thread> threads;
    for (int i = 0; i < 8; ++i)
        threads.emplace_back([&] {
            if (gate.wait(10s))
                ++woken;
        });
    gate.set();
    for (auto& t : threads)
        t.join();
    EXPECT_EQ(woken, 8);
}
