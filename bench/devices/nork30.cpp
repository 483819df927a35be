/*
 * Maps a three-channel heat calculator onto Modbus registers and runs its checks through named
 * transaction groups. RequestQID turns the constant tables into registers and groups for the
 * current FVersionID, so it has to come before any run. Setters only assign values to registers; a
 * later Run or base start call launches the group that carries them. Answers come back through
 * TransactionDone, after which the getters decode what was read. Sensor and W100 codes pass
 * through two shared per-channel caches, because the device packs both into one code.
 */
#include "bench/devices/nork30.h"

#include "bench/comm/modbus_manager.h"
#include "bench/core/last_err.h"
#include "platform/qt/dialog_service.h"

#include <QCoreApplication>

#include <cmath>

namespace brenmo::zeb {

namespace {

using namespace map_terms;

// Type masks for the last column of the tables. A row or group item marked k3 belongs to type 3
// alone, as the nominal resistance does; k23 marks what both types share.
constexpr std::uint32_t k2 = ForType(2);
constexpr std::uint32_t k3 = ForType(3);
constexpr std::uint32_t k23 = k2 | k3;

constexpr int kChannels = 3;
// State word: flow failure of channel 1, temperature failures of channels 1..3 from bit 12.
constexpr unsigned kFlowFailure1 = 1u << 5;
constexpr int kTemperatureFailureBit = 12;

// clang-format off
// The registers every 03x has, up to where the types part.
constexpr TRegSpec kCommonRegisters[] = {
    {"Заводской номер прибора", rtHolding, 19, 0x8000, 1, 0, 0, 0, 1, F::SerialReg, k23},
    {"Системные часы", rtHolding, 19, 0x8010, 1, 0, 0, 0, 1, F::ClockReg, k23},
    {"cброс накопленных значений в оперативной памяти", rtHolding, 17, 0x0031, 1, 0, 1, 0, 1, F::ResetReg, k23},
    {"Состояние НОРК-03x", rtInput, 18, 0x4000, 1, 0, 0, 0, 1, F::FailureReg, k23},
    {"Интервал накопления", rtHolding, 17, 0x0011, 1, 0, 8, 0, 4, F::PeriodReg, k23},
    // The same byte as the pulse mode below; only that one is used.
    {"Импульсный вход", rtHolding, 17, 0x0012, 1, 0, 0, 0, 1, F::None, k23},
    {"Счетчик измерений", rtHolding, 18, 0x4008, 1, 0, 0, 0, 1, F::MeasureCountReg, k23},
    {"Инициализация параметров, хранимых в EEPROM, значениями по умолчанию", rtHolding, 17, 0x0032, 1, 0, 1, 0, 1, F::EEPROMInitReg, k23},
    {"архив", rtHolding, 17, 0x0039, 1, 0, 1, 0, 1, F::ArchiveReg, k23},
    {"Счетчик тайм-аутов ожидания готовности EEPROM", rtInput, 19, 0x8032, 1, 0, 1, 0, 1, F::EEPROMTimeoutReg, k23},
    {"Счетчик ошибок записи EEPROM", rtInput, 19, 0x8034, 1, 0, 1, 0, 1, F::EEPROMWriteErrorReg, k23},
};

// Error flags appear twice on purpose: the address is 0x0002 on type 2 and 0x0005 on type 3, and
// the masks leave one row per type. Equal addresses elsewhere are no clash, since Modbus input and
// holding registers are separate spaces: 0xC000 is channel 1's temperature as an input and its
// contract pressure as a holding register. Per-channel rows give the count and then the address
// step, so temperatures sit at 0xC000, 0xC002 and 0xC004, right before the resistances at 0xC006.
constexpr TRegSpec kTypedRegisters[] = {
    {"Флаги сбоев", rtInput, 17, 0x0002, 1, 0, 0, 0, 1, F::ErrorFlagsReg, k2},
    {"Флаги сбоев", rtInput, 17, 0x0005, 1, 0, 0, 0, 1, F::ErrorFlagsReg, k3},
    {"Частота кварца (0.01 Гц)", rtHolding, 19, 0x8014, 1, 0, 1, 0, 1, F::QuartzReg, k23},
    {"Режим работы", rtInput, 18, 0x0000, 1, 0, 1, 0, 1, F::ModeReg, k23},
    {"канал %d - тип ПТ", rtHolding, 17, 0x0008, 3, 1, 0, 0, 1, F::SensorTypeReg, k23},
    {"канал %d - номинальное сопротивление ПТ, Ом", rtHolding, 4, 0xC05A, 3, 2, 500, 0, 1, F::NominalRReg, k3},
    {"Применение летнего значения температура холодной воды", rtHolding, 17, 0x0050, 1, 0, 0, 0, 1, F::SummerFlagReg, k3},
    {"Канал %d - температура (С)", rtInput, 4, 0xC000, 3, 2, 0, 0, 1, F::TemperatureReg, k23},
    {"Канал %d - сопротивление (Ом)", rtInput, 4, 0xC006, 3, 2, 0, 0, 1, F::ResistanceReg, k23},
    {"Канал %d - разрешение использования ПТ", rtHolding, 17, 0x000B, 3, 1, 0, 0, 1, F::TEnableReg, k23},
    {"Канал %d - использование температуры в расчетах тепла", rtHolding, 17, 0x0033, 3, 1, 0, 0, 1, F::THeatUseReg, k23},
    {"Канал %d - аддитивная температурная поправка", rtHolding, 4, 0xC01C, 3, 2, 0, 0, 1, F::TAddReg, k23},
    {"Канал %d -  мультипликативная  температурная поправка", rtHolding, 4, 0xC022, 3, 2, 0, 0, 1, F::TMulReg, k23},
    {"Температура холодной воды (зимой), C", rtHolding, 4, 0xC008, 1, 0, 0, 0, 1, F::ColdWaterTReg, k23},
    {"Опорное сопротивление (Ом)", rtHolding, 4, 0xC058, 1, 0, 500, 0, 1, F::RefResistanceReg, k23},
    {"Канал %d - накопленный объем теплоносителя, 0.001 м3", rtInput, 19, 0x800C, 3, 2, 0, 0, 0.001, F::VolumeReg, k23},
    {"Канал %d - вес импульса", rtHolding, 4, 0xC00A, 3, 2, 1000, 0, 1, F::KpReg, k23},
    {"Канал %d - разрешение использования ПР", rtHolding, 17, 0x000E, 3, 1, 0, 0, 1, F::VEnableReg, k23},
    {"Канал %d - использование расхода в расчетах тепла", rtHolding, 17, 0x0036, 3, 1, 0, 0, 1, F::VHeatUseReg, k23},
    {"Режим импульсного входа", rtHolding, 17, 0x0012, 1, 0, 0, 0, 1, F::PulseModeReg, k23},
    {"Счетчик импульсов (суммарно по всем каналам)", rtInput, 19, 0x8036, 1, 0, 0, 0, 1, F::PulseCountReg, k23},
    {"Канал %d - частота, Гц", rtInput, 4, 0xC01E, 3, 2, 0, 0, 1, F::FreqReg, k23},
    {"Канал %d - договорное давление, МПа", rtHolding, 4, 0xC000, 3, 2, 2000, 0, 1, F::ContractPReg, k23},
    {"Давление холодной воды, МПа", rtHolding, 4, 0xC006, 1, 0, 2000, 0, 1, F::ColdWaterPReg, k23},
    {"Канал %d - накопленное количество тепловой энергии, 0.001 ГДж", rtInput, 19, 0x8000, 3, 2, 0, 0, 0.001, F::WReg, k23},
    {"Канал %d - накопленное количество тепловой энергии, МДж", rtInput, 4, 0xC03C, 3, 2, 0, 0, 0.001, F::WFracReg, k23},
    {"Канал - использование формул для поверки", rtHolding, 17, 0x003A, 1, 0, 1, 0, 1, F::HeatFormulaReg, k23},
};

// Built among the common registers, before the types part.
constexpr TTransSpec kEarlyTransactions[] = {
    {"Читаем заводской номер прибора", 1, T::ReadSerialTr, false, {{{F::SerialReg, R, First}}}},
    {"Сброс НОРК-03x", 1, T::ResetTr, false, {{{F::ResetReg, W, First}}}},
    {"Читаем состояние НОРК-03x", 1, T::FailuresTr, false, {{{F::FailureReg, R, First}}}},
};

// Each item names a register field, a direction and which channels it covers. Own ties copy N of a
// group to channel N, First takes the single device-wide register, and All takes every channel at
// once. A start or write group sends whatever its registers hold at that moment, so every field
// listed in it must be assigned first, not just the one that changed. Items ending in k3 drop out
// on type 2, which has no such register.
constexpr TTransSpec kTransactions[] = {
    // A read of this register would only fetch it: the device initialises on the write of 1.
    {"Инициализация параметров, хранимых в EEPROM, значениями по умолчанию", 1, T::InitEEPROMTr, false,
     {{{F::EEPROMInitReg, W, First}}}},
    {"Очистка всех архивов  НОРК-03x", 1, T::ClearArchivesTr, false, {{{F::ArchiveReg, W, First}}}},
    {"Окончание очистки всех архивов  НОРК-03x", 1, T::ReadArchiveStateTr, false, {{{F::ArchiveReg, R, First}}}},
    {"Проверка области EEPROM хранения параметров", 1, T::CheckEEPROMTr, false,
     {{{F::EEPROMTimeoutReg, R, First}, {F::EEPROMWriteErrorReg, R, First}}}},
    {"Флаг ошибок ", 1, T::ReadErrorFlagsTr, false, {{{F::ErrorFlagsReg, R, First}}}},
    {"Запись опорного сопротивления", 1, T::WriteRefResistanceTr, false, {{{F::RefResistanceReg, W, First}}}},
    {"Запись частоты кварца", 1, T::WriteQuartzTr, false, {{{F::QuartzReg, W, First}}}},
    {"Запись периода обработки", 1, T::WritePeriodTr, false, {{{F::PeriodReg, W, First}}}},
    {"Чтение режима работы", 1, T::ReadOperatingModeTr, false, {{{F::ModeReg, R, First}}}},
    {"Каналы - отключение датчиков", 1, T::SensorsOffTr, false,
     {{{F::VHeatUseReg, W, All}, {F::THeatUseReg, W, All}, {F::TEnableReg, W, All}, {F::VEnableReg, W, All}}}},
    {"Счетчик измерений - чтение", 1, T::ReadMeasureCountTr, false, {{{F::MeasureCountReg, R, First}}}},
    {"Температура - запуск поверки - канал %d", 6, T::StartTTr, false,
     {{{F::PeriodReg, W, First}, {F::SensorTypeReg, W, Own}, {F::NominalRReg, W, Own, k3}, {F::TEnableReg, W, Own}}}},
    {"Температура - считываем измеренные значения  - канал %d", 6, T::ReadTTr, false,
     {{{F::TemperatureReg, R, Own}, {F::ResistanceReg, R, Own}}}},
    {"Температура - запись поправок для температуры", 6, T::CalibrateTTr, false,
     {{{F::TAddReg, W, Own}, {F::TMulReg, W, Own}}}},
    {"Расход - запуск поверки - канал %d", 6, T::StartVTr, false,
     {{{F::PeriodReg, W, First}, {F::KpReg, W, Own}, {F::PulseModeReg, W, First}, {F::VEnableReg, W, Own}}}},
    {"Расход - считываем измеренные значения - канал %d", 6, T::ReadVTr, false,
     {{{F::VolumeReg, R, Own}, {F::PulseCountReg, R, First}, {F::FreqReg, R, Own}}}},
    {"Тепло - запуск поверки - канал %d", 6, T::StartWTr, false,
     {{{F::HeatFormulaReg, W, First}, {F::SummerFlagReg, W, First, k3}, {F::ContractPReg, W, Own},
       {F::ColdWaterPReg, W, First}, {F::ColdWaterTReg, W, First}}}},
    {"Тепло - считываем измеренные значения - канал %d", 6, T::ReadWTr, false,
     {{{F::WReg, R, Own}, {F::WFracReg, R, Own}}}},
    {"Общие параметры - чтение", 1, T::ReadParam0Tr, false,
     {{{F::SerialReg, R, First}, {F::PulseModeReg, R, First}, {F::ClockReg, R, First}, {F::ColdWaterTReg, R, First},
       {F::ColdWaterPReg, R, First}}}},
    {"Заводской номер - чтение", 1, T::ReadParam5Tr, false, {{{F::SerialReg, R, First}}}},
    {"Температурный вход %d - чтение параметров", 6, T::ReadParam1Tr, false,
     {{{F::TEnableReg, R, Own}, {F::SensorTypeReg, R, Own}, {F::TAddReg, R, Own}, {F::TMulReg, R, Own},
       {F::NominalRReg, R, Own, k3}}}},
    {"Импульсный вход %d - чтение параметров", 6, T::ReadParam2Tr, false, {{{F::VEnableReg, R, Own}, {F::KpReg, R, Own}}}},
    {"Давление %d - чтение параметров", 6, T::ReadParam3Tr, false, {{{F::ContractPReg, R, Own}}}},
    {"Общие параметры - запись", 1, T::WriteParam0Tr, false,
     {{{F::SerialReg, W, First}, {F::PulseModeReg, W, First}, {F::ClockReg, W, First}, {F::ColdWaterTReg, W, First},
       {F::ColdWaterPReg, W, First}}}},
    {"Температурный вход %d - запись параметров", 6, T::WriteParam1Tr, false,
     {{{F::TEnableReg, W, Own}, {F::SensorTypeReg, W, Own}, {F::TAddReg, W, Own}, {F::TMulReg, W, Own},
       {F::NominalRReg, W, Own, k3}}}},
    {"Импульсный вход %d - запись параметров", 6, T::WriteParam2Tr, false, {{{F::VEnableReg, W, Own}, {F::KpReg, W, Own}}}},
    {"Давление %d - запись параметров", 6, T::WriteParam3Tr, false, {{{F::ContractPReg, W, Own}}}},
};
// clang-format on

// The channel and code checks of the sensor operations are raised as they are, not kept as the
// application's last error.
[[noreturn]] void raisePlain(const QString& text)
{
    throw EZebError(text.toStdString());
}

void checkPlain(int index, int last, const char* text)
{
    // Channels count from 1, and the caches are subscripted with the same number. The check must
    // come before any cache access: a negative index cast to std::size_t would become a huge
    // subscript.
    if (index < 1 || index > last)
        raisePlain(QString::fromUtf8(text));
}

bool platinum(int sensor)
{
    // Sensor codes 0, 1 and 2 stand for nominals of 50, 100 and 500 ohms. The 255 that decoding
    // stores for an unknown nominal falls in neither this group nor the copper one, so encoding it
    // raises.
    return sensor >= 0 && sensor <= 2;
}

bool copper(int sensor)
{
    // Codes 3 and 4 stand for 50 and 100 ohms; there is no copper code for 500.
    return sensor == 3 || sensor == 4;
}

} // namespace

TNORK30::TNORK30()
{
    // Encoding always needs a pair, so W100 starts from a defined code. With 0 in place, a first
    // SetSensor(1) on type 2 is accepted and gives device code 3, while a copper sensor on type 3
    // is refused until its W100 is set.
    FW100.fill(0);
    FirstChannel = 1;
    LastChannel = kChannels;
    // Limits the six-copy groups to the channels that have registers here; copies 4 to 6 have
    // nothing to read or write.
    UsableCopies = kChannels;
}

void TNORK30::setFlag(TRegField field, int index, int value, const char* operation)
{
    // Common path for integer flags and codes. It only changes the value held for the register;
    // nothing is sent until a group that writes this field is run.
    Assign(field, index, Variant::i4(value), operation);
}

// ---- sensor codes ------------------------------------------------------------------------------------

void TNORK30::SetSensorTypeAndRes(int index)
{
    const int sensor = FSensor[std::size_t(index)];
    const int w100 = FW100[std::size_t(index)];
    int code = 0;
    // Type 2 packs sensor and W100 into one code: sensor 2 takes 0 and 1, sensor 1 takes 2 and 3,
    // and W100 1 gives the lower code of each pair. Sensor 1 with W100 0 therefore becomes 3.
    // GetSensorTypeAndRes holds the reverse tables, so the two must change together.
    if (FVersionID == 2) {
        if (sensor == 2 && (w100 == 0 || w100 == 1))
            code = w100 == 1 ? 0 : 1;
        else if (sensor == 1 && (w100 == 0 || w100 == 1))
            code = w100 == 1 ? 2 : 3;
        else
            raisePlain(QStringLiteral("Данная версия ПО для НОРК-030 поддерживает только платиновые датчики Pt500 и Pt100."));
    } else if (FVersionID == 3) {
        // On type 3 the code carries only the sensor group and W100, and the nominal goes to its
        // own register. Sensor 4 with W100 5 gives code 2 and 100 ohms. W100 codes 0 and 1 pair
        // with platinum only, 3 and 5 with copper only; any other mix raises.
        if (w100 == 1 && platinum(sensor))
            code = 0;
        else if (w100 == 0 && platinum(sensor))
            code = 1;
        else if (w100 == 5 && copper(sensor))
            code = 2;
        else if (w100 == 3 && copper(sensor))
            code = 3;
        else
            raisePlain(ClassName() + QStringLiteral(".SetSensorTypeAndRes - wrong Sensor or W100"));
        // Only pairs accepted above get here, so the sensor is 0 to 4 and the final 500 can mean
        // sensor 2 alone.
        const double nominal = sensor == 0 || sensor == 3 ? 50 : sensor == 1 || sensor == 4 ? 100 : 500;
        // Assigned after the pair has been accepted, so a refused combination leaves both the
        // nominal and the type code as they were.
        Assign(F::NominalRReg, index, Variant::r8(nominal), "SetSensorTypeAndRes");
    } else {
        raisePlain(QStringLiteral("TNORTest.SetSensorTypeAndRes - wrong FVer"));
    }
    // Every refusal above throws, so the code 0 that the variable starts with is never assigned
    // for a bad pair.
    setFlag(F::SensorTypeReg, index, code, "SetSensorTypeAndRes");
}

// Decodes into the caches rather than returning a result. A device code outside 0 to 3, or another
// FVersionID, is not an error here: both caches keep their former values and the getters return
// those.
void TNORK30::GetSensorTypeAndRes(int index)
{
    const int code = Integer(F::SensorTypeReg, index, "GetSensorTypeAndRes");
    std::uint8_t& sensor = FSensor[std::size_t(index)];
    std::uint8_t& w100 = FW100[std::size_t(index)];
    if (FVersionID == 2) {
        // Indexed by device code: 2 gives sensor 1 with W100 1, and 1 gives sensor 2 with W100 0.
        static constexpr std::uint8_t kSensor[] = {2, 2, 1, 1};
        static constexpr std::uint8_t kW100[] = {1, 0, 1, 0};
        if (code >= 0 && code <= 3) {
            sensor = kSensor[code];
            w100 = kW100[code];
        }
        return;
    }
    if (FVersionID != 3 || code < 0 || code > 3)
        return;
    // Rounded because the nominal is a floating-point register and is compared with whole numbers
    // below: 99.8 counts as 100, while 99.4 becomes 99 and matches nothing.
    const long nominal = std::lround(Number(F::NominalRReg, index, "GetSensorTypeAndRes"));
    w100 = code == 0 || code == 2 ? 1 : 0;
    // The nominal alone is ambiguous, so the code picks the group first: 100 ohms is sensor 1
    // under code 0 but sensor 4 under code 2. An unlisted nominal, including 500 under codes 2 and
    // 3, gives 255.
    if (code <= 1)
        sensor = nominal == 50 ? 0 : nominal == 100 ? 1 : nominal == 500 ? 2 : 255;
    else
        sensor = nominal == 50 ? 3 : nominal == 100 ? 4 : 255;
}

std::uint8_t TNORK30::GetSensor(int index)
{
    checkPlain(index, LastChannel, "TNORK30.GetSensor wrong AIndex");
    // Refreshes both caches from the registers, so a sensor or W100 code that was cached but
    // refused is overwritten here. Finish setting the pair before reading either half.
    GetSensorTypeAndRes(index);
    return FSensor[std::size_t(index)];
}

void TNORK30::SetSensor(int index, std::uint8_t sensor)
{
    checkPlain(index, LastChannel, "TNORK30.SetSensor - wrong AIndex");
    if (sensor > 4)
        raisePlain(QStringLiteral("TNORK30.SetSensor - wrong AIndex"));
    // The cache takes the code before the check: the next setter validates the pair again.
    FSensor[std::size_t(index)] = sensor;
    // Moving a type 3 channel from platinum to copper takes two calls. With W100 1 cached,
    // SetSensor(3) raises but leaves 3 in the cache; SetW100(5) then finds a valid pair and
    // assigns code 2 with 50 ohms.
    SetSensorTypeAndRes(index);
}

void TNORK30::SetW100(int index, std::uint8_t w100)
{
    checkPlain(index, LastChannel, "TNORK30.SetW100 - wrong AIndex or AValue");
    // Only a coarse range check. Codes 2 and 4 pass it but fit no sensor on either type, so the
    // conversion below refuses them.
    if (w100 > 5)
        raisePlain(QStringLiteral("TNORK30.SetW100 - wrong AIndex or AValue"));
    // Cached before the conversion, as in SetSensor, so the value stays even when the pair is
    // refused and can complete a later SetSensor.
    FW100[std::size_t(index)] = w100;
    SetSensorTypeAndRes(index);
}

std::uint8_t TNORK30::GetW100(int index)
{
    checkPlain(index, LastChannel, "TNORK30.GetW100 - wrong AIndex");
    GetSensorTypeAndRes(index);
    return FW100[std::size_t(index)];
}

// ---- measured values ---------------------------------------------------------------------------------

bool TNORK30::GetFailureT(int index)
{
    checkPlain(index, LastChannel, "TNORTest.GetFailureT - wrong AIndex");
    // The three failure bits are adjacent, so channel 2 is tested at bit 12 + 2 - 1 = 13. The word
    // is the one fetched by ReadFailures, so the answer is as old as that read.
    const unsigned state = unsigned(Integer(F::FailureReg, 1, "GetFailureT"));
    return (state >> (kTemperatureFailureBit + index - 1) & 1u) != 0;
}

double TNORK30::GetVolume(int index)
{
    checkPlain(index, LastChannel, "TNORK30.GetVolume - wrong AIndex");
    return Number(F::VolumeReg, index, "GetVolume");
}

double TNORK30::GetFreq(int index)
{
    return Number(F::FreqReg, index, "GetFreq");
}

bool TNORK30::GetFailureV(int index)
{
    checkPlain(index, LastChannel, "TNORTest.GetFailureV - wrong AIndex");
    // Only the first channel's flow failure has a bit of the state word.
    return index == 1 && (unsigned(Integer(F::FailureReg, 1, "GetFailureV")) & kFlowFailure1) != 0;
}

void TNORK30::SetPulseMode(std::uint8_t value)
{
    // There is one mode for the whole device, hence index 1. The flow start group of any channel
    // sends it, and so does the write of the common parameters.
    setFlag(F::PulseModeReg, 1, value, "SetPulseMode");
}

bool TNORK30::GetPulseMode()
{
    // Any nonzero mode reads as true, so the exact byte given to SetPulseMode cannot be recovered
    // from this result.
    return Integer(F::PulseModeReg, 1, "GetPulseMode") != 0;
}

int TNORK30::GetImpCounter(int)
{
    return Integer(F::PulseCountReg, 1, "GetImpCounter"); // one counter for all channels
}

// The register tables hold no pressure corrections, so both getters return 0 for any channel and
// both setters drop the value without an error.
double TNORK30::GetPAdd(int)
{
    return 0;
}

void TNORK30::SetPAdd(int, double) {}

double TNORK30::GetPMul(int)
{
    return 0;
}

void TNORK30::SetPMul(int, double) {}

// ---- answers and map -------------------------------------------------------------------------------------

void TNORK30::TransactionDone(int id)
{
    // The base sees every finished transaction first; the table below only adds the service groups
    // of this class.
    TNORKBase::TransactionDone(id);
    // Holds pointers to the event members, not copies, so the handler called is the one assigned
    // at the moment the transaction ends.
    const std::pair<TTransField, TNotifyEvent*> own[] = {
        {T::ClearArchivesTr, &OnClearArchivesDone}, {T::CheckEEPROMTr, &OnEEPROMChecked},
        {T::ReadArchiveStateTr, &OnArchiveStateRead}, {T::ReadErrorFlagsTr, &OnErrorFlagsRead},
        {T::WriteRefResistanceTr, &OnRefResistanceWritten}, {T::WriteQuartzTr, &OnQuartzWritten},
        {T::InitEEPROMTr, &OnEEPROMInitDone}, {T::ReadOperatingModeTr, &OnModeRead},
    };
    for (const auto& [field, event] : own) {
        // IndexOf gives 0 when the id is not in the group, so a nonzero result identifies the
        // finished group.
        if (Trans(field).IndexOf(id) != 0) {
            if (*event)
                (*event)(*this);
            // The search ends at the matching group even when no handler is assigned.
            return;
        }
    }
}

void TNORK30::RequestQID()
{
    // The archive record length depends on the type as well, so FVersionID must be set before this
    // call.
    FRecordLength = FVersionID == 3 ? 52 : 51;
    BindManager(QStringLiteral("TNORK.RequestQID FMBM = nil"));
    // Groups from an earlier request are emptied first, so that building again does not add to the
    // old identifiers.
    ClearGroups();
    const QString wrongType = QStringLiteral("TNORK30.RequestQID - wrong VersionID");
    TMapBuilder builder = Builder(k23, wrongType);
    // Registers go in before the transactions that use them, because AddTransactions resolves its
    // fields through RegGroups. The same order holds for the typed tables below.
    builder.AddRegisters(kCommonRegisters, RegGroups());
    builder.AddTransactions(kEarlyTransactions, RegGroups(), TransGroups());
    if (FVersionID != 2 && FVersionID != 3) {
        // Said in a box, and nothing more is built: the rest of the map depends on the type.
        dialogs().messageBox(nullptr, wrongType, QCoreApplication::applicationName(), DialogService::Icon::Error,
                             DialogService::Ok);
        return;
    }
    builder.AddRegisters(kTypedRegisters, RegGroups());
    builder.AddTransactions(kTransactions, RegGroups(), TransGroups());
}

void TNORK30::ReleaseQID()
{
    // shared_from_this needs a living shared_ptr to this object, so this must be called before
    // destruction begins and not from a destructor. Without a manager there is nothing to release.
    if (FMBM)
        FMBM->RemoveOwner(shared_from_this());
}

// ---- runs ---------------------------------------------------------------------------------------------------

bool TNORK30::ReadFailures(int)
{
    return Run(T::FailuresTr, 1, "ReadFailures"); // one state word for all channels
}

bool TNORK30::SensorsOff()
{
    // The group writes all channels of these four fields, so each register must hold 0 before the
    // base runs it. A channel started earlier still has 1 here and would otherwise be switched on
    // again.
    for (TRegField field : {F::TEnableReg, F::VEnableReg, F::THeatUseReg, F::VHeatUseReg})
        for (int i = 1; i <= Reg(field).Count; ++i)
            setFlag(field, i, 0, "SensorsOff");
    return TNORKBase::SensorsOff();
}

bool TNORK30::StartTemperature(int index)
{
    CheckChannel(F::TEnableReg, index, QStringLiteral("TNORK.StartTemperature - wrong AChannel"));
    // The start group writes this channel's enable flag together with the period and sensor type,
    // so the flag has to be 1 before the base launches it.
    setFlag(F::TEnableReg, index, 1, "StartTemperature");
    return TNORKBase::StartTemperature(index);
}

bool TNORK30::StartConsumption(int index)
{
    CheckChannel(F::VEnableReg, index, QStringLiteral("TNORK.StartConsumption - wrong AChannel"));
    // Set before the base call for the same reason as in StartTemperature. The group also carries
    // the pulse weight and pulse mode, which the caller must have assigned by then.
    setFlag(F::VEnableReg, index, 1, "StartConsumption");
    return TNORKBase::StartConsumption(index);
}

bool TNORK30::StartPressure(int)
{
    return false; // no pressure inputs: nothing to wait for
}

bool TNORK30::StartWarm(int index)
{
    // One check covers both flags below, since the two heat-use fields have the same three
    // channels.
    CheckChannel(F::THeatUseReg, index, QStringLiteral("TNORK.StartWarm - wrong AChannel"));
    setFlag(F::THeatUseReg, index, 1, "StartWarm");
    setFlag(F::VHeatUseReg, index, 1, "StartWarm");
    return TNORKBase::StartWarm(index);
}

// ---- service functions ---------------------------------------------------------------------------------------

bool TNORK30::InitEEPROM()
{
    // No group in this map reads this register, so an answer cannot replace the value to be sent,
    // as happens with the archive register.
    return Run(T::InitEEPROMTr, 1, "InitEEPROM");
}

bool TNORK30::ClearArchives()
{
    // The register reads 0 once a clearing has finished: a second clearing must send 1 again.
    setFlag(F::ArchiveReg, 1, 1, "ClearArchives");
    // Clearing goes on in the device after this write is answered. The caller repeats
    // ReadArchiveState and tests ArchivesCleared after each OnArchiveStateRead.
    return Run(T::ClearArchivesTr, 1, "ClearArchives");
}

bool TNORK30::ReadArchiveState()
{
    return Run(T::ReadArchiveStateTr, 1, "ReadArchiveState");
}

bool TNORK30::ArchivesCleared()
{
    // Looks at the held value without asking the device. ClearArchives has just put 1 there, so
    // this stays false until a read brings back 0.
    return Integer(F::ArchiveReg, 1, "ArchivesCleared") == 0;
}

bool TNORK30::CheckEEPROM()
{
    // One run fetches both the timeout and the write error counters; their getters are current
    // once OnEEPROMChecked has fired.
    return Run(T::CheckEEPROMTr, 1, "CheckEEPROM");
}

int TNORK30::GetEEPROMTimeoutCount()
{
    return Integer(F::EEPROMTimeoutReg, 1, "GetEEPROMTimeoutCount");
}

int TNORK30::GetEEPROMWriteErrorCount()
{
    return Integer(F::EEPROMWriteErrorReg, 1, "GetEEPROMWriteErrorCount");
}

bool TNORK30::WriteRefResistance()
{
    // Sends the value left by the last SetRefResistance; OnRefResistanceWritten reports the end.
    return Run(T::WriteRefResistanceTr, 1, "WriteRefResistance");
}

void TNORK30::SetRefResistance(double ohm)
{
    // Both limits are allowed: 100 and 600 pass, 99.9 does not. The condition is a negated range
    // because comparisons with NaN are false, so a plain pair of out-of-range tests would let it
    // through.
    if (!(ohm >= 100 && ohm <= 600)) { // NaN included
        const int id = Reg(F::RefResistanceReg).Id(1);
        // The name comes from the manager's register list, which exists only after RequestQID.
        // Before that the message is built with an empty name, so a bad value is still reported.
        const QString name = FMBM && Reg(F::RefResistanceReg).Registered() ? FMBM->Registers().Item(id).Name : QString();
        LastErr.RaiseFmt(" {}  может принимать значения от 100 до 600 Ом", name.toStdString());
    }
    Assign(F::RefResistanceReg, 1, Variant::r8(ohm), "SetRefResistance");
}

bool TNORK30::WriteQuartzFreq()
{
    return Run(T::WriteQuartzTr, 1, "WriteQuartzFreq");
}

void TNORK30::SetQuartzFreq(double hz)
{
    // The register counts hundredths of a hertz. Rounding matters because 0.29 * 100 is slightly
    // below 29 in binary and truncation would give 28. The largest frequency that fits 32 bits is
    // 42949672.95 Hz; NaN and -1 Hz take the float branch below.
    const double hundredths = std::round(hz * 100);
    // Outside the register's range the value stays a float, which the write refuses.
    const Variant value = hundredths >= 0 && hundredths <= 4294967295.0 ? Variant::ui4(std::uint32_t(hundredths))
                                                                        : Variant::r8(hz * 100);
    Assign(F::QuartzReg, 1, value, "SetQuartzFreq");
}

bool TNORK30::ReadOperatingMode()
{
    // The mode arrives later and is announced by OnModeRead; the result here concerns only the run
    // itself.
    return Run(T::ReadOperatingModeTr, 1, "ReadOperatingMode");
}

} // namespace brenmo::zeb
