/*
 * Gives the primary boards their shared register map, their commands and the events that report
 * finished work, on top of TNORK20. RequestQID binds the manager and builds the map, and the other
 * methods then look registers and transactions up by their F and T roles. A setter such as SetTMul
 * or SetRefResistance assigns a register value and stops there, while SystemCommand,
 * SetOperatingMode, ReadParam and WriteParam start a transaction through Run. When one ends,
 * TransactionDone passes its identifier to DispatchPrimary for this class's events and then to the
 * base class.
 */
#include "bench/devices/nork_primary.h"

#include "bench/comm/modbus_manager.h"
#include "bench/core/last_err.h"
#include "bench/core/message_pump.h"

namespace brenmo::zeb {

namespace {

using namespace map_terms;

// clang-format off
constexpr TRegSpec kRegisters[] = {
    {"Заводской номер прибора", rtHolding, 19, 0x8000, 1, 0, 0, 0, 1, F::SerialReg, any},
    {"Системные часы", rtHolding, 19, 0x8002, 1, 0, 0, 0, 1, F::ClockReg, any},
    {"Режим работы прибора", rtHolding, 17, 0x0004, 1, 0, 2, 0, 1, F::ModeReg, any},
    {"Системные команды прибора", rtHolding, 17, 0x0003, 1, 0, 0, 0, 1, F::SysCommandReg, any},
    {"Экспоненциальный фильтр измерений сопротивления", rtHolding, 17, 0x0005, 1, 0, 0, 0, 1, F::RFilterReg, any},
    {"Экспоненциальный фильтр измерений тока", rtHolding, 17, 0x0006, 1, 0, 0, 0, 1, F::IFilterReg, any},
    {"Глобальные ошибки", rtInput, 17, 0x0000, 1, 0, 0, 0, 1, F::GlobalErrorReg, any},
    {"Канал %d - отказ датчиков", rtInput, 19, 0xC012, 6, 10, 0, 0, 1, F::FailureReg, any},
    {"Канал %d - разрешение ПД / ПР / ПТ", rtHolding, 18, 0x4005, 6, 10, 0, 0, 1, F::EnableReg, any},
};

// Several titles repeat ("Запись параметра", "Чтение параметра"), so a finished transaction has to
// be recognised by its group and not by its title. The reference resistance has six copies, one
// per channel, and kRegisters holds no row for F::RefResistanceReg: a descendant such as
// TPX2Primary registers that group ahead of the common map.
constexpr TTransSpec kTransactions[] = {
    {"Читаем заводской номер прибора", 1, T::ReadSerialTr, false, {{{F::SerialReg, R, First}}}},
    {"Отключаем датчики РТД", 1, T::SensorsOffTr, false, {{{F::EnableReg, W, All}}}},
    {"Задаем режим работы прибора", 1, T::WriteModeTr, false, {{{F::ModeReg, W, First}}}},
    {"Считываем режим работы прибора", 1, T::ReadModeTr, false, {{{F::ModeReg, R, First}}}},
    {"Запись системной команды", 1, T::SysCommandTr, false, {{{F::SysCommandReg, W, First}}}},
    {"Запись опорного сопротивления", 6, T::RefResWriteTr, false, {{{F::RefResistanceReg, W, Own}}}},
    {"Чтение опорного сопротивления", 6, T::RefResReadTr, false, {{{F::RefResistanceReg, R, Own}}}},
    {"Общие параметры - чтение", 1, T::ReadParam0Tr, false, {{{F::SerialReg, R, First}, {F::ClockReg, R, First}}}},
    {"Заводской номер - чтение", 1, T::ReadParam5Tr, false, {{{F::SerialReg, R, First}}}},
    {"Общие параметры - запись", 1, T::WriteParam0Tr, false, {{{F::SerialReg, W, First}, {F::ClockReg, W, First}}}},
    {"Запись параметра", 1, T::RFilterWriteTr, false, {{{F::RFilterReg, W, First}}}},
    {"Запись параметра", 1, T::IFilterWriteTr, false, {{{F::IFilterReg, W, First}}}},
    {"Чтение параметра", 1, T::RFilterReadTr, false, {{{F::RFilterReg, R, First}}}},
    {"Чтение параметра", 1, T::IFilterReadTr, false, {{{F::IFilterReg, R, First}}}},
    {"Чтение параметра", 1, T::GlobalErrorReadTr, false, {{{F::GlobalErrorReg, R, First}}}},
};
// clang-format on

// Register values of SystemCommand's codes 0..3.
constexpr int kSystemCommands[] = {128, 4, 32, 64};

// Mask tested by HasGlobalError; the other bits are ignored, so a register value of 0x03 gives
// false and 0x06 gives true.
constexpr unsigned kSupplyProtection = 0x04;

// Throws EZebError directly, for values a setter refuses. Being [[noreturn]], it ends the setter
// before the base class is called.
[[noreturn]] void raisePlain(const char* text)
{
    throw EZebError(text);
}

} // namespace

// ---- accessors -----------------------------------------------------------------------------------

double TNORKPrimary::GetTMul(int index)
{
    // The check comes before the register is looked up, so a wrong index is reported with this
    // text. The text is fixed, unlike those of GetVolume and GetFreq, which start with the
    // ClassName() of the actual model.
    CheckChannel(F::TMulReg, index, QStringLiteral("TNORK20m.GetTMul wrong AIndex"));
    return Number(F::TMulReg, index, "GetTMul");
}

// Assigns the factor as a double and runs nothing; a transaction that writes F::TMulReg has to be
// run afterwards.
void TNORKPrimary::SetTMul(int index, double value)
{
    CheckChannel(F::TMulReg, index, QStringLiteral("TNORK20m.SetTMul wrong AIndex"));
    Assign(F::TMulReg, index, Variant::r8(value), "SetTMul");
}

double TNORKPrimary::GetVolume(int index)
{
    // The limit is LastPulseChannel, which a descendant sets apart from LastChannel: TPX2Primary
    // has 9 for the first and 6 for the second.
    CheckIndex(index, 1, LastPulseChannel, ClassName() + QStringLiteral(".GetVolume wrong AIndex"));
    // The volume is split over two registers and the result is their sum: 12 in VolumeReg and 0.5
    // in VolumeFracReg give 12.5.
    return Number(F::VolumeReg, index, "GetVolume") + Number(F::VolumeFracReg, index, "GetVolume");
}

double TNORKPrimary::GetFreq(int index)
{
    CheckIndex(index, 1, LastPulseChannel, ClassName() + QStringLiteral(".GetFreq wrong AIndex"));
    return Number(F::FreqReg, index, "GetFreq");
}

void TNORKPrimary::SetMaxCur(int index, std::uint8_t value)
{
    CheckChannel(F::PressureTypeReg, index, QStringLiteral("TNORK20mProv.SetMaxCur wrong AIndex"));
    // Codes 0, 1 and 2 go on to the base class; 3 throws before the base setter is reached. The
    // type is unsigned, so no lower limit is needed.
    if (value > 2)
        raisePlain("TNORK20mProv.SetMaxCur - wrong AValue");
    TNORK20::SetMaxCur(index, value);
}

std::uint8_t TNORKPrimary::GetMaxPress(int index)
{
    CheckChannel(F::PressureTypeReg, index, QStringLiteral("TNORK20mProv.GetMaxPress wrong AIndex"));
    return TNORK20::GetMaxPress(index);
}

std::uint8_t TNORKPrimary::GetMinCur(int index)
{
    CheckChannel(F::PressureTypeReg, index, QStringLiteral("TNORK20mProv.GetMinCur wrong AIndex"));
    return TNORK20::GetMinCur(index);
}

void TNORKPrimary::SetMinCur(int index, std::uint8_t value)
{
    CheckChannel(F::PressureTypeReg, index, QStringLiteral("TNORK20mProv.SetMinCur wrong AIndex"));
    // Two codes are accepted here, 0 and 1, where SetMaxCur takes three.
    if (value > 1)
        raisePlain("TNORK20mProv.SetMinCur - wrong AValue");
    TNORK20::SetMinCur(index, value);
}

void TNORKPrimary::SetRefResistance(int channel, int ohm)
{
    // To send the value, call WriteParam with pkRefResistance and the same channel: copy N of
    // RefResWriteTr has the scope Own and so writes the register of channel N.
    Assign(F::RefResistanceReg, channel, Variant::i4(ohm), "SetRefResistance");
}

bool TNORKPrimary::HasGlobalError()
{
    // Looks at the register as last read; ReadParam(pkGlobalErrors) refreshes it.
    return (unsigned(Integer(F::GlobalErrorReg, 1, "HasGlobalError")) & kSupplyProtection) != 0;
}

// ---- map ------------------------------------------------------------------------------------------

void TNORKPrimary::RequestQID()
{
    BindManager(QStringLiteral("TNORKPrimary.RequestQID FMBM = nil"));
    // Emptying the groups first makes a repeated call rebuild the map instead of adding to the
    // earlier one.
    ClearGroups();
    BuildPrimaryMap();
}

void TNORKPrimary::BuildPrimaryMap()
{
    TMapBuilder builder = Builder(any, QString());
    // Registers go in before transactions, because the transaction rows name register groups that
    // must already be filled.
    builder.AddRegisters(kRegisters, RegGroups());
    builder.AddTransactions(kTransactions, RegGroups(), TransGroups());
}

// ---- runs -----------------------------------------------------------------------------------------

bool TNORKPrimary::SystemCommand(std::uint8_t asc)
{
    // Codes 0 to 3 pass and 4 upwards raises. The array access below relies on Raise not
    // returning. Code 2, for example, writes 32.
    if (asc >= std::size(kSystemCommands))
        LastErr.Raise(QStringLiteral("TNORKPrimary.SystemCommand - ASC - ?"));
    Assign(F::SysCommandReg, 1, Variant::i4(kSystemCommands[asc]), "SystemCommand");
    return Run(T::SysCommandTr, 1, "SystemCommand");
}

bool TNORKPrimary::SetOperatingMode(std::uint8_t mode)
{
    // The value is assigned before the run because WriteModeTr sends what the register holds.
    Assign(F::ModeReg, 1, Variant::i4(mode), "SetOperatingMode");
    return Run(T::WriteModeTr, 1, "SetOperatingMode");
}

bool TNORKPrimary::Reset()
{
    // A lowering with no open wait is dropped, so this is harmless when nobody waits.
    LowerWaitFlag(wfDevice);
    return false;
}

bool TNORKPrimary::WriteParam(std::uint8_t kind, int index)
{
    // The two filters exist once per board, so index is ignored and copy 1 runs. The reference
    // resistance exists per channel, so index selects the copy: pkRefResistance with index 3 runs
    // copy 3.
    switch (kind) {
    case pkResistanceFilter:
        return Run(T::RFilterWriteTr, 1, "WriteParam");
    case pkCurrentFilter:
        return Run(T::IFilterWriteTr, 1, "WriteParam");
    case pkRefResistance:
        return Run(T::RefResWriteTr, index, "WriteParam");
    // Also takes pkPulseInput, pkFlowDirection and pkGlobalErrors, for which this class has no
    // write.
    default:
        return TNORK20::WriteParam(kind, index);
    }
}

bool TNORKPrimary::ReadParam(std::uint8_t kind, int index)
{
    switch (kind) {
    case pkPulseInput:
        // kTransactions has no row for PulseInputReadTr, so this kind depends on the map of a
        // descendant.
        return Run(T::PulseInputReadTr, index, "ReadParam");
    case pkResistanceFilter:
        return Run(T::RFilterReadTr, 1, "ReadParam");
    case pkCurrentFilter:
        return Run(T::IFilterReadTr, 1, "ReadParam");
    case pkRefResistance:
        return Run(T::RefResReadTr, index, "ReadParam");
    case pkGlobalErrors:
        return Run(T::GlobalErrorReadTr, 1, "ReadParam");
    default:
        return TNORK20::ReadParam(kind, index);
    }
}

// ---- answers --------------------------------------------------------------------------------------

void TNORKPrimary::RaiseParamRead(std::uint8_t kind)
{
    if (OnParamRead)
        OnParamRead(kind);
}

void TNORKPrimary::DispatchPrimary(int id)
{
    // IndexOf gives 0 for an identifier that is not a copy of the group.
    auto in = [&](TTransField f) { return Trans(f).IndexOf(id) != 0; };
    if (in(T::SysCommandTr) || in(T::WriteModeTr)) {
        // OnCommandDone is a std::function, and calling an empty one would throw
        // std::bad_function_call.
        if (OnCommandDone)
            OnCommandDone(*this, 0);
        return;
    }
    struct Row {
        TTransField Field;
        bool Read;
        std::uint8_t Kind;
    };
    // Matched against the copies really built: a group's neighbours are other groups.
    constexpr Row rows[] = {
        {T::PulseInputReadTr, true, pkPulseInput},   {T::GlobalErrorReadTr, true, pkGlobalErrors},
        {T::RFilterReadTr, true, pkResistanceFilter}, {T::IFilterReadTr, true, pkCurrentFilter},
        {T::RFilterWriteTr, false, pkResistanceFilter}, {T::IFilterWriteTr, false, pkCurrentFilter},
        {T::RefResReadTr, true, pkRefResistance},    {T::RefResWriteTr, false, pkRefResistance},
    };
    // The first matching row decides. An identifier from RFilterReadTr stops at the third row and
    // raises OnParamRead(8); one from RefResWriteTr raises OnParamWritten(10). An identifier in
    // none of the groups raises nothing here.
    for (const Row& row : rows) {
        if (!in(row.Field))
            continue;
        // The event carries the parameter kind but not the channel, so a handler has to know which
        // channel was run.
        if (row.Read)
            RaiseParamRead(row.Kind);
        else if (OnParamWritten)
            OnParamWritten(row.Kind);
        return;
    }
}

void TNORKPrimary::TransactionDone(int id)
{
    // The returns inside DispatchPrimary leave that method alone: the base class gets the
    // identifier even when an event was already raised for it.
    DispatchPrimary(id);
    // The common transactions raise their base events too (the mode write: kind 24).
    TNORK20::TransactionDone(id);
}

} // namespace brenmo::zeb
