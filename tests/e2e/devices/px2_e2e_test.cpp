// The PX2 models against BrenmoSrv and the simulator's PX2 measuring board (px2p) and device
// (px2): the discrete inputs written and the outputs they drive read back, the fuse with the
// frequency of pulse input 3 and with the device's state, and the device's temperatures in its
// sensor order.

#include "bench/devices/px2.h"
#include "bench/devices/px2_primary.h"
#include "tests/e2e/devices/device_e2e.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace brenmo;
using namespace brenmo::zeb;

namespace {

// The device's sensors 0-5 on inputs rtd1..rtd6, each at its own resistance.
const char* kBench = R"(
line nor rtu 19200 8N1
device 1 px2p serial=21001
device 2 px2
source f3 frequency 60
source s0 resistance 600
source s1 resistance 580
source s2 resistance 560
source s3 resistance 540
source s4 resistance 505
source s5 resistance 510
wire f3 -> nor:1.v3
wire s0 -> nor:2.rtd1
wire s1 -> nor:2.rtd2
wire s2 -> nor:2.rtd3
wire s3 -> nor:2.rtd4
wire s4 -> nor:2.rtd5
wire s5 -> nor:2.rtd6
)";

// Callendar-Van Dusen above 0 °C, Pt500 with W100 1.385 (IEC 60751): the temperature of R.
double cvdTemperature(double r)
{
    const double r0 = 500, a = 3.9083e-3, b = -5.775e-7;
    return (-a + std::sqrt(a * a - 4 * b * (1 - r / r0))) / (2 * b);
}

class PX2E2E : public ::testing::Test {
protected:
    PX2E2E() : manager(nullptr, [this] { return NewMBComBusClient(*world.connection); })
    {
        test::openModbus(manager, world, "nor");
    }

    template <class Model>
    std::shared_ptr<Model> bind(int address, int type)
    {
        auto model = std::make_shared<Model>();
        model->SetMBManager(&manager);
        model->SetMBAddress(address);
        model->SetVersionID(std::uint8_t(type));
        model->RequestQID();
        steps.hook(*model);
        return model;
    }

    test::ManagerWorld world{kBench};
    TModBusManager manager;
    test::DeviceSteps steps{world};
};

} // namespace

TEST_F(PX2E2E, DiscreteInputsDriveTheOutputsReadBack)
{
    auto board = bind<TPX2Primary>(1, 13);
    // An output is set while the input it follows is off.
    auto exchange = [&](unsigned onMask) {
        for (int n = 1; n <= 6; ++n)
            board->SetDiscreteInput(n, (onMask >> (n - 1)) & 1u ? 0xFFFF : 0);
        steps.step([&] { return board->WriteParam(29, 1); }, "ParamWritten 29");
        steps.step([&] { return board->ReadParam(30, 1); }, "ParamRead 30");
    };
    for (unsigned onMask : {0x3Fu, 0x15u, 0x01u, 0x20u, 0x00u}) {
        exchange(onMask);
        for (int n = 1; n <= 6; ++n)
            EXPECT_EQ(board->IsOutputSet(n), ((onMask >> (n - 1)) & 1u) == 0) << onMask << " output " << n;
    }

    // A miswired board: output 3 stays set whatever its input, and the check sees it.
    ASSERT_TRUE(steps.sim("discrete nor:1 3 set"));
    exchange(0x3F);
    EXPECT_TRUE(board->IsOutputSet(3));
    EXPECT_FALSE(board->IsOutputSet(2));
}

TEST_F(PX2E2E, FrequencyOfInput3ComesWithTheFuseState)
{
    auto board = bind<TPX2Primary>(1, 13);
    steps.step([&] { return board->ReadStatus(5, 1); }, "StatusRead 5");
    EXPECT_NEAR(board->GetFreq(1), 60, 1);
    EXPECT_EQ(board->GetFuseState(), 0);

    ASSERT_TRUE(steps.sim("fuse nor:1 blown"));
    steps.step([&] { return board->ReadStatus(5, 1); }, "StatusRead 5");
    EXPECT_EQ(board->GetFuseState(), 1);
}

TEST_F(PX2E2E, DeviceReadsItsSensorsInOrderAndItsFuse)
{
    auto device = bind<TPX2>(2, 14);
    for (int copy = 1; copy <= 6; ++copy)
        steps.step([&] { return device->StartTemperature(copy); }, "VerifyStarted 4");

    // Channel 2: the four heating temperatures; the outdoor and indoor ones are not read.
    steps.step([&] { return device->ReadStatus(4, 2); }, "StatusRead 4");
    const double ohms[] = {600, 580, 560, 540, 505, 510};
    for (int i = 0; i < 4; ++i)
        EXPECT_NEAR(device->GetTemperature(i), cvdTemperature(ohms[i]), 0.05) << i;
    EXPECT_EQ(device->GetTemperature(4), 0);
    steps.step([&] { return device->ReadStatus(4, 1); }, "StatusRead 4");
    for (int i = 4; i < 6; ++i)
        EXPECT_NEAR(device->GetTemperature(i), cvdTemperature(ohms[i]), 0.05) << i;

    const int fuse = device->Reg(TRegField::FuseReg).Id(1);
    steps.step([&] { return device->ReadParam(31, 1); }, "ParamRead 31");
    EXPECT_EQ(manager.Registers().GetValue(fuse).asInteger(), 0);
    ASSERT_TRUE(steps.sim("fuse nor:2 blown"));
    steps.step([&] { return device->ReadParam(31, 1); }, "ParamRead 31");
    EXPECT_EQ(manager.Registers().GetValue(fuse).asInteger(), 1);
}
