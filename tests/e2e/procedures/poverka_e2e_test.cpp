// The older verification engine end to end: BrenmoSrv (started by a private bus) and the
// simulator's bench of sim/benches/poverka.bench, a 020m calculator with exact coefficients
// whose inputs are cabled to two module sets. The engine and the simulator run 200 times
// faster than real time, so each verification takes seconds.

#include "bench/comm/mb_com_client.h"
#include "bench/comm/modbus_manager.h"
#include "bench/core/last_err.h"
#include "bench/core/message_pump.h"
#include "bench/core/procedure_clock.h"
#include "bench/devices/nork_base.h"
#include "bench/modules/gix.h"
#include "bench/modules/gkx.h"
#include "bench/modules/grx.h"
#include "bench/procedures/poverka.h"
#include "bench/procedures/poverka6.h"
#include "tests/e2e/managers/managers_e2e.h"

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <memory>
#include <string>

using namespace brenmo;
using namespace brenmo::zeb;

namespace {

constexpr double kTimeScale = 200;
// A whole verification at the scale above: the line traffic is not scaled, and a whole-device
// run on a loaded machine under the sanitizers takes minutes.
constexpr int kRunWaitMs = 600000;

// A current output of the simulator that gives 0 mA.
bool ZeroCurrent(const std::string& reply)
{
    return reply == "ok current 0" || reply.rfind("ok current 0 ", 0) == 0;
}

std::string PoverkaBench()
{
    QFile file(QStringLiteral(BRENMO_SOURCE_DIR "/sim/benches/poverka.bench"));
    if (!file.open(QIODevice::ReadOnly))
        throw std::runtime_error("cannot read sim/benches/poverka.bench");
    return file.readAll().toStdString();
}

class FakeSink : public IPoverkaReportSink {
public:
    std::vector<TPoverkaReportData> requests;
    void RequestReport(TPoverkaReportData data) override { requests.push_back(std::move(data)); }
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

template <class Engine>
class PoverkaE2E : public ::testing::Test {
protected:
    PoverkaE2E()
        : zebLine(nullptr, [this] { return NewMBComBusClient(*world.connection); }),
          norLine(nullptr, [this] { return NewMBComBusClient(*world.connection); })
    {
        SetProcedureTimeScale(kTimeScale);
        open(zebLine, "zeb");
        open(norLine, "nor");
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
        selectDevice(7, 3);
    }
    ~PoverkaE2E() override
    {
        engine.reset();
        SetProcedureTimeScale(1);
    }

    void open(TModBusManager& line, const std::string& name)
    {
        line.SetComPort(world.port(name));
        line.SetComSpeed(19200);
        line.SetRetries(2);
        line.SetAnswerDelay(500);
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
        TNORKBase* device = engine->Device();
        device->SetMBManager(&norLine);
        device->SetMBAddress(address);
        device->RequestQID();
        // The calculator counts heat from water of 0 °C at the pressure whose enthalpy is the
        // bench's counting base (0.187 kJ/kg), as it is set up for a verification.
        device->SetColdWaterT(0);
        device->SetColdWaterP(0.18);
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

    test::ManagerWorld world{PoverkaBench().c_str(), {"BRENMO_TIME_SCALE=" + std::to_string(int(kTimeScale))}};
    ProgramFolders folders;
    TModBusManager zebLine;
    TModBusManager norLine;
    std::unique_ptr<Engine> engine;
    FakeSink sink;
    std::vector<int> steps;
    std::function<void(const QString&)> onMessage;
};

using PoverkaRangeE2E = PoverkaE2E<TPoverka>;
using PoverkaWholeE2E = PoverkaE2E<TPoverka6>;

} // namespace

TEST_F(PoverkaRangeE2E, AnExactCalculatorPassesEveryVerificationOfItsChannelPair)
{
    engine->SetFirstChannel(1);
    engine->SetLastChannel(2);
    EXPECT_EQ(run([&] { engine->MeasureTemperature(); }), "");
    EXPECT_EQ(run([&] { engine->MeasureConsumption(); }), "");
    EXPECT_EQ(run([&] { engine->MeasurePressure(); }), "");
    EXPECT_EQ(run([&] { engine->MeasureWarm(); }), "");
    EXPECT_EQ(steps, (std::vector<int>{psTemperatureVerified, psFlowVerified, psPressureVerified, psHeatVerified}));
    for (int channel : {1, 2}) {
        EXPECT_EQ(engine->ChannelVerdict(channel, 6).toStdString(), "годен") << channel;
        EXPECT_EQ(engine->ChannelVerdict(channel, 7).toStdString(), "годен") << channel;
        for (int point = 0; point < 3; ++point) {
            const TPointResult& p = engine->Results().Point(channel, point);
            EXPECT_NEAR(p.TP, 0, 0.3) << channel << " " << point;
            EXPECT_NEAR(p.VP, 0, 0.2) << channel << " " << point;
            EXPECT_NEAR(p.WP, 0, 0.5) << channel << " " << point;
            EXPECT_NEAR(p.PP, 0, 0.5) << channel << " " << point;
        }
    }
    EXPECT_EQ(engine->ZavodNumber().toStdString(), "20417");
    ASSERT_EQ(sink.requests.size(), 2u); // the pressure and the heat report
    EXPECT_EQ(sink.requests[1].kind, TPoverkaReportKind::Warm);
    EXPECT_TRUE(sink.requests[1].channels[2].fit);
}

TEST_F(PoverkaRangeE2E, AnOffsetOnOneSensorFailsThatChannelsHeatVerification)
{
    engine->SetFirstChannel(1);
    engine->SetLastChannel(2);
    // +0.5 °C on sensor 2: a Pt500 rises by about 1.9 Ohm per degree here.
    ASSERT_EQ(sim("error nor:3.rtd2 add=0.96").rfind("ok", 0), 0u);
    EXPECT_EQ(run([&] { engine->MeasureWarm(); }), "");
    EXPECT_EQ(engine->ChannelVerdict(1, 7).toStdString(), "годен");
    EXPECT_EQ(engine->ChannelVerdict(2, 7).toStdString(), "не годен");
    EXPECT_GT(engine->Results().Point(2, 0).TP, 0.3);
}

TEST_F(PoverkaRangeE2E, APressureGainErrorStopsThePressureVerificationWithItsReport)
{
    engine->SetFirstChannel(1);
    engine->SetLastChannel(1);
    ASSERT_EQ(sim("error nor:3.p1 mul=1.01").rfind("ok", 0), 0u);
    const std::string error = run([&] { engine->MeasurePressure(); });
    EXPECT_EQ(error.rfind("Не допустимая погрешность давления", 0), 0u) << error;
    EXPECT_NE(error.find("в канале 1"), std::string::npos) << error;
    ASSERT_EQ(sink.requests.size(), 1u);
    EXPECT_EQ(sink.requests[0].kind, TPoverkaReportKind::Pressure);
    EXPECT_FALSE(sink.requests[0].channels[1].fit);
    EXPECT_TRUE(steps.empty());
}

TEST_F(PoverkaRangeE2E, AStopDuringASettleCountdownLeavesTheOutputsOff)
{
    engine->SetFirstChannel(1);
    engine->SetLastChannel(2);
    engine->Times().pressureSettle = 100000; // a countdown the stop must end
    onMessage = [&](const QString& text) {
        if (text == QStringLiteral("ждем-с..."))
            engine->Stop(1);
    };
    EXPECT_EQ(run([&] { engine->MeasurePressure(); }), kUserAbortText);
    // The stop's requests go out unawaited; the simulator shows them done.
    auto settled = [&] {
        for (const char* out : {"zeb:1.f1", "zeb:1.f2", "zeb:1.f3", "zeb:1.f4", "zeb:2.f1", "zeb:2.f2"})
            if (sim(std::string("get ") + out).find(" off") == std::string::npos)
                return false;
        for (const char* out : {"zeb:3.i1", "zeb:3.i2", "zeb:3.i3", "zeb:4.i1", "zeb:4.i2", "zeb:4.i3"})
            if (!ZeroCurrent(sim(std::string("get ") + out)))
                return false;
        return true;
    };
    world.watchdog.start(30000);
    WaitUntil([&] { return settled() || world.fired; });
    world.watchdog.stop();
    EXPECT_TRUE(settled()) << sim("get zeb:3.i1") << " / " << sim("get zeb:1.f1");
}

TEST_F(PoverkaRangeE2E, AStopWhileTheDeviceHoldsTheKrValueLeavesItsKrAsBefore)
{
    selectDevice(11, 2);
    ASSERT_EQ(sim("set nor:2 holding 0x43 7"), "ok");
    engine->SetFirstChannel(1);
    engine->SetLastChannel(1);
    engine->Times().krSettle = 100000; // the countdown the stop must end
    std::string held;
    onMessage = [&](const QString& text) {
        if (text == QStringLiteral("ждем-с...") && engine->Countdown() > 50000 && held.empty()) {
            held = sim("get nor:2 holding 0x43");
            engine->Stop(1);
        }
    };
    EXPECT_EQ(run([&] { engine->MeasureTemperature(); }), kUserAbortText);
    EXPECT_EQ(held, "ok 255");
    EXPECT_EQ(sim("get nor:2 holding 0x43"), "ok 7");
}

TEST_F(PoverkaRangeE2E, APressureVerificationOfThe03xIsRefused)
{
    selectDevice(2, 1);
    EXPECT_EQ(run([&] { engine->MeasurePressure(); }), "У данного НОРК отсутствуют каналы давления");
    EXPECT_TRUE(ZeroCurrent(sim("get zeb:3.i1"))) << sim("get zeb:3.i1");
}

TEST_F(PoverkaWholeE2E, AnExactCalculatorPassesOnAllSixChannels)
{
    EXPECT_EQ(run([&] { engine->MeasureTemperature(); }), "");
    EXPECT_EQ(run([&] { engine->MeasureConsumption(); }), "");
    EXPECT_EQ(run([&] { engine->MeasurePressure(); }), "");
    EXPECT_EQ(run([&] { engine->MeasureWarm(); }), "");
    for (int channel = 1; channel <= 6; ++channel) {
        EXPECT_EQ(engine->ChannelVerdict(channel, 6).toStdString(), "годен") << channel;
        EXPECT_EQ(engine->ChannelVerdict(channel, 7).toStdString(), "годен") << channel;
    }
}
