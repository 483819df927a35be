/*
 * Describes the measuring board of the 022 as tables of Modbus registers and transactions, and
 * adds a flow-direction reading to the common primary-board behaviour. RequestQID binds the
 * manager, empties the groups and lets BuildNork22Map fill them, with the common map built between
 * the board's registers and its transactions. After that, ReadParam starts the flow-direction
 * transaction, TransactionDone turns its completion into a parameter event, and GetStreamChanged
 * picks the bit of one heat system out of the register. Before the first read that register still
 * holds its registered value 0.
 */
#include "bench/devices/nork22_primary.h"

#include "bench/comm/modbus_manager.h"
#include "bench/core/last_err.h"

namespace brenmo::zeb {

namespace {

using namespace map_terms;

// Channel blocks: holding words 0x4005 + 10·(channel − 1), holding floats 0xC000 + 24·(channel − 1),
// input values 0xC00A + 10·(channel − 1), input floats 0xC048 + 8·(channel − 1). The sensor-type
// and pressure-type defaults are the 020's codes: platinum 500 Ohm, W100 code 0 (0x32); pressure
// code 6 at 4-20 mA (0xA6).
// clang-format off
constexpr TRegSpec kRegisters[] = {
    {"Канал %d - тип ПТ", rtHolding, 18, 0x4009, 6, 10, 0x32, 0, 1, F::SensorTypeReg, any},
    {"Канал %d - температура", rtInput, 4, 0xC00E, 6, 10, 0, 0, 1, F::TemperatureReg, any},
    {"Канал %d -  мультипликативная  температурная поправка", rtHolding, 4, 0xC002, 6, 24, 1, 0, 1, F::TMulReg, any},
    {"Точка %d - аддитивная температурная поправка", rtHolding, 4, 0xC004, 6, 24, 0, 0, 1, F::TAddReg, any},
    {"Точка %d - сопротивление (Ом)", rtInput, 4, 0xC04A, 6, 8, 0, 0, 1, F::ResistanceReg, any},
    {"Точка %d - опорное сопротивление (Ом)", rtHolding, 18, 0x400A, 6, 10, 0, 0, 1, F::RefResistanceReg, any},
    {"Канал %d - тип ПД", rtHolding, 18, 0x400D, 6, 10, 0xA6, 0, 1, F::PressureTypeReg, any},
    {"Канал %d - давление", rtInput, 4, 0xC010, 6, 10, 0, 0, 1, F::PressureReg, any},
    {"Точка %d - мультипликативная поправка давления ", rtHolding, 4, 0xC00A, 6, 24, 1, 0, 1, F::PMulReg, any},
    {"Точка %d - аддитивная поправка давления", rtHolding, 4, 0xC00C, 6, 24, 0, 0, 1000, F::PAddReg, any},
    {"Точка %d - ток (А)", rtInput, 4, 0xC04C, 6, 8, 0, 0, 1000, F::CurrentReg, any},
    {"Канал %d - вес импульса", rtHolding, 4, 0xC000, 6, 24, 1000, 0, 1, F::KpReg, any},
    {"Канал %d - объем, л (целая часть)", rtInput, 19, 0xC00A, 6, 10, 0, 0, 1, F::VolumeReg, any},
    {"Канал %d - объем, л (дробная часть часть)", rtInput, 4, 0xC00C, 6, 10, 0, 0, 1, F::VolumeFracReg, any},
    {"Направление потока", rtInput, 17, 0x0002, 1, 0, 0, 0, 1, F::FlowDirectionReg, any},
    {"Точка %d - число импульсов за период усреднения", rtInput, 19, 0x8002, 6, 2, 0, 0, 1, F::PulseCountReg, any},
    {"Точка %d - период усреднения по частотному входу, сек", rtHolding, 18, 0x4007, 6, 10, 0, 0, 1, F::AvgPeriodReg, any},
    {"Точка %d - частота", rtInput, 4, 0xC048, 6, 8, 0, 0, 1, F::FreqReg, any},
};

// A group of six has one transaction per channel. Own takes the register with the number of the
// transaction, First takes register 1, and All takes the whole register group. Copy 3 of StartTTr,
// for instance, writes the sensor type of channel 3 and then the whole EnableReg group.
constexpr TTransSpec kTransactions[] = {
    {"Отказы датчиков РТД", 6, T::FailuresTr, false, {{{F::FailureReg, R, Own}}}},
    {"Направление потоков", 1, T::FlowDirectionTr, false, {{{F::FlowDirectionReg, R, First}}}},
    {"Температура - считываем измеренные значения", 6, T::ReadTTr, false,
     {{{F::TemperatureReg, R, Own}, {F::ResistanceReg, R, Own}}}},
    {"Температура - запись поправок для температуры", 6, T::CalibrateTTr, false,
     {{{F::TMulReg, W, Own}, {F::TAddReg, W, Own}}}},
    {"Температура - запуск поверки - канал %d", 6, T::StartTTr, false,
     {{{F::SensorTypeReg, W, Own}, {F::EnableReg, W, All}}}},
    // The board's own command write (so spelled) takes the place of the common one.
    {"Запись сисмной команды", 1, T::SysCommandTr, false, {{{F::SysCommandReg, W, First}}}},
    {"Давление - считываем измеренные значения в канале", 6, T::ReadPTr, false,
     {{{F::PressureReg, R, Own}, {F::CurrentReg, R, Own}}}},
    {"Калибровка давления", 6, T::CalibratePTr, false, {{{F::PMulReg, W, Own}, {F::PAddReg, W, Own}}}},
    {"Расход - запуск поверки - канал %d", 6, T::StartVTr, false, {{{F::EnableReg, W, Own}}}},
    {"Объемный расход - считываем измеренные значения в канале", 6, T::ReadVTr, false,
     {{{F::FreqReg, R, Own}, {F::VolumeReg, R, Own}, {F::VolumeFracReg, R, Own}}}},
    {"Точка %d - импульсный вход - чтение", 6, T::PulseInputReadTr, false,
     {{{F::PulseCountReg, R, Own}, {F::AvgPeriodReg, R, Own}}}},
    {"Запуск поверки давления", 6, T::StartPTr, false, {{{F::EnableReg, W, Own}, {F::PressureTypeReg, W, Own}}}},
    {"Температурный вход %d - чтение параметров", 6, T::ReadParam1Tr, false,
     {{{F::EnableReg, R, Own}, {F::SensorTypeReg, R, Own}, {F::TAddReg, R, Own}, {F::TMulReg, R, Own}}}},
    {"Импульсный вход %d - чтение параметров", 6, T::ReadParam2Tr, false, {{{F::EnableReg, R, Own}, {F::KpReg, R, Own}}}},
    {"Давление %d - чтение параметров", 6, T::ReadParam3Tr, false,
     {{{F::EnableReg, R, Own}, {F::PMulReg, R, Own}, {F::PAddReg, R, Own}}}},
    {"Температурный вход %d - запись параметров", 6, T::WriteParam1Tr, false,
     {{{F::EnableReg, W, Own}, {F::SensorTypeReg, W, Own}, {F::TAddReg, W, Own}, {F::TMulReg, W, Own}}}},
    {"Импульсный вход %d - запись параметров", 6, T::WriteParam2Tr, false, {{{F::EnableReg, W, Own}, {F::KpReg, W, Own}}}},
    {"Давление %d - запись параметров", 6, T::WriteParam3Tr, false,
     {{{F::EnableReg, W, Own}, {F::PMulReg, W, Own}, {F::PAddReg, W, Own}}}},
};
// clang-format on

// Flow-direction bits of heat systems 1..3.
constexpr unsigned kStreamBits[] = {0, 1, 2, 4};

} // namespace

TNORK22Primary::TNORK22Primary()
{
    // These bounds have to agree with the count of 6 in the per-channel rows of both tables.
    FirstChannel = 1;
    LastChannel = 6;
    LastPulseChannel = 6;
}

void TNORK22Primary::RequestQID()
{
    // Binding comes first because building the map needs a manager. Clearing the groups next keeps
    // ids of an earlier request from mixing with the new ones.
    BindManager(QStringLiteral("TNORK20m.RequestQID FMBM = nil"));
    ClearGroups();
    BuildNork22Map();
}

void TNORK22Primary::BuildNork22Map()
{
    // The board's own registers come first: the common transactions name its reference resistances.
    Builder(any, QString()).AddRegisters(kRegisters, RegGroups());
    // The common map has to be in place before the board's transactions are added: they name
    // FailureReg, EnableReg and SysCommandReg, which the table above does not contain.
    BuildPrimaryMap();
    Builder(any, QString()).AddTransactions(kTransactions, RegGroups(), TransGroups());
}

void TNORK22Primary::TransactionDone(int id)
{
    // The base class handles its own groups first; the flow direction is then reported in
    // addition.
    TNORKPrimary::TransactionDone(id);
    // IndexOf gives the 1-based place of the id in the group, and 0 when the transaction belongs
    // to another group.
    if (Trans(T::FlowDirectionTr).IndexOf(id) != 0)
        RaiseParamRead(pkFlowDirection);
}

bool TNORK22Primary::ReadParam(std::uint8_t kind, int index)
{
    // One register serves all three heat systems and the group has a single transaction, so the
    // index plays no part for this kind.
    if (kind == pkFlowDirection)
        return Run(T::FlowDirectionTr, 1, "ReadParam");
    // Other kinds go to the common handling with their index unchanged.
    return TNORKPrimary::ReadParam(kind, index);
}

bool TNORK22Primary::GetStreamChanged(int index)
{
    // The check also protects the lookup in kStreamBits, which has entries 0 to 3.
    if (index < 0 || index > 3)
        LastErr.RaiseFmt("TNORK20m.GetStreamChanged AIndex = {}", index);
    // Entry 0 of the mask table is 0 and would give false below, so system 0 is answered before
    // the register is looked at.
    if (index == 0)
        return true;
    // The mask is selected by system number: a register value of 5 gives true for systems 1 (mask
    // 1) and 3 (mask 4) and false for system 2 (mask 2).
    return (unsigned(Integer(F::FlowDirectionReg, 1, "GetStreamChanged")) & kStreamBits[index]) != 0;
}

} // namespace brenmo::zeb
