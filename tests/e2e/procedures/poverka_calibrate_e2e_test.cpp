// The engine's calibrate paths with the real calibration frames on the simulated bench of
// poverka_bench.h: an error injected on one input of the 020m fails its verification; with
// calibration on, the frame fits the device's corrections first and the same device passes.

#include "bench/frames/calibrate_p_frame.h"
#include "bench/frames/calibrate_t_frame.h"
#include "bench/procedures/poverka.h"
#include "bench/procedures/poverka6.h"
#include "tests/bench/support/test_app.h"
#include "tests/e2e/procedures/poverka_bench.h"

#include <gtest/gtest.h>

#include <string>

using namespace brenmo;
using namespace brenmo::zeb;

namespace {

// The frames are widgets: the bench application must exist before the world makes a plain one.
struct WidgetAppFirst {
    WidgetAppFirst() { testing_support::ensureApp(); }
};

template <class Engine>
class CalibrateE2E : private WidgetAppFirst, public test::PoverkaE2E<Engine> {
protected:
    using test::PoverkaE2E<Engine>::engine;
    using test::PoverkaE2E<Engine>::sim;

    CalibrateE2E()
    {
        // The workspace names the selected device to its frames.
        temperatureFrame.SetDeviceName(QStringLiteral("НОРК-020 62.10.04"));
        pressureFrame.SetDeviceName(QStringLiteral("НОРК-020 62.10.04"));
        engine->SetCalibrateTFrame(&temperatureFrame);
        engine->SetCalibratePFrame(&pressureFrame);
    }

    void inject(const std::string& input, const std::string& error)
    {
        ASSERT_EQ(sim("error " + input + " " + error).rfind("ok", 0), 0u) << input;
    }

    // No box may block a run: every one is answered by the script.
    ScriptedDialogService dialogs;
    ScopedDialogService dialogScope{dialogs};
    TNORCalibrateTFrame temperatureFrame;
    TNORCalibratePFrame pressureFrame;
};

// The range engine calibrates and verifies channel 1; the whole-device engine all six, through
// both module sets.
class PoverkaCalibrateE2E : public CalibrateE2E<TPoverka> {
protected:
    PoverkaCalibrateE2E()
    {
        engine->SetFirstChannel(1);
        engine->SetLastChannel(1);
    }
};
using Poverka6CalibrateE2E = CalibrateE2E<TPoverka6>;

TEST_F(PoverkaCalibrateE2E, CalibrationRemovesASensorErrorThatFailsTheTemperatureVerification)
{
    // About +0.5 °C and a slope error on sensor 1 (a Pt500 rises by about 1.9 Ohm per degree).
    inject("nor:3.rtd1", "add=0.96 mul=1.001");
    EXPECT_EQ(run([&] { engine->MeasureTemperature(); }), "");
    EXPECT_EQ(engine->ChannelVerdict(1, kVerdictHeat).toStdString(), "не годен");

    steps.clear();
    engine->SetIsCalibrate(1);
    EXPECT_EQ(run([&] { engine->MeasureTemperature(); }), "");
    EXPECT_EQ(steps, (std::vector<int>{psTemperatureCalibrated, psTemperatureVerified}));
    EXPECT_EQ(engine->ChannelVerdict(1, kVerdictHeat).toStdString(), "годен");
    for (int point = 0; point < 3; ++point)
        EXPECT_NEAR(engine->Results().Point(1, point).TP, 0, 0.1) << point;
    // The corrections the frame fitted are what the verification read back from the device.
    EXPECT_NE(engine->Results().Channel(1).temperature.add, 0.0);
}

TEST_F(PoverkaCalibrateE2E, CalibrationRemovesAGainErrorThatStopsThePressureVerification)
{
    inject("nor:3.p1", "mul=1.01");
    const std::string error = run([&] { engine->MeasurePressure(); });
    EXPECT_EQ(error.rfind("Не допустимая погрешность давления", 0), 0u) << error;

    steps.clear();
    engine->SetIsCalibrate(1);
    EXPECT_EQ(run([&] { engine->MeasurePressure(); }), "");
    EXPECT_EQ(steps, (std::vector<int>{psPressureCalibrated, psPressureVerified}));
    EXPECT_EQ(engine->ChannelVerdict(1, kVerdictPressure).toStdString(), "годен");
    for (int point = 0; point < 3; ++point)
        EXPECT_NEAR(engine->Results().Point(1, point).PP, 0, 0.2) << point;
    EXPECT_NE(engine->Results().Channel(1).pressure.mul, 1.0);
}

TEST_F(Poverka6CalibrateE2E, CalibrationOfAllChannelsRemovesAGainErrorOnTheSecondCurrentModule)
{
    inject("nor:3.p5", "mul=0.99");
    const std::string error = run([&] { engine->MeasurePressure(); });
    EXPECT_EQ(error.rfind("Не допустимая погрешность давления", 0), 0u) << error;
    EXPECT_NE(error.find("в канале 5"), std::string::npos) << error;

    engine->SetIsCalibrate(1);
    EXPECT_EQ(run([&] { engine->MeasurePressure(); }), "");
    for (int channel = 1; channel <= 6; ++channel)
        EXPECT_EQ(engine->ChannelVerdict(channel, kVerdictPressure).toStdString(), "годен") << channel;
}

} // namespace
