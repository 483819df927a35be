// The LUM check end to end in both modes: a good module and a good device pass; a pressure
// offset, a bad thermometer and an archive that never clears are found. Reports are recorded.

#include "tests/e2e/procedures/lum_bench.h"

#include <algorithm>

using namespace brenmo;
using namespace brenmo::zeb;
using brenmo::test::ProverkaLUME2E;

namespace {

TEST_F(ProverkaLUME2E, AGoodModulePassesAndPressureOrThermometerErrorsFail)
{
    makeRecordedWork(false);
    ASSERT_EQ(runCheck(), "");
    ExpectAllPassed(work->Results());
    EXPECT_EQ(sim("get nor:1.p1").rfind("ok", 0), 0u);
    ASSERT_TRUE(states.back().report && states.back().report->written);

    // 4.5 mA too much on pressure input 1 is more than 20 % of 20 mA.
    ASSERT_EQ(sim("error nor:1.p1 add=4.5").rfind("ok", 0), 0u);
    states.clear();
    makeRecordedWork(false);
    ASSERT_EQ(runCheck(), "");
    const TLumResults& r = work->Results();
    EXPECT_TRUE(r.failure);
    for (int q = 1; q <= 6; ++q) {
        EXPECT_FALSE(r.pressurePassed[std::size_t(q)][1]) << "point " << q;
        EXPECT_TRUE(r.pressurePassed[std::size_t(q)][2]) << "point " << q;
    }
    EXPECT_TRUE(r.resistancePassed[1]);

    // A thermometer input 6 % off fails the resistance check (5 %).
    ASSERT_EQ(sim("error nor:1.rtd1 mul=1.06").rfind("ok", 0), 0u);
    states.clear();
    makeRecordedWork(false);
    ASSERT_EQ(runCheck(), "");
    EXPECT_FALSE(work->Results().resistancePassed[1]);
}

TEST_F(ProverkaLUME2E, AFailingEepromFailsTheParameterInitialisationWithItsCounters)
{
    makeRecordedWork(false);
    QString result;
    work->CheckEEPROMCounters(0, result);
    EXPECT_EQ(result, QStringLiteral("Успешно"));

    ASSERT_EQ(sim("eeprom-fault nor:1 on").rfind("ok", 0), 0u);
    result.clear();
    std::string error;
    try {
        work->CheckEEPROMCounters(0, result);
    } catch (const std::exception& e) {
        error = e.what();
    }
    EXPECT_EQ(error, "Счетчик тайм-аутов ожидания готовности EEPROM = 0, Счетчик ошибок записи EEPROM = 1, "
                     "Счетчик ошибок чтения параметров из EEPROM при рестарте = 0");
    EXPECT_TRUE(result.isEmpty());
    EXPECT_EQ(work->Results().eepromParamError, 1);
}

// The whole device: its check slows the bench for its flow step (see lum_bench.h).
class ProverkaLUMDeviceE2E : public ProverkaLUME2E {};

TEST_F(ProverkaLUMDeviceE2E, AGoodDevicePassesWithItsCalibrationAndFlow)
{
    makeRecordedWork(true);
    ASSERT_EQ(runCheck(), "");
    const TLumResults& r = work->Results();
    ExpectAllPassed(r);
    EXPECT_TRUE(r.calibrated);
    EXPECT_TRUE(r.flowPassed[1]);
    EXPECT_LT(r.flowDeviation[1], 5.0);
    EXPECT_NEAR(r.grxTemperature[1][2], 130, 1.0);
    const auto macros = recording->macroCalls();
    EXPECT_NE(std::find_if(macros.begin(), macros.end(), [](const std::string& m) { return m.rfind("Run EdQ(", 0) == 0; }),
              macros.end());
}

TEST_F(ProverkaLUME2E, AnArchiveThatNeverClearsIsReportedAsAnArchiveError)
{
    ASSERT_EQ(sim("clear-time nor:1 100000").rfind("ok", 0), 0u) << sim("clear-time nor:1 100000");
    makeRecordedWork(false);
    ASSERT_EQ(runCheck(), "");
    EXPECT_TRUE(work->Results().archiveError);
}

} // namespace
