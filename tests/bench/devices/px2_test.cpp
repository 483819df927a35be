// The PX2 device: its map in sensor order, the two temperature reads of one group, the fuse
// read of parameter kind 31, the flow read's own event, and a model whose type was never set.

#include "bench/devices/px2.h"
#include "tests/bench/devices/map_listing.h"
#include "tests/bench/devices/model_fixture.h"

#include <gtest/gtest.h>

using namespace brenmo::zeb;
using namespace testing_support;
using brenmo::Variant;

namespace {

// Binds the device at address 14, which the map test then expects on every register. A test that
// needs an unbound device makes its own.
class PX2Test : public ModelTest {
protected:
    void SetUp() override
    {
        ModelTest::SetUp();
        open();
        // No SetVersionID: the device still binds and runs on its Modbus line.
        bind(*model, 14);
    }


    std::shared_ptr<TPX2> model = std::make_shared<TPX2>();
    WaitGuard guard;
};

// clang-format off
const std::vector<MapRow> kRegisters = {
    {"Наличие датчика температуры подачи", 0, 17, 0x00B7, 1, 0, 1, 1},
    {"Наличие датчика температуры обратки", 0, 17, 0x00B8, 1, 0, 1, 1},
    {"Наличие датчика температуры ГВС", 0, 17, 0x00B9, 1, 0, 1, 1},
    {"Наличие датчика температуры обратки теплосистемы", 0, 17, 0x00BA, 1, 0, 1, 1},
    {"Наличие датчика наружной температуры", 0, 17, 0x00B5, 1, 0, 1, 1},
    {"Наличие датчика внутренней температуры", 0, 17, 0x00B6, 1, 0, 1, 1},
    {"Температура подачи - материал датчика", 0, 17, 0x4035, 1, 0, 0, 1},
    {"Температура обратки - материал датчика", 0, 17, 0x4038, 1, 0, 0, 1},
    {"Температура ГВС - материал датчика", 0, 17, 0x403B, 1, 0, 0, 1},
    {"Температура обратки теплосистемы - материал датчика", 0, 17, 0x403E, 1, 0, 0, 1},
    {"Наружная температура - материал датчика", 0, 17, 0x402F, 1, 0, 0, 1},
    {"Внутренняя температура - материал датчика", 0, 17, 0x4032, 1, 0, 0, 1},
    {"температурный коэффициент", 0, 17, 0x4036, 1, 0, 0, 1},
    {"температурный коэффициент", 0, 17, 0x4039, 1, 0, 0, 1},
    {"температурный коэффициент", 0, 17, 0x403C, 1, 0, 0, 1},
    {"температурный коэффициент", 0, 17, 0x403F, 1, 0, 0, 1},
    {"температурный коэффициент", 0, 17, 0x4030, 1, 0, 0, 1},
    {"температурный коэффициент", 0, 17, 0x4033, 1, 0, 0, 1},
    {"номинальное сопротивление", 0, 17, 0x4037, 1, 0, 3, 1},
    {"номинальное сопротивление", 0, 17, 0x403A, 1, 0, 3, 1},
    {"номинальное сопротивление", 0, 17, 0x403D, 1, 0, 3, 1},
    {"номинальное сопротивление", 0, 17, 0x4040, 1, 0, 3, 1},
    {"номинальное сопротивление", 0, 17, 0x4031, 1, 0, 3, 1},
    {"номинальное сопротивление", 0, 17, 0x4034, 1, 0, 3, 1},
    {"Температура подачи отопления", 1, 4, 0xC028, 1, 0, 0, 1},
    {"Температура обратки", 1, 4, 0xC03C, 1, 0, 0, 1},
    {"Температура подачи ГВС", 1, 4, 0xC03E, 1, 0, 0, 1},
    {"Температура обратки теплосистемы", 1, 4, 0xC040, 1, 0, 0, 1},
    {"Температура наружная", 1, 4, 0xC024, 1, 0, 0, 1},
    {"Температура внутренняя", 1, 4, 0xC026, 1, 0, 0, 1},
    {"Предохранитель", 1, 17, 0x0043, 1, 0, 0, 1},
    {"Расход из ТС измеренный (подача), м3/ч", 1, 4, 0xC030, 1, 0, 0, 1},
    {"Расход ГВС измеренный, м3/ч", 1, 4, 0xC032, 1, 0, 0, 1},
    {"Вес импульса %d, имп/л", 0, 4, 0xC0B6, 2, 2, 1, 1},
    {"Назначение частотного входа %d", 0, 17, 0x0096, 2, 1, 1, 1},
};

// name: actions by register address
const std::vector<std::string> kTransactions = {
    "Измерение температуры 1 - запуск: W0xb7 W0x4035 W0x4036 W0x4037",
    "Измерение температуры 2 - запуск: W0xb8 W0x4038 W0x4039 W0x403a",
    "Измерение температуры 3 - запуск: W0xb9 W0x403b W0x403c W0x403d",
    "Измерение температуры 4 - запуск: W0xba W0x403e W0x403f W0x4040",
    "Измерение температуры 5 - запуск: W0xb5 W0x402f W0x4030 W0x4031",
    "Измерение температуры 6 - запуск: W0xb6 W0x4032 W0x4033 W0x4034",
    "Чтение температуры: R0xc024 R0xc026",
    "Чтение температуры: R0xc028 R0xc03c R0xc040 R0xc03e",
    "Чтение состояния: R0x43",
    "Расход - чтение: R0xc030 R0xc032",
    "Расход 1 - запуск: W0xc0b6 W0x96",
    "Расход 2 - запуск: W0xc0b8 W0x97",
};
// clang-format on

} // namespace

TEST_F(PX2Test, RegistersAndTransactionsFollowTheDocumentedMapInOrder)
{
    // The tables are in sensor order, not address order: sensors 5 and 6, outdoor and indoor, have
    // presence registers at 0xB5 and 0xB6, below the 0xB7 of sensor 1.
    EXPECT_EQ(registersFrom(*manager, firstReg), expectedRegisters(kRegisters));
    std::vector<std::string> transactions;
    const TTransactions& trs = manager->Transactions();
    // Starts at the first transaction of this model, so earlier entries in the manager are not
    // listed.
    for (int id = firstTrans; id < trs.Count(); ++id) {
        const TTransactionItem& x = trs.Item(id);
        std::string text = x.Name.toStdString() + ":";
        // Actions are listed by register address because names would not tell them apart: six
        // registers share the name of the temperature coefficient and six that of the nominal
        // resistance. The format gives lower-case hex with its prefix, so the expected text must
        // be written like "W0xb7".
        for (int a = 0; a < x.Actions.Count(); ++a)
            text += fmt::format(" {}{:#x}", x.Actions[a].Action == akRead ? 'R' : 'W',
                                manager->Registers().Item(x.Actions[a].RegID).RegAddress);
        transactions.push_back(text);
    }
    EXPECT_EQ(transactions, kTransactions);
    for (int id = firstReg; id < manager->Registers().Count(); ++id)
        EXPECT_EQ(manager->Registers().Item(id).MBAddress, 14);
}

TEST_F(PX2Test, OperationsRunTheirTransactionAndRaiseTheirOwnEvent)
{
    // The second argument of ReadStatus(4, n) picks a read and not a sensor: 1 reads outdoor and
    // indoor, 2 reads the four pipe temperatures. In that second read 0xC040, sensor 4, goes out
    // before 0xC03E, sensor 3. The flow start steps both of its registers: input 2 writes 0xC0B6 +
    // 2 and 0x96 + 1.
    expectRuns({
        {[&] { return model->StartTemperature(5); }, {"W0xb5", "W0x402f", "W0x4030", "W0x4031"}, {"VerifyStarted 4"}},
        {[&] { return model->ReadStatus(4, 1); }, {"R0xc024", "R0xc026"}, {"StatusRead 4"}},
        {[&] { return model->ReadStatus(4, 2); }, {"R0xc028", "R0xc03c", "R0xc040", "R0xc03e"}, {"StatusRead 4"}},
        {[&] { return model->ReadParam(31, 1); }, {"R0x43"}, {"ParamRead 31"}},
        // The flow read follows the temperature reads, yet raises the flow's event.
        {[&] { return model->ReadStatus(5, 1); }, {"R0xc030", "R0xc032"}, {"StatusRead 5"}},
        {[&] { return model->StartConsumption(2); }, {"W0xc0b8", "W0x97"}, {"VerifyStarted 5"}},
    });
    // Each index is one past its group: two temperature reads, six temperature starts, two flow
    // starts, one fuse read. Without the check, the third temperature read would run the fuse
    // read, the seventh start would run the first temperature read, and the second fuse read would
    // run the flow read.
    EXPECT_EQ(errorOf([&] { model->ReadStatus(4, 3); }), "TPX2.ReadStatus wrong AIndex");
    EXPECT_EQ(errorOf([&] { model->StartTemperature(7); }), "TPX2.StartTemperature wrong AIndex");
    EXPECT_EQ(errorOf([&] { model->StartConsumption(3); }), "TPX2.StartConsumption wrong AIndex");
    EXPECT_EQ(errorOf([&] { model->ReadParam(31, 2); }), "TPX2.ReadParam wrong AIndex");
    EXPECT_TRUE(requests().empty());
}

TEST_F(PX2Test, TemperaturesAreCachedInSensorOrder)
{
    // The read of sensors 5 and 6 comes first on purpose of the order check: their values must
    // survive the second read and still end up last.
    model->ReadStatus(4, 1);
    answerAll(0, {{reg(TRegField::TemperatureReg, 5), Variant::r4(-12.5f)}, {reg(TRegField::TemperatureReg, 6), Variant::r4(21.25f)}});
    model->ReadStatus(4, 2);
    // Answers are given by register, numbered from 1 in sensor order, so the order in which the
    // read asks for them does not matter here.
    answerAll(0, {{reg(TRegField::TemperatureReg, 1), Variant::r4(90)},
                  {reg(TRegField::TemperatureReg, 2), Variant::r4(70)},
                  {reg(TRegField::TemperatureReg, 3), Variant::r4(55)},
                  {reg(TRegField::TemperatureReg, 4), Variant::r4(40)}});
    // The fractions are exact in binary, so the values pass from float to double unchanged and can
    // be compared for equality.
    const double expected[] = {90, 70, 55, 40, -12.5, 21.25};
    // This model counts temperatures from 0, while the register group counts from 1:
    // GetTemperature(0) is the register of sensor 1, and GetTemperature(4) gives the -12.5 of
    // sensor 5.
    for (int i = 0; i < 6; ++i)
        EXPECT_EQ(model->GetTemperature(i), expected[i]) << i;
    // Outside 0 to 5 the answer is 0 and no error is raised, unlike the base model's accessor,
    // which refuses with a text. Index 6 is already outside, though register 6 exists.
    for (int outside : {-1, 6, 7})
        EXPECT_EQ(model->GetTemperature(outside), 0) << outside;
}

TEST_F(PX2Test, SensorAndW100OperationsAreNotSupported)
{
    // The map does hold sensor registers, but these accessors are refused with the class and
    // method name.
    EXPECT_EQ(errorOf([&] { model->SetSensor(1, 2); }), "TPX2.SetSensor not supported");
    EXPECT_EQ(errorOf([&] { model->GetW100(1); }), "TPX2.GetW100 not supported");
}

TEST_F(PX2Test, AMissingManagerIsRefused)
{
    auto bare = std::make_shared<TPX2>();
    // The build needs a manager to put its registers in, so it stops with this text when none was
    // set.
    EXPECT_EQ(errorOf([&] { bare->RequestQID(); }), "TPX2.RequestQID FMBM = nil");
    // Releasing must be harmless even when nothing was built. The base model's test refuses the
    // same call as not supported, so this device has to provide its own.
    EXPECT_NO_THROW(bare->ReleaseQID());
}
