/*
 * Describes the calculator board of the 024 and converts between its device codes and the shared
 * sensor, current and pressure codes. RequestQID builds the map in steps, each transaction table
 * following the registers it names. Sensor type and current range each pack two settings into one
 * byte: a setter updates its half in a per-channel cache and encodes the pair, while a getter
 * decodes the byte and refreshes both halves. Starts then write the prepared registers, so
 * settings have to be made before the matching start. Failures, volume, pressure and heat are
 * taken from registers that the read transactions fill.
 */
#include "bench/devices/nork24_secondary.h"

#include "bench/comm/modbus_manager.h"
#include "bench/core/last_err.h"
#include "bench/core/text_routines.h"

namespace brenmo::zeb {

namespace {

using namespace map_terms;

// Registered in three steps: the serial-number read and the programming write come right after
// their registers, before the other transactions.
// clang-format off
constexpr TRegSpec kSerialRegisters[] = {
    {"режим работы", rtInput, 17, 0x0044, 1, 0, 0, 0, 1, F::ModeReg, any},
    {"Заводской номер прибора", rtHolding, 19, 0x8022, 1, 0, 0, 0, 1, F::SerialReg, any},
    {"Заводской номер первичного преобразователя", rtHolding, 19, 0x8006, 1, 0, 0, 0, 1, F::PrimarySerialReg, any},
};

// Needs SerialReg from the table above. The mode and the primary board's serial number registered
// with it are used by transactions of the last table.
constexpr TTransSpec kSerialTransactions[] = {
    {"Читаем заводской номер прибора", 1, T::ReadSerialTr, false, {{{F::SerialReg, R, First}}}},
};

// The four commands at 0x00C4 are one byte registered with the value each command writes.
constexpr TRegSpec kCommandRegisters[] = {
    {"Системные часы", rtHolding, 19, 0x8000, 1, 0, 0, 0, 1, F::ClockReg, any},
    {"Интервал накопления", rtHolding, 17, 0x400D, 1, 0, 8, 0, 1, F::PeriodReg, any},
    {"Команды ПИ все", rtHolding, 17, 0x0041, 1, 0, 32, 0, 1, F::PICommandReg, any},
    {"Ошибки ПИ", rtInput, 17, 0x0016, 1, 0, 1, 0, 1, F::PIErrorsReg, any},
    {"Вход/выход в режим ПОВЕРКА", rtHolding, 17, 0x00C3, 1, 0, 1, 0, 1, F::VerifyModeReg, any},
    {"Инициализация по умолчанию", rtHolding, 17, 0x00C4, 1, 0, 1, 0, 1, F::DefaultsCommandReg, any},
    {"Сброс", rtHolding, 17, 0x00C4, 1, 0, 2, 0, 1, F::ResetCommandReg, any},
    {"Запуск измерения", rtHolding, 17, 0x00C4, 1, 0, 4, 0, 1, F::StartCommandReg, any},
    {"Прекращение измерений", rtHolding, 17, 0x00C4, 1, 0, 0, 0, 1, F::StopCommandReg, any},
    {"Отключить все датчики", rtHolding, 18, 0x403B, 1, 0, 1, 0, 1, F::EnableReg, any},
    {"Опорное сопротивление - %d, Ом", rtHolding, 4, 0xC068, 6, 8, 500, 0, 1, F::RefResistanceReg, any},
    {"Программирование", rtHolding, 17, 0x0200, 1, 0, 1, 0, 1, F::ProgramReg, any},
};

// Can be built only after kCommandRegisters, which holds ProgramReg with the value 1 that this
// transaction writes.
constexpr TTransSpec kProgramTransactions[] = {
    {"", 1, T::ProgramTr, false, {{{F::ProgramReg, W, First}}}},
};

// Input and holding registers are separate Modbus tables, so the same number may occur in both:
// 0x0044 is the mode as an input and Ki as a holding register. Current range and Pmax are
// interleaved with a step of 3, which puts channel 2 at 0x00C9 and 0x00CA. The three enable words
// exist once for the board, not once per channel.
constexpr TRegSpec kChannelRegisters[] = {
    {"Состояние входов сопротивления %d", rtInput, 17, 0x0017, 6, 1, 0, 0, 1, F::TFailureReg, any},
    {"Сопротивление (Ом) %d", rtInput, 4, 0xC012, 6, 2, 0, 0, 1, F::ResistanceReg, any},
    {"Kr", rtHolding, 17, 0x0043, 1, 0, 0, 0, 1, F::KrReg, any},
    {"Канал %d -  квадратичный коэффициент", rtHolding, 4, 0xC06A, 6, 8, 0, 0, 1, F::TQuadReg, any},
    {"Канал %d -  линейный коэффициент", rtHolding, 4, 0xC06C, 6, 8, 0, 0, 1, F::TMulReg, any},
    {"Канал %d - смещение", rtHolding, 4, 0xC06E, 6, 8, 0, 0, 1, F::TAddReg, any},
    {"Канал %d - тип датчика ПТ", rtHolding, 17, 0x00D9, 6, 3, 2, 0, 1, F::SensorTypeReg, any},
    {"Температура холодной воды, C", rtHolding, 4, 0xC278, 1, 0, 1, 0, 1, F::ColdWaterTReg, any},
    {"Договорная температура", rtHolding, 4, 0xC27C, 6, 2, 0, 0, 1, F::ContractTReg, any},
    {"Канал %d - температура, С", rtInput, 4, 0xC048, 6, 2, 0, 0, 1, F::TemperatureReg, any},
    {"Разрешение датчиков ПТ", rtHolding, 18, 0x403D, 1, 0, 0, 0, 1, F::TEnableReg, any},
    {"Состояние токовых входов  %d", rtInput, 17, 0x001D, 6, 1, 0, 0, 1, F::PFailureReg, any},
    {"Ток (мА) %d", rtInput, 4, 0xC01E, 6, 2, 0, 0, 1, F::CurrentReg, any},
    {"Ki", rtHolding, 17, 0x0044, 1, 0, 0, 0, 1, F::KiReg, any},
    {"Канал %d -  квадратичный коэффициент", rtHolding, 4, 0xC098, 6, 6, 0, 0, 1, F::PQuadReg, any},
    {"Канал %d -  линейный коэффициент", rtHolding, 4, 0xC09A, 6, 6, 0, 0, 1, F::PMulReg, any},
    {"Канал %d - смещение", rtHolding, 4, 0xC09C, 6, 6, 0, 0, 1, F::PAddReg, any},
    {"Канал %d - диапазон измеряемого тока", rtHolding, 17, 0x00C6, 6, 3, 3, 0, 1, F::PressureTypeReg, any},
    {"Канал %d - Pmax", rtHolding, 17, 0x00C7, 6, 3, 3, 0, 1, F::PMaxReg, any},
    {"Давление холодной воды, МПа", rtHolding, 4, 0xC27A, 1, 0, 2000, 0, 1, F::ColdWaterPReg, any},
    {"Договорное давление, МПа", rtHolding, 4, 0xC288, 6, 2, 5000, 0, 1, F::ContractPReg, any},
    {"Канал %d - давление, МПа", rtInput, 4, 0xC03C, 6, 2, 0, 0, 1, F::PressureReg, any},
    {"Разрешение датчиков ПД", rtHolding, 18, 0x403E, 1, 0, 0, 0, 1, F::PEnableReg, any},
    {"Состояние импульсных входов %d", rtInput, 17, 0x0024, 6, 1, 0, 0, 1, F::VFailureReg, any},
    {"Канал %d - вес импульса м3/имп", rtHolding, 4, 0xC266, 6, 2, 100, 0, 1, F::KpReg, any},
    {"Канал %d - измеренный объем, м3", rtInput, 4, 0xC090, 6, 2, 0, 0, 1, F::VolumeReg, any},
    {"Разрешение датчиков ПР", rtHolding, 18, 0x403C, 1, 0, 0, 0, 1, F::VEnableReg, any},
    {"Канал %d - тепло, ГДж", rtInput, 4, 0xC0A2, 6, 2, 0, 0, 1, F::WFracReg, any},
    {"Единицы измерения тепла (ГДж)", rtHolding, 17, 0x018C, 1, 0, 1, 0, 1, F::HeatUnitReg, any},
};

// The temperature, pressure and flow starts list the channel's settings first and the enable word
// last, so that an input is set up before it is switched on. The enable word is taken with First
// because the board has a single one for each kind of input; copy 2 of StartTTr writes the sensor
// type of channel 2 and then that shared word. Keep this order when adding an action.
constexpr TTransSpec kTransactions[] = {
    {"Сброс", 1, T::ResetTr, false, {{{F::ResetCommandReg, W, First}}}},
    {"Отключаем датчики РТД", 1, T::SensorsOffTr, false, {{{F::EnableReg, W, First}}}},
    {"Отказы датчиков РТД", 6, T::FailuresTr, false,
     {{{F::TFailureReg, R, Own}, {F::PFailureReg, R, Own}, {F::VFailureReg, R, Own}}}},
    {"Запись Kr", 1, T::WriteKrTr, false, {{{F::KrReg, W, First}}}},
    {"Чтение Kr", 1, T::ReadKrTr, false, {{{F::KrReg, R, First}}}},
    {"Температура - считываем измеренные значения", 6, T::ReadTTr, false,
     {{{F::ResistanceReg, R, Own}, {F::TemperatureReg, R, Own}}}},
    {"Температура - запись поправок для температуры", 6, T::CalibrateTTr, false,
     {{{F::TMulReg, W, Own}, {F::TAddReg, W, Own}, {F::TQuadReg, W, Own}}}},
    {"Температура - запуск поверки - канал %d", 6, T::StartTTr, false,
     {{{F::SensorTypeReg, W, Own}, {F::TEnableReg, W, First}}}},
    {"Давление - считываем измеренные значения в канале", 6, T::ReadPTr, false,
     {{{F::CurrentReg, R, Own}, {F::PressureReg, R, Own}}}},
    {"Калибровка давления", 6, T::CalibratePTr, false,
     {{{F::PMulReg, W, Own}, {F::PAddReg, W, Own}, {F::PQuadReg, W, Own}}}},
    {"Запуск поверки давления", 6, T::StartPTr, false,
     {{{F::PMaxReg, W, Own}, {F::PressureTypeReg, W, Own}, {F::ContractPReg, W, Own}, {F::PEnableReg, W, First}}}},
    {"Запись Ki", 1, T::WriteKiTr, false, {{{F::KiReg, W, First}}}},
    {"Чтение Ki", 1, T::ReadKiTr, false, {{{F::KiReg, R, First}}}},
    {"Расход - считываем измеренные значения в канале", 6, T::ReadVTr, false, {{{F::VolumeReg, R, Own}}}},
    {"Расход - запуск поверки - канал %d", 6, T::StartVTr, false,
     {{{F::KpReg, W, Own}, {F::ContractPReg, W, Own}, {F::ContractTReg, W, Own}, {F::VEnableReg, W, First}}}},
    {"Тепло - считываем измеренные значения", 6, T::ReadWTr, false, {{{F::WFracReg, R, Own}}}},
    {"Запуск поверки тепла", 1, T::StartWTr, false,
     {{{F::ColdWaterTReg, W, First}, {F::ColdWaterPReg, W, First}, {F::HeatUnitReg, W, First}}}},
    {"время/серийный номер - запись", 1, T::WriteParam5Tr, false, {{{F::SerialReg, W, First}, {F::ClockReg, W, First}}}},
    {"Общие параметры - запись", 1, T::WriteParam0Tr, false,
     {{{F::PrimarySerialReg, W, First}, {F::RefResistanceReg, W, All}}}},
    {"Температурный вход %d - чтение параметров", 6, T::ReadParam1Tr, false,
     {{{F::TAddReg, R, Own}, {F::TMulReg, R, Own}, {F::TQuadReg, R, Own}}}},
    {"Давление %d - чтение параметров", 6, T::ReadParam3Tr, false,
     {{{F::PMulReg, R, Own}, {F::PAddReg, R, Own}, {F::PQuadReg, R, Own}}}},
    {"", 1, T::DefaultInitTr, false, {{{F::DefaultsCommandReg, W, First}}}},
    {"", 1, T::PICommandTr, false, {{{F::PICommandReg, W, First}}}},
    {"", 1, T::ReadPIErrorsTr, false, {{{F::PIErrorsReg, R, First}}}},
    {"", 1, T::StartMeasureTr, false, {{{F::StartCommandReg, W, First}}}},
    {"", 1, T::StopMeasureTr, false, {{{F::StopCommandReg, W, First}}}},
    {"Режим работы", 1, T::ReadModeTr, false, {{{F::ModeReg, R, First}}}},
    {"Режим работы", 1, T::WriteVerifyModeTr, false, {{{F::VerifyModeReg, W, First}}}},
};
// clang-format on

// Sensor-type byte 0..3 as (sensor: 1 Pt100, 2 Pt500; W100 code).
struct TSensorCode {
    // Uses the shared sensor code, which is what GetSensor returns.
    std::uint8_t Sensor;
    std::uint8_t W100;
};
// The position is the device byte, so the entries must not be reordered. Byte 2, the registered
// default, means Pt500 with W100 code 1.
constexpr TSensorCode kSensorCodes[] = {{1, 1}, {1, 0}, {2, 1}, {2, 0}};

// Current-range byte 1..3 as (lower code: 0 = 0 mA, 1 = 4 mA; upper code: 0 = 5 mA, 1 = 20 mA).
struct TRangeCode {
    // Stored explicitly because the device values start at 1 and cannot serve as a table index.
    int Byte;
    std::uint8_t Min;
    std::uint8_t Max;
};
// The combination of 4 mA below and 5 mA above has no byte. Encoding relies on this table to
// refuse it.
constexpr TRangeCode kRangeCodes[] = {{1, 1, 1}, {2, 0, 0}, {3, 0, 1}};

// The error formatter takes standard strings, so class names are converted here.
std::string str(const QString& s)
{
    return s.toStdString();
}

} // namespace

TNORK24Secondary::TNORK24Secondary()
{
    // A fresh model holds no current range: the engine's pressure start sets the upper code
    // and then the lower one, and a default 4-20 mA pair would refuse the 0-5 mA range half set.
    ClearChannelCaches();
    // All the bounds are 6, like the per-channel register counts. The sensor accessors check
    // against LastTChannel and checkChannel against LastChannel, so the two have to stay in step.
    FirstChannel = 1;
    LastChannel = 6;
    LastTChannel = 6;
    LastPChannel = 6;
    LastPulseChannel = 6;
}

void TNORK24Secondary::checkChannel(int index, const char* operation) const
{
    // The channel caches and groups hold six channels: a larger index would reach another
    // group's register.
    CheckIndex(index, FirstChannel, LastChannel, IndexError(operation));
}

// Common test behind the three failure getters. States 0 and 3 count as no failure and any other
// value as a failure, so 1 or 2 gives true.
bool TNORK24Secondary::failed(TRegField field, int index, const char* operation) const
{
    // The check has to come before the register is looked up by index.
    checkChannel(index, operation);
    const int state = Integer(field, index, operation);
    return state != 0 && state != 3;
}

// ---- codes ------------------------------------------------------------------------------------

void TNORK24Secondary::decodeSensor(int index)
{
    // The byte comes from the register model; no exchange with the device is started here.
    const int code = Integer(F::SensorTypeReg, index, "GetSensor");
    // Everything below depends on this check, because the byte is used as a table index. Values
    // other than 0 to 3 raise an error and leave both caches as they were.
    if (code < 0 || code >= int(std::size(kSensorCodes)))
        LastErr.RaiseFmt("{}.GetSensorTypeAndRes - value", str(ClassName()));
    // Both halves are refreshed together, so a later SetSensor or SetW100 combines its new half
    // with the one the register really holds.
    FSensor[std::size_t(index)] = kSensorCodes[code].Sensor;
    FW100[std::size_t(index)] = kSensorCodes[code].W100;
}

// Reverse of decodeSensor: searches for the cached pair and stores its position as the device
// byte. Sensor 2 with W100 code 0 is found at position 3, so 3 is assigned.
void TNORK24Secondary::encodeSensor(int index)
{
    const auto i = std::size_t(index);
    for (int code = 0; code < int(std::size(kSensorCodes)); ++code) {
        if (kSensorCodes[code].Sensor == FSensor[i] && kSensorCodes[code].W100 == FW100[i]) {
            Assign(F::SensorTypeReg, index, Variant::i4(code), "SetSensor");
            return;
        }
    }
    // Reached when no entry matches the pair; the register then keeps its previous byte.
    LastErr.Raise(QStringLiteral("НОРК-024 поддерживает только датчики Pt100/500(1.385/1.3910)"));
}

// Splits the range byte into lower and upper codes. Byte 3 gives lower 0 and upper 1, that is 0-20
// mA.
void TNORK24Secondary::decodeCurrentRange(int index)
{
    const int code = Integer(F::PressureTypeReg, index, "GetMinMaxCur");
    for (const TRangeCode& r : kRangeCodes) {
        if (r.Byte == code) {
            FMinCurCode[std::size_t(index)] = r.Min;
            FMaxCurCode[std::size_t(index)] = r.Max;
            return;
        }
    }
    // A byte outside 1 to 3, including 0, has no range and raises an error with the value in the
    // message.
    LastErr.RaiseFmt("TNORK24Secondary.GetMinMaxCur code {}", code);
}

// Stores the byte for the cached pair of limits. It runs after each single change, so the pair
// halfway through a change must be valid too. Going from 4-20 mA to 0-5 mA works with the lower
// code first, through 0-20 mA; with the upper code first the pair would be 4-5 mA and raise an
// error.
void TNORK24Secondary::encodeCurrentRange(int index)
{
    const auto i = std::size_t(index);
    for (const TRangeCode& r : kRangeCodes) {
        if (r.Min == FMinCurCode[i] && r.Max == FMaxCurCode[i]) {
            Assign(F::PressureTypeReg, index, Variant::i4(r.Byte), "SetMinMaxCur");
            return;
        }
    }
    // The pair has no byte, so the register is left unchanged.
    LastErr.Raise(QStringLiteral("TNORK24Secondary.SetMinMaxCur"));
}

// ---- temperature --------------------------------------------------------------------------------

std::uint8_t TNORK24Secondary::GetSensor(int index)
{
    CheckIndex(index, 1, LastTChannel, ClassName() + QStringLiteral(".GetSensor wrong AIndex"));
    // Decoding first makes the answer follow the register and not an older cached value.
    decodeSensor(index);
    return FSensor[std::size_t(index)];
}

// Sets the sensor half and encodes it with the W100 code already cached. With W100 code 1 cached,
// sensor 2 gives byte 2.
void TNORK24Secondary::SetSensor(int index, std::uint8_t sensor)
{
    // This range is that of the shared codes and wider than the board's: sensors 0, 3 and 4 pass
    // here and are refused by encodeSensor.
    if (index < 1 || index > LastTChannel || sensor > 4)
        LastErr.Raise(ClassName() + QStringLiteral(".SetSensor - wrong AIndex"));
    FSensor[std::size_t(index)] = sensor;
    encodeSensor(index);
}

void TNORK24Secondary::SetW100(int index, std::uint8_t w100)
{
    // Codes 2 to 5 pass this check as well, but encodeSensor accepts only 0 and 1.
    if (index < 1 || index > LastTChannel || w100 > 5)
        LastErr.Raise(ClassName() + QStringLiteral(".SetW100 - wrong AIndex or AValue"));
    FW100[std::size_t(index)] = w100;
    // The pair is checked as a whole, so the result also depends on the sensor set before: code 0
    // gives byte 1 with sensor 1 and byte 3 with sensor 2.
    encodeSensor(index);
}

std::uint8_t TNORK24Secondary::GetW100(int index)
{
    CheckIndex(index, 1, LastTChannel, ClassName() + QStringLiteral(".GetW100 - wrong AIndex or AValue"));
    // Refreshes the cached sensor too, since one byte carries both.
    decodeSensor(index);
    return FW100[std::size_t(index)];
}

bool TNORK24Secondary::GetFailureT(int index)
{
    // The channel check is made inside failed, as in the other two failure getters.
    return failed(F::TFailureReg, index, "GetFailureT");
}

// ---- flow -----------------------------------------------------------------------------------------

double TNORK24Secondary::GetVolume(int index)
{
    checkChannel(index, "GetVolume");
    // The volume of this board is one float, so there is no separate fraction to add.
    return Number(F::VolumeReg, index, "GetVolume");
}

bool TNORK24Secondary::GetFailureV(int index)
{
    return failed(F::VFailureReg, index, "GetFailureV");
}

// The register holds the reciprocal of the weight times 1000: a weight of 0.01 is stored as 1 /
// (0.01 · 1000) = 0.1. GetKp must use the matching formula.
void TNORK24Secondary::SetKp(int index, double value)
{
    // A weight of 0 would be sent as an infinite value.
    if (!(value > 0))
        LastErr.RaiseFmt("{}.SetKp - zero or negative pulse weight", str(ClassName()));
    // The base class stores the converted value and receives the channel unchanged.
    TNORKBase::SetKp(index, 1.0 / (value * 1000.0));
}

// Undoes the conversion of SetKp: a stored 0.1 gives 1 / (0.1 · 1000) = 0.01.
double TNORK24Secondary::GetKp(int index)
{
    const double stored = TNORKBase::GetKp(index);
    // A stored 0 has no reciprocal, so it raises an error and is not returned as an infinite
    // weight.
    if (stored == 0)
        LastErr.RaiseFmt("{}.GetKp - zero pulse weight", str(ClassName()));
    return 1.0 / (stored * 1000.0);
}

// ---- pressure ----------------------------------------------------------------------------------------

double TNORK24Secondary::GetPressure(int index)
{
    checkChannel(index, "GetPressure");
    return Number(F::PressureReg, index, "GetPressure");
}

bool TNORK24Secondary::GetFailureP(int index)
{
    return failed(F::PFailureReg, index, "GetFailureP");
}

// Takes the upper limit from the range byte and refreshes the cached lower limit at the same time.
std::uint8_t TNORK24Secondary::GetMaxCur(int index)
{
    checkChannel(index, "GetMaxCur");
    decodeCurrentRange(index);
    return FMaxCurCode[std::size_t(index)];
}

void TNORK24Secondary::SetMaxCur(int index, std::uint8_t value)
{
    checkChannel(index, "SetMaxCur");
    // The cache is updated before encoding because encodeCurrentRange looks up the cached pair.
    FMaxCurCode[std::size_t(index)] = value;
    encodeCurrentRange(index);
}

std::uint8_t TNORK24Secondary::GetMinCur(int index)
{
    checkChannel(index, "GetMinCur");
    decodeCurrentRange(index);
    return FMinCurCode[std::size_t(index)];
}

// Changes the lower half only; the upper code stays as last set or decoded. With upper code 1,
// lower code 1 gives byte 1 and lower code 0 gives byte 3.
void TNORK24Secondary::SetMinCur(int index, std::uint8_t value)
{
    checkChannel(index, "SetMinCur");
    FMinCurCode[std::size_t(index)] = value;
    encodeCurrentRange(index);
}

std::uint8_t TNORK24Secondary::GetMaxPress(int index)
{
    checkChannel(index, "GetMaxPress");
    // Returns the code last kept in the cache; unlike the current limits, it is not decoded from
    // the register.
    return FMaxPressCode[std::size_t(index)];
}

void TNORK24Secondary::SetMaxPress(int index, std::uint8_t value)
{
    checkChannel(index, "SetMaxPress");
    FMaxPressCode[std::size_t(index)] = value;
    // The device numbers its pressure limits from 1 and the shared code starts at 0, so code 2 is
    // stored as 3.
    Assign(F::PMaxReg, index, Variant::i4(value + 1), "SetMaxPress");
}

// ---- heat ------------------------------------------------------------------------------------------------

double TNORK24Secondary::GetW(int index)
{
    checkChannel(index, "GetW");
    // Here the whole heat value sits in WFracReg as one float, and no integer part has to be
    // added.
    return Number(F::WFracReg, index, "GetW");
}

bool TNORK24Secondary::StartWarm(int index)
{
    // The index is checked like a channel, but the heat start exists once for the board.
    checkChannel(index, "StartWarm");
    // Writes the cold-water temperature and pressure and the heat unit, which therefore have to be
    // set beforehand.
    return Run(T::StartWTr, 1, "StartWarm");
}

// ---- map and the common parameters ------------------------------------------------------------------------

void TNORK24Secondary::RequestQID()
{
    BindManager(ClassName() + QStringLiteral(".RequestQID FMBM = nil"));
    // The steps below append to the groups, so these have to be empty when the map is requested
    // again.
    ClearGroups();
    TMapBuilder builder = Builder(any, QString());
    // Each transaction table needs its registers in the groups already, and the last one draws on
    // all three register tables. Moving a transaction step ahead of its registers would leave it
    // without ids to refer to.
    builder.AddRegisters(kSerialRegisters, RegGroups());
    builder.AddTransactions(kSerialTransactions, RegGroups(), TransGroups());
    builder.AddRegisters(kCommandRegisters, RegGroups());
    builder.AddTransactions(kProgramTransactions, RegGroups(), TransGroups());
    builder.AddRegisters(kChannelRegisters, RegGroups());
    builder.AddTransactions(kTransactions, RegGroups(), TransGroups());
}

void TNORK24Secondary::ReleaseQID()
{
    // Without a bound manager there is nothing to release. shared_from_this requires that the
    // object is held by a shared pointer, so this must not be called from a constructor or
    // destructor.
    if (FMBM)
        FMBM->RemoveOwner(shared_from_this());
}

// Parses the text as an integer and puts it in the register. WriteParam0Tr sends it together with
// all six reference resistances, so these should be set before that transaction runs.
void TNORK24Secondary::SetPrimarySerial(const QString& text)
{
    Assign(F::PrimarySerialReg, 1, Variant::i4(StrToIntTrim(text)), "SetPrimarySerial");
}

void TNORK24Secondary::SetRefResistance(int channel, double ohm)
{
    // Needed because the resistances are a group of six, one for each channel.
    checkChannel(channel, "SetRefResistance");
    // Each channel starts from the registered 500 ohms, so a channel that is not set here is sent
    // with that value.
    Assign(F::RefResistanceReg, channel, Variant::r8(ohm), "SetRefResistance");
}

} // namespace brenmo::zeb
