#pragma once
// The devices' line of the bench program as the procedures use it in the device tests: the
// simulator's line opened through BrenmoSrv (started by a private bus) by one Modbus manager,
// device models bound to it, and steps that run one operation of a model and wait on the
// device wait for the event it must raise, as a procedure step does. Every model attached
// reports its events into one text, so that a step can tell which event came.

#include "bench/comm/modbus_manager.h"
#include "bench/core/message_pump.h"
#include "bench/core/procedure_clock.h"
#include "bench/devices/nork_base.h"
#include "tests/e2e/devices/device_e2e.h"
#include "tests/e2e/managers/managers_e2e.h"
#include "tests/support/test_waits.h"

#include <QElapsedTimer>

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace brenmo::test {

class ModelLine {
public:
    // BENCH with its devices' line LINE; SIMENVIRONMENT as ManagerWorld takes it.
    ModelLine(const char* bench, const std::string& line, int speed, std::vector<std::string> simEnvironment = {})
        : world(bench, std::move(simEnvironment))
        , manager(nullptr, [this] { return zeb::NewMBComBusClient(*world.connection); })
    {
        manager.SetComPort(world.port(line));
        manager.SetComSpeed(speed);
        manager.SetRetries(2);
        manager.SetAnswerDelay(500);
        manager.SetInterByte(brenmo::testing::kSimInterByteMs);
        manager.SetConnected(true);
    }

    // A model of type M at ADDRESS with VERSIONID, its map registered with the manager and its
    // events reported.
    template <class M>
    std::shared_ptr<M> Attach(int address, std::uint8_t versionId)
    {
        auto model = std::make_shared<M>();
        model->SetMBManager(&manager);
        model->SetMBAddress(address);
        model->SetVersionID(versionId);
        model->RequestQID();
        steps.hook(*model);
        return model;
    }

    // Runs one operation of MODEL and waits for its event (see DeviceSteps).
    void Step(zeb::TNORKBase& model, const std::function<bool()>& run, const std::string& event)
    {
        steps.step(model, run, event);
    }
    bool PollUntil(zeb::TNORKBase& model, const std::function<bool()>& read, const std::string& event,
                   const std::function<bool()>& cond)
    {
        return steps.pollUntil(model, read, event, cond);
    }

    // A procedure's countdown of NOMINALSECONDS at the procedure time scale: the program's
    // events run meanwhile, as under the countdown's timer wait.
    static void Countdown(int nominalSeconds)
    {
        QElapsedTimer clock;
        clock.start();
        const int ms = zeb::ScaledMilliseconds(nominalSeconds * 1000);
        zeb::WaitUntil([&] { return clock.elapsed() >= ms; });
    }

    ManagerWorld world;
    zeb::TModBusManager manager;
    // Every attached model reports its events here; last() is the last event any of them raised
    // ("ParamRead 10", "CommandDone", ...).
    DeviceSteps steps{world};
};

} // namespace brenmo::test
