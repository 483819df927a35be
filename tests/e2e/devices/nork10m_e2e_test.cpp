// The 010m model over the BitBus line: BrenmoSrv (started by a private bus) and the simulator's
// 010m. A temperature start of point 4 lands in the device's parameters of that point (its
// sub-indexes are the parameters' own numbering), the wired thermometer is read back, and the
// date written as reversed text is the date the device reads back.

#include "bench/comm/bitbus_manager.h"
#include "bench/devices/nork10m.h"
#include "tests/e2e/devices/device_e2e.h"
#include "tests/support/test_waits.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace brenmo;
using namespace brenmo::zeb;

namespace {

const char* kBench = R"(
line bb bitbus 19200
device 1 nork010m serial=10417
source r1 resistance 138.51
wire r1 -> bb:1.rtd3
)";

class Nork10mE2E : public ::testing::Test {
protected:
    Nork10mE2E() : manager(nullptr, [this] { return NewBBComBusClient(*world.connection); })
    {
        manager.SetComPort(world.port("bb"));
        manager.SetComSpeed(19200);
        manager.SetRetries(1);
        manager.SetBefore(brenmo::testing::kSimAnswerMs);
        manager.SetConnected(true);
        WaitUntil([&] { return manager.Connected(); });
        model->SetBBManager(&manager);
        model->SetMBAddress(1);
        model->SetVersionID(0);
        model->RequestQID();
        steps.hook(*model);
    }

    // The device's own value of parameter READ at POINT, as its control channel shows it.
    std::string deviceValue(int read, int point)
    {
        return world.sim.command("value bb:1 " + std::to_string(read) + " " + std::to_string(point));
    }

    test::ManagerWorld world{kBench};
    TBitBusManager manager;
    std::shared_ptr<TNORK10M> model = std::make_shared<TNORK10M>();
    test::DeviceSteps steps{world};
};

} // namespace

TEST_F(Nork10mE2E, TemperatureStartOfPoint4ReachesThatPointAndReadsItsThermometer)
{
    // Pt100, W100 1.385: the device's sensor-type code 6.
    model->SetSensor(4, 1);
    model->SetW100(4, 1);
    steps.step([&] { return model->StartTemperature(4); }, "VerifyStarted 4");

    struct Case {
        int read;
        const char* value;
    };
    // sensor type, temperature use, thermometer connection (input 3), use in the heat
    const Case cases[] = {{215, "ok 6"}, {232, "ok 1"}, {174, "ok 3"}, {241, "ok 1"}};
    for (const Case& c : cases)
        EXPECT_EQ(deviceValue(c.read, 4), c.value) << c.read;
    // The other points kept theirs.
    EXPECT_EQ(deviceValue(174, 2), deviceValue(174, 5));
    EXPECT_NE(deviceValue(174, 2), "ok 3");

    // 138.51 Ohm on a Pt100 with W100 1.385 is 100 °C.
    steps.step([&] { return model->ReadStatus(4, 4); }, "StatusRead 4");
    EXPECT_NEAR(model->GetTemperature(4), 100.0, 0.05);
    EXPECT_NEAR(model->GetR(4), 138.51, 0.01);
}

TEST_F(Nork10mE2E, DateWrittenAsReversedTextIsReadBack)
{
    const QDateTime when(QDate(2006, 3, 14), QTime(10, 5, 7), Qt::UTC);
    model->SetDate(when);
    model->SetTime(when);
    model->SetSerial(QStringLiteral("10417"));
    steps.step([&] { return model->WriteParam(0, 1); }, "ParamWritten 0");

    steps.step([&] { return model->ReadParam(0, 1); }, "ParamRead 0");
    EXPECT_EQ(model->GetDate().date(), QDate(2006, 3, 14));
    EXPECT_EQ(model->GetTime().time().hour(), 10);
}
