/*
 * Models a three-channel temperature device: it registers the map, translates sensor types,
 * reports sensor failures and starts measurements. RequestQID has to run before the other register
 * work, since that goes through the groups it fills. Sensor and W100 of a channel share one
 * register: a setter stores its half in FSensor or FW100 and encodes the pair, a getter decodes
 * the register into both arrays. The encoded value reaches the device with the writes of StartTTr.
 */
#include "bench/devices/zt.h"

#include "bench/comm/modbus_manager.h"
#include "bench/core/last_err.h"

namespace brenmo::zeb {

namespace {

using namespace map_terms;

constexpr std::uint32_t k12 = ForType(12);
// The per-channel rows of kRegisters spell out the same 3. Raising this constant alone would make
// the map builder raise an error, as it checks that the last copy of each per-channel action has a
// register.
constexpr int kChannels = 3;

// clang-format off
constexpr TRegSpec kRegisters[] = {
    {"Интервал накопления", rtHolding, 18, 0x400E, 1, 0, 1, 0, 1, F::PeriodReg, k12},
    {"Тип дополнительных слотов РАЗЪЕМ %d", rtHolding, 17, 0x0007, 2, 1, 0, 0, 1, F::None, k12},
    {"Kr", rtHolding, 17, 0x005B, 1, 0, 0, 0, 1, F::KrReg, k12},
    {"Вкл./выкл. измерения сопротивления - точка %d", rtHolding, 17, 0x005C, 3, 1, 0, 0, 1, F::RMeasureReg, k12},
    {"Назначение канала измерений - канал %d", rtHolding, 17, 0x0063, 3, 1, 0, 0, 1, F::ChannelAssignReg, k12},
    {"Канал %d - тип датчика ПТ", rtHolding, 17, 0x0066, 3, 1, 3, 0, 1, F::SensorTypeReg, k12},
    {"Управление каналом температуры- отключение канала %d", rtHolding, 17, 0x0069, 3, 5, 0, 0, 1, F::ChannelOffReg, k12},
    {"Канал %d -  квадратичный коэффициент", rtHolding, 4, 0xC07C, 3, 2, 0, 0, 1, F::TQuadReg, k12},
    {"Канал %d -  линейный коэффициент", rtHolding, 4, 0xC082, 3, 2, 0, 0, 1, F::TMulReg, k12},
    {"Канал %d - смещение", rtHolding, 4, 0xC088, 3, 2, 0, 0, 1, F::TAddReg, k12},
    {"Текущее состояние входов сопротивления - канал %d", rtInput, 17, 0x0019, 3, 1, 0, 0, 1, F::RInputStateReg, k12},
    {"Состояние канала температуры - канал %d", rtInput, 17, 0x001E, 3, 1, 0, 0, 1, F::TChannelStateReg, k12},
    {"Сопротивление - канал %d", rtInput, 4, 0xC026, 3, 2, 0, 0, 1, F::ResistanceReg, k12},
    {"Температура - канал %d", rtInput, 4, 0xC02C, 3, 2, 0, 0, 1, F::TemperatureReg, k12},
};

// Copies are shifted by identifier, not by address, so registers with different strides can share
// a transaction: for channel 2, StartTTr uses ChannelOffReg at 0x006E (step 5) and RMeasureReg at
// 0x005D (step 1).
constexpr TTransSpec kTransactions[] = {
    {"Запись Kr", 1, T::WriteKrTr, false, {{{F::KrReg, W, First}}}},
    {"Чтение Kr", 1, T::ReadKrTr, false, {{{F::KrReg, R, First}}}},
    // The channel is switched off while it is set up, and on again with the last write.
    {"Температура - запуск поверки - канал %d", kChannels, T::StartTTr, false,
     {{{F::ChannelOffReg, W, Own}, {F::RMeasureReg, W, Own}, {F::ChannelAssignReg, W, Own},
       {F::SensorTypeReg, W, Own}, {F::ChannelOffReg, W, Own}}}},
    {"Температура - считываем измеренные значения", kChannels, T::ReadTTr, false,
     {{{F::ResistanceReg, R, Own}, {F::TemperatureReg, R, Own}}}},
    {"Температура - запись поправок для температуры", kChannels, T::CalibrateTTr, false,
     {{{F::TMulReg, W, Own}, {F::TAddReg, W, Own}, {F::TQuadReg, W, Own}}}},
    {"Температурный вход %d - чтение параметров", kChannels, T::ReadParam1Tr, false,
     {{{F::TAddReg, R, Own}, {F::TMulReg, R, Own}, {F::TQuadReg, R, Own}}}},
    {"Отказы датчиков РТД", kChannels, T::FailuresTr, false,
     {{{F::TChannelStateReg, R, Own}, {F::RInputStateReg, R, Own}}}},
};
// clang-format on

// Sensor-type codes: (sensor, W100) of each code; codes 4 and 5 are no sensor.
struct TSensorCode {
    int Code;
    std::uint8_t Sensor;
    std::uint8_t W100;
};

// Searched in both directions, so each code and each pair may occur only once. Code 3 stands for
// sensor 2 with W100 1 and is also the default of the sensor-type registers.
constexpr TSensorCode kCodes[] = {
    {0, 1, 0}, {1, 1, 1}, {2, 2, 0}, {3, 2, 1}, {6, 4, 0}, {7, 4, 1},
};

} // namespace

TZT::TZT()
{
    // Channels count from 1, and FSensor and FW100 are indexed by the channel number itself, so
    // both need an element 3.
    FirstChannel = 1;
    LastChannel = kChannels;
}

void TZT::GetSensorTypeAndRes(int index)
{
    const int code = Integer(F::SensorTypeReg, index, "GetSensorTypeAndRes");
    for (const TSensorCode& c : kCodes) {
        if (c.Code == code) {
            FSensor[std::size_t(index)] = c.Sensor;
            FW100[std::size_t(index)] = c.W100;
            return;
        }
    }
    // Reached for a code outside the table, such as 4 or 5; both arrays still hold their previous
    // values.
    LastErr.RaiseFmt("{}.GetSensorTypeAndRes - value", ClassName().toStdString());
}

// Encodes the pair held in the arrays: sensor 2 with W100 0 gives code 2. Without a matching pair
// it raises an error and leaves the register as it was.
void TZT::SetSensorTypeAndRes(int index)
{
    for (const TSensorCode& c : kCodes) {
        if (c.Sensor == FSensor[std::size_t(index)] && c.W100 == FW100[std::size_t(index)]) {
            Assign(F::SensorTypeReg, index, Variant::i4(c.Code), "SetSensorTypeAndRes");
            return;
        }
    }
    LastErr.Raise("? поддерживает только датчики Pt100/500 и Cu100(1.385/1.3910)");
}

std::uint8_t TZT::GetSensor(int index)
{
    CheckIndex(index, FirstChannel, LastChannel, IndexError("GetSensor"));
    // Decoded anew on each call, so the answer follows the register even after a read from the
    // device has changed it.
    GetSensorTypeAndRes(index);
    return FSensor[std::size_t(index)];
}

std::uint8_t TZT::GetW100(int index)
{
    CheckIndex(index, FirstChannel, LastChannel, ClassName() + QStringLiteral(".GetW100 - wrong AIndex or AValue"));
    GetSensorTypeAndRes(index);
    return FW100[std::size_t(index)];
}

void TZT::SetSensor(int index, std::uint8_t sensor)
{
    const QString text = ClassName() + QStringLiteral(".SetSensor - wrong AIndex");
    CheckIndex(index, FirstChannel, LastChannel, text);
    // Wider than the code table: 0 and 3 pass this check and are refused by SetSensorTypeAndRes,
    // which has no code for them.
    CheckIndex(sensor, 0, 4, text);
    FSensor[std::size_t(index)] = sensor;
    // The other half of the pair is taken from FW100, not from the register, so it must already
    // hold 0 or 1 for this channel.
    SetSensorTypeAndRes(index);
}

void TZT::SetW100(int index, std::uint8_t w100)
{
    const QString text = ClassName() + QStringLiteral(".SetW100 - wrong AIndex or AValue");
    CheckIndex(index, FirstChannel, LastChannel, text);
    // Values 2 to 5 pass here too, but no pair in the table has them, so the encoding step raises
    // the error.
    CheckIndex(w100, 0, 5, text);
    FW100[std::size_t(index)] = w100;
    SetSensorTypeAndRes(index);
}

bool TZT::GetFailureT(int index)
{
    // Both values come from the registers as last read; FailuresTr reads the two for one channel.
    // A channel state of 1 with an input state of 0 is no failure.
    CheckChannel(F::TChannelStateReg, index, IndexError("GetFailureT"));
    // A failure needs both the channel and its resistance input to report one.
    return Integer(F::TChannelStateReg, index, "GetFailureT") != 0 &&
           Integer(F::RInputStateReg, index, "GetFailureT") != 0;
}

void TZT::RequestQID()
{
    BindManager(ClassName() + QStringLiteral(".RequestQID FMBM = nil"));
    LastTChannel = kChannels;
    // Identifiers of an earlier registration must not survive, as they index the manager's
    // collections. Registers then go before transactions, whose actions look them up.
    ClearGroups();
    TMapBuilder builder = Builder(k12, ClassName() + QStringLiteral(".RequestQID - wrong FVersionID"));
    builder.AddRegisters(kRegisters, RegGroups());
    builder.AddTransactions(kTransactions, RegGroups(), TransGroups());
}

void TZT::ReleaseQID()
{
    // shared_from_this needs a living shared_ptr to this object, so this cannot be called from a
    // constructor or destructor. Without a manager there is nothing to release.
    if (FMBM)
        FMBM->RemoveOwner(shared_from_this());
}

bool TZT::StartTemperature(int index)
{
    CheckChannel(F::ChannelOffReg, index, ClassName() + QStringLiteral(".StartTemperature - wrong AChannel"));
    // Both values have to be in the registers before the base method is called, because StartTTr
    // writes these registers along with the channel assignment and the sensor type.
    Assign(F::ChannelOffReg, index, Variant::i4(0), "StartTemperature");
    Assign(F::RMeasureReg, index, Variant::i4(1), "StartTemperature");
    return TNORKBase::StartTemperature(index);
}

} // namespace brenmo::zeb
