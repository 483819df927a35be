// The ZT model against BrenmoSrv and the simulator's ZT module: the sensor code of a copper
// channel lands in the module, and a quadratic calibration (least squares over the channel's
// readings) takes away an error of the channel's input.

#include "bench/devices/regression_calibrate.h"
#include "bench/devices/zt.h"
#include "tests/e2e/devices/device_e2e.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

using namespace brenmo;
using namespace brenmo::zeb;

namespace {

const char* kBench = R"(
line nor rtu 19200 8N1
device 7 zt
source r2 resistance 100
wire r2 -> nor:7.rtd2
)";

class ZtE2E : public ::testing::Test {
protected:
    ZtE2E() : manager(nullptr, [this] { return NewMBComBusClient(*world.connection); })
    {
        test::openModbus(manager, world, "nor");
        model->SetMBManager(&manager);
        model->SetMBAddress(7);
        model->SetVersionID(12);
        model->RequestQID();
        steps.hook(*model);
    }

    // Channel 2's temperature with R Ohm on its input.
    double readAt(double ohm)
    {
        EXPECT_TRUE(steps.sim("set r2 " + std::to_string(ohm)));
        steps.step([&] { return model->ReadStatus(4, 2); }, "StatusRead 4");
        return model->GetTemperature(2);
    }

    test::ManagerWorld world{kBench};
    TModBusManager manager;
    std::shared_ptr<TZT> model = std::make_shared<TZT>();
    test::DeviceSteps steps{world};
};

} // namespace

TEST_F(ZtE2E, CopperChannelIsCalibratedByAQuadraticFit)
{
    // Cu100 with W100 1.426: the module's code 7.
    model->SetW100(2, 1);
    model->SetSensor(2, 4);
    steps.step([&] { return model->StartTemperature(2); }, "VerifyStarted 4");
    EXPECT_EQ(world.sim.command("get nor:7 holding 0x67"), "ok 7");
    EXPECT_EQ(world.sim.command("get nor:7 holding 0x6e"), "ok 0") << "the channel is on again";

    // What a sound input reads is the reference of each point.
    const std::vector<double> points = {95.0, 110.0, 125.0, 140.0};
    std::vector<double> truth;
    for (double ohm : points)
        truth.push_back(readAt(ohm));

    ASSERT_TRUE(steps.sim("error nor:7.rtd2 add=0.4 mul=1.003 quad=4e-5"));
    TRegressionCalibrate fit(int(points.size()));
    for (std::size_t i = 0; i < points.size(); ++i) {
        fit.X[i] = readAt(points[i]);
        fit.Y[i] = truth[i];
        EXPECT_GT(std::fabs(fit.X[i] - truth[i]), 0.5) << "the injected error shows";
    }
    fit.K = 0.001;
    fit.FitDeviation(2);
    model->SetTAdd(2, fit.A);
    model->SetTMul(2, fit.B);
    model->SetTQuad(2, fit.C);
    steps.step([&] { return model->Calibrate(2, 2); }, "Calibrated 4");

    for (std::size_t i = 0; i < points.size(); ++i)
        EXPECT_NEAR(readAt(points[i]), truth[i], 0.02) << points[i];
}

TEST_F(ZtE2E, UnwiredChannelReportsItsFailure)
{
    model->SetW100(3, 1);
    model->SetSensor(3, 2);
    steps.step([&] { return model->StartTemperature(3); }, "VerifyStarted 4");
    steps.step([&] { return model->ReadFailures(3); }, "FailuresRead");
    EXPECT_TRUE(model->GetFailureT(3));

    model->SetW100(2, 1);
    model->SetSensor(2, 4);
    steps.step([&] { return model->StartTemperature(2); }, "VerifyStarted 4");
    steps.step([&] { return model->ReadFailures(2); }, "FailuresRead");
    EXPECT_FALSE(model->GetFailureT(2));
}
