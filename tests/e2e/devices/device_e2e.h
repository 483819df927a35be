#pragma once
// A device model as a procedure uses it, against BrenmoSrv (started by a private bus) and the
// simulator: each step runs one operation of the model and waits on the device wait for the
// event it raises, with a watchdog that ends a hanging wait. The simulator runs 60 times faster
// than real time, so measuring cycles and clearing times take seconds.

#include "bench/comm/modbus_manager.h"
#include "bench/core/message_pump.h"
#include "bench/devices/nork_base.h"
#include "bench/devices/nork_primary.h"
#include "tests/e2e/managers/managers_e2e.h"
#include "tests/support/test_waits.h"

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <memory>
#include <string>

namespace brenmo::test {

class DeviceSteps {
public:
    explicit DeviceSteps(ManagerWorld& world) : world_(world) {}

    // Routes every event of MODEL to the device wait and writes down which came last; MODEL
    // becomes the one whose answers step() checks.
    void hook(zeb::TNORKBase& model)
    {
        model_ = &model;
        auto kind = [this](const char* name) {
            return [this, name](std::uint8_t k) { done(name + (" " + std::to_string(k))); };
        };
        model.OnStatusRead = kind("StatusRead");
        model.OnVerifyStarted = kind("VerifyStarted");
        model.OnCalibrated = kind("Calibrated");
        model.OnParamRead = kind("ParamRead");
        model.OnParamWritten = kind("ParamWritten");
        model.OnFailuresRead = [this] { done("FailuresRead"); };
        model.OnResetDone = [this](zeb::TNORKBase&) { done("ResetDone"); };
        model.OnPeriodWritten = [this](zeb::TNORKBase&) { done("PeriodWritten"); };
        if (auto* primary = dynamic_cast<zeb::TNORKPrimary*>(&model))
            primary->OnCommandDone = [this](zeb::TNORKBase&, int) { done("CommandDone"); };
    }

    // For the models' own events: (TNORKBase&) handlers that end the wait as EVENT.
    std::function<void(zeb::TNORKBase&)> notify(const std::string& event)
    {
        return [this, event](zeb::TNORKBase&) { done(event); };
    }

    // Runs one operation of MODEL and waits for its event; the event and the run's worst answer
    // are checked.
    void step(zeb::TNORKBase& model, const std::function<bool()>& run, const std::string& event)
    {
        world_.watchdog.start(30000);
        last_.clear();
        ASSERT_TRUE(run()) << event;
        zeb::WaitForAnswer(zeb::wfDevice);
        ASSERT_FALSE(world_.fired) << event;
        EXPECT_EQ(last_, event);
        EXPECT_EQ(model.LastTransactionResult(), 0) << event;
    }
    // The same for the model hooked last.
    void step(const std::function<bool()>& run, const std::string& event) { step(*model_, run, event); }

    // Repeats a read step of MODEL until COND holds; false when it does not within a generous
    // bound.
    bool pollUntil(zeb::TNORKBase& model, const std::function<bool()>& read, const std::string& event,
                   const std::function<bool()>& cond)
    {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(40);
        while (std::chrono::steady_clock::now() < deadline) {
            step(model, read, event);
            if (::testing::Test::HasFatalFailure())
                return false;
            if (cond())
                return true;
        }
        return false;
    }
    bool pollUntil(const std::function<bool()>& read, const std::string& event, const std::function<bool()>& cond)
    {
        return pollUntil(*model_, read, event, cond);
    }

    // A simulator control command; true when it answered "ok".
    bool sim(const std::string& command) { return world_.sim.command(command).rfind("ok", 0) == 0; }

    const std::string& last() const { return last_; }

private:
    void done(const std::string& event)
    {
        last_ = event;
        zeb::LowerWaitFlag(zeb::wfDevice);
    }

    ManagerWorld& world_;
    zeb::TNORKBase* model_ = nullptr;
    std::string last_;
};

// A Modbus manager on line LINE of the world, opened at 19200 Bd.
inline void openModbus(zeb::TModBusManager& manager, ManagerWorld& world, const std::string& line)
{
    manager.SetComPort(world.port(line));
    manager.SetComSpeed(19200);
    manager.SetRetries(2);
    manager.SetAnswerDelay(500);
    manager.SetInterByte(brenmo::testing::kSimInterByteMs);
    manager.SetConnected(true);
}

} // namespace brenmo::test
