/*
 * Describes the type 9 device by two constant tables, its registers and the transactions that read
 * or write them, and gives typed access to the values. RequestQID passes both tables to a map
 * builder; after that, setters assign register values, Run starts the transaction that carries
 * them, and getters interpret what the registers hold. The sensor type and the current range each
 * pack two choices into one code, so their accessors work on pairs of arrays. TransactionDone
 * leads a finished service transaction to its event.
 */
#include "bench/devices/lum.h"

#include "bench/comm/modbus_manager.h"
#include "bench/core/debug_out.h"
#include "bench/core/last_err.h"
#include "bench/core/measure_ranges.h"

#include <algorithm>
#include <cmath>

namespace brenmo::zeb {

namespace {

using namespace map_terms;

constexpr std::uint32_t k9 = ForType(9);
constexpr int kLastChannel = 5;
// These three counts feed both the per-channel rows of kTransactions and the index limits set by
// setChannelCounts. The pressure rows of kRegisters spell out their 2 by hand and have to change
// along with kPChannels.
constexpr int kTChannels = 1;
constexpr int kPChannels = 2;
constexpr int kFlowChannels = 1;
// Failure bytes: bit 7.
constexpr unsigned kFailureBit = 0x80;

// clang-format off
constexpr TRegSpec kRegisters[] = {
    {"Период обработки, сек", rtHolding, 18, 0x4004, 1, 0, 0, 0, 1, F::PeriodReg, k9},
    {"Счетчик измерений", rtInput, 19, 0x8000, 1, 0, 0, 0, 1, F::MeasureCountReg, k9},
    {"Флаг измерений", rtInput, 17, 0x0001, 1, 0, 0, 0, 1, F::MeasureFlagReg, k9},
    {"архив", rtHolding, 17, 0x0016, 1, 0, 1, 0, 1, F::ArchiveReg, k9},
    {"Частота кварца (0.01 Гц)", rtHolding, 19, 0x8002, 1, 0, 1, 0, 1, F::QuartzReg, k9},
    {"Заводской номер прибора", rtHolding, 19, 0x8000, 1, 0, 0, 0, 1, F::SerialReg, k9},
    {"Номер объекта", rtHolding, 19, 0x8008, 1, 0, 0, 0, 1, F::ObjectReg, k9},
    {"Системные часы", rtHolding, 19, 0x8004, 1, 0, 0, 0, 1, F::ClockReg, k9},
    {"Cбой АЦП", rtInput, 17, 0x0002, 1, 0, 0, 0, 1, F::ADCFailureReg, k9},
    {"Использование датчика температуры ПТ", rtHolding, 17, 0x0007, 1, 1, 1, 0, 1, F::TEnableReg, k9},
    {"Мультипликативная температурная поправка по сопротивлению", rtHolding, 4, 0xC002, 1, 2, 1, 0, 1, F::TMulReg, k9},
    {"Аддитивная температурная поправка по сопротивлению", rtHolding, 4, 0xC004, 1, 2, 0, 0, 1, F::TAddReg, k9},
    {"Значение термосопротивления ПТ, Ом", rtInput, 4, 0xC000, 1, 2, 0, 0, 1, F::ResistanceReg, k9},
    {"Температура (С)", rtInput, 4, 0xC002, 1, 2, 0, 0, 1, F::TemperatureReg, k9},
    {"Тип датчика ПТ", rtHolding, 17, 0x0008, 1, 1, 0, 0, 1, F::SensorTypeReg, k9},
    {"Отказ датчика температуры", rtInput, 17, 0x0002, 1, 1, 0, 0, 1, F::FailureReg, k9},
    {"Опорное сопротивление (Ом)", rtHolding, 4, 0xC000, 1, 0, 500, 0, 1, F::RefResistanceReg, k9},
    {"Использование датчика давления ПД - канал %d", rtHolding, 17, 0x0009, 2, 1, 1, 0, 1, F::PEnableReg, k9},
    {"Pmin - канал %d, кПа", rtHolding, 4, 0xC014, 2, 2, 0, 0, 1, F::PMinReg, k9},
    {"Pmax - канал %d, кПа", rtHolding, 4, 0xC018, 2, 2, 1000, 0, 1, F::PMaxReg, k9},
    {"Тип датчика ПД - канал %d", rtHolding, 17, 0x000D, 2, 1, 1, 0, 1, F::PressureTypeReg, k9},
    {"Мультипликативная поправка по току - канал %d", rtHolding, 4, 0xC056, 2, 2, 1, 0, 1, F::PMulReg, k9},
    {"Аддитивная поправка по току - канал %d, мА", rtHolding, 4, 0xC05A, 2, 2, 0, 0, 1, F::PAddReg, k9},
    {"Ток ПД - канал %d, мА", rtInput, 4, 0xC006, 2, 2, 0, 0, 1, F::CurrentReg, k9},
    {"Давление - канал %d, (мПа)", rtInput, 4, 0xC00A, 2, 2, 0, 0, 0.001, F::PressureReg, k9},
    {"Отказ датчика давления - канал %d", rtInput, 17, 0x0003, 2, 1, 0, 0, 1, F::PFailureReg, k9},
    {"Канал %d - накопленный объем теплоносителя(целая часть), м3", rtInput, 19, 0x8036, 1, 2, 0, 0, 1, F::VolumeReg, k9},
    // The fractional part carries the same name as the whole part.
    {"Канал %d - накопленный объем теплоносителя(целая часть), м3", rtInput, 4, 0xC028, 1, 2, 0, 0, 1, F::VolumeFracReg, k9},
    {"cброс накопленного объем теплоносителя", rtHolding, 19, 0x8010, 1, 0, 0, 0, 1, F::VolumeResetReg, k9},
    {"Канал %d - частота", rtInput, 4, 0xC018, 1, 2, 0, 0, 1, F::FreqReg, k9},
    {"Канал %d - Измеренный рабочий расход, м3/ч", rtInput, 4, 0xC01A, 1, 2, 0, 0, 1, F::FlowRateReg, k9},
    {"Канал %d - вес импульса", rtHolding, 4, 0xC038, 1, 2, 1000, 0, 1, F::KpReg, k9},
    {"Режим импульсного входа", rtHolding, 17, 0x0018, 1, 0, 0, 0, 1, F::PulseModeReg, k9},
    {"Счетчик импульсов (суммарно по всем каналам)", rtInput, 19, 0x8010, 1, 0, 0, 0, 1, F::PulseCountReg, k9},
    {"Режим работы", rtInput, 17, 0x0000, 1, 0, 1, 0, 1, F::ModeReg, k9},
    {"cброс накопленных значений в оперативной памяти", rtHolding, 17, 0x0015, 1, 0, 1, 0, 1, F::ResetReg, k9},
    {"Счетчик тайм-аутов ожидания готовности EEPROM", rtInput, 19, 0x800C, 1, 0, 1, 0, 1, F::EEPROMTimeoutReg, k9},
    {"Счетчик ошибок записи EEPROM", rtInput, 19, 0x800E, 1, 0, 1, 0, 1, F::EEPROMWriteErrorReg, k9},
    {"Счетчик ошибок чтения параметров из EEPROM при рестарте", rtInput, 18, 0x4003, 1, 0, 1, 0, 1, F::EEPROMReadErrorReg, k9},
    {"Инициализация параметров, хранимых в EEPROM, значениями по умолчанию", rtHolding, 17, 0x0017, 1, 0, 1, 0, 1, F::EEPROMInitReg, k9},
};

// Own stands only in rows with a per-channel count, All only in single rows that cover both kinds
// of sensor, and First with registers the device has once. Starting a flow check, for example,
// writes the pulse weight of its own channel but the one common period register.
constexpr TTransSpec kTransactions[] = {
    {"Чтение режима работы", 1, T::ReadOperatingModeTr, false, {{{F::ModeReg, R, First}}}},
    {"CбросЛУМ", 1, T::ResetTr, false, {{{F::VolumeResetReg, W, First}, {F::ResetReg, W, First}}}},
    {"Проверка области EEPROM хранения параметров", 1, T::CheckEEPROMTr, false,
     {{{F::EEPROMTimeoutReg, R, First}, {F::EEPROMWriteErrorReg, R, First}, {F::EEPROMReadErrorReg, R, First}}}},
    {"Запись периода обработки", 1, T::WritePeriodTr, false, {{{F::PeriodReg, W, First}}}},
    // A read of this register would only fetch it: the device initialises on the write of 1.
    {"Инициализация параметров, хранимых в EEPROM, значениями по умолчанию", 1, T::InitEEPROMTr, false,
     {{{F::EEPROMInitReg, W, First}}}},
    {"Очистка всех архивов ЛУМ", 1, T::ClearArchivesTr, false, {{{F::ArchiveReg, W, First}}}},
    {"Окончание очистки всех архивов ЛУМ", 1, T::ReadArchiveStateTr, false, {{{F::ArchiveReg, R, First}}}},
    {"Запись частоты кварца", 1, T::WriteQuartzTr, false, {{{F::QuartzReg, W, First}}}},
    {"Запись опорного сопротивления", 1, T::WriteRefResistanceTr, false, {{{F::RefResistanceReg, W, First}}}},
    {"Чтение сбой АЦП", 1, T::ReadADCFailureTr, false, {{{F::ADCFailureReg, R, First}}}},
    {"Общие параметры - чтение", 1, T::ReadParam0Tr, false,
     {{{F::SerialReg, R, First}, {F::PulseModeReg, R, First}, {F::ClockReg, R, First}}}},
    {"Общие параметры - запись", 1, T::WriteParam0Tr, false,
     {{{F::SerialReg, W, First}, {F::PulseModeReg, W, First}, {F::ClockReg, W, First}, {F::ObjectReg, W, First}}}},
    {"Заводской номер - чтение", 1, T::ReadParam5Tr, false, {{{F::SerialReg, R, First}}}},
    {"Каналы - отключение датчиков", 1, T::SensorsOffTr, false, {{{F::TEnableReg, W, All}, {F::PEnableReg, W, All}}}},
    {"Счетчик измерений - чтение", 1, T::ReadMeasureCountTr, false, {{{F::MeasureCountReg, R, First}}}},
    {"Флаг измерений - чтение", 1, T::ReadMeasureFlagTr, false, {{{F::MeasureFlagReg, R, First}}}},
    {"Отказ датчиков - чтение", 1, T::FailuresTr, false, {{{F::FailureReg, R, All}, {F::PFailureReg, R, All}}}},
    {"Температура - запуск поверки - канал %d", kTChannels, T::StartTTr, false,
     {{{F::SensorTypeReg, W, Own}, {F::TEnableReg, W, Own}}}},
    {"Температура - считываем измеренные значения  - канал %d", kTChannels, T::ReadTTr, false,
     {{{F::TemperatureReg, R, Own}, {F::ResistanceReg, R, Own}}}},
    {"Температура - запись поправок", kTChannels, T::CalibrateTTr, false, {{{F::TAddReg, W, Own}, {F::TMulReg, W, Own}}}},
    {"Температура - чтение параметров", kTChannels, T::ReadParam1Tr, false, {{{F::TMulReg, R, Own}, {F::TAddReg, R, Own}}}},
    {"Запуск поверки давления", kPChannels, T::StartPTr, false,
     {{{F::PEnableReg, W, Own}, {F::PressureTypeReg, W, Own}, {F::PMaxReg, W, Own}, {F::PMinReg, W, Own}}}},
    {"Давление - считываем измеренные значения  - канал %d", kPChannels, T::ReadPTr, false,
     {{{F::PressureReg, R, Own}, {F::CurrentReg, R, Own}}}},
    {"Давление - запись поправок", kPChannels, T::CalibratePTr, false, {{{F::PAddReg, W, Own}, {F::PMulReg, W, Own}}}},
    {"Давление - чтение параметров", kPChannels, T::ReadParam3Tr, false, {{{F::PMulReg, R, Own}, {F::PAddReg, R, Own}}}},
    {"Расход - запуск поверки - канал %d", kFlowChannels, T::StartVTr, false,
     {{{F::PeriodReg, W, First}, {F::KpReg, W, Own}, {F::PulseModeReg, W, First}}}},
    {"Расход - считываем измеренные значения - канал %d", kFlowChannels, T::ReadVTr, false,
     {{{F::VolumeReg, R, Own}, {F::VolumeFracReg, R, Own}, {F::FreqReg, R, Own}, {F::FlowRateReg, R, Own},
       {F::PulseCountReg, R, First}}}},
};
// clang-format on

// Sensor-type codes: (sensor, W100) of codes 0..3.
constexpr std::uint8_t kCodeSensor[] = {1, 1, 2, 2};
// Code 2 is sensor 2 with W100 1. The four pairs differ, so a pair leads back to one code at most.
constexpr std::uint8_t kCodeW100[] = {1, 0, 1, 0};

// Current-range codes: (lower, upper) flags of codes 0..2.
constexpr std::uint8_t kCodeMin[] = {0, 0, 1};
// Code 1 is lower 0 with upper 1. The pair (1, 0), which is 4 to 5 mA in the terms of
// measure_ranges.h, has no code.
constexpr std::uint8_t kCodeMax[] = {0, 1, 1};

// The channel and code checks of the sensor and volume operations are raised as they are.
[[noreturn]] void raisePlain(const char* text)
{
    throw EZebError(text);
}

void checkPlain(int index, int last, const char* text)
{
    // Channels count from 1. The check has to come before an array access, where a negative index
    // cast to std::size_t would turn into a huge one.
    if (index < 1 || index > last)
        raisePlain(text);
}

} // namespace

TLUM::TLUM()
{
    DebugOut("TLUM.Create");
    LastChannel = kLastChannel;
    setChannelCounts();
}

void TLUM::setChannelCounts()
{
    LastTChannel = kTChannels;
    LastPChannel = kPChannels;
    LastPulseChannel = kFlowChannels;
}

// Looks at FVersionID, so it must run after the base class call that sets it. The raised text is
// the same for both callers; the debug line tells which one it was.
void TLUM::checkType(const char* operation) const
{
    DebugOutFmt("TLUM.{}", operation);
    if (FVersionID != 9)
        LastErr.Raise("TLUM.SetVersion");
}

std::uint8_t TLUM::SetVersionID(std::uint8_t id)
{
    TNORKBase::SetVersionID(id);
    checkType("SetVersionID");
    // Set again after the base call, so the limits are this device's whatever that call left in
    // them.
    setChannelCounts();
    return FVersionID;
}

std::uint8_t TLUM::SetVersion(const QString& version)
{
    TNORKBase::SetVersion(version);
    checkType("SetVersion");
    setChannelCounts();
    return FVersionID;
}

// ---- temperature -----------------------------------------------------------------------------------

void TLUM::GetSensorTypeAndRes(int index)
{
    const int code = Integer(F::SensorTypeReg, index, "GetSensorTypeAndRes");
    // The tables have four entries, so the code is checked before it serves as an index. Code 1
    // then yields sensor 1 with W100 0, and both arrays are refreshed together.
    if (code < 0 || code > 3)
        LastErr.Raise("TLUM.GetSensorTypeAndRes - value");
    FSensor[std::size_t(index)] = kCodeSensor[code];
    FW100[std::size_t(index)] = kCodeW100[code];
}

// Searches the tables for the stored pair and assigns its position as the register code: sensor 2
// with W100 0 gives 3. The codes cover each combination of sensors 1 and 2 with W100 0 and 1, so
// between those the two halves may be changed in either order.
void TLUM::SetSensorTypeAndRes(int index)
{
    for (int code = 0; code <= 3; ++code) {
        if (kCodeSensor[code] == FSensor[std::size_t(index)] && kCodeW100[code] == FW100[std::size_t(index)]) {
            Assign(F::SensorTypeReg, index, Variant::i4(code), "SetSensorTypeAndRes");
            return;
        }
    }
    LastErr.Raise("ЛУМ поддерживает только датчики Pt100/500(1.385/1.3910)");
}

// Decodes the register on each call, which also overwrites the stored W100 of the channel.
std::uint8_t TLUM::GetSensor(int index)
{
    checkPlain(index, LastTChannel, "TLUM.GetSensor wrong AIndex");
    GetSensorTypeAndRes(index);
    return FSensor[std::size_t(index)];
}

std::uint8_t TLUM::GetW100(int index)
{
    checkPlain(index, LastTChannel, "TLUM.GetW100 - wrong AIndex");
    GetSensorTypeAndRes(index);
    return FW100[std::size_t(index)];
}

// The new sensor is joined with the W100 already stored for the channel, because the register
// holds only the pair.
void TLUM::SetSensor(int index, std::uint8_t sensor)
{
    checkPlain(index, LastTChannel, "TLUM.SetSensor - wrong AIndex");
    // The values 0, 3 and 4 pass here but match no code, so SetSensorTypeAndRes refuses them.
    if (sensor > 4)
        raisePlain("TLUM.SetSensor - wrong AIndex");
    FSensor[std::size_t(index)] = sensor;
    SetSensorTypeAndRes(index);
}

void TLUM::SetW100(int index, std::uint8_t w100)
{
    checkPlain(index, LastTChannel, "TLUM.SetW100 - wrong AIndex or AValue");
    // Likewise wider than the tables: 2 to 5 pass here and are refused by the search for a code.
    if (w100 > 5)
        raisePlain("TLUM.SetW100 - wrong AIndex or AValue");
    FW100[std::size_t(index)] = w100;
    SetSensorTypeAndRes(index);
}

bool TLUM::GetFailureT(int index)
{
    CheckIndex(index, 1, LastTChannel, IndexError("GetFailureT"));
    // Bit 7 alone decides: 0x85 is a failure, 0x05 is not. ReadFailures starts the transaction
    // that fetches this register.
    return (unsigned(Integer(F::FailureReg, index, "GetFailureT")) & kFailureBit) != 0;
}

// ---- flow ------------------------------------------------------------------------------------------------

void TLUM::checkFlow(int index, const QString& text) const
{
    // The range runs to the base's last channel, but only channel 1 has flow registers.
    CheckIndex(index, FirstChannel, LastPulseChannel, text);
}

double TLUM::GetVolume(int index)
{
    checkPlain(index, LastPulseChannel, "TLUM.GetVolume - wrong AIndex");
    // The device keeps the whole part and the fraction in separate registers, so 12 and 0.25 give
    // 12.25. ReadVTr fetches both in one transaction, which keeps the two parts together.
    return Number(F::VolumeReg, index, "GetVolume") + Number(F::VolumeFracReg, index, "GetVolume");
}

double TLUM::GetFreq(int index)
{
    checkFlow(index, QStringLiteral("TLUM.GetFreq wrong AIndex"));
    return Number(F::FreqReg, index, "GetFreq");
}

bool TLUM::GetFailureV(int)
{
    return false; // the device reports no flow failure
}

double TLUM::GetFlowRate(int index)
{
    return Number(F::FlowRateReg, index, "GetFlowRate");
}

void TLUM::SetPulseMode(std::uint8_t value)
{
    // The device has a single mode register, hence channel 1. WriteParam0Tr and StartVTr are the
    // transactions that write it.
    Assign(F::PulseModeReg, 1, Variant::i4(value), "SetPulseMode");
}

bool TLUM::GetPulseMode()
{
    return Integer(F::PulseModeReg, 1, "GetPulseMode") != 0;
}

int TLUM::GetImpCounter(int)
{
    return Integer(F::PulseCountReg, 1, "GetImpCounter"); // one counter for all channels
}

// ---- pressure ----------------------------------------------------------------------------------------------

void TLUM::checkPressure(int index, const char* operation) const
{
    // GetMinMaxCur and SetMinMaxCur index their arrays without a check of their own, so the
    // accessors that call them have to come through here first.
    CheckIndex(index, 1, LastPChannel, IndexError(operation));
}

double TLUM::GetPressure(int index)
{
    checkPressure(index, "GetPressure");
    return Number(F::PressureReg, index, "GetPressure");
}

bool TLUM::GetFailureP(int index)
{
    checkPressure(index, "GetFailureP");
    return (unsigned(Integer(F::PFailureReg, index, "GetFailureP")) & kFailureBit) != 0;
}

void TLUM::GetMinMaxCur(int index)
{
    const int code = Integer(F::PressureTypeReg, index, "GetMinMaxCur");
    // The tables have three entries, so a code above 2 must not reach them. Code 2 yields lower 1
    // and upper 1.
    if (code < 0 || code > 2)
        LastErr.RaiseFmt("TLUM.GetMinMaxCur code {}", code);
    FMinCurCode[std::size_t(index)] = kCodeMin[code];
    FMaxCurCode[std::size_t(index)] = kCodeMax[code];
}

// Assigns the code of the stored pair. As (1, 0) has none, the order of the setters matters: from
// code 0 to code 2, SetMaxCur(1) must come first, going (0, 0), (0, 1), (1, 1); with SetMinCur(1)
// first the step through (1, 0) raises. On the way back SetMinCur(0) comes first.
void TLUM::SetMinMaxCur(int index)
{
    for (int code = 0; code <= 2; ++code) {
        if (kCodeMin[code] == FMinCurCode[std::size_t(index)] && kCodeMax[code] == FMaxCurCode[std::size_t(index)]) {
            Assign(F::PressureTypeReg, index, Variant::i4(code), "SetMinMaxCur");
            return;
        }
    }
    LastErr.Raise("TLUM.SetMinMaxCur");
}

std::uint8_t TLUM::GetMinCur(int index)
{
    checkPressure(index, "GetMinCur");
    GetMinMaxCur(index);
    return FMinCurCode[std::size_t(index)];
}

std::uint8_t TLUM::GetMaxCur(int index)
{
    checkPressure(index, "GetMaxCur");
    GetMinMaxCur(index);
    return FMaxCurCode[std::size_t(index)];
}

// Lower 1 is accepted only while the stored upper code is 1.
void TLUM::SetMinCur(int index, std::uint8_t value)
{
    checkPressure(index, "SetMinCur");
    FMinCurCode[std::size_t(index)] = value;
    SetMinMaxCur(index);
}

// Upper 0 is accepted only while the stored lower code is 0.
void TLUM::SetMaxCur(int index, std::uint8_t value)
{
    checkPressure(index, "SetMaxCur");
    FMaxCurCode[std::size_t(index)] = value;
    SetMinMaxCur(index);
}

std::uint8_t TLUM::GetMaxPress(int index)
{
    checkPressure(index, "GetMaxPress");
    // Answers from the stored choice, because PMaxReg holds a pressure in kPa and not the code.
    return FMaxPressCode[std::size_t(index)];
}

void TLUM::SetMaxPress(int index, std::uint8_t value)
{
    checkPressure(index, "SetMaxPress");
    const double kPa = SensorMaxPressure(value) * 1000; // refuses a code outside the table
    // Stored after the lookup, so a refused code leaves the former choice in place. A sensor of
    // 1.6 MPa would be assigned as 1600.
    FMaxPressCode[std::size_t(index)] = value;
    Assign(F::PMaxReg, index, Variant::r8(kPa), "SetMaxPress");
}

// ---- answers and map ---------------------------------------------------------------------------------------

void TLUM::TransactionDone(int id)
{
    // The base class gets every id first, whether or not one of the service transactions below
    // matches it.
    TNORKBase::TransactionDone(id);
    // Holds the addresses of the events, so the handler called is the one set at this moment.
    const std::pair<TTransField, TNotifyEvent*> own[] = {
        {T::ClearArchivesTr, &OnClearArchivesDone}, {T::ReadArchiveStateTr, &OnArchiveStateRead},
        {T::CheckEEPROMTr, &OnEEPROMChecked},       {T::InitEEPROMTr, &OnEEPROMInitDone},
        {T::WriteQuartzTr, &OnQuartzWritten},       {T::WriteRefResistanceTr, &OnRefResistanceWritten},
        {T::ReadOperatingModeTr, &OnModeRead},
    };
    for (const auto& [field, event] : own) {
        // An IndexOf of 0 means that the id is not one of this transaction's. The first match ends
        // the search even when its event has no handler.
        if (Trans(field).IndexOf(id) != 0) {
            if (*event)
                (*event)(*this);
            return;
        }
    }
}

// The order matters: the manager is bound first, then the old groups are cleared so that a
// repeated request starts from empty ones, and the registers are added before the transactions,
// whose rows refer to them through RegGroups.
void TLUM::RequestQID()
{
    DebugOut("TLUM.RequestQID");
    BindManager(QStringLiteral("TLUM.RequestQID FMBM = nil"));
    ClearGroups();
    TMapBuilder builder = Builder(k9, QStringLiteral("TLUM.RequestQID - wrong FVersionID"));
    builder.AddRegisters(kRegisters, RegGroups());
    builder.AddTransactions(kTransactions, RegGroups(), TransGroups());
}

void TLUM::ReleaseQID()
{
    // shared_from_this needs the object to be owned by a std::shared_ptr, so this call cannot be
    // made from the destructor. Without a manager nothing happens.
    if (FMBM)
        FMBM->RemoveOwner(shared_from_this());
}

// ---- runs -------------------------------------------------------------------------------------------------------

bool TLUM::ReadFailures(int index)
{
    // The index is checked but not used further, since one run reads the failure bytes of all
    // channels. The larger of the two counts, here 2, lets both temperature and pressure callers
    // pass their channel.
    CheckIndex(index, 1, std::max(LastTChannel, LastPChannel), IndexError("ReadFailures"));
    return Run(T::FailuresTr, 1, "ReadFailures");
}

bool TLUM::SensorsOff()
{
    // SensorsOffTr writes both enable registers for all channels, so the zeros are assigned before
    // the base class takes over.
    for (TRegField field : {F::TEnableReg, F::PEnableReg})
        for (int i = 1; i <= Reg(field).Count; ++i)
            Assign(field, i, Variant::i4(0), "SensorsOff");
    return TNORKBase::SensorsOff();
}

bool TLUM::StartTemperature(int index)
{
    CheckIndex(index, 1, LastTChannel, IndexError("StartTemperature"));
    // StartTTr writes the enable register along with the sensor type; after SensorsOff it would
    // still hold 0 without this line.
    Assign(F::TEnableReg, index, Variant::i4(1), "StartTemperature");
    return TNORKBase::StartTemperature(index);
}

bool TLUM::StartPressure(int index)
{
    checkPressure(index, "StartPressure");
    // StartPTr carries this flag together with the current range and the pressure limits, so those
    // have to be assigned before the start.
    Assign(F::PEnableReg, index, Variant::i4(1), "StartPressure");
    return TNORKBase::StartPressure(index);
}

bool TLUM::StartConsumption(int index)
{
    // Flow has no enable register, so there is nothing to assign here, just the channel to check.
    checkFlow(index, QStringLiteral("TNORK.StartConsumption - wrong AChannel"));
    return TNORKBase::StartConsumption(index);
}

// ---- service functions ------------------------------------------------------------------------------------------

bool TLUM::CheckEEPROM()
{
    // Fetches the three EEPROM counters in one transaction. Their getters show the new counts once
    // OnEEPROMChecked has been called.
    return Run(T::CheckEEPROMTr, 1, "CheckEEPROM");
}

bool TLUM::InitEEPROM()
{
    // Assigns nothing itself, so the run writes the value the register holds at that time.
    return Run(T::InitEEPROMTr, 1, "InitEEPROM");
}

bool TLUM::ClearArchives()
{
    // The same register starts the clearing and reports its end. The 1 is assigned on each call
    // because a finished clearing, once read back, leaves 0 there.
    Assign(F::ArchiveReg, 1, Variant::i4(1), "ClearArchives");
    return Run(T::ClearArchivesTr, 1, "ClearArchives");
}

bool TLUM::ReadArchiveState()
{
    return Run(T::ReadArchiveStateTr, 1, "ReadArchiveState");
}

bool TLUM::ArchivesCleared()
{
    // Judges the value held, without a request of its own. Right after ClearArchives that is still
    // the assigned 1, so ReadArchiveState has to finish first, and be repeated until 0 comes.
    return Integer(F::ArchiveReg, 1, "ArchivesCleared") == 0;
}

bool TLUM::WriteRefResistance()
{
    // Sends what SetRefResistance assigned, so that call comes first.
    return Run(T::WriteRefResistanceTr, 1, "WriteRefResistance");
}

void TLUM::SetRefResistance(double ohm)
{
    Assign(F::RefResistanceReg, 1, Variant::r8(ohm), "SetRefResistance");
}

bool TLUM::WriteQuartzFreq()
{
    // Sends the value from SetQuartzFreq; OnQuartzWritten reports the end.
    return Run(T::WriteQuartzTr, 1, "WriteQuartzFreq");
}

void TLUM::SetQuartzFreq(double hz)
{
    // The register counts in 0.01 Hz, so 32768 Hz becomes 3276800. Rounding matters because a
    // product such as 0.29 * 100 falls just below 29 and a plain cast would cut it to 28. The
    // upper limit is the largest 32-bit unsigned value; NaN fails both comparisons and stays a
    // float as well.
    const double hundredths = std::round(hz * 100);
    // Outside the register's range the value stays a float, which the write refuses.
    const Variant value = hundredths >= 0 && hundredths <= 4294967295.0 ? Variant::ui4(std::uint32_t(hundredths))
                                                                        : Variant::r8(hz * 100);
    Assign(F::QuartzReg, 1, value, "SetQuartzFreq");
}

bool TLUM::ReadOperatingMode()
{
    // The end of this read is reported through OnModeRead.
    return Run(T::ReadOperatingModeTr, 1, "ReadOperatingMode");
}

int TLUM::GetEEPROMTimeoutCount()
{
    // Like the two getters below, it starts no request; CheckEEPROM brings the count up to date.
    return Integer(F::EEPROMTimeoutReg, 1, "GetEEPROMTimeoutCount");
}

int TLUM::GetEEPROMWriteErrorCount()
{
    return Integer(F::EEPROMWriteErrorReg, 1, "GetEEPROMWriteErrorCount");
}

int TLUM::GetEEPROMReadErrorCount()
{
    return Integer(F::EEPROMReadErrorReg, 1, "GetEEPROMReadErrorCount");
}

} // namespace brenmo::zeb
