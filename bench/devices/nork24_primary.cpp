/*
 * Describes the measuring board of the 024, whose resistance and current limits are shared by all
 * channels. RequestQID fills the register and transaction groups: the board's registers, the
 * common primary map, then the board's transactions. The setters place limits in single registers,
 * and the temperature and pressure starts write those registers to the board. Limits therefore
 * have to be set before the start that sends them.
 */
#include "bench/devices/nork24_primary.h"

#include "bench/comm/modbus_manager.h"
#include "bench/core/last_err.h"

namespace brenmo::zeb {

namespace {

using namespace map_terms;

// clang-format off
constexpr TRegSpec kRegisters[] = {
    {"Kr", rtHolding, 17, 0x0005, 1, 0, 0, 0, 1, F::KrReg, any},
    {"Ki", rtHolding, 17, 0x0006, 1, 0, 0, 0, 1, F::KiReg, any},
    {"Канал %d - отказ датчиков ПТ", rtInput, 17, 0x0001, 6, 1, 0, 0, 1, F::TFailureReg, any},
    {"Rmin", rtHolding, 4, 0xC006, 1, 0, 1, 0, 1, F::RMinReg, any},
    {"Rmax", rtHolding, 4, 0xC008, 1, 0, 1, 0, 1, F::RMaxReg, any},
    {"Канал %d -  квадратичный коэффициент", rtHolding, 4, 0xC010, 6, 8, 1, 0, 1, F::TQuadReg, any},
    {"Канал %d -  линейный коэффициент", rtHolding, 4, 0xC012, 6, 8, 1, 0, 1, F::TMulReg, any},
    {"Канал %d - смещение", rtHolding, 4, 0xC014, 6, 8, 0, 0, 1, F::TAddReg, any},
    {"Канал %d - сопротивление (Ом)", rtInput, 4, 0x8064, 6, 2, 0, 0, 1, F::ResistanceReg, any},
    {"Канал %d - опорное сопротивление (Ом)", rtHolding, 4, 0xC00E, 6, 8, 0, 0, 1, F::RefResistanceReg, any},
    {"Канал %d - отказ датчиков ПД", rtInput, 17, 0x0007, 6, 1, 0, 0, 1, F::PFailureReg, any},
    {"Imin", rtHolding, 4, 0xC00A, 1, 0, 1, 0, 1, F::IMinReg, any},
    {"Imax", rtHolding, 4, 0xC00C, 1, 0, 1, 0, 1, F::IMaxReg, any},
    {"Канал %d -  квадратичный коэффициент", rtHolding, 4, 0xC03E, 6, 6, 1, 0, 1, F::PQuadReg, any},
    {"Канал %d -  линейный коэффициент", rtHolding, 4, 0xC040, 6, 6, 1, 0, 1, F::PMulReg, any},
    {"Канал %d - смещение", rtHolding, 4, 0xC042, 6, 6, 0, 0, 1, F::PAddReg, any},
    {"Канал %d - ток (мА)", rtInput, 4, 0x8070, 6, 2, 0, 0, 1, F::CurrentReg, any},
    {"Канал %d - отказ датчиков ПР", rtInput, 17, 0x000D, 6, 1, 0, 0, 1, F::VFailureReg, any},
    {"Канал %d - число импульсов", rtInput, 19, 0x8040, 9, 2, 0, 0, 1, F::PulseCountReg, any},
    {"Канал %d - частота", rtInput, 4, 0x8052, 9, 2, 0, 0, 1, F::FreqReg, any},
};

// The flow starts and the pulse-parameter groups have nothing to send: run, they send nothing
// and raise no event (the run reports false, so nobody waits for them).
constexpr TTransSpec kTransactions[] = {
    {"Запись Kr", 1, T::WriteKrTr, false, {{{F::KrReg, W, First}}}},
    {"Чтение Kr", 1, T::ReadKrTr, false, {{{F::KrReg, R, First}}}},
    {"Запись Ki", 1, T::WriteKiTr, false, {{{F::KiReg, W, First}}}},
    {"Чтение Ki", 1, T::ReadKiTr, false, {{{F::KiReg, R, First}}}},
    {"Отказы датчиков РТД", 6, T::FailuresTr, false,
     {{{F::TFailureReg, R, Own}, {F::PFailureReg, R, Own}, {F::VFailureReg, R, Own}}}},
    {"Температура - считываем измеренные значения", 6, T::ReadTTr, false, {{{F::ResistanceReg, R, Own}}}},
    {"Температура - запись поправок для температуры", 6, T::CalibrateTTr, false,
     {{{F::TMulReg, W, Own}, {F::TAddReg, W, Own}, {F::TQuadReg, W, Own}}}},
    {"Температура - запуск поверки - канал %d", 1, T::StartTTr, false, {{{F::RMinReg, W, First}, {F::RMaxReg, W, First}}}},
    {"Давление - считываем измеренные значения в канале", 6, T::ReadPTr, false, {{{F::CurrentReg, R, Own}}}},
    {"Калибровка давления", 6, T::CalibratePTr, false,
     {{{F::PMulReg, W, Own}, {F::PAddReg, W, Own}, {F::PQuadReg, W, Own}}}},
    {"Запуск поверки давления", 6, T::StartPTr, false, {{{F::IMinReg, W, First}, {F::IMaxReg, W, First}}}},
    {"Расход - запуск поверки - канал %d", 9, T::StartVTr, false, {}},
    {"Канал %d - частота", 9, T::ReadVTr, false, {{{F::FreqReg, R, Own}}}},
    {"Канал %d - импульсный вход - чтение", 9, T::PulseInputReadTr, false, {{{F::PulseCountReg, R, Own}}}},
    {"Температурный вход %d - чтение параметров", 6, T::ReadParam1Tr, false,
     {{{F::TAddReg, R, Own}, {F::TMulReg, R, Own}, {F::TQuadReg, R, Own}}}},
    {"Импульсный вход %d - чтение параметров", 6, T::ReadParam2Tr, false, {}},
    {"Давление %d - чтение параметров", 6, T::ReadParam3Tr, false,
     {{{F::PMulReg, R, Own}, {F::PAddReg, R, Own}, {F::PQuadReg, R, Own}}}},
    {"Температурный вход %d - запись параметров", 6, T::WriteParam1Tr, false,
     {{{F::TAddReg, W, Own}, {F::TMulReg, W, Own}, {F::TQuadReg, W, Own}}}},
    {"Импульсный вход %d - запись параметров", 6, T::WriteParam2Tr, false, {}},
    {"Давление %d - запись параметров", 6, T::WriteParam3Tr, false,
     {{{F::PMulReg, W, Own}, {F::PAddReg, W, Own}, {F::PQuadReg, W, Own}}}},
};
// clang-format on

// Current limits in mA of the lower (0, 4) and upper (5, 20, 24) codes.
constexpr double kMinCurrent[] = {0, 4};
// The position in the table is the current code, so the table size is also the bound that the
// setter checks.
constexpr double kMaxCurrent[] = {5, 20, 24};

} // namespace

// Nine pulse channels stand against six resistance and six current channels, so the two upper
// bounds differ.
TNORK24Primary::TNORK24Primary()
{
    FirstChannel = 1;
    LastChannel = 6;
    // Matches the count of 9 in the pulse-count and frequency registers and in the StartVTr,
    // ReadVTr and PulseInputReadTr groups.
    LastPulseChannel = 9;
}

// Rebuilds the map from nothing. In the holding table a temperature channel takes four floats, 8
// registers: reference resistance, quadratic, linear, offset. Channel 6 starts at 0xC00E + 40 =
// 0xC036 and ends at 0xC03D, and the pressure coefficients follow from 0xC03E with three floats, 6
// registers, per channel. Changing a step or an address in one block must not run into the next.
void TNORK24Primary::RequestQID()
{
    BindManager(QStringLiteral("TNORK20m.RequestQID FMBM = nil"));
    // Ids of an earlier request must not stay in the groups, because the tables below are appended
    // to them.
    ClearGroups();
    // The board's own registers come first: the common transactions name its reference resistances.
    Builder(any, QString()).AddRegisters(kRegisters, RegGroups());
    BuildPrimaryMap();
    // Transactions refer to registers through the groups, so they can only be added once the
    // registers they name are there.
    Builder(any, QString()).AddTransactions(kTransactions, RegGroups(), TransGroups());
}

// Turns a lower-limit code into milliamperes: code 0 gives 0 mA, code 1 gives 4 mA, and code 2 or
// above raises an error. The board has one lower limit, so register 1 is set whatever the channel.
void TNORK24Primary::SetMinCur(int, std::uint8_t value)
{
    // Checked before the table is read, since the code is used directly as its index.
    if (value >= std::size(kMinCurrent))
        LastErr.RaiseFmt("{}.SetMinCur - AValue - ?", ClassName().toStdString());
    // The value reaches the board with a StartPTr transaction, which writes the lower and the
    // upper limit together.
    Assign(F::IMinReg, 1, Variant::r8(kMinCurrent[value]), "SetMinCur");
}

// Counterpart of SetMinCur for the upper limit, with one more code: 0 gives 5 mA, 1 gives 20 mA
// and 2 gives 24 mA. The two limits are stored separately, so they can be set in either order
// before the pressure start.
void TNORK24Primary::SetMaxCur(int, std::uint8_t value)
{
    if (value >= std::size(kMaxCurrent))
        LastErr.RaiseFmt("{}.SetMaxCur - AValue - ?", ClassName().toStdString());
    Assign(F::IMaxReg, 1, Variant::r8(kMaxCurrent[value]), "SetMaxCur");
}

// Accepts a channel number as the other boards do, although the start is common to the board.
bool TNORK24Primary::StartTemperature(int index)
{
    // The group has one transaction, but a channel outside 1 to 6 is still refused.
    CheckIndex(index, FirstChannel, LastChannel, QStringLiteral("TNORK20.StartTemperature - wrong AIndex"));
    // Channel 4, for example, passes the check and runs transaction 1, which writes RMinReg and
    // RMaxReg. Passing the channel on as the transaction number would go past the end of the
    // group.
    return Run(TTransField::StartTTr, 1, "StartTemperature");
}

// Lower resistance limit in ohms for all channels. It is sent by StartTemperature, so it has to be
// set before that call; until then the register holds its registered value 1.
void TNORK24Primary::SetRMin(double ohm)
{
    Assign(F::RMinReg, 1, Variant::r8(ohm), "SetRMin");
}

// Upper resistance limit in ohms, sent in the same transaction as the lower one, so both should be
// set before the start.
void TNORK24Primary::SetRMax(double ohm)
{
    Assign(F::RMaxReg, 1, Variant::r8(ohm), "SetRMax");
}

} // namespace brenmo::zeb
