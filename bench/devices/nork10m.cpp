/*
 * Drives a five-point NORK-10M heat meter over BitBus by turning channel calls into values in a
 * parameter map and runs of prepared transactions. Two tables describe the map. RequestQID
 * registers the parameters first and the transactions second, storing their IDs in groups that the
 * accessors and runs then look up by field, so it has to come before them. Setters mostly assign
 * map values, and a later run carries them to the device. Sensor, current and pressure codes are
 * also cached per point. Point 3 does no measuring, so starts, calibration and parameter runs end
 * early for it.
 */
#include "bench/devices/nork10m.h"

#include "bench/comm/bitbus_manager.h"
#include "bench/core/debug_out.h"
#include "bench/core/last_err.h"
#include "bench/core/measure_ranges.h"
#include "bench/core/message_pump.h"
#include "platform/qt/dialog_service.h"

#include <algorithm>

namespace brenmo::zeb {

namespace {

using F = TRegField;
using T = TTransField;

// Sets both the last valid channel and the number of copies registered for every per-point
// parameter and transaction. The two must agree, or a point that passes the index check would have
// no ID in its group.
constexpr int kPoints = 5;
// The point number that skipPoint3 turns away. It still has its own copies in the map, so
// numbering stays continuous and point 4 remains the fourth copy.
constexpr int kNoMeasuringPoint = 3;
constexpr int kSameAddress = -1; // writes use the read number

// Failure word of a point.
constexpr unsigned kFlowFailure = 0x01;
// The flags share one word and can be set together: a word of 0x06 means that temperature and
// pressure have failed at that point while flow has not.
constexpr unsigned kTemperatureFailure = 0x02;
constexpr unsigned kPressureFailure = 0x04;

// Use parameters.
constexpr int kTemperatureOn = 1;
constexpr int kTemperatureOff = 3;
// Zero switches pressure on, whereas zero in the flow parameter switches flow off and temperature
// uses 1 and 3. The on and off values therefore can't be shared between the three kinds.
constexpr int kPressureOn = 0;
constexpr int kPressureOff = 3;

// Point connections of the measuring points 1, 2, 4, 5.
constexpr int kTConnect[] = {0, 1, 2, 0, 3, 4};
// This table and its two neighbours are indexed directly by point number, so element 0 is only
// padding, and element 3 isn't reached because the start methods return first for point 3. Point
// 4, for example, gets temperature connection 3, flow connection 2 and pressure connection 4.
constexpr int kVConnect[] = {0, 0, 1, 0, 2, 3};
constexpr int kPConnect[] = {0, 1, 0, 0, 4, 3};

// One row of the parameter map. Field is the key under which RequestQID stores the resulting IDs,
// so the accessors depend on that key and not on the position of the row.
struct TParamSpec {
    const char* Name;
    int ValueType;
    // Read and Write are separate parameter numbers because the device often uses different ones
    // for the two directions: the accumulation interval is read through 101 and written through
    // 100.
    int Read;
    int Write;
    // True registers kPoints copies, one for each point; false registers a single parameter, which
    // is then addressed with index 1.
    bool PerPoint;
    // Held as a double for both numeric kinds. RequestQID cuts it to an int for a vtWord row, so a
    // fraction such as 0.1 only survives in a vtReal row.
    double Default; // a text parameter starts empty
    TRegField Field;
};

// clang-format off
constexpr TParamSpec kParams[] = {
    {"Заводской номер прибора", vtWord, 80, 81, false, 0, F::SerialReg},
    {"Время", vtText, 67, 65, false, 0, F::TimeTextReg},
    {"Дата", vtText, 66, 65, false, 0, F::DateTextReg},
    {"Дата & Время", vtText, 66, 65, false, 0, F::DateTimeTextReg},
    {"cброс накопленных значений в оперативной памяти", vtText, 88, 88, false, 0, F::ResetReg},
    {"Отказ датчиков", vtWord, 250, 250, true, 0, F::FailureReg},
    {"Интервал накопления", vtWord, 101, 100, false, 5, F::PeriodReg},
    {"Точка %d - тип ПТ", vtWord, 215, 216, true, 0, F::SensorTypeReg},
    {"Точка %d - температура, С", vtReal, 22, kSameAddress, true, 0, F::TemperatureReg},
    {"Точка %d - сопротивление, Ом", vtReal, 7, kSameAddress, true, 0, F::ResistanceReg},
    {"Точка %d - разрешение использования ПТ", vtWord, 232, 231, true, 1, F::TEnableReg},
    {"Канал %d - аддитивная температурная поправка", vtReal, 62, 61, true, 0, F::TAddReg},
    {"Канал %d -  мультипликативная  температурная поправка", vtReal, 92, 91, true, 1, F::TMulReg},
    {"Канал %d - договорная температура", vtReal, 234, 233, true, 0, F::ContractTReg},
    {"Канал %d - подключение точки термодатчика", vtWord, 174, 175, true, 0, F::TConnectReg},
    {"Канал %d - признак использования датчика температуры в расчетном канале", vtWord, 241, 240, true, 0, F::TCalcUseReg},
    {"Температура холодной воды", vtReal, 209, 208, false, 0, F::ColdWaterTReg},
    {"Точка %d - вес импульса", vtReal, 131, 130, true, 0.1, F::KpReg},
    {"Канал %d - разрешение использования ПР", vtWord, 245, 244, true, 0, F::VEnableReg},
    {"Канал %d - накопленный объем теплоносителя, м3", vtReal, 48, kSameAddress, true, 0, F::VolumeReg},
    {"Канал %d - eдиницы измерения объема", vtWord, 158, 159, true, 1, F::VolumeUnitReg},
    {"Канал %d - подключение точки расхода", vtWord, 247, 246, true, 0, F::VConnectReg},
    {"Точка %d - тип ПД", vtWord, 35, 34, true, 0, F::PressureTypeReg},
    {"Канал %d - давление, МПа", vtReal, 19, kSameAddress, true, 0, F::PressureReg},
    {"Канал %d - ток, мА", vtReal, 18, kSameAddress, true, 0, F::CurrentReg},
    {"Канал %d - макс. давление в точке, МПа", vtReal, 218, 45, true, 0, F::PMaxReg},
    {"Точка %d - аддитивная поправка давления", vtReal, 40, 39, true, 0, F::PAddReg},
    {"Точка %d - мультипликативная поправка давления", vtReal, 38, 37, true, 1, F::PMulReg},
    {"Канал %d - разрешение использования ПД", vtWord, 219, 235, true, 0, F::PEnableReg},
    {"Канал %d - подключение точки давления", vtWord, 238, 239, true, 0, F::PConnectReg},
    {"Канал %d - договорное давление", vtReal, 217, 210, true, 0.5, F::ContractPReg},
    {"Давление холодной воды", vtReal, 183, 182, false, 0.2, F::ColdWaterPReg},
    {"Канал %d - накопленное количество тепловой энергии, ГДж", vtReal, 54, 73, true, 0, F::WReg},
    {"Канал %d - Eдиницы измерения тепла", vtWord, 169, 168, true, 0, F::HeatUnitReg},
};

// An action on the parameter of the copy's point (Own) or on one fixed parameter (Same).
struct TBBAct {
    // None doubles as the end mark of an action list: the unused tail of the array in TBBTransSpec
    // is filled with it by default, and RequestQID stops at the first one.
    TRegField Field = F::None;
    TActionKind Action = akRead;
    // Must be set for a parameter that exists once, such as PeriodReg, when it is used in a
    // per-point transaction. Without it, copies for later points would be directed past that
    // single parameter.
    bool Same = false;
};

// Single gives one transaction. PerPoint gives five copies, each working on the parameters of its
// own point. EqualCopies also gives five, but all of them act on the same fixed parameters.
enum class TShape : std::uint8_t { Single, PerPoint, EqualCopies };

// One row of the transaction table. Actions are added in the order written here, and a row holds
// at most 12 of them.
struct TBBTransSpec {
    const char* Name;
    TShape Shape;
    TTransField Field;
    std::array<TBBAct, 12> Actions;
};

constexpr TActionKind R = akRead;
constexpr TActionKind W = akWrite;
constexpr bool Same = true;

// A start or write row sends whatever the map holds at that moment, so the setters concerned have
// to run before it. StartPTr, for instance, includes PMaxReg, which SetMaxPress assigns and
// StartPressure doesn't.
constexpr TBBTransSpec kTransactions[] = {
    {"Читаем заводской номер прибора", TShape::Single, T::ReadSerialTr, {{{F::SerialReg, R}}}},
    {"Сброс", TShape::Single, T::ResetTr, {{{F::ResetReg, R}}}},
    {"Читаем состояние НОРК-010м", TShape::PerPoint, T::FailuresTr, {{{F::FailureReg, R}}}},
    // Filled by sensorsOffActions: the use parameters of the measuring points.
    {"Каналы - отключение датчиков ТРД", TShape::EqualCopies, T::SensorsOffTr, {}},
    {"Температура - запуск поверки - канал %d", TShape::PerPoint, T::StartTTr,
     {{{F::SensorTypeReg, W}, {F::TEnableReg, W}, {F::TConnectReg, W}, {F::TCalcUseReg, W}}}},
    {"Температура - считываем измеренные значения  - канал %d", TShape::PerPoint, T::ReadTTr,
     {{{F::TemperatureReg, R}, {F::ResistanceReg, R}}}},
    {"Температура - запись поправок для температуры", TShape::PerPoint, T::CalibrateTTr,
     {{{F::TAddReg, W}, {F::TMulReg, W}}}},
    {"Расход - запуск поверки - канал %d", TShape::PerPoint, T::StartVTr,
     {{{F::PeriodReg, W, Same}, {F::VolumeUnitReg, W}, {F::KpReg, W}, {F::VConnectReg, W}, {F::VEnableReg, W}}}},
    {"Расход - считываем измеренные значения - канал %d", TShape::PerPoint, T::ReadVTr, {{{F::VolumeReg, R}}}},
    {"Давление - считываем измеренные значения в канале", TShape::PerPoint, T::ReadPTr,
     {{{F::PressureReg, R}, {F::CurrentReg, R}}}},
    {"Калибровка давления", TShape::PerPoint, T::CalibratePTr, {{{F::PMulReg, W}, {F::PAddReg, W}}}},
    {"Запуск поверки давления", TShape::PerPoint, T::StartPTr,
     {{{F::PEnableReg, W}, {F::PMaxReg, W}, {F::PConnectReg, W}, {F::PressureTypeReg, W}}}},
    {"Тепло - запуск поверки - канал %d", TShape::PerPoint, T::StartWTr,
     {{{F::ContractTReg, W}, {F::ContractPReg, W}, {F::HeatUnitReg, W}, {F::ColdWaterTReg, W, Same},
       {F::ColdWaterPReg, W, Same}}}},
    {"Тепло - считываем измеренные значения - канал %d", TShape::PerPoint, T::ReadWTr, {{{F::WReg, R}}}},
    {"Общие параметры - чтение", TShape::Single, T::ReadParam0Tr,
     {{{F::SerialReg, R}, {F::TimeTextReg, R}, {F::DateTextReg, R}, {F::ColdWaterTReg, R}, {F::ColdWaterPReg, R}}}},
    {"Заводской номер - чтение", TShape::Single, T::ReadParam5Tr, {{{F::SerialReg, R}}}},
    {"Температурный вход %d - чтение параметров", TShape::PerPoint, T::ReadParam1Tr,
     {{{F::TEnableReg, R}, {F::SensorTypeReg, R}, {F::TAddReg, R}, {F::TMulReg, R}}}},
    {"Импульсный вход %d - чтение параметров", TShape::PerPoint, T::ReadParam2Tr, {{{F::VEnableReg, R}, {F::KpReg, R}}}},
    {"Давление %d - чтение параметров", TShape::PerPoint, T::ReadParam3Tr,
     {{{F::ContractPReg, R}, {F::PMulReg, R}, {F::PAddReg, R}}}},
    {"Общие параметры - запись", TShape::Single, T::WriteParam0Tr,
     {{{F::SerialReg, W}, {F::DateTimeTextReg, W}, {F::ColdWaterTReg, W}, {F::ColdWaterPReg, W}}}},
    {"Температурный вход %d - запись параметров", TShape::PerPoint, T::WriteParam1Tr,
     {{{F::TEnableReg, W}, {F::SensorTypeReg, W}, {F::TAddReg, W}, {F::TMulReg, W}}}},
    {"Импульсный вход %d - запись параметров", TShape::PerPoint, T::WriteParam2Tr, {{{F::VEnableReg, W}, {F::KpReg, W}}}},
    {"Давление %d - запись параметров", TShape::PerPoint, T::WriteParam3Tr,
     {{{F::ContractPReg, W}, {F::PMulReg, W}, {F::PAddReg, W}}}},
};
// clang-format on

// Sensor-type codes 3..10: (sensor, W100).
struct TSensorCode {
    int Code;
    std::uint8_t Sensor;
    std::uint8_t W100;
};
// The device keeps sensor and W100 in one number, so neither can be written alone. Sensor 1 with
// W100 1 is code 6, and code 9 reads back as sensor 3 with W100 0.
constexpr TSensorCode kSensorCodes[] = {
    {3, 2, 0}, {4, 2, 1}, {5, 1, 0}, {6, 1, 1}, {7, 4, 0}, {8, 4, 1}, {9, 3, 0}, {10, 3, 1},
};

// Current-range codes: (lower, upper) flags.
struct TCurrentCode {
    int Code;
    std::uint8_t Min;
    std::uint8_t Max;
};
// Three of the four flag pairs have a code. Lower 1 with upper 0 has none, and StartPressure
// raises an error for it.
constexpr TCurrentCode kCurrentCodes[] = {{0, 1, 1}, {1, 0, 0}, {2, 0, 1}};

// Throws EZebError directly with the given text, without passing through LastErr as the other
// error paths here do.
[[noreturn]] void raisePlain(const char* text)
{
    throw EZebError(text);
}

} // namespace

// Channels count from 1, and the per-point caches are indexed by the channel number itself, with
// no subtraction. FirstChannel and LastChannel are the limits that every index check below uses.
TNORK10M::TNORK10M()
{
    // The device's codes start cleared and its type is the BitBus device's.
    ClearChannelCaches();
    FVersionID = 0;
    FirstChannel = 1;
    LastChannel = kPoints;
}

// ---- helpers ----------------------------------------------------------------------------------------

void TNORK10M::checkPoint(int point, const QString& text) const
{
    CheckIndex(point, FirstChannel, LastChannel, text);
}

// Same limits as checkPoint, but a bad index ends in a plain EZebError instead of going through
// CheckIndex. Callers that tell the two error forms apart depend on which check a method uses.
void TNORK10M::checkPointPlain(int point, const char* text) const
{
    if (point < FirstChannel || point > LastChannel)
        raisePlain(text);
}

// Returns true when the caller must stop. As no run will be started for point 3, nothing later
// would lower wfDevice on its behalf, so the flag is lowered here before the caller returns false.
bool TNORK10M::skipPoint3(int point) const
{
    if (point != kNoMeasuringPoint)
        return false;
    LowerWaitFlag(wfDevice);
    return true;
}

// Common path of the simple getters: the index is checked before the map is consulted. TEXT is the
// message for a bad index, while OPERATION names the caller for the map lookup.
double TNORK10M::number(TRegField field, int point, const char* operation, const char* text)
{
    checkPoint(point, QString::fromUtf8(text));
    return Number(field, point, operation);
}

// Counterpart of number for the simple setters. It only assigns the value in the map under the
// same index check; the transaction that contains the field is run separately.
void TNORK10M::assign(TRegField field, int point, const Variant& value, const char* operation, const char* text)
{
    checkPoint(point, QString::fromUtf8(text));
    Assign(field, point, value, operation);
}

// Picks one flag out of the failure word of a single point. The three failure getters share that
// word, so one ReadFailures for the point serves all of them.
bool TNORK10M::failureBit(int point, unsigned bit)
{
    checkPoint(point, QStringLiteral("TNORK10M.GetFailureP wrong AIndex"));
    return (unsigned(Integer(F::FailureReg, point, "GetFailure")) & bit) != 0;
}

// ---- clock ------------------------------------------------------------------------------------------

double TNORK10M::GetClockRaw()
{
    return 0; // the device keeps its clock as texts
}

// The device takes date and time as one value, so setting either half sends the other as it was
// last stored. Set or read both halves first if the stored one may be stale.
void TNORK10M::writeDateTime()
{
    // YYMMDDhhmmss with a fixed 24-hour time: a locale's time format (no leading zero, AM/PM)
    // would set the device clock wrong. The device takes the text reversed.
    const QString text = FDate.date().toString(QStringLiteral("yyMMdd")) + FTime.time().toString(QStringLiteral("HHmmss"));
    // For 5 March 2024, 14:07:09 the text is 240305140709 and the reversed form is 907041503042.
    QString reversed = text;
    std::reverse(reversed.begin(), reversed.end());
    Assign(F::DateTimeTextReg, 1, Variant::str(reversed.toStdString()), "SetDate");
}

void TNORK10M::SetDate(const QDateTime& date)
{
    FDate = date;
    writeDateTime();
}

void TNORK10M::SetTime(const QDateTime& time)
{
    FTime = time;
    writeDateTime();
}

// Also refreshes FDate, so a following SetTime combines the new time with the date the device
// reported.
QDateTime TNORK10M::GetDate()
{
    // The device answers dd.mm.yy: the century goes in before the year.
    QString text = QString::fromStdString(Value(F::DateTextReg, 1, "GetDate").asString()).trimmed();
    // Position 6 is just behind the second dot: 05.03.24 becomes 05.03.2024. The trim above
    // matters, because a leading blank would shift that position. Years are always taken as 20yy.
    text.insert(6, QStringLiteral("20"));
    const QDate date = QDate::fromString(text, QStringLiteral("dd.MM.yyyy"));
    if (!date.isValid())
        LastErr.RaiseFmt("'{}' is not a valid date", text.toStdString());
    FDate = QDateTime(date, QTime(0, 0), Qt::UTC);
    return FDate;
}

QDateTime TNORK10M::GetTime()
{
    const QString text = QString::fromStdString(Value(F::TimeTextReg, 1, "GetTime").asString()).trimmed();
    // Seconds are tried first and the shorter form is the fallback, so both 9:05:07 and 9:05 are
    // accepted; the latter gives zero seconds.
    QTime time = QTime::fromString(text, QStringLiteral("H:mm:ss"));
    if (!time.isValid())
        time = QTime::fromString(text, QStringLiteral("H:mm"));
    if (!time.isValid())
        LastErr.RaiseFmt("'{}' is not a valid time", text.toStdString());
    // 30 December 1899 is day zero of the Delphi TDateTime, used here as a neutral date for a bare
    // time. writeDateTime takes only the time part, so this date doesn't reach the device.
    FTime = QDateTime(QDate(1899, 12, 30), time, Qt::UTC);
    return FTime;
}

// ---- temperature ----------------------------------------------------------------------------------------

std::uint8_t TNORK10M::GetSensor(int index)
{
    checkPointPlain(index, "TNORK10M.GetSensor wrong AIndex");
    const int code = Integer(F::SensorTypeReg, index, "GetSensor");
    for (const TSensorCode& c : kSensorCodes)
        if (c.Code == code) {
            FSensor[std::size_t(index)] = c.Sensor;
            FW100[std::size_t(index)] = c.W100;
        }
    return FSensor[std::size_t(index)];
}

std::uint8_t TNORK10M::GetW100(int index)
{
    checkPointPlain(index, "TNORK10M.GetW100 - wrong AIndex");
    // Called for its side effect: it decodes the current sensor code and refreshes FW100, which is
    // then returned.
    GetSensor(index);
    return FW100[std::size_t(index)];
}

void TNORK10M::SetSensor(int index, std::uint8_t sensor)
{
    checkPointPlain(index, "TNORK10M.SetSensor - wrong AIndex");
    if (sensor > 4)
        raisePlain("TNORK10M.SetSensor - wrong AIndex");
    FSensor[std::size_t(index)] = sensor;
    // The device code needs both halves, so the write goes through SetW100 with the cached W100.
    // With W100 cached as 0, choosing sensor 4 assigns code 7.
    SetW100(index, FW100[std::size_t(index)]);
}

void TNORK10M::SetW100(int index, std::uint8_t w100)
{
    checkPointPlain(index, "TNORK10M.SetW100 - wrong AIndex or AValue");
    if (w100 > 5)
        raisePlain("TNORK10M.SetW100 - wrong AIndex or AValue");
    FW100[std::size_t(index)] = w100;
    // Looks up the code for the new W100 together with the cached sensor. With sensor 2 cached,
    // W100 1 gives code 4. A pair that has no row falls through to the error below.
    for (const TSensorCode& c : kSensorCodes) {
        if (c.Sensor == FSensor[std::size_t(index)] && c.W100 == w100) {
            Assign(F::SensorTypeReg, index, Variant::i4(c.Code), "SetW100");
            return;
        }
    }
    LastErr.Raise("TNORK10M.FCodeFromSenW100 - wrong ASensor or AW100");
}

bool TNORK10M::GetFailureT(int index)
{
    return failureBit(index, kTemperatureFailure);
}

double TNORK10M::GetTemperature(int index)
{
    return number(F::TemperatureReg, index, "GetTemperature", "TNORK10M.GetTemperature wrong AIndex");
}

double TNORK10M::GetR(int index)
{
    return number(F::ResistanceReg, index, "GetR", "TNORK.GetR wrong AIndex");
}

double TNORK10M::GetTAdd(int index)
{
    return number(F::TAddReg, index, "GetTAdd", "TNORK10M.GetTAdd wrong AIndex");
}

void TNORK10M::SetTAdd(int index, double value)
{
    assign(F::TAddReg, index, Variant::r8(value), "SetTAdd", "TNORK10M.SetTAdd wrong AIndex");
}

double TNORK10M::GetTMul(int index)
{
    return number(F::TMulReg, index, "GetTMul", "TNORK10M.GetTMul wrong AIndex");
}

void TNORK10M::SetTMul(int index, double value)
{
    assign(F::TMulReg, index, Variant::r8(value), "SetTMul", "TNORK10M.SetTMul wrong AIndex");
}

bool TNORK10M::GetTCW(int index)
{
    checkPoint(index, IndexError("GetTCW"));
    // Only the value 1 counts as on; any other value, not just the 3 that SetTCW writes for off,
    // reads as false.
    return Integer(F::TEnableReg, index, "GetTCW") == kTemperatureOn;
}

void TNORK10M::SetTCW(int index, bool value)
{
    checkPoint(index, IndexError("SetTCW"));
    Assign(F::TEnableReg, index, Variant::i4(value ? kTemperatureOn : kTemperatureOff), "SetTCW");
}

// ---- flow ---------------------------------------------------------------------------------------------------

double TNORK10M::GetVolume(int index)
{
    checkPointPlain(index, "TNORK10M.GetVolume - wrong AIndex");
    return Number(F::VolumeReg, index, "GetVolume");
}

bool TNORK10M::GetFailureV(int index)
{
    return failureBit(index, kFlowFailure);
}

void TNORK10M::SetKp(int index, double value)
{
    assign(F::KpReg, index, Variant::r8(value), "SetKp", "TNORK10M.SetKp wrong AIndex");
}

double TNORK10M::GetKp(int index)
{
    return number(F::KpReg, index, "GetKp", "TNORK10M.GetKp wrong AIndex");
}

// ---- pressure ------------------------------------------------------------------------------------------------

double TNORK10M::GetPressure(int index)
{
    checkPointPlain(index, "TNORK10M.GetPressure - wrong AIndex");
    return Number(F::PressureReg, index, "GetPressure");
}

bool TNORK10M::GetFailureP(int index)
{
    return failureBit(index, kPressureFailure);
}

double TNORK10M::GetCurrent(int index)
{
    return number(F::CurrentReg, index, "GetCurrent", "TNORK10M.GetR wrong AIndex");
}

bool TNORK10M::GetEnabledP(int index)
{
    // The pressure-use parameter: 0 on, 3 off.
    checkPoint(index, IndexError("GetEnabledP"));
    return Integer(F::PEnableReg, index, "GetEnabledP") == kPressureOn;
}

void TNORK10M::SetEnabledP(int, bool) {}

// The current flags live only in the caches, with no map access in these four accessors. They take
// effect in StartPressure, which turns the pair into one device code, so they must be set before
// it.
std::uint8_t TNORK10M::GetMaxCur(int index)
{
    checkPoint(index, QStringLiteral("TNORK10M.GetMaxCur wrong AIndex"));
    return FMaxCurCode[std::size_t(index)];
}

void TNORK10M::SetMaxCur(int index, std::uint8_t value)
{
    checkPoint(index, QStringLiteral("TNORK10M.SetMaxCur wrong AIndex"));
    FMaxCurCode[std::size_t(index)] = value;
}

std::uint8_t TNORK10M::GetMinCur(int index)
{
    checkPoint(index, QStringLiteral("TNORK10M.GetMinCur wrong AIndex"));
    return FMinCurCode[std::size_t(index)];
}

void TNORK10M::SetMinCur(int index, std::uint8_t value)
{
    checkPoint(index, QStringLiteral("TNORK10M.SetMinCur wrong AIndex"));
    FMinCurCode[std::size_t(index)] = value;
}

std::uint8_t TNORK10M::GetMaxPress(int index)
{
    checkPoint(index, QStringLiteral("TNORK10M.GetMaxPress wrong AIndex"));
    return FMaxPressCode[std::size_t(index)];
}

void TNORK10M::SetMaxPress(int index, std::uint8_t value)
{
    checkPoint(index, QStringLiteral("TNORK10M.SetMaxCur wrong AIndex"));
    // Converted before anything is stored, so a refused code leaves both the cached code and the
    // map value as they were. The cache keeps the code, while the map gets the pressure in MPa.
    const double mpa = SensorMaxPressure(value); // refuses a code outside the table
    FMaxPressCode[std::size_t(index)] = value;
    Assign(F::PMaxReg, index, Variant::r8(mpa), "SetMaxPress");
}

double TNORK10M::GetPAdd(int index)
{
    return number(F::PAddReg, index, "GetPAdd", "TNORK10M.GetPAdd wrong AIndex");
}

void TNORK10M::SetPAdd(int index, double value)
{
    assign(F::PAddReg, index, Variant::r8(value), "SetPAdd", "TNORK10M.SetPAdd wrong AIndex");
}

double TNORK10M::GetPMul(int index)
{
    return number(F::PMulReg, index, "GetPMul", "TNORK10M.GetPMul wrong AIndex");
}

void TNORK10M::SetPMul(int index, double value)
{
    assign(F::PMulReg, index, Variant::r8(value), "SetPMul", "TNORK10M.SetPMul wrong AIndex");
}

double TNORK10M::GetPDog(int index)
{
    return number(F::ContractPReg, index, "GetPDog", "TNORK10M.GetPCW wrong AIndex");
}

void TNORK10M::SetPDog(int index, double value)
{
    assign(F::ContractPReg, index, Variant::r8(value), "SetPDog", "TNORK10M.SetPDog wrong AIndex");
}

double TNORK10M::GetW(int index)
{
    return number(F::WReg, index, "GetW", "TNORK10M.GetW wrong AIndex");
}

// ---- map ------------------------------------------------------------------------------------------------------

void TNORK10M::RequestQID()
{
    if (!FBBM)
        LastErr.Raise("TNORK.RequestQID FBBM = nil");
    TBitBusManager& bbm = *FBBM;
    bbm.SetDeviceAddress(FMBAddress);
    DebugOut("TNORK10M.RequestQID");
    bbm.SetAnswer(shared_from_this());
    // Drops the earlier IDs before the groups are filled again, so a repeated request doesn't mix
    // old and new ones.
    ClearGroups();

    TBBRegisters& params = bbm.Registers();
    for (const TParamSpec& p : kParams) {
        const QString name = QString::fromUtf8(p.Name);
        const Variant def = p.ValueType == vtText ? Variant::str("")
                            : p.ValueType == vtReal ? Variant::r8(p.Default)
                                                    : Variant::i4(int(p.Default));
        const int first = p.PerPoint ? params.FAddArray(name, def, p.ValueType, p.Read, p.Write, kPoints, 0)
                                     : params.FAdd(name, def, p.ValueType, -1, p.Read, p.Write, 0);
        // Stores the first ID and the number of copies, 5 or 1. This pair is all the rest of the
        // class needs to reach a parameter by field and point.
        RegGroups()[std::size_t(p.Field)] = TIdGroup{first, p.PerPoint ? kPoints : 1};
    }

    TBBTransactions& transactions = bbm.Transactions();
    for (const TBBTransSpec& t : kTransactions) {
        TBBActions actions;
        // Three use parameters at four points make 12 writes, addressed by their full IDs. The
        // table row itself is empty, so the loop below adds nothing to them.
        if (t.Shape == TShape::EqualCopies) {
            // Every use parameter of the measuring points; point 3 is left alone.
            for (TRegField field : {F::TEnableReg, F::VEnableReg, F::PEnableReg})
                for (int point : {1, 2, 4, 5})
                    actions.AddAction(Reg(field).Id(point), akWrite);
        }
        for (const TBBAct& a : t.Actions) {
            if (a.Field == F::None)
                break;
            // The last argument marks an action that follows the copy's point. In the flow start
            // for point 4, KpReg is the one of point 4, while PeriodReg, marked Same, remains the
            // one common parameter.
            actions.AddAction(Reg(a.Field).First, a.Action, t.Shape == TShape::PerPoint && !a.Same);
        }
        const QString name = QString::fromUtf8(t.Name);
        int first = 0;
        if (t.Shape == TShape::Single) {
            TBBTransactItem& x = transactions.AddTransaction(name);
            x.AssignActions(actions);
            first = x.ID;
        } else {
            // Equal copies take this path too: their actions carry no per-point mark, so the five
            // copies come out identical and any valid index runs the same writes.
            first = transactions.AddTransactionArray(name, actions, kPoints);
        }
        TransGroups()[std::size_t(t.Field)] = TIdGroup{first, t.Shape == TShape::Single ? 1 : kPoints};
    }
}

void TNORK10M::ReleaseQID()
{
    // Without a manager there is nothing to release and the call does nothing, unlike RequestQID,
    // which raises in that case.
    if (FBBM)
        FBBM->RemoveOwner(shared_from_this());
}

// ---- runs -------------------------------------------------------------------------------------------------------

bool TNORK10M::ReadFailures(int index)
{
    return Run(T::FailuresTr, index, "ReadFailures");
}

// Shared gate for reading and writing parameter blocks. Point 3 is turned away first, then the
// kind is checked, and only then does the base class do the run.
bool TNORK10M::paramRun(bool read, std::uint8_t kind, int point)
{
    if (skipPoint3(point))
        return false;
    // Kind 5, the serial number alone, can only be read; the serial number is written as part of
    // kind 0. Any other unknown kind shows a message and returns false without starting a run.
    const bool known = kind <= 4 || (read && kind == 5);
    if (!known) {
        dialogs().showMessage(QStringLiteral("TNORKBase.ReadParam - add code here"));
        return false;
    }
    return read ? TNORKBase::ReadParam(kind, point) : TNORKBase::WriteParam(kind, point);
}

bool TNORK10M::ReadParam(std::uint8_t kind, int index)
{
    return paramRun(true, kind, index);
}

bool TNORK10M::WriteParam(std::uint8_t kind, int index)
{
    return paramRun(false, kind, index);
}

bool TNORK10M::Calibrate(int index, std::uint8_t kind)
{
    if (skipPoint3(index))
        return false;
    return TNORKBase::Calibrate(index, kind);
}

bool TNORK10M::SensorsOff()
{
    // The off values are put in the map for all five points, but the transaction writes only
    // points 1, 2, 4 and 5. Point 3 therefore changes in the map alone.
    for (int p = FirstChannel; p <= LastChannel; ++p) {
        Assign(F::TEnableReg, p, Variant::i4(kTemperatureOff), "SensorsOff");
        Assign(F::VEnableReg, p, Variant::i4(0), "SensorsOff");
        Assign(F::PEnableReg, p, Variant::i4(kPressureOff), "SensorsOff");
    }
    // Copy 1 is enough, because every copy of this transaction writes the parameters of all four
    // measuring points.
    return Run(T::SensorsOffTr, 1, "SensorsOff");
}

bool TNORK10M::StartTemperature(int index)
{
    checkPoint(index, QStringLiteral("TNORK10M.StartTemperature - wrong AChannel"));
    if (skipPoint3(index))
        return false;
    // The values go into the map before the base class is asked to start, since the start
    // transaction writes what it finds there. The sensor type it also writes isn't touched here
    // and comes from SetSensor or SetW100.
    Assign(F::TEnableReg, index, Variant::i4(kTemperatureOn), "StartTemperature");
    Assign(F::TConnectReg, index, Variant::i4(kTConnect[index]), "StartTemperature");
    Assign(F::TCalcUseReg, index, Variant::i4(1), "StartTemperature");
    return TNORKBase::StartTemperature(index);
}

bool TNORK10M::StartConsumption(int index)
{
    checkPoint(index, QStringLiteral("TNORK10M.StartConsumption - wrong AChannel"));
    if (skipPoint3(index))
        return false;
    Assign(F::VEnableReg, index, Variant::i4(1), "StartConsumption");
    // The accumulation interval exists once for the whole device, hence index 1 whatever the
    // channel; starting one channel sets it for all of them.
    Assign(F::PeriodReg, 1, Variant::i4(5), "StartConsumption");
    Assign(F::VConnectReg, index, Variant::i4(kVConnect[index]), "StartConsumption");
    return TNORKBase::StartConsumption(index);
}

bool TNORK10M::StartPressure(int index)
{
    checkPoint(index, QStringLiteral("TNORK10M.StartPressure - wrong AChannel"));
    if (skipPoint3(index))
        return false;
    // Minus 1 means that no code was found. The lookup comes before the assignments, so an
    // unsupported pair of flags raises while the pressure parameters in the map are still
    // unchanged.
    int code = -1;
    for (const TCurrentCode& c : kCurrentCodes)
        if (c.Min == FMinCurCode[std::size_t(index)] && c.Max == FMaxCurCode[std::size_t(index)])
            code = c.Code;
    if (code < 0)
        LastErr.Raise("НОРК-10М поддерживает только следующие интервалы тока 4-20, 0-5, 0-20 мА.");
    Assign(F::PEnableReg, index, Variant::i4(kPressureOn), "StartPressure");
    Assign(F::PConnectReg, index, Variant::i4(kPConnect[index]), "StartPressure");
    Assign(F::PressureTypeReg, index, Variant::i4(code), "StartPressure");
    // The start transaction also writes the maximum pressure, which isn't assigned here, so
    // SetMaxPress has to be called beforehand for the point.
    return TNORKBase::StartPressure(index);
}

bool TNORK10M::StartWarm(int index)
{
    checkPoint(index, QStringLiteral("TNORK10M.StartWarm - wrong AChannel"));
    if (skipPoint3(index))
        return false;
    // Nothing is assigned here: the heat start writes the contract values, heat unit and
    // cold-water values as they already stand in the map.
    return TNORKBase::StartWarm(index);
}

} // namespace brenmo::zeb
