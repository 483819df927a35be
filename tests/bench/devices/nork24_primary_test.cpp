// The 024 primary board: its map against the documented one (own registers first, then the
// common primary-board entries, then its transactions), its common current limits, the one
// temperature start for every channel, the nine pulse channels, and the transactions that have
// nothing to send.

#include "bench/devices/nork24_primary.h"
#include "tests/bench/devices/model_fixture.h"
#include "tests/bench/devices/primary_map.h"

#include <gtest/gtest.h>

using namespace brenmo::zeb;
using namespace testing_support;
using brenmo::Variant;

namespace {

// clang-format off
const std::vector<MapRow> kOwnRegisters = {
    {"Kr", 0, 17, 0x5, 1, 0, 0, 1},
    {"Ki", 0, 17, 0x6, 1, 0, 0, 1},
    {"Канал %d - отказ датчиков ПТ", 1, 17, 0x1, 6, 1, 0, 1},
    {"Rmin", 0, 4, 0xC006, 1, 0, 1, 1},
    {"Rmax", 0, 4, 0xC008, 1, 0, 1, 1},
    {"Канал %d -  квадратичный коэффициент", 0, 4, 0xC010, 6, 8, 1, 1},
    {"Канал %d -  линейный коэффициент", 0, 4, 0xC012, 6, 8, 1, 1},
    {"Канал %d - смещение", 0, 4, 0xC014, 6, 8, 0, 1},
    {"Канал %d - сопротивление (Ом)", 1, 4, 0x8064, 6, 2, 0, 1},
    {"Канал %d - опорное сопротивление (Ом)", 0, 4, 0xC00E, 6, 8, 0, 1},
    {"Канал %d - отказ датчиков ПД", 1, 17, 0x7, 6, 1, 0, 1},
    {"Imin", 0, 4, 0xC00A, 1, 0, 1, 1},
    {"Imax", 0, 4, 0xC00C, 1, 0, 1, 1},
    {"Канал %d -  квадратичный коэффициент", 0, 4, 0xC03E, 6, 6, 1, 1},
    {"Канал %d -  линейный коэффициент", 0, 4, 0xC040, 6, 6, 1, 1},
    {"Канал %d - смещение", 0, 4, 0xC042, 6, 6, 0, 1},
    {"Канал %d - ток (мА)", 1, 4, 0x8070, 6, 2, 0, 1},
    {"Канал %d - отказ датчиков ПР", 1, 17, 0xD, 6, 1, 0, 1},
    {"Канал %d - число импульсов", 1, 19, 0x8040, 9, 2, 0, 1},
    {"Канал %d - частота", 1, 4, 0x8052, 9, 2, 0, 1},
};

// The temperature and the pressure coefficients share their names: listed by name only, the
// actions cannot tell them apart, so the map is checked by name here and by address in the
// run tests.
const std::string kQuad = "Канал %d -  квадратичный коэффициент";
// The double space before the word is part of the registered name and must be kept.
const std::string kLin = "Канал %d -  линейный коэффициент";
const std::string kOff = "Канал %d - смещение";

// The name strings must stand above this table, because it is built from them at start-up in the
// order of definition. The order of actions counts as well: calibration writes the linear factor,
// the offset, then the quadratic factor, while a temperature parameter read begins with the
// offset. An empty list is a transaction that exists but has nothing to send.
const std::vector<TransRow> kOwnTransactions = {
    {"Запись Kr", 1, {"W Kr"}},
    {"Чтение Kr", 1, {"R Kr"}},
    {"Запись Ki", 1, {"W Ki"}},
    {"Чтение Ki", 1, {"R Ki"}},
    {"Отказы датчиков РТД", 6, {"R Канал %d - отказ датчиков ПТ", "R Канал %d - отказ датчиков ПД", "R Канал %d - отказ датчиков ПР"}},
    {"Температура - считываем измеренные значения", 6, {"R Канал %d - сопротивление (Ом)"}},
    {"Температура - запись поправок для температуры", 6, {"W " + kLin, "W " + kOff, "W " + kQuad}},
    {"Температура - запуск поверки - канал %d", 1, {"W Rmin", "W Rmax"}},
    {"Давление - считываем измеренные значения в канале", 6, {"R Канал %d - ток (мА)"}},
    {"Калибровка давления", 6, {"W " + kLin, "W " + kOff, "W " + kQuad}},
    {"Запуск поверки давления", 6, {"W Imin", "W Imax"}},
    {"Расход - запуск поверки - канал %d", 9, {}},
    {"Канал %d - частота", 9, {"R Канал %d - частота"}},
    {"Канал %d - импульсный вход - чтение", 9, {"R Канал %d - число импульсов"}},
    {"Температурный вход %d - чтение параметров", 6, {"R " + kOff, "R " + kLin, "R " + kQuad}},
    {"Импульсный вход %d - чтение параметров", 6, {}},
    {"Давление %d - чтение параметров", 6, {"R " + kLin, "R " + kOff, "R " + kQuad}},
    {"Температурный вход %d - запись параметров", 6, {"W " + kOff, "W " + kLin, "W " + kQuad}},
    {"Импульсный вход %d - запись параметров", 6, {}},
    {"Давление %d - запись параметров", 6, {"W " + kLin, "W " + kOff, "W " + kQuad}},
};
// clang-format on

class Nork24PrimaryTest : public ModelTest {
protected:
    void SetUp() override
    {
        ModelTest::SetUp();
        open();
        bind(*model, 3, 10);
    }

    // Read as double, because the limits and resistances here are real numbers. Without an index
    // it reads the first copy, which is the only one for Rmin, Rmax, Imin and Imax.
    double value(TRegField field, int index = 1) const
    {
        return manager->Registers().GetValue(reg(field, index)).asDouble();
    }

    std::shared_ptr<TNORK24Primary> model = std::make_shared<TNORK24Primary>();
    WaitGuard guard;
};

} // namespace

TEST_F(Nork24PrimaryTest, MapFollowsTheDocumentedOrder)
{
    // The two lists are put together in opposite orders: the board's own registers come before the
    // common ones, but the common transactions come before its own. Changing the order of
    // registration in the model breaks one of these comparisons.
    EXPECT_EQ(registersFrom(*manager, firstReg), expectedRegisters(joined(kOwnRegisters, kPrimaryRegisters)));
    EXPECT_EQ(transactionsFrom(*manager, firstTrans),
              expectedTransactions(joined(primaryTransactions("Канал %d - опорное сопротивление (Ом)"), kOwnTransactions)));
}

TEST_F(Nork24PrimaryTest, RunsSendTheirChannelsRegisters)
{
    // The addresses follow from the register table as start + step * (channel - 1). Frequency 9 is
    // 0x8052 + 2 * 8 = 0x8062, and reference resistance 6 is 0xC00E + 8 * 5 = 0xC036. In Calibrate
    // the first argument is the channel and the second picks the quantity: 2 writes the
    // temperature factors from 0xC010 up and reports 4, 3 writes the pressure factors from 0xC03E
    // up and reports 6. This is what tells apart the coefficients that share their names.
    expectRuns({
        {[&] { return model->ReadStatus(5, 9); }, {"R0x8062"}, {"StatusRead 5"}},
        {[&] { return model->ReadParam(6, 9); }, {"R0x8050"}, {"ParamRead 6"}},
        {[&] { return model->ReadStatus(4, 2); }, {"R0x8066"}, {"StatusRead 4"}},
        {[&] { return model->ReadStatus(6, 6); }, {"R0x807a"}, {"StatusRead 6"}},
        {[&] { return model->Calibrate(2, 2); }, {"W0xc01a", "W0xc01c", "W0xc018"}, {"Calibrated 4"}},
        {[&] { return model->Calibrate(2, 3); }, {"W0xc046", "W0xc048", "W0xc044"}, {"Calibrated 6"}},
        {[&] { return model->ReadFailures(3); }, {"R0x3", "R0x9", "R0xf"}, {"FailuresRead"}},
        {[&] { return model->WriteParam(10, 6); }, {"W0xc036"}, {"ParamWritten 10"}},
        {[&] { return model->WriteParam(19, 1); }, {"W0x5"}, {"ParamWritten 19"}},
        {[&] { return model->ReadParam(20, 1); }, {"R0x6"}, {"ParamRead 20"}},
        {[&] { return model->StartPressure(4); }, {"W0xc00a", "W0xc00c"}, {"VerifyStarted 6"}},
    });
    // The limit depends on the kind: the frequency has nine channels, so 10 is the first wrong
    // one, while the sensor failures have six.
    EXPECT_EQ(errorOf([&] { model->ReadStatus(5, 10); }), "TNORK24Primary.ReadStatus wrong AIndex");
    EXPECT_EQ(errorOf([&] { model->ReadFailures(7); }), "TNORK24Primary.ReadFailures wrong AIndex");
}

TEST_F(Nork24PrimaryTest, OneTemperatureStartServesEveryChannel)
{
    model->SetRMin(40);
    model->SetRMax(600);
    // The transaction is registered in one copy. Adding the channel number to its identifier, as
    // is done for copied transactions, would start a neighbouring transaction from channel 2 on.
    for (int ch = 1; ch <= 6; ++ch) {
        EXPECT_TRUE(model->StartTemperature(ch));
        // 49158 and 49160 are 0xC006 and 0xC008, the addresses of Rmin and Rmax. Both limits go
        // out again at each start, with the values set before the loop.
        EXPECT_EQ(requests(), (std::vector<std::string>{fmt::format("WriteHoldRegs {} 0 49158 4:40", reg(TRegField::RMinReg)),
                                                        fmt::format("WriteHoldRegs {} 0 49160 4:600", reg(TRegField::RMaxReg))}));
        answerAll();
        EXPECT_EQ(events, (std::vector<std::string>{"VerifyStarted 4"}));
        events.clear();
    }
    // The channel does not change what is sent, yet it is still checked against 1 to 6.
    EXPECT_EQ(errorOf([&] { model->StartTemperature(7); }), "TNORK20.StartTemperature - wrong AIndex");
    EXPECT_EQ(errorOf([&] { model->StartTemperature(0); }), "TNORK20.StartTemperature - wrong AIndex");
}

TEST_F(Nork24PrimaryTest, TransactionsWithoutActionsSendNothingAndRaiseNoEvent)
{
    // These calls lead to the transactions whose action lists are empty in the table: the flow
    // start and the pulse-input parameters.
    const std::function<bool()> runs[] = {
        [&] { return model->StartConsumption(6); },
        [&] { return model->StartConsumption(1); },
        [&] { return model->ReadParam(2, 3); },
        [&] { return model->WriteParam(2, 6); },
    };
    for (const auto& run : runs) {
        // False tells the caller that nothing was started, so it must not wait for an event.
        EXPECT_FALSE(run());
        EXPECT_TRUE(requests().empty());
        // There is no request to answer. The call gives a wrongly raised event a chance to show
        // before the list is checked.
        answerAll();
        EXPECT_TRUE(events.empty());
    }
    // Nine copies of the flow start are registered, but the method accepts channels 1 to 6.
    EXPECT_EQ(errorOf([&] { model->StartConsumption(7); }), "TNORK20.StartConsumption - wrong AIndex");
}

TEST_F(Nork24PrimaryTest, CurrentLimitsAreCommonToAllChannels)
{
    // The code picks the limit in mA: 2 gives 24, 0 gives 5 and 1 gives 20. Channels 1, 5 and 2
    // all change the same register, so the last call decides for the whole board.
    model->SetMaxCur(1, 2);
    EXPECT_EQ(value(TRegField::IMaxReg), 24);
    model->SetMaxCur(5, 0);
    EXPECT_EQ(value(TRegField::IMaxReg), 5);
    model->SetMaxCur(2, 1);
    EXPECT_EQ(value(TRegField::IMaxReg), 20);
    // For the lower limit, code 1 gives 4 and code 0 gives 0.
    model->SetMinCur(3, 1);
    EXPECT_EQ(value(TRegField::IMinReg), 4);
    model->SetMinCur(3, 0);
    EXPECT_EQ(value(TRegField::IMinReg), 0);
    // Code 2 is valid for the upper limit but not for the lower one. The refused calls must leave
    // the last good limits, 0 and 20, as they were.
    EXPECT_EQ(errorOf([&] { model->SetMinCur(1, 2); }), "TNORK24Primary.SetMinCur - AValue - ?");
    EXPECT_EQ(errorOf([&] { model->SetMaxCur(1, 3); }), "TNORK24Primary.SetMaxCur - AValue - ?");
    EXPECT_EQ(value(TRegField::IMinReg), 0);
    EXPECT_EQ(value(TRegField::IMaxReg), 20);

    // The nine pulse channels.
    manager->Registers().SetValue(reg(TRegField::FreqReg, 9), -1, Variant::r8(50));
    // 9 is the last pulse channel and 10 the first one refused, whereas the temperature and
    // pressure channels end at 6.
    EXPECT_DOUBLE_EQ(model->GetFreq(9), 50);
    EXPECT_EQ(errorOf([&] { model->GetFreq(10); }), "TNORK24Primary.GetFreq wrong AIndex");
    // Kr and Ki are the filter bytes under other names.
    EXPECT_EQ(manager->Registers().Item(reg(TRegField::KrReg)).RegAddress,
              manager->Registers().Item(reg(TRegField::RFilterReg)).RegAddress);
}
