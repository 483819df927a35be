#pragma once
// A device model on a Modbus manager whose server client is a recording fake: the test reads
// the requests a run queued and plays the server's answers back; the model's events are
// written down in order.

#include "bench/devices/nork_base.h"
#include "tests/bench/comm/manager_fixture.h"

#include <fmt/format.h>

#include <algorithm>
#include <functional>
#include <map>
#include <memory>
#include <optional>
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

    // Records the service events of the 03x and the LUM (each model declares its own).
    template <class Model>
    void hookService(Model& model)
    {
        using M = brenmo::zeb::TNORKBase;
        model.OnClearArchivesDone = [this](M&) { seen("ClearArchivesDone"); };
        model.OnArchiveStateRead = [this](M&) { seen("ArchiveStateRead"); };
        model.OnEEPROMChecked = [this](M&) { seen("EEPROMChecked"); };
        model.OnEEPROMInitDone = [this](M&) { seen("EEPROMInitDone"); };
        model.OnQuartzWritten = [this](M&) { seen("QuartzWritten"); };
        model.OnRefResistanceWritten = [this](M&) { seen("RefResistanceWritten"); };
        model.OnModeRead = [this](M&) { seen("ModeRead"); };
    }

    // A queued request: the fake's verb ("ReadHoldRegs", "ReadInputRegs", "WriteRegs"...) and
    // the register it names.
    struct Request {
        std::string verb;
        const brenmo::zeb::TRegItem& reg;
    };

    // The requests queued since the last call, each with its register.
    std::vector<Request> queued()
    {
        std::vector<Request> out;
        for (const std::string& call : requests()) {
            std::istringstream in(call);
            std::string verb;
            int qid = 0;
            in >> verb >> qid;
            out.push_back({verb, manager->Registers().Item(qid)});
        }
        return out;
    }

    // "R0x4014" / "W0x3": the verb's letter and the register address of each queued request.
    std::vector<std::string> addresses()
    {
        std::vector<std::string> out;
        for (const Request& r : queued())
            out.push_back(fmt::format("{}{:#x}", r.verb[0], r.reg.RegAddress));
        return out;
    }

    // A run, the requests it queues (as addresses() lists them) and the events their answers raise.
    struct RunCase {
        std::function<bool()> run;
        std::vector<std::string> sent;
        std::vector<std::string> events;
    };

    // Each run starts and queues its requests, and their answers raise its events and no other.
    void expectRuns(const std::vector<RunCase>& cases)
    {
        for (const RunCase& c : cases) {
            const std::string label = c.sent.empty() ? std::string("(nothing sent)") : c.sent.front();
            EXPECT_TRUE(c.run()) << label;
            EXPECT_EQ(addresses(), c.sent) << label;
            answerAll();
            EXPECT_EQ(events, c.events) << label;
            events.clear();
        }
    }

    // Puts MODEL on the manager's line at Modbus ADDRESS, as device type VERSION where given
    // (a model without one still binds and runs), builds its map from firstReg and firstTrans
    // on and records its events. The requests of the build are forgotten.
    void bind(brenmo::zeb::TNORKBase& model, int address, std::optional<int> version = std::nullopt)
    {
        model.SetMBManager(manager.get());
        model.SetMBAddress(address);
        if (version)
            model.SetVersionID(std::uint8_t(*version));
        bound = &model;
        firstReg = manager->Registers().Count();
        firstTrans = manager->Transactions().Count();
        model.RequestQID();
        hook(model);
        rec->calls.clear();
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

    // The identifier of register INDEX (1-based) of FIELD's group in the bound model's map.
    int reg(brenmo::zeb::TRegField field, int index = 1) const { return bound->Reg(field).Id(index); }

    // The model bind() put on the line, and where its map starts.
    brenmo::zeb::TNORKBase* bound = nullptr;
    int firstReg = 0;
    int firstTrans = 0;
};

} // namespace testing_support
