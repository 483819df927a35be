#pragma once
// The older verification engine on the simulated bench of sim/benches/poverka.bench: BrenmoSrv
// (started by a private bus) and the simulator's two module sets cabled to a 020m calculator
// with exact coefficients, bound to an engine of the test's own. The engine and the simulator
// run 200 times faster than real time, so each verification takes seconds; a watchdog ends a
// verification that hangs.

#include "bench/comm/mb_com_client.h"
#include "bench/comm/modbus_manager.h"
#include "bench/core/message_pump.h"
#include "bench/core/procedure_clock.h"
#include "bench/devices/nork_base.h"
#include "bench/modules/gix.h"
#include "bench/modules/gkx.h"
#include "bench/modules/grx.h"
#include "bench/procedures/poverka_report.h"
#include "tests/e2e/managers/managers_e2e.h"
#include "tests/support/test_waits.h"

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

namespace brenmo::test {


inline constexpr double kTimeScale = 200;
// A whole verification at the scale above: the line traffic is not scaled, and a whole-device
// run on a loaded machine under the sanitizers takes minutes.
inline constexpr int kRunWaitMs = 600000;

// A current output of the simulator that gives 0 mA.
inline bool ZeroCurrent(const std::string& reply)
{
    return reply == "ok current 0" || reply.rfind("ok current 0 ", 0) == 0;
}

// The text of sim/benches/NAME.
inline std::string BenchText(const char* name)
{
    QFile file(QStringLiteral(BRENMO_SOURCE_DIR "/sim/benches/") + QString::fromUtf8(name));
    if (!file.open(QIODevice::ReadOnly))
        throw std::runtime_error(std::string("cannot read sim/benches/") + name);
    return file.readAll().toStdString();
}

inline constexpr char kPoverkaBench[] = "poverka.bench";

inline std::string PoverkaBench()
{
    return BenchText(kPoverkaBench);
}

class FakeSink : public zeb::IPoverkaReportSink {
public:
    std::vector<zeb::TPoverkaReportData> requests;
    void RequestReport(zeb::TPoverkaReportData data) override { requests.push_back(std::move(data)); }
};

// Folders of the test's own for the engine's settings and report folders.
class ProgramFolders {
public:
    ProgramFolders()
    {
        ::setenv("BRENMO_CONFIG_DIR", dir.path().toLocal8Bit().constData(), 1);
        ::setenv("BRENMO_PROGRAM_DIR", dir.path().toLocal8Bit().constData(), 1);
    }
    ~ProgramFolders()
    {
        ::unsetenv("BRENMO_CONFIG_DIR");
        ::unsetenv("BRENMO_PROGRAM_DIR");
    }
    QTemporaryDir dir;
};

// BENCH names the bench file of sim/benches/ the simulator plays.
template <class Engine, const char* Bench = kPoverkaBench>
class PoverkaE2E : public ::testing::Test {
protected:
    PoverkaE2E()
        : zebLine(nullptr, [this] { return zeb::NewMBComBusClient(*world.connection); }),
          norLine(nullptr, [this] { return zeb::NewMBComBusClient(*world.connection); })
    {
        zeb::SetProcedureTimeScale(kTimeScale);
        open(zebLine, "zeb");
        open(norLine, "nor");
        makeEngine();
        selectDevice(7, 3);
    }
    ~PoverkaE2E() override
    {
        engine.reset();
        zeb::SetProcedureTimeScale(1);
    }

    // A new engine with its modules bound and its events wired (a test that changes the
    // settings an engine reads when it is made calls it again).
    void makeEngine()
    {
        engine.reset();
        engine = std::make_unique<Engine>();
        bind(engine->GIX(1), 1);
        bind(engine->GIX(2), 2);
        bind(engine->GKX(1), 3);
        bind(engine->GKX(2), 4);
        bind(engine->GRX(1), 5);
        bind(engine->GRX(2), 6);
        bind(engine->GRX(3), 7);
        engine->FOnMessage = [this](const QString& text) {
            if (onMessage)
                onMessage(text);
        };
        engine->FOnStep = [this](std::uint8_t code) { steps.push_back(code); };
        engine->SetReportSink(&sink);
        // Pt500 with W100 1.385 on the modules and the device; a 4-20 mA range of 1.6 MPa.
        engine->SetSensor(2);
        engine->SetW100(1);
        engine->SetMaxPressure(7);
    }

    void open(zeb::TModBusManager& line, const std::string& name)
    {
        line.SetComPort(world.port(name));
        line.SetComSpeed(19200);
        line.SetRetries(2);
        line.SetAnswerDelay(brenmo::testing::kSimAnswerMs);
        line.SetInterByte(brenmo::testing::kSimInterByteMs);
        line.SetConnected(true);
    }

    template <class Module>
    void bind(Module* module, int address)
    {
        module->SetMBManager(&zebLine);
        module->SetMBAddress(address);
        module->RequestQID();
    }

    void selectDevice(std::uint8_t type, int address)
    {
        engine->SetDeviceType(type);
        zeb::TNORKBase* device = engine->Device();
        device->SetMBManager(&norLine);
        device->SetMBAddress(address);
        // The cold water the heat is counted from stays the model's own, as the program writes it.
        device->RequestQID();
    }

    // Runs one verification under the watchdog; its error text, "" when it ended well.
    std::string run(const std::function<void()>& verification)
    {
        world.watchdog.start(kRunWaitMs);
        std::string error;
        try {
            verification();
        } catch (const std::exception& e) {
            error = e.what();
        }
        world.watchdog.stop();
        EXPECT_FALSE(world.fired) << "a verification hung";
        return error;
    }

    std::string sim(const std::string& command) { return world.sim.command(command); }

    ManagerWorld world{BenchText(Bench).c_str(), {"BRENMO_TIME_SCALE=" + std::to_string(int(kTimeScale))}};
    ProgramFolders folders;
    zeb::TModBusManager zebLine;
    zeb::TModBusManager norLine;
    std::unique_ptr<Engine> engine;
    FakeSink sink;
    std::vector<int> steps;
    std::function<void(const QString&)> onMessage;
};

} // namespace brenmo::test
