// The 03x board check end to end (see board03x_rack.h) with a recording spreadsheet: a good
// board passes every step, its calibration and the verdicts; a resistance error on channel 3
// fails that channel and the board, a non-linear one its calibration check; a failing EEPROM
// fails its parameter area; a board clock off the computer's either way fails the clock check;
// an archive that never clears is an archive error; the operator's stop ends a step that waits
// on the board.

#include "platform/spreadsheet/recording_spreadsheet.h"
#include "tests/e2e/procedures/board03x_rack.h"

#include <gtest/gtest.h>

#include <algorithm>

using namespace brenmo;
using namespace brenmo::zeb;

namespace {

class Proverka30E2E : public ::testing::Test {
protected:
    std::shared_ptr<sheet::SpreadsheetRecording> recording = sheet::SpreadsheetRecording::create();
    test::Board03xRack rack{[rec = recording] { return rec->open(); }};

    static std::string errorOf(const std::function<void()>& fn)
    {
        try {
            fn();
        } catch (const std::exception& e) {
            return e.what();
        }
        return {};
    }
};

TEST_F(Proverka30E2E, AGoodBoardPassesTheCheckAndItsCalibration)
{
    ASSERT_TRUE(rack.Opened());
    ASSERT_EQ(errorOf([&] { rack.CheckUpToCalibration(); }), "");
    ASSERT_EQ(errorOf([&] { rack.work->RunCheck(); }), "");
    EXPECT_FALSE(rack.fired);
    for (int channel = 1; channel <= 3; ++channel) {
        SCOPED_TRACE(channel);
        EXPECT_TRUE(rack.work->PulsePassed(channel)) << rack.work->MeasuredF(channel);
        EXPECT_TRUE(rack.work->TemperaturePassed(channel))
            << rack.work->MeasuredR(channel) << " / " << rack.work->ReferenceR(channel);
    }
    EXPECT_TRUE(rack.work->ClockOK());
    EXPECT_FALSE(rack.work->EEPROMParamError());
    EXPECT_FALSE(rack.work->EEPROMArchiveError());
    EXPECT_TRUE(rack.work->Calibrated());
    EXPECT_TRUE(rack.work->ComputeVerdict());
    EXPECT_TRUE(rack.work->ComputeCalibrationVerdict());

    rack.work->StartReport();
    ASSERT_TRUE(rack.WaitForReport());
    EXPECT_TRUE(rack.Report().written) << rack.Report().error.toStdString();
    const std::vector<std::string> calls = recording->macroCalls();
    EXPECT_NE(std::find(calls.begin(), calls.end(), "Run EIsReady(bool true, bool true, bool true)"), calls.end());
}

TEST_F(Proverka30E2E, AResistanceErrorOnChannelThreeFailsItAndTheBoard)
{
    ASSERT_TRUE(rack.Opened());
    ASSERT_EQ(rack.Command("error nor:1.rtd3 mul=1.1").rfind("ok", 0), 0u);
    ASSERT_EQ(errorOf([&] { rack.CheckUpToCalibration(); }), "");
    EXPECT_TRUE(rack.work->TemperaturePassed(1));
    EXPECT_TRUE(rack.work->TemperaturePassed(2));
    EXPECT_FALSE(rack.work->TemperaturePassed(3)) << rack.work->MeasuredR(3) << " / " << rack.work->ReferenceR(3);
    EXPECT_FALSE(rack.work->ComputeVerdict());
}

TEST_F(Proverka30E2E, ANonLinearErrorOnChannelThreeFailsItsCalibrationCheck)
{
    ASSERT_TRUE(rack.Opened());
    // No straight line fits it: the check run after the calibration still finds channel 3 off.
    ASSERT_EQ(rack.Command("error nor:1.rtd3 quad=0.0001").rfind("ok", 0), 0u);
    rack.work->SetZavodNumber(QStringLiteral("30417"));
    ASSERT_EQ(errorOf([&] { rack.work->RunCheck(); }), "");
    EXPECT_TRUE(rack.work->Calibrated());
    EXPECT_FALSE(rack.work->ComputeCalibrationVerdict());
    rack.work->StartReport();
    ASSERT_TRUE(rack.WaitForReport());
    const std::vector<std::string> calls = recording->macroCalls();
    for (const char* call : {"Run ECnlCal(bool true, int 1)", "Run ECnlCal(bool true, int 2)", "Run ECnlCal(bool false, int 3)"})
        EXPECT_NE(std::find(calls.begin(), calls.end(), call), calls.end()) << call;
}

TEST_F(Proverka30E2E, AFailingEEPROMFailsTheParameterAreaWithItsCounters)
{
    ASSERT_TRUE(rack.Opened());
    ASSERT_EQ(rack.Command("eeprom-fault nor:1 on"), "ok");
    EXPECT_EQ(errorOf([&] { rack.work->CheckEEPROM(); }),
              "Счетчик тайм-аутов ожидания готовности EEPROM = 0, Счетчик ошибок записи EEPROM = 1");
    EXPECT_TRUE(rack.work->EEPROMParamError());
}

TEST_F(Proverka30E2E, ABoardClockBehindOrAheadFailsTheClockCheck)
{
    ASSERT_TRUE(rack.Opened());
    rack.work->SetZavodNumber(QStringLiteral("30417"));
    rack.work->SetDeviceTimeAndSerial();
    rack.work->CheckTime();
    EXPECT_TRUE(rack.work->ClockOK());
    // The rack's tolerance is an hour (see board03x_rack.h): two hours off either way fail.
    for (const char* offset : {"-7200", "14400"}) {
        SCOPED_TRACE(offset);
        ASSERT_EQ(rack.Command(std::string("clock-offset nor:1 ") + offset), "ok");
        rack.work->CheckTime();
        EXPECT_FALSE(rack.work->ClockOK());
    }
}

TEST_F(Proverka30E2E, AnArchiveThatNeverClearsIsAnArchiveErrorAndStopEndsAWait)
{
    ASSERT_TRUE(rack.Opened());
    ASSERT_EQ(rack.Command("clear-time nor:1 100000"), "ok");
    rack.work->SetZavodNumber(QStringLiteral("30417"));
    EXPECT_EQ(errorOf([&] { rack.work->CheckEEPROM(); }), "EEPROM");
    EXPECT_TRUE(rack.work->EEPROMArchiveError());
    EXPECT_FALSE(rack.fired);

    // The stop ends the clearing wait at once, long before its attempts would run out.
    QTimer::singleShot(2000, [this] { rack.work->Stop(); });
    EXPECT_EQ(errorOf([&] { rack.work->CheckEEPROM(); }), kUserAbortText);
    EXPECT_FALSE(rack.work->Running());
    EXPECT_FALSE(rack.fired);
}

} // namespace
