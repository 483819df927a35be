/*
 * Lays out the PX2's sensors, fuse and flow inputs as register groups and transactions, and hands
 * the values out by index. RequestQID builds the map; a transaction then fills the registers, and
 * the getters return what they hold without starting a read. The order of the rows in kRegisters
 * ties a sensor index to its addresses, so the getters, the start transactions and the temperature
 * reads all depend on it. The device-state kind is handled here, and other kinds and finished
 * transactions go to TNORKBase.
 */
#include "bench/devices/px2.h"

#include "bench/comm/modbus_manager.h"
#include "bench/core/last_err.h"

namespace brenmo::zeb {

namespace {

using namespace map_terms;

// With this scope a row names its register through a function, here entry<N>, instead of taking
// the first, all or the copy's own.
constexpr TActScope At = TActScope::Custom;

// Serves both as the index limit of GetTemperature and as the number of copies of StartTTr, so it
// has to equal the number of rows in each sensor group.
constexpr int kSensors = 6;

// Register N (0-based: the sensor index of a sensor group) of a group, whatever the copy.
template <int N>
constexpr int entry(int)
{
    // The argument is ignored because each row using entry has a single copy; the position is
    // fixed at compile time by N, counted from 0, while Number and Integer count from 1.
    return N;
}

// clang-format off
constexpr TRegSpec kRegisters[] = {
    {"Наличие датчика температуры подачи", rtHolding, 17, 0x00B7, 1, 0, 1, 0, 1, F::SensorPresentReg, any},
    {"Наличие датчика температуры обратки", rtHolding, 17, 0x00B8, 1, 0, 1, 0, 1, F::SensorPresentReg, any},
    {"Наличие датчика температуры ГВС", rtHolding, 17, 0x00B9, 1, 0, 1, 0, 1, F::SensorPresentReg, any},
    {"Наличие датчика температуры обратки теплосистемы", rtHolding, 17, 0x00BA, 1, 0, 1, 0, 1, F::SensorPresentReg, any},
    {"Наличие датчика наружной температуры", rtHolding, 17, 0x00B5, 1, 0, 1, 0, 1, F::SensorPresentReg, any},
    {"Наличие датчика внутренней температуры", rtHolding, 17, 0x00B6, 1, 0, 1, 0, 1, F::SensorPresentReg, any},
    {"Температура подачи - материал датчика", rtHolding, 17, 0x4035, 1, 0, 0, 0, 1, F::SensorTypeReg, any},
    {"Температура обратки - материал датчика", rtHolding, 17, 0x4038, 1, 0, 0, 0, 1, F::SensorTypeReg, any},
    {"Температура ГВС - материал датчика", rtHolding, 17, 0x403B, 1, 0, 0, 0, 1, F::SensorTypeReg, any},
    {"Температура обратки теплосистемы - материал датчика", rtHolding, 17, 0x403E, 1, 0, 0, 0, 1, F::SensorTypeReg, any},
    {"Наружная температура - материал датчика", rtHolding, 17, 0x402F, 1, 0, 0, 0, 1, F::SensorTypeReg, any},
    {"Внутренняя температура - материал датчика", rtHolding, 17, 0x4032, 1, 0, 0, 0, 1, F::SensorTypeReg, any},
    {"температурный коэффициент", rtHolding, 17, 0x4036, 1, 0, 0, 0, 1, F::TCoefCodeReg, any},
    {"температурный коэффициент", rtHolding, 17, 0x4039, 1, 0, 0, 0, 1, F::TCoefCodeReg, any},
    {"температурный коэффициент", rtHolding, 17, 0x403C, 1, 0, 0, 0, 1, F::TCoefCodeReg, any},
    {"температурный коэффициент", rtHolding, 17, 0x403F, 1, 0, 0, 0, 1, F::TCoefCodeReg, any},
    {"температурный коэффициент", rtHolding, 17, 0x4030, 1, 0, 0, 0, 1, F::TCoefCodeReg, any},
    {"температурный коэффициент", rtHolding, 17, 0x4033, 1, 0, 0, 0, 1, F::TCoefCodeReg, any},
    {"номинальное сопротивление", rtHolding, 17, 0x4037, 1, 0, 3, 0, 1, F::NominalRReg, any},
    {"номинальное сопротивление", rtHolding, 17, 0x403A, 1, 0, 3, 0, 1, F::NominalRReg, any},
    {"номинальное сопротивление", rtHolding, 17, 0x403D, 1, 0, 3, 0, 1, F::NominalRReg, any},
    {"номинальное сопротивление", rtHolding, 17, 0x4040, 1, 0, 3, 0, 1, F::NominalRReg, any},
    {"номинальное сопротивление", rtHolding, 17, 0x4031, 1, 0, 3, 0, 1, F::NominalRReg, any},
    {"номинальное сопротивление", rtHolding, 17, 0x4034, 1, 0, 3, 0, 1, F::NominalRReg, any},
    {"Температура подачи отопления", rtInput, 4, 0xC028, 1, 0, 0, 0, 1, F::TemperatureReg, any},
    {"Температура обратки", rtInput, 4, 0xC03C, 1, 0, 0, 0, 1, F::TemperatureReg, any},
    {"Температура подачи ГВС", rtInput, 4, 0xC03E, 1, 0, 0, 0, 1, F::TemperatureReg, any},
    {"Температура обратки теплосистемы", rtInput, 4, 0xC040, 1, 0, 0, 0, 1, F::TemperatureReg, any},
    {"Температура наружная", rtInput, 4, 0xC024, 1, 0, 0, 0, 1, F::TemperatureReg, any},
    {"Температура внутренняя", rtInput, 4, 0xC026, 1, 0, 0, 0, 1, F::TemperatureReg, any},
    {"Предохранитель", rtInput, 17, 0x0043, 1, 0, 0, 0, 1, F::FuseReg, any},
    {"Расход из ТС измеренный (подача), м3/ч", rtInput, 4, 0xC030, 1, 0, 0, 0, 1, F::FlowRateReg, any},
    {"Расход ГВС измеренный, м3/ч", rtInput, 4, 0xC032, 1, 0, 0, 0, 1, F::FlowRateReg, any},
    {"Вес импульса %d, имп/л", rtHolding, 4, 0xC0B6, 2, 2, 1, 0, 1, F::KpReg, any},
    {"Назначение частотного входа %d", rtHolding, 17, 0x0096, 2, 1, 1, 0, 1, F::FreqInputAssignReg, any},
};

// The two temperature reads form one group of two copies: ReadStatus 4 with channel 1 reads
// the outdoor and indoor sensors, with channel 2 the four of the heating.
constexpr TTransSpec kTransactions[] = {
    {"Измерение температуры %d - запуск", kSensors, T::StartTTr, false,
     {{{F::SensorPresentReg, W, Own}, {F::SensorTypeReg, W, Own}, {F::TCoefCodeReg, W, Own},
       {F::NominalRReg, W, Own}}}},
    {"Чтение температуры", 1, T::ReadTTr, false,
     {{{F::TemperatureReg, R, At, any, entry<4>}, {F::TemperatureReg, R, At, any, entry<5>}}}},
    {"Чтение температуры", 1, T::None, false,
     {{{F::TemperatureReg, R, At, any, entry<0>}, {F::TemperatureReg, R, At, any, entry<1>},
       {F::TemperatureReg, R, At, any, entry<3>}, {F::TemperatureReg, R, At, any, entry<2>}}}},
    {"Чтение состояния", 1, T::StateReadTr, false, {{{F::FuseReg, R, First}}}},
    {"Расход - чтение", 1, T::ReadVTr, false,
     {{{F::FlowRateReg, R, At, any, entry<0>}, {F::FlowRateReg, R, At, any, entry<1>}}}},
    {"Расход %d - запуск", 2, T::StartVTr, false, {{{F::KpReg, W, Own}, {F::FreqInputAssignReg, W, Own}}}},
};
// clang-format on

} // namespace

double TPX2::GetTemperature(int index)
{
    // An index outside 0..5 yields 0 and no error, so a result of 0 can be a reading or a wrong
    // index.
    if (index < 0 || index >= kSensors)
        return 0;
    // Sensors count from 0 and register entries from 1: outdoor sensor 4 is entry 5, the row at
    // 0xC024.
    return Number(F::TemperatureReg, index + 1, "GetTemperature");
}

int TPX2::GetFuseState() const
{
    return Integer(F::FuseReg, 1, "GetFuseState");
}

double TPX2::GetFlowRate(int index)
{
    // Here the index counts from 1 and is passed on unshifted: 1 is the row at 0xC030 and 2 the
    // one at 0xC032. Unlike in GetTemperature, a wrong index is reported through CheckIndex.
    CheckIndex(index, 1, 2, IndexError("GetFlowRate"));
    return Number(F::FlowRateReg, index, "GetFlowRate");
}

void TPX2::RequestQID()
{
    BindManager(ClassName() + QStringLiteral(".RequestQID FMBM = nil"));
    // Without this, a second call would add the same rows to groups that are already filled.
    ClearGroups();
    TMapBuilder builder = Builder(any, QString());
    // Groups fill in row order, and copy N of StartTTr writes entry N of four of them. Copy 5 thus
    // writes 0x00B5, 0x402F, 0x4030 and 0x4031, all of the outdoor sensor; reordering one group
    // alone would mix the settings of different sensors.
    builder.AddRegisters(kRegisters, RegGroups());
    builder.AddTransactions(kTransactions, RegGroups(), TransGroups());
    // The heating read was built right after the outdoor one: copy 2 of the group.
    TransGroups()[std::size_t(T::ReadTTr)].Count = 2;
}

void TPX2::ReleaseQID()
{
    // There is nothing to leave when no manager was bound. As shared_from_this is used, the model
    // has to be held by a std::shared_ptr.
    if (FMBM)
        FMBM->RemoveOwner(shared_from_this());
}

bool TPX2::ReadParam(std::uint8_t kind, int index)
{
    // The index goes on as the copy number, and StateReadTr has one copy, so callers pass 1.
    if (kind == pkDeviceState)
        return Run(T::StateReadTr, index, "ReadParam");
    return TNORKBase::ReadParam(kind, index);
}

void TPX2::TransactionDone(int id)
{
    // Returns before the base class sees the identifier, whether or not a handler is set, so a
    // state read is reported by this event alone. TNORKPrimary differs: it passes each identifier
    // on to its base.
    if (Trans(T::StateReadTr).IndexOf(id) != 0) {
        if (OnParamRead)
            OnParamRead(pkDeviceState);
        return;
    }
    // Temperature reads and starts, and those of the flow, have no event of their own here and are
    // left to the base class.
    TNORKBase::TransactionDone(id);
}

} // namespace brenmo::zeb
