#pragma once
// An engine whose modules and device models sit on two Modbus managers over recording fakes of
// the server's client ("zeb" for the modules, "nor" for the device). An answer loop on the event
// queue answers every request a moment after it was queued, successfully, with the value the
// test set for the register address (0 otherwise; resistances of the resistance module come
// from `ohms`). The test reads what was written where, in order.

#include "bench/comm/modbus_manager.h"
#include "bench/core/message_pump.h"
#include "bench/core/procedure_clock.h"
#include "bench/devices/nork_base.h"
#include "bench/modules/gix.h"
#include "bench/modules/gkx.h"
#include "bench/modules/grx.h"
#include "bench/procedures/poverka.h"
#include "tests/bench/shell/ini_sandbox.h"
#include "tests/bench/support/fake_com_clients.h"
#include "tests/bench/support/test_app.h"

#include <QTemporaryDir>
#include <QTimer>

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

namespace testing_support {

// One recorded request: its verb, register address and, for writes, the value's text.
struct TRequest {
    std::string verb;
    int reg = 0;
    std::string value;
};

// A manager on a recording fake and the loop that answers it.
class AnsweredLine {
public:
    AnsweredLine()
        : manager(nullptr, [this] { return std::make_unique<FakeMBComClient>(rec); })
    {
        manager.SetComPort(QStringLiteral("COM5"));
        manager.Connect();
        rec->calls.clear();
        QObject::connect(&loop, &QTimer::timeout, [this] { answerQueued(); });
        loop.start(0);
    }

    // Requests sent so far, in order.
    std::vector<TRequest> sent;
    // Values of read answers by register address.
    std::map<int, brenmo::Variant> values;
    // Answer read requests of this type code with a float (the modules' resistance reads).
    double ohms = 0;
    bool floatsAreOhms = false;
    // Requests are held back (not answered) while set.
    bool silent = false;
    // Called with the register address before a read is answered (e.g. to move a counter on).
    std::function<void(int reg)> beforeRead;
    // The value of a read when it gives one (registers of two spaces may share an address);
    // the values above otherwise.
    std::function<std::optional<brenmo::Variant>(const TRequest& read)> answerOf;
    // The result and value of a Modbus status read (function 7); status reads stay unanswered
    // while unset.
    std::function<std::pair<int, brenmo::Variant>()> statusAnswer;
    // Index-archive reads are answered (empty, successfully) while set, else held back; they
    // are counted either way.
    bool answerArchives = false;
    int archiveReads = 0;

    std::shared_ptr<Recording> rec = std::make_shared<Recording>();
    brenmo::zeb::TModBusManager manager;

    // Writes to REG, as value texts, in order.
    std::vector<std::string> writesTo(int reg) const
    {
        std::vector<std::string> out;
        for (const TRequest& r : sent)
            if (r.verb == "WriteHoldRegs" && r.reg == reg)
                out.push_back(r.value);
        return out;
    }

private:
    void answerQueued()
    {
        if (silent)
            return;
        const std::vector<std::string> calls = std::move(rec->calls);
        rec->calls.clear();
        for (const std::string& call : calls) {
            std::istringstream in(call);
            TRequest r;
            int qid = 0, period = 0;
            in >> r.verb >> qid >> period >> r.reg >> r.value;
            if (r.verb == "ReadStatus") {
                sent.push_back(r);
                if (statusAnswer) {
                    const auto [result, status] = statusAnswer();
                    manager.MBCMExchange(qid, 1, 7, status, result);
                }
                continue;
            }
            if (r.verb == "ReadIndexArch") {
                ++archiveReads;
                if (answerArchives)
                    manager.MBCMExchange(qid, 1, 65, brenmo::Variant(), 0);
                continue;
            }
            if (r.verb != "ReadHoldRegs" && r.verb != "ReadInputRegs" && r.verb != "WriteHoldRegs")
                continue;
            sent.push_back(r);
            brenmo::Variant value;
            int fun = 16;
            if (r.verb != "WriteHoldRegs") {
                fun = r.verb == "ReadHoldRegs" ? 3 : 4;
                if (beforeRead)
                    beforeRead(r.reg);
                const auto v = values.find(r.reg);
                const std::optional<brenmo::Variant> own = answerOf ? answerOf(r) : std::nullopt;
                value = own                ? *own
                        : v != values.end() ? v->second
                        : floatsAreOhms   ? brenmo::Variant::r4(float(ohms))
                                          : brenmo::Variant::i4(0);
            }
            manager.MBCMExchange(qid, 1, fun, value, 0);
        }
    }

    QTimer loop;
};

template <class Engine = brenmo::zeb::TPoverka>
class EngineTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ensureApp();
        ::setenv("BRENMO_PROGRAM_DIR", programDir.path().toLocal8Bit().constData(), 1);
        // A second of procedure time lasts a millisecond.
        brenmo::zeb::SetProcedureTimeScale(1000);
        zeb.floatsAreOhms = true;
        zeb.ohms = 500; // Pt500 at 0 °C unless a test says otherwise
        engine = std::make_unique<Engine>();
        int address = 1;
        for (int n = 1; n <= 3; ++n)
            bindModule(engine->GRX(n), address++);
        for (int n = 1; n <= 2; ++n)
            bindModule(engine->GIX(n), address++);
        for (int n = 1; n <= 2; ++n)
            bindModule(engine->GKX(n), address++);
        engine->FOnMessage = [this](const QString& s) {
            messages.push_back(s.toStdString());
            if (onMessage)
                onMessage(s.toStdString());
        };
        engine->FOnStep = [this](std::uint8_t code) { steps.push_back(code); };
    }

    void TearDown() override
    {
        engine.reset();
        brenmo::zeb::SetProcedureTimeScale(1);
        ::unsetenv("BRENMO_PROGRAM_DIR");
    }

    template <class Module>
    void bindModule(Module* module, int address)
    {
        module->SetMBManager(&zeb.manager);
        module->SetMBAddress(address);
        module->RequestQID();
    }

    // Selects device type VERSIONID and binds the selected model to the "nor" line (the models
    // of the BitBus devices, the 010м and the LUM, stay unbound: no test talks to them).
    void selectDevice(std::uint8_t versionID)
    {
        engine->SetDeviceType(versionID);
        if (versionID == 0 || versionID == 9)
            return;
        brenmo::zeb::TNORKBase* device = engine->Device();
        device->SetMBManager(&nor.manager);
        device->SetMBAddress(7);
        device->RequestQID();
    }

    // The text of the error FN raises, or "" when none.
    static std::string errorOf(const std::function<void()>& fn)
    {
        try {
            fn();
        } catch (const std::exception& e) {
            return e.what();
        }
        return {};
    }

    int count(const std::string& message) const { return int(std::count(messages.begin(), messages.end(), message)); }

    QTemporaryDir programDir;
    IniSandbox ini;
    WaitGuard guard;
    AnsweredLine zeb;
    AnsweredLine nor;
    std::unique_ptr<Engine> engine;
    std::vector<std::string> messages;
    std::vector<int> steps;
    std::function<void(const std::string&)> onMessage;
};

} // namespace testing_support
