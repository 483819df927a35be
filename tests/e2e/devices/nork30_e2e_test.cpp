// The 03x model (types 2 and 3) against BrenmoSrv and the simulator's 03x: archive reads sized
// to the answer, the archive clearing, the EEPROM initialisation with a sound and a failing
// EEPROM, the quartz frequency, and a temperature calibration of a channel whose input reads
// wrong.

#include "bench/devices/nork30.h"
#include "tests/e2e/devices/device_e2e.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace brenmo;
using namespace brenmo::zeb;

namespace {

// The clearing time is long against the scaled clock (10 s real), so that a read right after
// the clearing's write still sees it running.
const char* kBench = R"(
line nor rtu 19200 8N1
device 1 nork03x type=2 serial=30417 clear-time=600
device 2 nork03x type=3 serial=30418
source r1 resistance 500
wire r1 -> nor:1.rtd1
)";

// Callendar-Van Dusen above 0 °C, Pt500 with W100 1.385 (IEC 60751): the temperature of R.
double cvdTemperature(double r)
{
    const double r0 = 500, a = 3.9083e-3, b = -5.775e-7;
    return (-a + std::sqrt(a * a - 4 * b * (1 - r / r0))) / (2 * b);
}

class Nork30E2E : public ::testing::Test {
protected:
    Nork30E2E() : manager(nullptr, [this] { return NewMBComBusClient(*world.connection); })
    {
        test::openModbus(manager, world, "nor");
    }

    // A model of the 03x at ADDRESS, of device type TYPE, bound and built.
    std::shared_ptr<TNORK30> bind(int address, int type)
    {
        auto model = std::make_shared<TNORK30>();
        model->SetMBManager(&manager);
        model->SetMBAddress(address);
        model->SetVersionID(std::uint8_t(type));
        model->RequestQID();
        steps.hook(*model);
        model->OnClearArchivesDone = steps.notify("ClearArchivesDone");
        model->OnArchiveStateRead = steps.notify("ArchiveStateRead");
        model->OnEEPROMChecked = steps.notify("EEPROMChecked");
        model->OnEEPROMInitDone = steps.notify("EEPROMInitDone");
        model->OnQuartzWritten = steps.notify("QuartzWritten");
        return model;
    }

    test::ManagerWorld world{kBench, {"BRENMO_TIME_SCALE=60"}};
    TModBusManager manager;
    test::DeviceSteps steps{world};
};

} // namespace

TEST_F(Nork30E2E, EachTypeReturnsItsArchiveRecords)
{
    // Type 2 keeps records of 52 bytes, type 3 of 53: a read sized for the other length, or
    // longer than an answer holds, would be refused.
    for (const auto& [address, type] : {std::pair{1, 2}, std::pair{2, 3}}) {
        auto model = bind(address, type);
        for (int archive : {0, 2}) {
            world.watchdog.start(30000);
            int result = -1;
            const auto connection = QObject::connect(&manager, &TModBusManager::OnSetAddress,
                                                     [&](int, int r, const QString&) { result = r; });
            model->ReadArchive(archive);
            WaitForAnswer(wfManager);
            QObject::disconnect(connection);
            ASSERT_FALSE(world.fired);
            EXPECT_EQ(result, 0) << "type " << type << " archive " << archive;
            EXPECT_EQ(manager.LastResult(), 0);
        }
    }
}

TEST_F(Nork30E2E, ClearingArchivesWritesOneAndEndsWithZero)
{
    auto model = bind(1, 2);
    steps.step([&] { return model->ClearArchives(); }, "ClearArchivesDone");
    EXPECT_EQ(world.sim.command("get nor:1 holding 0x39"), "ok 1");
    steps.step([&] { return model->ReadArchiveState(); }, "ArchiveStateRead");
    EXPECT_FALSE(model->ArchivesCleared());
    EXPECT_TRUE(steps.pollUntil([&] { return model->ReadArchiveState(); }, "ArchiveStateRead",
                                [&] { return model->ArchivesCleared(); }));

    // A second clearing sends 1 again, though the register last read 0.
    steps.step([&] { return model->ClearArchives(); }, "ClearArchivesDone");
    EXPECT_EQ(world.sim.command("get nor:1 holding 0x39"), "ok 1");
}

TEST_F(Nork30E2E, EEPROMInitialisationZeroesTheCountersUnlessTheEEPROMFails)
{
    auto model = bind(2, 3);
    ASSERT_TRUE(steps.sim("set nor:2 input 0x8032 = 0 3 0 2"));
    steps.step([&] { return model->CheckEEPROM(); }, "EEPROMChecked");
    EXPECT_EQ(model->GetEEPROMTimeoutCount(), 3);
    EXPECT_EQ(model->GetEEPROMWriteErrorCount(), 2);

    steps.step([&] { return model->InitEEPROM(); }, "EEPROMInitDone");
    steps.step([&] { return model->CheckEEPROM(); }, "EEPROMChecked");
    EXPECT_EQ(model->GetEEPROMTimeoutCount(), 0);
    EXPECT_EQ(model->GetEEPROMWriteErrorCount(), 0);

    // A failing EEPROM keeps what it counted: the check after the initialisation shows it.
    ASSERT_TRUE(steps.sim("eeprom-fault nor:2 on"));
    ASSERT_TRUE(steps.sim("set nor:2 input 0x8032 = 0 3 0 2"));
    steps.step([&] { return model->InitEEPROM(); }, "EEPROMInitDone");
    steps.step([&] { return model->CheckEEPROM(); }, "EEPROMChecked");
    EXPECT_EQ(model->GetEEPROMTimeoutCount(), 3);
    EXPECT_GE(model->GetEEPROMWriteErrorCount(), 2);
}

TEST_F(Nork30E2E, QuartzFrequencyLandsInHundredthsOfAHertz)
{
    auto model = bind(1, 2);
    model->SetQuartzFreq(32768);
    steps.step([&] { return model->WriteQuartzFreq(); }, "QuartzWritten");
    EXPECT_EQ(world.sim.command("get nor:1 holding 0x8014 1 u32"), "ok 3276800");
}

TEST_F(Nork30E2E, TemperatureCalibrationTakesAnInputErrorAway)
{
    auto model = bind(1, 2);
    // Channel 1: Pt500, W100 1.385, corrections neutral (the multiplier is in percent).
    model->SetSensor(1, 2);
    model->SetW100(1, 1);
    model->SetTAdd(1, 0);
    model->SetTMul(1, 0);
    steps.step([&] { return model->Calibrate(1, 2); }, "Calibrated 4");
    steps.step([&] { return model->StartTemperature(1); }, "VerifyStarted 4");
    ASSERT_TRUE(steps.sim("error nor:1.rtd1 add=1.5 mul=1.003"));

    const double points[] = {550.0, 690.0};
    double raw[2] = {};
    double truth[2] = {};
    auto readAt = [&](double ohm) {
        EXPECT_TRUE(steps.sim("set r1 " + std::to_string(ohm)));
        steps.step([&] { return model->ReadStatus(4, 1); }, "StatusRead 4");
        return model->GetTemperature(1);
    };
    for (int i = 0; i < 2; ++i) {
        truth[i] = cvdTemperature(points[i]);
        raw[i] = readAt(points[i]);
        EXPECT_GT(std::fabs(raw[i] - truth[i]), 0.5) << "the injected error shows";
    }

    // True = a + b x raw, written as add = a and mul = 100 (1 - b).
    const double b = (truth[1] - truth[0]) / (raw[1] - raw[0]);
    const double a = truth[0] - b * raw[0];
    model->SetTAdd(1, a);
    model->SetTMul(1, 100 * (1 - b));
    steps.step([&] { return model->Calibrate(1, 2); }, "Calibrated 4");
    for (int i = 0; i < 2; ++i)
        EXPECT_NEAR(readAt(points[i]), truth[i], 0.02) << points[i];
}
