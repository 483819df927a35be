// The 020m model as a procedure uses it: BrenmoSrv (started by the bus), the simulator's 020m
// on a pty with a resistance source and a pulse train cabled to its points, the model's
// transactions run and awaited on the device wait. The simulator runs 60 times faster than
// real time, so its measuring cycles and pulse trains take seconds.

#include "bench/devices/nork20.h"
#include "tests/e2e/devices/model_line.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <functional>
#include <string>

using namespace brenmo;
using namespace brenmo::zeb;

namespace {

const char* kBench = R"(
line nor rtu 19200 8N1
device 5 nork020 type=7 serial=20417
source r1 resistance 138.51
source gen frequency 1000 count=4000 off
wire r1 -> nor:5.rtd1
wire gen -> nor:5.v2
)";

// Callendar-Van Dusen above 0 °C, Pt100 with W100 1.385 (IEC 60751): the temperature of R.
double cvdTemperature(double r)
{
    const double r0 = 100, a = 3.9083e-3, b = -5.775e-7;
    return (-a + std::sqrt(a * a - 4 * b * (1 - r / r0))) / (2 * b);
}

class Nork20E2E : public ::testing::Test {
protected:
    void step(const std::function<bool()>& run, const std::string& event) { line.Step(*model, run, event); }
    bool pollUntil(const std::function<bool()>& read, const std::string& event, const std::function<bool()>& cond)
    {
        return line.PollUntil(*model, read, event, cond);
    }

    bool temperatureNear(double expected)
    {
        return pollUntil([&] { return model->ReadStatus(4, 1); }, "StatusRead 4",
                         [&] { return std::fabs(model->GetTemperature(1) - expected) < 0.01; });
    }

    test::ModelLine line{kBench, "nor", 19200, {"BRENMO_TIME_SCALE=60"}};
    test::ManagerWorld& world = line.world;
    std::shared_ptr<TNORK20> model = line.Attach<TNORK20>(5, 7);
};

} // namespace

TEST_F(Nork20E2E, TemperatureOfAWiredSensorIsCalibratedThroughTheOhmCorrections)
{
    // Point 1: Pt100, W100 1.385, corrections neutral.
    model->SetSensor(1, 1);
    model->SetW100(1, 1);
    model->SetTAdd(1, 0);
    model->SetTMul(1, 1);
    step([&] { return model->WriteParam(1, 1); }, "ParamWritten 1");
    step([&] { return model->StartTemperature(1); }, "VerifyStarted 4");
    EXPECT_TRUE(temperatureNear(cvdTemperature(138.51))) << model->GetTemperature(1);
    EXPECT_NEAR(model->GetTemperature(1), 100.0, 0.02);

    // The input reads 0.5 Ohm too much: the temperature shows it.
    EXPECT_EQ(world.sim.command("error nor:5.rtd1 add=0.5 mul=1.0").rfind("ok", 0), 0u);
    EXPECT_TRUE(temperatureNear(cvdTemperature(139.01))) << model->GetTemperature(1);

    // The additive Ohm correction written by the calibration takes it away again.
    model->SetTAdd(1, -0.5);
    model->SetTMul(1, 1.0);
    step([&] { return model->Calibrate(1, 2); }, "Calibrated 4");
    EXPECT_TRUE(temperatureNear(cvdTemperature(138.51))) << model->GetTemperature(1);
}

TEST_F(Nork20E2E, PulseTrainGivesTheVolumeOfItsPulseWeight)
{
    model->SetKp(2, 0.1); // 100 pulses per cubic metre
    step([&] { return model->StartConsumption(2); }, "VerifyStarted 5");
    step([&] { return model->Reset(); }, "ResetDone");
    EXPECT_EQ(world.sim.command("set gen on").rfind("ok", 0), 0u);
    EXPECT_TRUE(pollUntil([&] { return model->ReadStatus(5, 2); }, "StatusRead 5",
                          [&] { return std::fabs(model->GetVolume(2) - 40) < 1e-6; }))
        << model->GetVolume(2);
}

TEST_F(Nork20E2E, ClockSerialNumberAndFailureBitsRoundTrip)
{
    const QDateTime written(QDate(2024, 3, 31), QTime(2, 30), Qt::UTC);
    model->SetDate(written);
    model->SetTime(written);
    model->SetSerial(QStringLiteral(" 31337 "));
    step([&] { return model->WriteParam(0, 1); }, "ParamWritten 0");
    model->SetSerial(QStringLiteral("0"));
    step([&] { return model->ReadParam(0, 1); }, "ParamRead 0");
    EXPECT_EQ(model->GetSerial(), QStringLiteral("31337"));
    // The device clock runs on (sixty device seconds a second) from what was written.
    const double written_s = 1711852200;
    EXPECT_GE(model->GetClockRaw(), written_s);
    EXPECT_LE(model->GetClockRaw(), written_s + 60 * 60);
    EXPECT_EQ(model->GetDate().date(), QDate(2024, 3, 31));

    // Point 3's temperature input is enabled but wired to nothing: its failure bit comes up.
    model->SetTCW(3, true);
    step([&] { return model->WriteParam(1, 3); }, "ParamWritten 1");
    EXPECT_TRUE(pollUntil([&] { return model->ReadFailures(3); }, "FailuresRead", [&] { return model->GetFailureT(3); }));
    step([&] { return model->ReadFailures(1); }, "FailuresRead");
    EXPECT_FALSE(model->GetFailureT(1));
}
