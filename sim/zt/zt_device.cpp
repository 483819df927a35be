#include "sim/zt/zt_device.h"

#include <fmt/format.h>

#include "sim/physics/rtd.h"
#include "sim/register_words.h"

namespace brenmo::sim {

namespace {

constexpr std::uint16_t kPeriod = 0x400E;
constexpr std::uint16_t resistanceOn(int ch) { return static_cast<std::uint16_t>(0x005C + ch - 1); }
constexpr std::uint16_t sensorType(int ch) { return static_cast<std::uint16_t>(0x0066 + ch - 1); }
constexpr std::uint16_t channelOff(int ch) { return static_cast<std::uint16_t>(0x0069 + 5 * (ch - 1)); }
constexpr std::uint16_t square(int ch) { return static_cast<std::uint16_t>(0xC07C + 2 * (ch - 1)); }
constexpr std::uint16_t linear(int ch) { return static_cast<std::uint16_t>(0xC082 + 2 * (ch - 1)); }
constexpr std::uint16_t offset(int ch) { return static_cast<std::uint16_t>(0xC088 + 2 * (ch - 1)); }
constexpr std::uint16_t inputState(int ch) { return static_cast<std::uint16_t>(0x0019 + ch - 1); }
constexpr std::uint16_t channelState(int ch) { return static_cast<std::uint16_t>(0x001E + ch - 1); }
constexpr std::uint16_t resistance(int ch) { return static_cast<std::uint16_t>(0xC026 + 2 * (ch - 1)); }
constexpr std::uint16_t temperature(int ch) { return static_cast<std::uint16_t>(0xC02C + 2 * (ch - 1)); }

struct Sensor {
    RtdCurve curve;
    double nominalOhm;
};

std::optional<Sensor> decodeSensor(std::uint8_t code)
{
    switch (code) {
    case 0: return Sensor{RtdCurve::Pt391, 100};
    case 1: return Sensor{RtdCurve::Pt385, 100};
    case 2: return Sensor{RtdCurve::Pt391, 500};
    case 3: return Sensor{RtdCurve::Pt385, 500};
    case 6: return Sensor{RtdCurve::Cu428, 100};
    case 7: return Sensor{RtdCurve::Cu426, 100};
    default: return std::nullopt;
    }
}

} // namespace

ZtDevice::ZtDevice(int address) : ModbusDevice(address)
{
    setName("Модуль ЗТ ZT.01");
    bank().define(Space::Holding, 0x0000, std::vector<std::uint16_t>(0x80, 0));
    for (int ch = 1; ch <= kChannels; ++ch)
        bank().set(Space::Holding, sensorType(ch), 3);
    bank().define(Space::Holding, kPeriod, {1});
    bank().define(Space::Holding, 0xC07C, std::vector<std::uint16_t>(0x12, 0));
    bank().define(Space::Input, 0x0000, std::vector<std::uint16_t>(0x30, 0));
    bank().define(Space::Input, 0xC026, std::vector<std::uint16_t>(0x0C, 0));
}

std::vector<PortGroup> ZtDevice::inputs() { return {{"rtd", kChannels, SignalKind::Resistance}}; }

std::optional<Bytes> ZtDevice::serve(std::span<const std::uint8_t> pdu, bool broadcast)
{
    measure();
    return ModbusDevice::serve(pdu, broadcast);
}

std::optional<std::string> ZtDevice::control(const std::vector<std::string>& words)
{
    measure();
    auto reply = ModbusDevice::control(words);
    measure();
    return reply;
}

void ZtDevice::written(Space /*space*/, std::uint16_t /*start*/, std::uint16_t /*count*/) { measure(); }

void ZtDevice::measure()
{
    for (int ch = 1; ch <= kChannels; ++ch) {
        bool on = (bank().get(Space::Holding, resistanceOn(ch)) & 0xFF) != 0 && (bank().get(Space::Holding, channelOff(ch)) & 0xFF) == 0;
        std::uint16_t failed = on && !measureChannel(ch) ? 1 : 0;
        bank().set(Space::Input, inputState(ch), failed);
        bank().set(Space::Input, channelState(ch), failed);
    }
}

std::optional<double> ZtDevice::measureChannel(int ch)
{
    const DeviceContext& c = context();
    SignalReading r = c.signals ? c.signals->read(c.port(fmt::format("rtd{}", ch))) : SignalReading{};
    if (r.state != SignalReading::State::Live)
        return std::nullopt;
    setFloat(bank(), Space::Input, resistance(ch), static_cast<float>(r.value));
    auto sensor = decodeSensor(static_cast<std::uint8_t>(bank().get(Space::Holding, sensorType(ch))));
    if (!sensor)
        return std::nullopt;
    std::optional<double> raw = rtdTemperature(sensor->curve, r.value / sensor->nominalOhm);
    if (!raw)
        return std::nullopt;
    double x = 0.001 * *raw;
    double celsius = *raw + floatAt(bank(), Space::Holding, offset(ch)) + floatAt(bank(), Space::Holding, linear(ch)) * x
                     + floatAt(bank(), Space::Holding, square(ch)) * x * x;
    setFloat(bank(), Space::Input, temperature(ch), static_cast<float>(celsius));
    return celsius;
}

} // namespace brenmo::sim
