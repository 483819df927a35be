// The 022 primary board's register map and transactions as the manager holds them after
// RequestQID, against the board's documented map: its own registers first, then the common
// ones of the primary boards; the common transactions first, then its own.

#include "bench/devices/nork22_primary.h"
#include "tests/bench/devices/map_listing.h"
#include "tests/bench/devices/model_fixture.h"
#include "tests/bench/devices/primary_map.h"

#include <gtest/gtest.h>

using namespace brenmo::zeb;
using namespace testing_support;

namespace {

// clang-format off
const std::vector<MapRow> kOwnRegisters = {
    {"Канал %d - тип ПТ", 0, 18, 0x4009, 6, 10, 0x32, 1},
    {"Канал %d - температура", 1, 4, 0xC00E, 6, 10, 0, 1},
    {"Канал %d -  мультипликативная  температурная поправка", 0, 4, 0xC002, 6, 24, 1, 1},
    {"Точка %d - аддитивная температурная поправка", 0, 4, 0xC004, 6, 24, 0, 1},
    {"Точка %d - сопротивление (Ом)", 1, 4, 0xC04A, 6, 8, 0, 1},
    {"Точка %d - опорное сопротивление (Ом)", 0, 18, 0x400A, 6, 10, 0, 1},
    {"Канал %d - тип ПД", 0, 18, 0x400D, 6, 10, 0xA6, 1},
    {"Канал %d - давление", 1, 4, 0xC010, 6, 10, 0, 1},
    {"Точка %d - мультипликативная поправка давления ", 0, 4, 0xC00A, 6, 24, 1, 1},
    {"Точка %d - аддитивная поправка давления", 0, 4, 0xC00C, 6, 24, 0, 1000},
    {"Точка %d - ток (А)", 1, 4, 0xC04C, 6, 8, 0, 1000},
    {"Канал %d - вес импульса", 0, 4, 0xC000, 6, 24, 1000, 1},
    {"Канал %d - объем, л (целая часть)", 1, 19, 0xC00A, 6, 10, 0, 1},
    {"Канал %d - объем, л (дробная часть часть)", 1, 4, 0xC00C, 6, 10, 0, 1},
    {"Направление потока", 1, 17, 0x0002, 1, 0, 0, 1},
    {"Точка %d - число импульсов за период усреднения", 1, 19, 0x8002, 6, 2, 0, 1},
    {"Точка %d - период усреднения по частотному входу, сек", 0, 18, 0x4007, 6, 10, 0, 1},
    {"Точка %d - частота", 1, 4, 0xC048, 6, 8, 0, 1},
};

// Register names used in several transactions below. They must match kOwnRegisters character for
// character, double spaces included, and stay above kOwnTransactions, which joins them to its
// actions while it is being built.
const std::string kTMul = "Канал %d -  мультипликативная  температурная поправка";
const std::string kTAdd = "Точка %d - аддитивная температурная поправка";
// The trailing space is part of the documented name; trimming it would break the match with the
// register table.
const std::string kPMul = "Точка %d - мультипликативная поправка давления ";
const std::string kPAdd = "Точка %d - аддитивная поправка давления";

// Not every register named here is in kOwnRegisters: the sensor failure and system command
// registers come from the common map. The temperature start writes the enable registers of all six
// points, while the flow and pressure starts write only their own channel's.
const std::vector<TransRow> kOwnTransactions = {
    {"Отказы датчиков РТД", 6, {"R Канал %d - отказ датчиков"}},
    {"Направление потоков", 1, {"R Направление потока"}},
    {"Температура - считываем измеренные значения", 6, {"R Канал %d - температура", "R Точка %d - сопротивление (Ом)"}},
    {"Температура - запись поправок для температуры", 6, {"W " + kTMul, "W " + kTAdd}},
    {"Температура - запуск поверки - канал %d", 6, {"W Канал %d - тип ПТ", "W *" + kPrimaryEnable}},
    {"Запись сисмной команды", 1, {"W Системные команды прибора"}},
    {"Давление - считываем измеренные значения в канале", 6, {"R Канал %d - давление", "R Точка %d - ток (А)"}},
    {"Калибровка давления", 6, {"W " + kPMul, "W " + kPAdd}},
    {"Расход - запуск поверки - канал %d", 6, {"W " + kPrimaryEnable}},
    {"Объемный расход - считываем измеренные значения в канале", 6,
     {"R Точка %d - частота", "R Канал %d - объем, л (целая часть)", "R Канал %d - объем, л (дробная часть часть)"}},
    {"Точка %d - импульсный вход - чтение", 6,
     {"R Точка %d - число импульсов за период усреднения", "R Точка %d - период усреднения по частотному входу, сек"}},
    {"Запуск поверки давления", 6, {"W " + kPrimaryEnable, "W Канал %d - тип ПД"}},
    {"Температурный вход %d - чтение параметров", 6, {"R " + kPrimaryEnable, "R Канал %d - тип ПТ", "R " + kTAdd, "R " + kTMul}},
    {"Импульсный вход %d - чтение параметров", 6, {"R " + kPrimaryEnable, "R Канал %d - вес импульса"}},
    {"Давление %d - чтение параметров", 6, {"R " + kPrimaryEnable, "R " + kPMul, "R " + kPAdd}},
    {"Температурный вход %d - запись параметров", 6, {"W " + kPrimaryEnable, "W Канал %d - тип ПТ", "W " + kTAdd, "W " + kTMul}},
    {"Импульсный вход %d - запись параметров", 6, {"W " + kPrimaryEnable, "W Канал %d - вес импульса"}},
    {"Давление %d - запись параметров", 6, {"W " + kPrimaryEnable, "W " + kPMul, "W " + kPAdd}},
};
// clang-format on

class Nork22PrimaryMapTest : public ModelTest {};

} // namespace

TEST_F(Nork22PrimaryMapTest, OwnRegistersFirstThenTheCommonOnesAndTheirTransactions)
{
    // Bound by hand step by step, with manager, address and type set before RequestQID, which is
    // the call that registers everything.
    auto model = std::make_shared<TNORK22Primary>();
    model->SetMBManager(manager.get());
    model->SetMBAddress(4);
    model->SetVersionID(4);
    // Taken just before RequestQID, so only what it adds is compared. These locals hide any
    // fixture members of the same name.
    const int firstReg = manager->Registers().Count();
    const int firstTrans = manager->Transactions().Count();
    model->RequestQID();

    // The order of the two lists is part of the check. Address alone does not identify a row:
    // 0xC00A is a pressure correction in the holding space and a volume in the input space.
    EXPECT_EQ(registersFrom(*manager, firstReg), expectedRegisters(joined(kOwnRegisters, kPrimaryRegisters)));
    // Here the order is the reverse of the registers'. The common transactions take the name of
    // the board's reference resistance register as an argument, so they too depend on an own
    // register.
    EXPECT_EQ(transactionsFrom(*manager, firstTrans), expectedTransactions(joined(primaryTransactions("Точка %d - опорное сопротивление (Ом)"), kOwnTransactions)));
    // The compared lines do not show the device address, hence this separate pass over each
    // register added, own and common alike.
    for (int id = firstReg; id < manager->Registers().Count(); ++id)
        EXPECT_EQ(manager->Registers().Item(id).MBAddress, 4);

    // The board's own command write takes the place of the common one.
    const TIdGroup& command = model->Trans(TTransField::SysCommandTr);
    // The common transactions are registered first, so the group must end up pointing at the
    // later, own entry, identified here by its name.
    EXPECT_EQ(manager->Transactions().Item(command.First).Name.toStdString(), "Запись сисмной команды");
    // One transaction per point, each reading the pulse count together with its averaging period.
    EXPECT_EQ(model->Trans(TTransField::PulseInputReadTr).Count, 6);
    EXPECT_EQ(model->Reg(TRegField::RefResistanceReg).Count, 6);
    // The board's map has no transactions for these groups, so they must stay unfilled and not
    // point at some unrelated identifier.
    EXPECT_FALSE(model->Trans(TTransField::ResetTr).Registered());
    EXPECT_FALSE(model->Trans(TTransField::ReadWTr).Registered());
}

TEST_F(Nork22PrimaryMapTest, AMissingManagerIsRefused)
{
    // Neither model gets a manager. The board's message has its own prefix, different from that of
    // the common class below, which shows that the board makes the check itself and does not leave
    // it to the common registration.
    auto model = std::make_shared<TNORK22Primary>();
    EXPECT_EQ(errorOf([&] { model->RequestQID(); }), "TNORK20m.RequestQID FMBM = nil");
    auto common = std::make_shared<TNORKPrimary>();
    EXPECT_EQ(errorOf([&] { common->RequestQID(); }), "TNORKPrimary.RequestQID FMBM = nil");
}
