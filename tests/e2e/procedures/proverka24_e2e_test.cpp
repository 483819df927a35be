// TProverka24 on the simulated 024 board of sim/benches/nor24.bench, through the real server:
// the primary converter's start with the default reference resistance, the calibration that
// waits for the calibration mode, a sensor error that fails the heat verification until the
// calibration removes it, and the pressure verification's finish with and without statistics.

#include "bench/core/bench_ini.h"
#include "bench/devices/nork_base.h"
#include "bench/procedures/proverka24.h"
#include "platform/app_paths.h"
#include "tests/e2e/procedures/proverka_bench.h"

#include <gtest/gtest.h>

#include <fstream>
#include <vector>

using namespace brenmo;
using namespace brenmo::zeb;

namespace {

constexpr char kNor24Bench[] = "nor24.bench";
const QString kFirmware = QStringLiteral("НОРК-024 76.30.02");
const std::string kModeBox = "Прибор не находится в режиме \"КАЛИБРОВКА\"!";
constexpr int kDevice = 2;

class Proverka24E2E : public test::ProverkaE2E<TProverka24, kNor24Bench> {
protected:
    Proverka24E2E() { prepare(); }

    void prepare()
    {
        connectDevice(kFirmware, kDevice);
        engine->SetZavodNumber(QStringLiteral("24017"));
        engine->SetPrimarySerial(QStringLiteral("2417"));
    }

    // The board's calibration does not set up its channels (the frame starts nothing on it):
    // its loops take 0-20 mA, as they must for the calibration's lowest point.
    void loopsTake0To20mA()
    {
        for (int c = 0; c < 6; ++c)
            ASSERT_EQ(sim("set nor:2 holding " + std::to_string(0x00C6 + 3 * c) + " = 3"), "ok");
    }

    // The operator puts the device in its calibration mode after the first box.
    void switchModeAtFirstBox()
    {
        dialogs.onBox([this](const ScriptedDialogService::Box&) {
            if (dialogs.boxes().size() == 1)
                EXPECT_EQ(sim("mode nor:2 3"), "ok 3");
        });
        dialogs.answerNext(DialogService::Retry);
    }

    std::string verdicts()
    {
        std::string out;
        for (int channel = 1; channel <= 6; ++channel)
            out += engine->ChannelVerdict(channel, kVerdictHeat) == QStringLiteral("годен") ? '+' : '-';
        return out;
    }
};

TEST_F(Proverka24E2E, ThePrimaryConverterStartsAndAllChannelsGetTheDefaultReference)
{
    EXPECT_EQ(run([&] { engine->InitPrimaryConverter(); }), "");
    EXPECT_TRUE(dialogs.boxes().empty());
    for (int channel = 1; channel <= 6; ++channel)
        EXPECT_EQ(holding("nor:2", 0xC068 + 8 * (channel - 1)), 500) << channel;
    EXPECT_EQ(TBenchIni().ReadString(QStringLiteral("Proverka"), QStringLiteral("Rop"), {}).toStdString(), "500");
    EXPECT_EQ(holding("nor:2", 0x8022, "u32"), 24017);
    EXPECT_EQ(holding("nor:2", 0x8006, "u32"), 2417);
    EXPECT_EQ(sim("get nor:2 input 22 1 u16"), "ok 0"); // no errors of the primary converter
}

TEST_F(Proverka24E2E, CalibrationWaitsForTheCalibrationModeAndRemovesASensorErrorThatFailsTheHeat)
{
    // About +0.5 °C on sensor 3 (a Pt500 rises by about 1.9 Ohm per degree).
    inject("nor:2.rtd3", "add=0.96");
    EXPECT_EQ(run([&] { engine->CheckHeat(); }), "");
    EXPECT_EQ(engine->VersionID(), 11);
    EXPECT_EQ(verdicts(), "++-+++");

    loopsTake0To20mA();
    switchModeAtFirstBox();
    EXPECT_EQ(run([&] { engine->CalibrateChannels(); }), "");
    EXPECT_EQ(boxTexts(), std::vector<std::string>{kModeBox});

    steps.clear();
    log.clear();
    EXPECT_EQ(run([&] { engine->CheckHeat(); }), "");
    EXPECT_EQ(verdicts(), "++++++");
    EXPECT_EQ(steps, std::vector<int>{psHeatVerified});
    EXPECT_EQ(log, std::vector<std::string>{"Проверка тепла"});
    for (int point = 0; point < 3; ++point)
        EXPECT_NEAR(engine->Results().Point(3, point).WP, 0, 0.5) << point;
    // Without statistics the heat report is asked for.
    EXPECT_EQ(sink.requests.size(), 2u);
}

TEST_F(Proverka24E2E, AbortAtTheCalibrationModeBoxEndsTheStepUncalibrated)
{
    dialogs.answerNext(DialogService::Abort);
    bool ended = false;
    run([&] {
        try {
            engine->CalibrateChannels();
        } catch (...) {
            ended = true;
        }
    });
    EXPECT_TRUE(ended);
    EXPECT_EQ(boxTexts(), std::vector<std::string>{kModeBox});
    EXPECT_TRUE(steps.empty());
}

TEST_F(Proverka24E2E, ThePressureVerificationFinishesWithCode9AndStatisticsWriteNoSpreadsheet)
{
    EXPECT_EQ(run([&] { engine->CheckPressure(); }), "");
    EXPECT_EQ(steps, (std::vector<int>{psPressureVerified, 9}));
    EXPECT_EQ(sink.requests.size(), 1u);

    // Statistics on: the procedure is made again and writes no spreadsheet.
    std::ofstream(paths::programDir() / "statistics.sqlite");
    TBenchIni().WriteString(QStringLiteral("Proverka"), QStringLiteral("Statistics"), QStringLiteral("1"));
    remake();
    prepare();
    sink.requests.clear();
    steps.clear();
    EXPECT_TRUE(engine->Statistics());
    EXPECT_EQ(run([&] { engine->CheckHeat(); }), "");
    EXPECT_EQ(run([&] { engine->CheckPressure(); }), "");
    EXPECT_EQ(steps, (std::vector<int>{psHeatVerified, psPressureVerified, 9}));
    EXPECT_TRUE(sink.requests.empty());
}

// The engine starts each pressure channel with its upper current code, then its lower one: the
// board's model, fresh, takes the 0-5 mA range that way, and the verification runs through.
TEST_F(Proverka24E2E, APressureVerificationOverZeroToFiveMilliamperesRuns)
{
    engine->SetMinCurrent(0);
    engine->SetMaxCurrent(0);
    EXPECT_EQ(run([&] { engine->CheckPressure(); }), "");
    EXPECT_EQ(steps, (std::vector<int>{psPressureVerified, 9}));
    for (int channel = 1; channel <= 6; ++channel) {
        EXPECT_EQ(engine->Device()->GetMinCur(channel), 0) << channel;
        EXPECT_EQ(engine->Device()->GetMaxCur(channel), 0) << channel;
    }
}

} // namespace
