#include "bench/devices/px2_primary.h"

#include "bench/comm/modbus_manager.h"
#include "bench/core/last_err.h"

namespace brenmo::zeb {

namespace {

using namespace map_terms;

// The board's own registers, before the 022 map. The 022 map that follows takes over the roles
// of the reference resistances and of the last four groups (corrections, resistances, pulse
// counts): those stay registered, since identifiers are indexes, but nothing uses them.
// clang-format off
constexpr TRegSpec kOwnRegisters[] = {
    {"Kr", rtHolding, 17, 0x0005, 1, 0, 0, 0, 1, F::KrReg, any},
    {"Ki", rtHolding, 17, 0x0006, 1, 0, 0, 0, 1, F::KiReg, any},
    {"Состояние предохранителя", rtInput, 17, 0x0010, 1, 0, 0, 0, 1, F::FuseReg, any},
    {"дискретный вход %d", rtHolding, 18, 0x4041, 6, 1, 0, 0, 1, F::DiscreteInReg, any},
    {"дискретный выход", rtInput, 17, 0x000F, 1, 0, 0, 0, 1, F::DiscreteOutReg, any},
    {"Канал %d - отказ датчиков ПТ", rtInput, 17, 0x0001, 6, 1, 0, 0, 1, F::TFailureReg, any},
    {"Канал %d - опорное сопротивление (Ом)", rtHolding, 4, 0xC00E, 6, 8, 0, 0, 1, F::RefResistanceReg, any},
    {"Канал %d - отказ датчиков ПР", rtInput, 17, 0x000D, 6, 1, 0, 0, 1, F::VFailureReg, any},
    {"Канал %d -  линейный коэффициент", rtHolding, 4, 0xC012, 6, 8, 1, 0, 1, F::TMulReg, any},
    {"Канал %d - смещение", rtHolding, 4, 0xC014, 6, 8, 0, 0, 1, F::TAddReg, any},
    {"Канал %d - сопротивление (Ом)", rtInput, 4, 0x8064, 6, 2, 0, 0, 1, F::ResistanceReg, any},
    {"Канал %d - число импульсов", rtInput, 19, 0x8004, 6, 2, 0, 0, 1, F::PulseCountReg, any},
};

// After the 022 map: these take the place of the 022's frequencies and operating mode.
constexpr TRegSpec kLateRegisters[] = {
    {"Канал 3 - частота", rtInput, 18, 0x4000, 1, 0, 0, 0, 1, F::FreqReg, any},
    {"Режим работы", rtHolding, 17, 0x0004, 1, 0, 3, 0, 1, F::ModeReg, any},
};

// Each replaces the 022 group of its role. The pulse-input parameters have no actions: the
// board has none of the 022's, and a run of them is refused.
constexpr TTransSpec kTransactions[] = {
    {"Запись дискретных входов", 1, T::DiscreteWriteTr, false, {{{F::DiscreteInReg, W, All}}}},
    {"Чтение дискретных входов", 1, T::DiscreteReadTr, false, {{{F::DiscreteOutReg, R, First}}}},
    {"Запись режима работы", 1, T::WriteModeTr, false, {{{F::ModeReg, W, First}}}},
    {"Запись Kr", 1, T::WriteKrTr, false, {{{F::KrReg, W, First}}}},
    {"Чтение Kr", 1, T::ReadKrTr, false, {{{F::KrReg, R, First}}}},
    {"Запись Ki", 1, T::WriteKiTr, false, {{{F::KiReg, W, First}}}},
    {"Чтение Ki", 1, T::ReadKiTr, false, {{{F::KiReg, R, First}}}},
    {"Температура - считываем измеренные значения", 6, T::ReadTTr, false, {{{F::ResistanceReg, R, Own}}}},
    {"Температура - запись поправок для температуры", 6, T::CalibrateTTr, false,
     {{{F::TMulReg, W, Own}, {F::TAddReg, W, Own}}}},
    {"Канал 3 - частота", 1, T::ReadVTr, false, {{{F::FreqReg, R, First}, {F::FuseReg, R, First}}}},
    // Run by no operation of the model: the pulse counts are read by parameter kind 6.
    {"Канал %d - импульсный вход - чтение", 2, T::None, false,
     {{{F::PulseCountReg, R, Own}, {F::FuseReg, R, First}}}},
    {"Температурный вход %d - чтение параметров", 6, T::ReadParam1Tr, false,
     {{{F::TAddReg, R, Own}, {F::TMulReg, R, Own}}}},
    {"Импульсный вход %d - чтение параметров", 6, T::ReadParam2Tr, false, {}},
    {"Температурный вход %d - запись параметров", 6, T::WriteParam1Tr, false,
     {{{F::TAddReg, W, Own}, {F::TMulReg, W, Own}}}},
    {"Импульсный вход %d - запись параметров", 6, T::WriteParam2Tr, false, {}},
};
// clang-format on

constexpr int kDiscreteOutputs = 8;

} // namespace

TPX2Primary::TPX2Primary()
{
    FirstChannel = 1;
    LastChannel = 6;
    LastPulseChannel = 9;
}

void TPX2Primary::RequestQID()
{
    BindManager(QStringLiteral("TNORK20m.RequestQID FMBM = nil"));
    ClearGroups();
    Builder(any, QString()).AddRegisters(kOwnRegisters, RegGroups());
    BuildNork22Map();
    TMapBuilder builder = Builder(any, QString());
    builder.AddRegisters(kLateRegisters, RegGroups());
    builder.AddTransactions(kTransactions, RegGroups(), TransGroups());
}

bool TPX2Primary::ReadParam(std::uint8_t kind, int index)
{
    if (kind == pkDiscreteOutputs)
        return Run(T::DiscreteReadTr, 1, "ReadParam");
    if (kind == 2)
        LastErr.Raise("Попытка выполнить пустую транзакцию.");
    return TNORK22Primary::ReadParam(kind, index);
}

bool TPX2Primary::WriteParam(std::uint8_t kind, int index)
{
    if (kind == pkDiscreteInputs)
        return Run(T::DiscreteWriteTr, 1, "WriteParam");
    if (kind == 2)
        LastErr.Raise("Попытка выполнить пустую транзакцию.");
    return TNORKPrimary::WriteParam(kind, index);
}

void TPX2Primary::TransactionDone(int id)
{
    if (Trans(T::DiscreteWriteTr).IndexOf(id) != 0) {
        if (OnParamWritten)
            OnParamWritten(pkDiscreteInputs);
        return;
    }
    if (Trans(T::DiscreteReadTr).IndexOf(id) != 0) {
        RaiseParamRead(pkDiscreteOutputs);
        return;
    }
    TNORK22Primary::TransactionDone(id);
}

int TPX2Primary::GetFuseState()
{
    return Integer(F::FuseReg, 1, "GetFuseState");
}

bool TPX2Primary::IsOutputSet(int n)
{
    CheckIndex(n, 1, kDiscreteOutputs, IndexError("IsOutputSet"));
    return (unsigned(Integer(F::DiscreteOutReg, 1, "IsOutputSet")) & (1u << (n - 1))) != 0;
}

void TPX2Primary::SetDiscreteInput(int n, int value)
{
    Assign(F::DiscreteInReg, n, Variant::i4(value), "SetDiscreteInput");
}

} // namespace brenmo::zeb
