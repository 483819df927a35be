// The LUM model against BrenmoSrv and the simulator's LUM: the upper pressure of a channel's
// sensor lands in the device in kPa and scales the wired current into the pressure read back in
// MPa; the EEPROM initialisation zeroes the counters the EEPROM check reads.

#include "bench/devices/lum.h"
#include "tests/e2e/devices/device_e2e.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

using namespace brenmo;
using namespace brenmo::zeb;

namespace {

const char* kBench = R"(
line nor rtu 19200 8N1
device 9 lum serial=82005
source i2 current 12
wire i2 -> nor:9.p2
)";

class LumE2E : public ::testing::Test {
protected:
    LumE2E() : manager(nullptr, [this] { return NewMBComBusClient(*world.connection); })
    {
        test::openModbus(manager, world, "nor");
        model->SetMBManager(&manager);
        model->SetMBAddress(9);
        model->SetVersionID(9);
        model->RequestQID();
        steps.hook(*model);
        model->OnEEPROMChecked = steps.notify("EEPROMChecked");
        model->OnEEPROMInitDone = steps.notify("EEPROMInitDone");
    }

    // A float the device holds, as its control channel shows it.
    double deviceFloat(const std::string& space, int address)
    {
        const std::string reply = world.sim.command(fmt::format("get nor:9 {} {:#x} 1 f32", space, address));
        EXPECT_EQ(reply.rfind("ok ", 0), 0u) << reply;
        return reply.size() > 3 ? std::stod(reply.substr(3)) : -1;
    }

    test::ManagerWorld world{kBench};
    TModBusManager manager;
    std::shared_ptr<TLUM> model = std::make_shared<TLUM>();
    test::DeviceSteps steps{world};
};

} // namespace

TEST_F(LumE2E, UpperPressureLandsInKilopascalsAndScalesTheWiredCurrent)
{
    // Channel 2 on 4-20 mA; 12 mA is half its range.
    model->SetMinCur(2, 1);
    model->SetMaxCur(2, 1);
    struct Case {
        std::uint8_t code;
        double kPa;
    };
    for (const Case& c : {Case{7, 1600}, Case{6, 1000}}) {
        model->SetMaxPress(2, c.code);
        steps.step([&] { return model->StartPressure(2); }, "VerifyStarted 6");
        EXPECT_DOUBLE_EQ(deviceFloat("holding", 0xC01A), c.kPa);
        steps.step([&] { return model->ReadStatus(6, 2); }, "StatusRead 6");
        EXPECT_NEAR(model->GetPressure(2), c.kPa / 2000, 1e-4) << int(c.code);
        EXPECT_NEAR(model->GetCurrent(2), 12, 1e-4);
    }
    // Channel 1 was left as it was.
    EXPECT_DOUBLE_EQ(deviceFloat("holding", 0xC018), 1000);
}

TEST_F(LumE2E, EEPROMInitialisationZeroesTheCounters)
{
    ASSERT_TRUE(steps.sim("set nor:9 input 0x800C = 0 4 0 5"));
    ASSERT_TRUE(steps.sim("set nor:9 input 0x4003 = 6"));
    steps.step([&] { return model->CheckEEPROM(); }, "EEPROMChecked");
    EXPECT_EQ(model->GetEEPROMTimeoutCount(), 4);
    EXPECT_EQ(model->GetEEPROMWriteErrorCount(), 5);
    EXPECT_EQ(model->GetEEPROMReadErrorCount(), 6);

    steps.step([&] { return model->InitEEPROM(); }, "EEPROMInitDone");
    steps.step([&] { return model->CheckEEPROM(); }, "EEPROMChecked");
    EXPECT_EQ(model->GetEEPROMTimeoutCount(), 0);
    EXPECT_EQ(model->GetEEPROMWriteErrorCount(), 0);
    EXPECT_EQ(model->GetEEPROMReadErrorCount(), 0);
}
