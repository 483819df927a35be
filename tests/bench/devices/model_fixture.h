#pragma once
// A device model on a Modbus manager whose server client is a recording fake: the test reads
// the requests a run queued and plays the server's answers back; the model's events are
// written down in order.

#include "bench/devices/nork_base.h"
#include "tests/bench/comm/manager_fixture.h"

#include <fmt/format.h>

#include <algorithm>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

namespace testing_support {

class ModelTest : public ModBusManagerTest {
protected:
    // Records every event of MODEL into events (shared with the manager's own signals).
    void hook(brenmo::zeb::TNORKBase& model)
    {
        using K = std::uint8_t;
        model.OnVerifyStarted = [this](K k) { seen(fmt::format("VerifyStarted {}", k)); };
        model.OnCalibrated = [this](K k) { seen(fmt::format("Calibrated {}", k)); };
        model.OnStatusRead = [this](K k) { seen(fmt::format("StatusRead {}", k)); };
        model.OnFailuresRead = [this] { seen("FailuresRead"); };
        model.OnResetDone = [this](brenmo::zeb::TNORKBase&) { seen("ResetDone"); };
        model.OnParamWritten = [this](K k) { seen(fmt::format("ParamWritten {}", k)); };
        model.OnParamRead = [this](K k) { seen(fmt::format("ParamRead {}", k)); };
        model.OnSensorsOff = [this](brenmo::zeb::TNORKBase&) { seen("SensorsOff"); };
        model.OnPeriodWritten = [this](brenmo::zeb::TNORKBase&) { seen("PeriodWritten"); };
    }

    // The requests queued since the last call, as the fake wrote them down (address settings
    // left out).
    std::vector<std::string> requests()
    {
        std::vector<std::string> out;
        for (const std::string& c : rec->calls)
            if (c.rfind("Read", 0) == 0 || c.rfind("Write", 0) == 0)
                out.push_back(c);
        return out;
    }

    // Answers every queued request in order, with RESULT, and forgets them. A read answer
    // carries the value of VALUES for its register (0 when none is given).
    void answerAll(int result = 0, const std::map<int, brenmo::Variant>& values = {})
    {
        const std::vector<std::string> queued = requests();
        rec->calls.clear();
        for (const std::string& call : queued) {
            std::istringstream in(call);
            std::string verb;
            int qid = 0;
            in >> verb >> qid;
            const int fun = verb == "ReadHoldRegs" ? 3 : verb == "ReadInputRegs" ? 4 : 16;
            const auto v = values.find(qid);
            const brenmo::Variant value =
                fun == 16 ? brenmo::Variant() : v != values.end() ? v->second : brenmo::Variant::i4(0);
            manager->MBCMExchange(qid, 7, fun, value, result);
        }
        // Only the model's events are of interest here, not the manager's signals.
        events.erase(std::remove_if(events.begin(), events.end(),
                                    [](const std::string& e) {
                                        return e.rfind("OnExchange", 0) == 0 || e.rfind("OnTransact", 0) == 0;
                                    }),
                     events.end());
    }
};

} // namespace testing_support
