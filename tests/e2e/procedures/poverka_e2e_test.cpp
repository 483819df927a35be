// The older verification engine end to end on the simulated bench of poverka_bench.h: a 020m
// calculator with exact coefficients, or with errors injected on its inputs.

#include "bench/core/last_err.h"
#include "bench/core/message_pump.h"
#include "bench/procedures/poverka.h"
#include "bench/procedures/poverka6.h"
#include "tests/e2e/procedures/poverka_bench.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace brenmo;
using namespace brenmo::zeb;

namespace {

using test::kRunWaitMs;
using test::ZeroCurrent;

using PoverkaRangeE2E = test::PoverkaE2E<TPoverka>;
using PoverkaWholeE2E = test::PoverkaE2E<TPoverka6>;

} // namespace

// One engine serves all four verifications, so its results, step codes and report requests
// accumulate from one run to the next. The expected step list therefore depends on the order of
// the calls below.
TEST_F(PoverkaRangeE2E, AnExactCalculatorPassesEveryVerificationOfItsChannelPair)
{
    engine->SetFirstChannel(1);
    engine->SetLastChannel(2);
    // An empty string means the call returned without an exception; it says nothing about the
    // verdicts, which are checked separately. Every run gets its own watchdog period.
    EXPECT_EQ(run([&] { engine->MeasureTemperature(); }), "");
    EXPECT_EQ(run([&] { engine->MeasureConsumption(); }), "");
    EXPECT_EQ(run([&] { engine->MeasurePressure(); }), "");
    EXPECT_EQ(run([&] { engine->MeasureWarm(); }), "");
    EXPECT_EQ(steps, (std::vector<int>{psTemperatureVerified, psFlowVerified, psPressureVerified, psHeatVerified}));
    for (int channel : {1, 2}) {
        EXPECT_EQ(engine->ChannelVerdict(channel, 6).toStdString(), "годен") << channel;
        EXPECT_EQ(engine->ChannelVerdict(channel, 7).toStdString(), "годен") << channel;
        // Points count from 0 while channels count from 1, so Point(2, 0) is the first point of
        // channel 2.
        for (int point = 0; point < 3; ++point) {
            const TPointResult& p = engine->Results().Point(channel, point);
            EXPECT_NEAR(p.TP, 0, 0.3) << channel << " " << point;
            EXPECT_NEAR(p.VP, 0, 0.2) << channel << " " << point;
            EXPECT_NEAR(p.WP, 0, 0.5) << channel << " " << point;
            EXPECT_NEAR(p.PP, 0, 0.5) << channel << " " << point;
        }
    }
    EXPECT_EQ(engine->ZavodNumber().toStdString(), "20417");
    // An assertion rather than an expectation, because the next lines index into the list.
    // Requests are stored in call order, so index 1 belongs to the heat run.
    ASSERT_EQ(sink.requests.size(), 2u); // the pressure and the heat report
    EXPECT_EQ(sink.requests[1].kind, TPoverkaReportKind::Warm);
    EXPECT_EQ(sink.requests[1].channels[2].verdict, TVerdict::Fit);
}

// A channel outside its tolerance does not make the heat verification throw: the run still ends
// with "", and only the verdict of that channel changes. Channel 1 must stay fit, which shows the
// fault is not spread over the pair.
TEST_F(PoverkaRangeE2E, AnOffsetOnOneSensorFailsThatChannelsHeatVerification)
{
    engine->SetFirstChannel(1);
    engine->SetLastChannel(2);
    // +0.5 °C on sensor 2: a Pt500 rises by about 1.9 Ohm per degree here.
    ASSERT_EQ(sim("error nor:3.rtd2 add=0.96").rfind("ok", 0), 0u);
    EXPECT_EQ(run([&] { engine->MeasureWarm(); }), "");
    EXPECT_EQ(engine->ChannelVerdict(1, 7).toStdString(), "годен");
    EXPECT_EQ(engine->ChannelVerdict(2, 7).toStdString(), "не годен");
    // The check is signed: 0.96 Ohm / 1.9 Ohm per degree is about +0.5, above the 0.3 that the
    // exact calculator has to keep within.
    EXPECT_GT(engine->Results().Point(2, 0).TP, 0.3);
}

// Unlike the heat run, a pressure error ends the run with an exception. Its text starts with the
// reason and names the channel, the report is still requested, and no step code is sent.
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
    EXPECT_EQ(sink.requests[0].channels[1].verdict, TVerdict::Unfit);
    EXPECT_TRUE(steps.empty());
}

TEST_F(PoverkaRangeE2E, AStopDuringASettleCountdownLeavesTheOutputsOff)
{
    engine->SetFirstChannel(1);
    engine->SetLastChannel(2);
    engine->Times().pressureSettle = 100000; // a countdown the stop must end
    // The engine calls this handler from inside the running verification, so the stop arrives
    // while the countdown is in progress.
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
        // ZeroCurrent wants the reply to end after the 0 or go on with a space, so "ok current
        // 0.5" does not count as off.
        for (const char* out : {"zeb:3.i1", "zeb:3.i2", "zeb:3.i3", "zeb:4.i1", "zeb:4.i2", "zeb:4.i3"})
            if (!ZeroCurrent(sim(std::string("get ") + out)))
                return false;
        return true;
    };
    // run() has already stopped the watchdog, so it is started again with a shorter limit of 30 s.
    // If an output stays on, world.fired ends the wait and the check after it fails.
    world.watchdog.start(30000);
    WaitUntil([&] { return settled() || world.fired; });
    world.watchdog.stop();
    EXPECT_TRUE(settled()) << sim("get zeb:3.i1") << " / " << sim("get zeb:1.f1");
}

TEST_F(PoverkaRangeE2E, AStopWhileTheDeviceHoldsTheKrValueLeavesItsKrAsBefore)
{
    selectDevice(11, 2);
    // The starting value must differ from the 255 the run writes; otherwise the last check could
    // not tell a restored register from an untouched one.
    ASSERT_EQ(sim("set nor:2 holding 0x43 7"), "ok");
    engine->SetFirstChannel(1);
    engine->SetLastChannel(1);
    engine->Times().krSettle = 100000; // the countdown the stop must end
    std::string held;
    onMessage = [&](const QString& text) {
        // Other countdowns may show the same text, so the remaining time picks out the long one
        // set above. Once held is filled, the stop is not sent again.
        if (text == QStringLiteral("ждем-с...") && engine->Countdown() > 50000 && held.empty()) {
            held = sim("get nor:2 holding 0x43");
            engine->Stop(1);
        }
    };
    EXPECT_EQ(run([&] { engine->MeasureTemperature(); }), kUserAbortText);
    EXPECT_EQ(held, "ok 255");
    // Read once without waiting: the old value has to be back by the time the run returns.
    EXPECT_EQ(sim("get nor:2 holding 0x43"), "ok 7");
}

TEST_F(PoverkaRangeE2E, APressureVerificationOfThe03xIsRefused)
{
    selectDevice(2, 1);
    EXPECT_EQ(run([&] { engine->MeasurePressure(); }), "У данного НОРК отсутствуют каналы давления");
    // The refusal must also leave the first current output at zero.
    EXPECT_TRUE(ZeroCurrent(sim("get zeb:3.i1"))) << sim("get zeb:3.i1");
}

// No channel range is set here, since this engine takes all six channels by itself.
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
