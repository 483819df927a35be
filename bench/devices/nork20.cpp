/*
 * Describes a six-point device as two tables, registers and the transactions that read or write
 * them, and gives typed access to values packed in its register bytes. RequestQID turns the tables
 * into the manager's registers and transactions and fills the groups through which the other
 * methods find a register by field and index, so it has to run before them. Getters decode a
 * register value; setters merge their bits into the current value and assign the result. Reset,
 * SensorsOff and the Start methods first put the needed values into the registers and then hand
 * over to the TNORKBase method of the same name.
 */
#include "bench/devices/nork20.h"

#include "bench/comm/modbus_manager.h"
#include "bench/core/last_err.h"

namespace brenmo::zeb {

namespace {

using namespace map_terms;

// Masks of the FVersionID values a table row applies to. TAddReg and PMulReg have one row for type
// 1 and another for type 7, with different addresses and scales, so the two rows must not share a
// mask.
constexpr std::uint32_t k1 = ForType(1);
constexpr std::uint32_t k7 = ForType(7);
constexpr std::uint32_t k17 = k1 | k7;

// Enable/state byte of a point.
constexpr unsigned kPressureOn = 0x01;
// A failure bit sits directly above the enable bit of the same sensor, and both live in one byte:
// the EnableReg and FailureReg rows have the same address 0x00AD. Writing the enables therefore
// writes the failure bits too.
constexpr unsigned kPressureFailure = 0x02;
constexpr unsigned kTemperatureOn = 0x04;
constexpr unsigned kTemperatureFailure = 0x08;
constexpr unsigned kFlowOn = 0x10;
constexpr unsigned kFlowFailure = 0x20;

// Sensor-type byte: bit 0 copper, bits 1-2 W100, bits 4-5 nominal (1 = 50, 2 = 100, 3 = 500 Ohm).
constexpr unsigned kCopper = 0x01;
// Bit 1 carries the W100 choice and bit 2 is set by SetW100 for copper only, so the codes in use
// are 0 and 2 without copper, 4 and 6 with it.
constexpr unsigned kW100Bits = 0x06;
// The 0x32 of the sensor type row splits into nominal 3, W100 bits 2 and no copper, which
// GetSensor reports as 2 and GetW100 as 0.
constexpr int kNominalShift = 4;

// Pressure-type byte: bits 0-3 upper pressure code, 4-5 lower current, 6-7 upper current.
constexpr unsigned kMaxPressBits = 0x0F;
// Codes 1 and 2 are the ones SetMinCur writes, as 0x10 and 0x20.
constexpr unsigned kMinCurBits = 0x30;
// Codes 1 to 3 are the ones SetMaxCur writes. The 0xA6 of the pressure type row splits into upper
// current code 2, lower current code 2 and pressure code 6.
constexpr unsigned kMaxCurBits = 0xC0;
// Four bits could hold up to 15; codes 13 to 15 are refused on writing and replaced by 5 on
// reading.
constexpr int kMaxPressCode = 12;

// clang-format off
constexpr TRegSpec kRegisters[] = {
    {"Заводской номер прибора", rtHolding, 19, 0x8000, 1, 0, 0, 0, 1, F::SerialReg, k17},
    {"Системные часы", rtHolding, 19, 0x8002, 1, 0, 0, 0, 1, F::ClockReg, k17},
    {"Точка %d - подключение РТД", rtHolding, 17, 0x0086, 6, 5, 0, 0x11, 1, F::RTDLinkReg, k17},
    {"Точка %d - разрешение ПД / ПР / ПТ", rtHolding, 17, 0x00AD, 6, 5, 0, 0, 1, F::EnableReg, k17},
    {"Точка %d - отказ датчиков", rtHolding, 17, 0x00AD, 6, 5, 0, 0, 1, F::FailureReg, k17},
    {"Канал %d - договорная температура", rtHolding, 4, 0xC06A, 6, 28, 0, 0, 1, F::ContractTReg, k17},
    {"Канал %d - договорное давление", rtHolding, 4, 0xC072, 6, 28, 5000, 0, 1, F::ContractPReg, k17},
    {"Давление холодной воды", rtHolding, 4, 0xC056, 1, 0, 2000, 0, 1, F::ColdWaterPReg, k17},
    {"Температура холодной воды (зимой), C", rtHolding, 4, 0xC04E, 1, 0, 0, 0, 1, F::ColdWaterTReg, k17},
    {"Точка %d - тип ПТ", rtHolding, 17, 0x00AB, 6, 5, 0x32, 0, 1, F::SensorTypeReg, k17},
    {"Точка %d - температура", rtInput, 4, 0xC058, 6, 6, 0, 0, 1, F::TemperatureReg, k17},
    {"Точка %d - аддитивная температурная поправка", rtHolding, 16, 0x00A9, 6, 5, 0, 0, 0.01, F::TAddReg, k1},
    {"Точка %d - аддитивная температурная поправка (Ом)", rtHolding, 4, 0xC11E, 6, 8, 0, 0, 1, F::TAddReg, k7},
    {"Канал %d -  мультипликативная  температурная поправка", rtHolding, 4, 0xC120, 6, 8, 1, 0, 1, F::TMulReg, k7},
    {"Точка %d - сопротивление (Ом)", rtInput, 4, 0xC07A, 6, 4, 0, 0, 1, F::ResistanceReg, k7},
    {"Точка %d - вес импульса", rtHolding, 4, 0xC10C, 6, 2, 1000, 0, 0.001, F::KpReg, k17},
    {"Канал %d - полная масса воды", rtHolding, 4, 0xC066, 6, 28, 0, 0, 1, F::MassReg, k17},
    {"Канал %d - дробная часть полной массы", rtHolding, 4, 0xC068, 6, 28, 0, 0, 1, F::MassFracReg, k17},
    {"Точка %d - тип ПД", rtHolding, 18, 0x00AC, 6, 5, 0xA6, 0, 1, F::PressureTypeReg, k17},
    {"Точка %d - давление", rtInput, 4, 0xC05A, 6, 6, 0, 0, 1, F::PressureReg, k17},
    {"Точка %d - поправка давления", rtHolding, 16, 0x00AA, 6, 5, 0, 0, 0.1, F::PMulReg, k1},
    {"Точка %d - аддитивная поправка давления (А)", rtHolding, 4, 0xC122, 6, 8, 0, 0, 1000, F::PAddReg, k7},
    {"Точка %d - мультипликативная поправка давления", rtHolding, 4, 0xC124, 6, 8, 1, 0, 1, F::PMulReg, k7},
    {"Точка %d - ток (А)", rtInput, 4, 0xC07C, 6, 4, 0, 0, 1000, F::CurrentReg, k7},
    {"Теплосистема 1 - W1 (целая часть)", rtHolding, 4, 0xC000, 1, 0, 0, 0, 1000, F::WReg, k17},
    {"Теплосистема 1 - W2 (целая часть)", rtHolding, 4, 0xC002, 1, 0, 0, 0, 1000, F::WReg, k17},
    {"Теплосистема 2 - W3 (целая часть)", rtHolding, 4, 0xC00C, 1, 0, 0, 0, 1000, F::WReg, k17},
    {"Теплосистема 2 - W4 (целая часть)", rtHolding, 4, 0xC00E, 1, 0, 0, 0, 1000, F::WReg, k17},
    {"Теплосистема 3 - W5 (целая часть)", rtHolding, 4, 0xC018, 1, 0, 0, 0, 1000, F::WReg, k17},
    {"Теплосистема 3 - W6 (целая часть)", rtHolding, 4, 0xC01A, 1, 0, 0, 0, 1000, F::WReg, k17},
    {"Теплосистема 1 - W1 (дробная часть)", rtHolding, 4, 0xC006, 1, 0, 0, 0, 1000, F::WFracReg, k17},
    {"Теплосистема 1 - W2 (дробная часть)", rtHolding, 4, 0xC008, 1, 0, 0, 0, 1000, F::WFracReg, k17},
    {"Теплосистема 2 - W3 (дробная часть)", rtHolding, 4, 0xC012, 1, 0, 0, 0, 1000, F::WFracReg, k17},
    {"Теплосистема 2 - W4 (дробная часть)", rtHolding, 4, 0xC014, 1, 0, 0, 0, 1000, F::WFracReg, k17},
    {"Теплосистема 3 - W5 (дробная часть)", rtHolding, 4, 0xC01E, 1, 0, 0, 0, 1000, F::WFracReg, k17},
    {"Теплосистема 3 - W6 (дробная часть)", rtHolding, 4, 0xC020, 1, 0, 0, 0, 1000, F::WFracReg, k17},
    {"Теплосистема 1 - номер канала массы 1 для W1", rtHolding, 17, 0x0B, 1, 0, 1, 0, 1, F::HeatMassChReg, k17},
    {"Теплосистема 1 - номер канала массы 1 для W2", rtHolding, 17, 0x0D, 1, 0, 2, 0, 1, F::HeatMassChReg, k17},
    {"Теплосистема 2 - номер канала массы 1 для W3", rtHolding, 17, 0x34, 1, 0, 3, 0, 1, F::HeatMassChReg, k17},
    {"Теплосистема 2 - номер канала массы 1 для W4", rtHolding, 17, 0x36, 1, 0, 4, 0, 1, F::HeatMassChReg, k17},
    {"Теплосистема 3 - номер канала массы 1 для W5", rtHolding, 17, 0x5D, 1, 0, 5, 0, 1, F::HeatMassChReg, k17},
    {"Теплосистема 3 - номер канала массы 1 для W6", rtHolding, 17, 0x5F, 1, 0, 6, 0, 1, F::HeatMassChReg, k17},
    {"Теплосистема 1 - номер канала энтальпии 2 для W1", rtHolding, 17, 0x0F, 1, 0, 1, 0, 1, F::HeatEnthalpyChReg, k17},
    {"Теплосистема 1 - номер канала энтальпии 1 для W2", rtHolding, 17, 0x11, 1, 0, 2, 0, 1, F::HeatEnthalpyChReg, k17},
    {"Теплосистема 2 - номер канала энтальпии 1 для W3", rtHolding, 17, 0x38, 1, 0, 3, 0, 1, F::HeatEnthalpyChReg, k17},
    {"Теплосистема 2 - номер канала энтальпии 1 для W4", rtHolding, 17, 0x3A, 1, 0, 4, 0, 1, F::HeatEnthalpyChReg, k17},
    {"Теплосистема 3 - номер канала энтальпии 1 для W5", rtHolding, 17, 0x61, 1, 0, 5, 0, 1, F::HeatEnthalpyChReg, k17},
    {"Теплосистема 3 - номер канала энтальпии 1 для W6", rtHolding, 17, 0x63, 1, 0, 6, 0, 1, F::HeatEnthalpyChReg, k17},
    {"Теплосистема 1 - номер канала энтальпии 1 для W1", rtHolding, 17, 0x10, 1, 0, 0, 0, 1, F::HeatEnthalpyCh2Reg, k17},
    {"Теплосистема 1 - номер канала энтальпии 2 для W2", rtHolding, 17, 0x12, 1, 0, 0, 0, 1, F::HeatEnthalpyCh2Reg, k17},
    {"Теплосистема 2 - номер канала энтальпии 2 для W3", rtHolding, 17, 0x39, 1, 0, 0, 0, 1, F::HeatEnthalpyCh2Reg, k17},
    {"Теплосистема 2 - номер канала энтальпии 2 для W4", rtHolding, 17, 0x3B, 1, 0, 0, 0, 1, F::HeatEnthalpyCh2Reg, k17},
    {"Теплосистема 3 - номер канала энтальпии 2 для W5", rtHolding, 17, 0x62, 1, 0, 0, 0, 1, F::HeatEnthalpyCh2Reg, k17},
    {"Теплосистема 3 - номер канала энтальпии 2 для W6", rtHolding, 17, 0x64, 1, 0, 0, 0, 1, F::HeatEnthalpyCh2Reg, k17},
    // Each heat system is a block of 41 bytes; the W2 formula indexes follow those of W1.
    {"Теплосистема %d - индекс формулы W1", rtHolding, 17, 0x0013, 3, 41, 3, 0, 1, F::HeatFormulaReg, k17},
    {"Теплосистема %d - индекс формулы W2", rtHolding, 17, 0x0014, 3, 41, 3, 0, 1, F::HeatFormulaReg, k17},
};

// The formula register of heat value K: "индекс формулы W1" of heat system (K + 1) div 2 for odd
// K, "индекс формулы W2" of that system for even K (0-based within the group of six).
constexpr int formulaOfHeatValue(int k)
{
    // Rounds up to the heat system: values 1 and 2 belong to system 1, 3 and 4 to system 2, 5 and
    // 6 to system 3.
    const int system = (k + 1) / 2;
    // Values 1 to 6 give 0, 3, 1, 4, 2, 5. This relies on the W1 formula row standing before the
    // W2 row in kRegisters with three copies each; swapping the rows or changing their count
    // breaks the mapping.
    return (k % 2 == 1 ? 0 : 3) + system - 1;
}

// The number after the name is how many copies a transaction has: six for those made per point or
// heat value, one for those of the whole device. Actions marked k7 touch ResistanceReg, TMulReg,
// CurrentReg and PAddReg, which have no type 1 row, so the mark must stay as long as those
// registers are limited to type 7. RemoveActionOfEachCopy addresses actions by number, so
// reordering a list affects its callers.
constexpr TTransSpec kTransactions[] = {
    {"Читаем заводской номер прибора", 1, T::ReadSerialTr, false, {{{F::SerialReg, R, First}}}},
    {"Отказы датчиков РТД", 6, T::FailuresTr, false, {{{F::FailureReg, R, Own}}}},
    {"Отключаем датчики РТД", 1, T::SensorsOffTr, false, {{{F::EnableReg, W, All}}}},
    {"Температура - считываем измеренные значения", 6, T::ReadTTr, false,
     {{{F::TemperatureReg, R, Own}, {F::ResistanceReg, R, Own, k7}}}},
    {"Температура - запись поправок для температуры", 6, T::CalibrateTTr, false,
     {{{F::TAddReg, W, Own}, {F::TMulReg, W, Own, k7}}}},
    {"Температура - запуск поверки - канал %d", 6, T::StartTTr, false,
     {{{F::SensorTypeReg, W, Own}, {F::EnableReg, W, Own}}}},
    {"Объемный расход - считываем измеренные значения в канале", 6, T::ReadVTr, false,
     {{{F::MassReg, R, Own}, {F::MassFracReg, R, Own}}}},
    {"Расход - запуск поверки - канал %d", 6, T::StartVTr, false,
     {{{F::KpReg, W, Own}, {F::EnableReg, W, Own}, {F::ContractPReg, W, Own}, {F::ContractTReg, W, Own}}}},
    {"Давление - считываем измеренные значения в канале", 6, T::ReadPTr, false,
     {{{F::PressureReg, R, Own}, {F::CurrentReg, R, Own, k7}}}},
    {"Калибровка давления", 6, T::CalibratePTr, false, {{{F::PMulReg, W, Own}, {F::PAddReg, W, Own, k7}}}},
    {"Запуск поверки давления", 6, T::StartPTr, false,
     {{{F::EnableReg, W, Own}, {F::RTDLinkReg, W, Own}, {F::PressureTypeReg, W, Own}}}},
    {"Тепло - считываем измеренные значения", 6, T::ReadWTr, false, {{{F::WReg, R, Own}, {F::WFracReg, R, Own}}}},
    // The formula register of a heat value is no fixed shift of its number: six single copies.
    {"Теплосистема - запуск поверки тепла - %d", 6, T::StartWTr, true,
     {{{F::HeatMassChReg, W, Own}, {F::HeatEnthalpyChReg, W, Own}, {F::HeatEnthalpyCh2Reg, W, Own},
       {F::HeatFormulaReg, W, TActScope::Custom, any, formulaOfHeatValue}, {F::ColdWaterTReg, W, First},
       {F::ColdWaterPReg, W, First}}}},
    {"Сброс", 1, T::ResetTr, false,
     {{{F::MassReg, W, All}, {F::MassFracReg, W, All}, {F::WReg, W, All}, {F::WFracReg, W, All}}}},
    {"Общие параметры - чтение", 1, T::ReadParam0Tr, false,
     {{{F::SerialReg, R, First}, {F::ClockReg, R, First}, {F::ColdWaterTReg, R, First}, {F::ColdWaterPReg, R, First}}}},
    {"Заводской номер - чтение", 1, T::ReadParam5Tr, false, {{{F::SerialReg, R, First}}}},
    {"Температурный вход %d - чтение параметров", 6, T::ReadParam1Tr, false,
     {{{F::EnableReg, R, Own}, {F::SensorTypeReg, R, Own}, {F::TAddReg, R, Own}, {F::TMulReg, R, Own, k7}}}},
    {"Импульсный вход %d - чтение параметров", 6, T::ReadParam2Tr, false, {{{F::EnableReg, R, Own}, {F::KpReg, R, Own}}}},
    {"Давление %d - чтение параметров", 6, T::ReadParam3Tr, false,
     {{{F::EnableReg, R, Own}, {F::ContractPReg, R, Own}, {F::PMulReg, R, Own}, {F::PAddReg, R, Own, k7}}}},
    {"Общие параметры - запись", 1, T::WriteParam0Tr, false,
     {{{F::SerialReg, W, First}, {F::ClockReg, W, First}, {F::ColdWaterTReg, W, First}, {F::ColdWaterPReg, W, First}}}},
    {"Температурный вход %d - запись параметров", 6, T::WriteParam1Tr, false,
     {{{F::EnableReg, W, Own}, {F::SensorTypeReg, W, Own}, {F::TAddReg, W, Own}, {F::TMulReg, W, Own, k7}}}},
    {"Импульсный вход %d - запись параметров", 6, T::WriteParam2Tr, false, {{{F::EnableReg, W, Own}, {F::KpReg, W, Own}}}},
    {"Давление %d - запись параметров", 6, T::WriteParam3Tr, false,
     {{{F::EnableReg, W, Own}, {F::ContractPReg, W, Own}, {F::PMulReg, W, Own}, {F::PAddReg, W, Own, k7}}}},
};
// clang-format on

// A code error of the 020 is raised as it is, not kept as the application's last error.
[[noreturn]] void raisePlain(const char* text)
{
    // Callers rely on this not returning: the default case of SetSensor would otherwise go on and
    // store nominal 0.
    throw EZebError(text);
}

} // namespace

TNORK20::TNORK20()
{
    // Channels count from 1, and 6 matches the copy count of the per-point register rows.
    // GetPressure tests against LastChannel directly.
    FirstChannel = 1;
    LastChannel = 6;
}

unsigned TNORK20::Bits(TRegField field, int index, const char* operation) const
{
    // The mask keeps the low 16 bits, so a negative value such as -1 comes out as 0xFFFF and not
    // with all the upper bits set.
    return unsigned(Integer(field, index, operation)) & 0xFFFFu;
}

void TNORK20::SetBits(TRegField field, int index, unsigned value, const char* operation)
{
    // Replaces the whole register value. A caller that means to change only some bits has to merge
    // them with the result of Bits first.
    Assign(field, index, Variant::i4(std::int32_t(value)), operation);
}

// Sets or clears the bits of MASK in the enable byte and keeps the others, failure bits included.
// With 0x05 held, switching 0x10 on gives 0x15, and switching 0x04 off gives 0x01. The index is
// not checked here, so callers check it or loop within the register count.
void TNORK20::SetEnableBits(int index, unsigned mask, bool on, const char* operation)
{
    // Only the low byte takes part; anything above it is dropped from the value written back.
    const unsigned old = Bits(F::EnableReg, index, operation) & 0xFFu;
    SetBits(F::EnableReg, index, on ? old | mask : old & ~mask, operation);
}

void TNORK20::SetPeriod(int period)
{
    FPeriod = period; // the 020 has no period register
}

// ---- temperature ------------------------------------------------------------------------------------

std::uint8_t TNORK20::GetSensor(int index)
{
    // Sensor codes are 0 to 2 for platinum 50, 100 and 500 Ohm, and 3 and 4 for copper 50 and 100
    // Ohm.
    CheckChannel(F::SensorTypeReg, index, QStringLiteral("TNORK20.GetSensor wrong AIndex"));
    const unsigned b = Bits(F::SensorTypeReg, index, "GetSensor");
    const unsigned nominal = (b >> kNominalShift) & 3u;
    // Nominal 0 has to be excluded, since subtracting 1 from it would wrap to 255 in the returned
    // byte.
    if ((b & kCopper) == 0 && nominal >= 1)
        return std::uint8_t(nominal - 1); // Pt50, Pt100, Pt500
    if ((b & kCopper) != 0 && (nominal == 1 || nominal == 2))
        return std::uint8_t(nominal + 2); // Cu50, Cu100
    // Combinations without a code of their own, nominal 0 or copper with nominal 3, are reported
    // as 3, the same as copper 50.
    return 3;
}

void TNORK20::SetSensor(int index, std::uint8_t sensor)
{
    CheckChannel(F::SensorTypeReg, index, QStringLiteral("TNORK20.SetSensor wrong AIndex"));
    // Code 1 ends as nominal 2 without copper, code 4 as nominal 2 with the copper bit; GetSensor
    // turns both back into the code given here.
    unsigned material = 0;
    unsigned nominal = 0;
    switch (sensor) {
    case 1: nominal = 2; break;
    case 2: nominal = 3; break;
    case 3: material = kCopper; nominal = 1; break;
    case 4: material = kCopper; nominal = 2; break;
    default: raisePlain("TNORK20.SetSensor - wrong sen"); // Pt50 cannot be set on this device
    }
    const unsigned b = Bits(F::SensorTypeReg, index, "SetSensor");
    // The W100 bits are carried over unchanged, although SetW100 picks them by material. After a
    // change between platinum and copper, call SetW100 again: a platinum 2 stays 2 here, while
    // copper uses 6 for the same choice.
    SetBits(F::SensorTypeReg, index, (b & kW100Bits) | material | (nominal << kNominalShift), "SetSensor");
}

void TNORK20::SetW100(int index, std::uint8_t w100)
{
    CheckChannel(F::SensorTypeReg, index, QStringLiteral("TNORK20.SetW100 wrong AIndex"));
    if (w100 > 1)
        raisePlain("TNORK20.SetW100 - wrong w_100");
    // The material comes from the register, so SetSensor has to be called before this method when
    // both are changed.
    const bool copper = GetSensor(index) >= 3;
    // For copper, 0 and 1 are stored as 6 and 4, otherwise as 2 and 0.
    const unsigned bits = copper ? (w100 == 0 ? 6u : 4u) : (w100 == 0 ? 2u : 0u);
    const unsigned b = Bits(F::SensorTypeReg, index, "SetW100");
    // Keeps the copper and nominal bits and replaces the W100 bits. Setting 1 on 0x32 gives 0x30.
    SetBits(F::SensorTypeReg, index, (b & (kCopper | (3u << kNominalShift))) | bits, "SetW100");
}

std::uint8_t TNORK20::GetW100(int index)
{
    CheckChannel(F::SensorTypeReg, index, IndexError("GetW100"));
    // Bit 1 alone decides: it is set in codes 2 and 6 and clear in 0 and 4, so the material need
    // not be known. The answer is inverted, a set bit meaning 0.
    return (Bits(F::SensorTypeReg, index, "GetW100") & 0x02u) ? 0 : 1;
}

bool TNORK20::GetFailureT(int index)
{
    CheckChannel(F::FailureReg, index, IndexError("GetFailureT"));
    // Taken from FailureReg, the register FailuresTr reads, and not from EnableReg, though both
    // rows have the same address.
    return (Bits(F::FailureReg, index, "GetFailureT") & kTemperatureFailure) != 0;
}

bool TNORK20::GetTCW(int index)
{
    CheckChannel(F::EnableReg, index, QStringLiteral("TNORK20.GetEnableT wrong AIndex"));
    // Reports the temperature enable bit of the point.
    return (Bits(F::EnableReg, index, "GetTCW") & kTemperatureOn) != 0;
}

void TNORK20::SetTCW(int index, bool value)
{
    CheckChannel(F::EnableReg, index, QStringLiteral("TNORK20.SetEnableT - wrong AIndex"));
    // The other sensors of the point keep their state, as only the temperature bit is in the mask.
    SetEnableBits(index, kTemperatureOn, value, "SetTCW");
}

// ---- flow -----------------------------------------------------------------------------------------------

double TNORK20::GetVolume(int index)
{
    CheckChannel(F::MassReg, index, QStringLiteral("TNORK20.GetVolume wrong AIndex"));
    // The total is kept in two registers, whole part and fraction, so 12 and 0.25 give 12.25.
    // ReadVTr reads both in one transaction, which keeps the parts together; using one without the
    // other loses part of the total.
    return Number(F::MassReg, index, "GetVolume") + Number(F::MassFracReg, index, "GetVolume");
}

bool TNORK20::GetFailureV(int index)
{
    CheckChannel(F::FailureReg, index, IndexError("GetFailureV"));
    // The failure bit for flow is 0x20; the neighbouring 0x10 only says that flow is enabled.
    return (Bits(F::FailureReg, index, "GetFailureV") & kFlowFailure) != 0;
}

bool TNORK20::GetEnabledV(int index)
{
    CheckChannel(F::EnableReg, index, QStringLiteral("TNORK20.GetEnableV wrong AIndex"));
    return (Bits(F::EnableReg, index, "GetEnabledV") & kFlowOn) != 0;
}

void TNORK20::SetEnabledV(int index, bool value)
{
    CheckChannel(F::EnableReg, index, QStringLiteral("TNORK20.SetEnableV - wrong AIndex"));
    // Shares the byte with the temperature and pressure enables, hence the merge in SetEnableBits
    // and no direct assignment.
    SetEnableBits(index, kFlowOn, value, "SetEnabledV");
}

// ---- pressure --------------------------------------------------------------------------------------------

double TNORK20::GetPressure(int index)
{
    // The range is tested before the group is asked, so Has sees only indexes from 1 to
    // LastChannel. The error is thrown directly through raisePlain.
    if (index < 1 || index > LastChannel || !Reg(F::PressureReg).Has(index))
        raisePlain("TNORK20.GetPressure - wrong AIndex");
    return Number(F::PressureReg, index, "GetPressure");
}

bool TNORK20::GetFailureP(int index)
{
    CheckChannel(F::FailureReg, index, QStringLiteral("TNORK20.GetFailureP wrong AIndex"));
    // Tests bit 0x02, so a point whose pressure is enabled without failure, 0x01, gives false.
    return (Bits(F::FailureReg, index, "GetFailureP") & kPressureFailure) != 0;
}

bool TNORK20::GetEnabledP(int index)
{
    CheckChannel(F::EnableReg, index, QStringLiteral("TNORK20.GetEnabledP wrong AIndex"));
    return (Bits(F::EnableReg, index, "GetEnabledP") & kPressureOn) != 0;
}

void TNORK20::SetEnabledP(int index, bool value)
{
    CheckChannel(F::EnableReg, index, QStringLiteral("TNORK20.SetEnabledP - wrong AIndex"));
    SetEnableBits(index, kPressureOn, value, "SetEnabledP");
}

std::uint8_t TNORK20::GetMaxCur(int index)
{
    CheckChannel(F::PressureTypeReg, index, QStringLiteral("TNORK20.GetMaxCur wrong AIndex"));
    // Moves bits 6-7 down to a code of 0 to 3; 0xA6 gives 2, returned as 1.
    const unsigned code = (Bits(F::PressureTypeReg, index, "GetMaxCur") & kMaxCurBits) >> 6;
    // Stored codes are one above the returned value. Code 0, which SetMaxCur does not write, is
    // returned as 0 like code 1, which also avoids a wrap to 255.
    return code >= 1 ? std::uint8_t(code - 1) : 0;
}

void TNORK20::SetMaxCur(int index, std::uint8_t value)
{
    CheckChannel(F::PressureTypeReg, index, QStringLiteral("TNORK20.SetMaxCur wrong AIndex"));
    // A value of 3 would be stored as 4 shifted by 6, which is 0x100 and lies outside the byte.
    if (value > 2)
        raisePlain("TNORK20.SetMaxCur - wrong AValue");
    const unsigned b = Bits(F::PressureTypeReg, index, "SetMaxCur");
    // Clears the old code before the new one is put in, since OR alone would mix the two. Value 2
    // on 0xA6 gives 0xE6, with the pressure code and the lower current unchanged.
    SetBits(F::PressureTypeReg, index, (b & ~kMaxCurBits) | (unsigned(value + 1) << 6), "SetMaxCur");
}

std::uint8_t TNORK20::GetMaxPress(int index)
{
    CheckChannel(F::PressureTypeReg, index, QStringLiteral("TNORK20.GetMaxPress wrong AIndex"));
    const unsigned code = Bits(F::PressureTypeReg, index, "GetMaxPress") & kMaxPressBits;
    // Codes 13 to 15 have no pressure assigned and are returned as 5.
    return code <= unsigned(kMaxPressCode) ? std::uint8_t(code) : 5;
}

void TNORK20::SetMaxPress(int index, std::uint8_t value)
{
    CheckChannel(F::PressureTypeReg, index, IndexError("SetMaxPress"));
    // Bits 0-3 hold codes 0..12 only; a larger value would spill into the current bits.
    if (value > kMaxPressCode)
        raisePlain("TNORK20.SetMaxPress - wrong AValue");
    const unsigned b = Bits(F::PressureTypeReg, index, "SetMaxPress");
    // The value needs no shift because the pressure code starts at bit 0; 12 on 0xA6 gives 0xAC.
    SetBits(F::PressureTypeReg, index, (b & ~kMaxPressBits) | value, "SetMaxPress");
}

std::uint8_t TNORK20::GetMinCur(int index)
{
    CheckChannel(F::PressureTypeReg, index, QStringLiteral("TNORK20.GetMinCur wrong AIndex"));
    const unsigned code = (Bits(F::PressureTypeReg, index, "GetMinCur") & kMinCurBits) >> 4;
    // Only code 2 means 1; codes 0, 1 and 3 are all returned as 0.
    return code == 2 ? 1 : 0;
}

void TNORK20::SetMinCur(int index, std::uint8_t value)
{
    CheckChannel(F::PressureTypeReg, index, QStringLiteral("TNORK20.SetMinCur wrong AIndex"));
    // A value of 3 or more would reach the upper current bits, and 2 would store code 3, which
    // GetMinCur returns as 0.
    if (value > 1)
        raisePlain("TNORK20.SetMinCur - wrong AValue");
    const unsigned b = Bits(F::PressureTypeReg, index, "SetMinCur");
    // Values 0 and 1 are stored as codes 1 and 2, so 0 on 0xA6 gives 0x96.
    SetBits(F::PressureTypeReg, index, (b & ~kMinCurBits) | (unsigned(value + 1) << 4), "SetMinCur");
}

// ---- heat ----------------------------------------------------------------------------------------------------

double TNORK20::GetW(int index)
{
    CheckChannel(F::WReg, index, QStringLiteral("TNORK20.GetW wrong AIndex"));
    // Whole and fractional parts are added first and the sum is divided by 1000: 2500 and 500 give
    // 3.0. The index is the number of the heat value, W1 to W6, two for each heat system.
    return (Number(F::WReg, index, "GetW") + Number(F::WFracReg, index, "GetW")) / 1000.0;
}

// ---- map ---------------------------------------------------------------------------------------------------------

void TNORK20::RequestQID()
{
    // Binding comes first, as the map is built in the manager.
    BindManager(QStringLiteral("TNORK.RequestQID FMBM = nil"));
    // Groups left from an earlier call are dropped before the builder fills them again.
    ClearGroups();
    TMapBuilder builder = Builder(k17, QStringLiteral("TNORK20.RequestQID - wrong FVersionID"));
    // Registers go before transactions, because the transaction actions find their registers
    // through the groups filled here.
    builder.AddRegisters(kRegisters, RegGroups());
    builder.AddTransactions(kTransactions, RegGroups(), TransGroups());
}

// Builds the type 7 map whatever FVersionID the object has, then moves two correction groups to
// the addresses of this board. NOMANAGER is the caller's own text for a missing manager.
void TNORK20::BuildAs020mBoard(const QString& noManager)
{
    // Bound here ahead of RequestQID, which binds with its own text, so that a missing manager is
    // reported with the caller's.
    BindManager(noManager);
    const std::uint8_t kept = FVersionID;
    // RequestQID selects rows by FVersionID, so 7 is put in only for the time of the build.
    FVersionID = 7;
    try {
        // The qualified name prevents virtual dispatch. A derived class that overrides RequestQID
        // and calls this method from it would otherwise recurse.
        TNORK20::RequestQID();
    } catch (...) {
        // The version is restored on failure too, or the object would go on as type 7 after a
        // failed build.
        FVersionID = kept;
        throw;
    }
    FVersionID = kept;
    TRegisters& regs = FMBM->Registers();
    // Point 1 moves from 0xC120 to 0xC11C, point 2 to 0xC124, and so on in steps of 8.
    for (int p = 1; p <= Reg(F::TMulReg).Count; ++p)
        regs.SetAddress(Reg(F::TMulReg).Id(p), 0xC11C + 8 * (p - 1));
    // Point 1 moves from 0xC124 to 0xC120. The corrections of a point then lie in the order
    // TMulReg, TAddReg, PMulReg, PAddReg, two addresses apart; the two additive groups stay where
    // the table puts them.
    for (int p = 1; p <= Reg(F::PMulReg).Count; ++p)
        regs.SetAddress(Reg(F::PMulReg).Id(p), 0xC120 + 8 * (p - 1));
}

void TNORK20::RemoveActionOfEachCopy(TTransField field, int action)
{
    // One action number serves for all copies, since they are built from the same action list. An
    // empty group leaves the manager untouched.
    const TIdGroup& g = Trans(field);
    for (int k = 1; k <= g.Count; ++k)
        FMBM->Transactions().Item(g.Id(k)).Actions.RemoveAction(action);
}

void TNORK20::ReleaseQID()
{
    // Without a manager there is nothing to release. shared_from_this needs an object held by a
    // shared_ptr, so this cannot be called from a constructor or destructor.
    if (FMBM)
        FMBM->RemoveOwner(shared_from_this());
}

// ---- runs ---------------------------------------------------------------------------------------------------------

bool TNORK20::Reset()
{
    // These are the four fields that ResetTr writes. They are zeroed before the base method takes
    // over, so that the totals written are zeros and not the last values read; whole parts and
    // fractions both have to be cleared.
    for (TRegField field : {F::MassReg, F::MassFracReg, F::WReg, F::WFracReg})
        for (int i = 1; i <= Reg(field).Count; ++i)
            Assign(field, i, Variant::i4(0), "Reset");
    return TNORKBase::Reset();
}

bool TNORK20::SensorsOff()
{
    // Clears the three enable bits, mask 0x15, at each point and keeps the failure bits: 0x3F
    // becomes 0x2A. SensorsOffTr writes the whole EnableReg group, so all points are prepared
    // before the base call.
    for (int i = 1; i <= Reg(F::EnableReg).Count; ++i)
        SetEnableBits(i, kPressureOn | kTemperatureOn | kFlowOn, false, "SensorsOff");
    return TNORKBase::SensorsOff();
}

bool TNORK20::StartTemperature(int index)
{
    CheckChannel(F::EnableReg, index, QStringLiteral("TNORK20.StartTemperature - wrong AIndex"));
    // Only adds the temperature bit; flow or pressure already enabled at the point stays on.
    // StartTTr also writes SensorTypeReg, so sensor and W100 have to be set before this call.
    SetEnableBits(index, kTemperatureOn, true, "StartTemperature");
    return TNORKBase::StartTemperature(index);
}

bool TNORK20::StartConsumption(int index)
{
    CheckChannel(F::EnableReg, index, QStringLiteral("TNORK20.StartConsumption - wrong AIndex"));
    // StartVTr writes KpReg, ContractPReg and ContractTReg along with the enable byte, so their
    // values must be in place before the start.
    SetEnableBits(index, kFlowOn, true, "StartConsumption");
    return TNORKBase::StartConsumption(index);
}

bool TNORK20::StartPressure(int index)
{
    CheckChannel(F::EnableReg, index, QStringLiteral("TNORK20.StartPressure - wrong AIndex"));
    // StartPTr also writes RTDLinkReg and PressureTypeReg, so the current and pressure limits have
    // to be set beforehand.
    SetEnableBits(index, kPressureOn, true, "StartPressure");
    return TNORKBase::StartPressure(index);
}

bool TNORK20::StartWarm(int index)
{
    CheckChannel(F::EnableReg, index, QStringLiteral("TNORK20.StartWarm - wrong AIndex"));
    // Temperature and flow are switched on in a single assignment, mask 0x14; a point with 0x01
    // ends at 0x15, its pressure enable kept.
    SetEnableBits(index, kTemperatureOn | kFlowOn, true, "StartWarm");
    return TNORKBase::StartWarm(index);
}

} // namespace brenmo::zeb
