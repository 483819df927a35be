/*
 * Turns wired resistances and pulse frequencies into temperatures and flow rates in the input
 * registers. One routine, measure(), recomputes all of them from the holding settings, the signal
 * board and the fuse flag. It runs before a request is served, after a register write and around
 * control commands, so answers reflect the present signals and settings. Readings that cannot be
 * formed are published as 0.
 */
#include "sim/px2/px2_device.h"

#include <array>

#include <fmt/format.h>

#include "sim/physics/rtd.h"
#include "sim/register_words.h"

namespace brenmo::sim {

namespace {

// Per sensor 0..5, in the device's order (heating supply, return, hot-water supply,
// heating-system return, outdoor, indoor).
constexpr std::array<std::uint16_t, 6> kPresence{0x00B7, 0x00B8, 0x00B9, 0x00BA, 0x00B5, 0x00B6};
// The tables share one index, so their order must stay the same: sensor 4 has its material at
// 0x402F, coefficient at 0x4030, nominal at 0x4031 and temperature at 0xC024.
constexpr std::array<std::uint16_t, 6> kMaterial{0x4035, 0x4038, 0x403B, 0x403E, 0x402F, 0x4032};
constexpr std::array<std::uint16_t, 6> kCoefficient{0x4036, 0x4039, 0x403C, 0x403F, 0x4030, 0x4033};
constexpr std::array<std::uint16_t, 6> kNominal{0x4037, 0x403A, 0x403D, 0x4040, 0x4031, 0x4034};
constexpr std::array<std::uint16_t, 6> kTemperature{0xC028, 0xC03C, 0xC03E, 0xC040, 0xC024, 0xC026};

constexpr std::uint16_t kFuse = 0x0043;
// A float fills two registers, hence the step of 2: input 2 is at 0xC032.
constexpr std::uint16_t flowRate(int input) { return static_cast<std::uint16_t>(0xC030 + 2 * (input - 1)); } // m³/h
constexpr std::uint16_t pulseWeight(int input) { return static_cast<std::uint16_t>(0xC0B6 + 2 * (input - 1)); } // per litre
constexpr std::uint16_t assignment(int input) { return static_cast<std::uint16_t>(0x0096 + input - 1); }

constexpr std::uint16_t kPlatinum = 0, kCopper = 1;
constexpr std::uint16_t kPt500 = 3;

// The coefficient code depends on the material: 0 is the lower ratio for platinum (1.385) but the
// higher one for copper (1.428).
std::optional<RtdCurve> decodeCurve(std::uint16_t material, std::uint16_t coefficient)
{
    if (material == kPlatinum && coefficient <= 1)
        return coefficient == 0 ? RtdCurve::Pt385 : RtdCurve::Pt391;
    if (material == kCopper && coefficient <= 1)
        return coefficient == 0 ? RtdCurve::Cu428 : RtdCurve::Cu426;
    return std::nullopt;
}

std::optional<double> decodeNominalOhm(std::uint16_t code)
{
    constexpr std::array<double, 5> ohm{10, 50, 100, 500, 1000};
    // The code is an index: 3 gives 500 Ohm, while 5 and above give nothing.
    return code < ohm.size() ? std::optional<double>(ohm[code]) : std::nullopt;
}

// Drops the high half, so a register holding 0x0100 reads as 0.
std::uint16_t byteAt(const RegisterBank& bank, std::uint16_t address) { return bank.get(Space::Holding, address) & 0xFF; }

} // namespace

Px2Device::Px2Device(int address) : ModbusDevice(address)
{
    setName("ПХ-2 76.11.01");
    bank().define(Space::Holding, 0x0000, std::vector<std::uint16_t>(0x100, 0));
    bank().define(Space::Holding, 0x4000, std::vector<std::uint16_t>(0x50, 0));
    bank().define(Space::Holding, 0xC0B0, std::vector<std::uint16_t>(0x10, 0));
    bank().define(Space::Input, 0x0000, std::vector<std::uint16_t>(0x50, 0));
    bank().define(Space::Input, 0xC020, std::vector<std::uint16_t>(0x30, 0));
    // Material and coefficient stay at 0, so a fresh device expects six present Pt500 sensors of
    // ratio 1.385.
    for (int s = 0; s < kSensors; ++s) {
        bank().set(Space::Holding, kPresence[s], 1);
        bank().set(Space::Holding, kNominal[s], kPt500);
    }
    for (int input = 1; input <= kFlowInputs; ++input) {
        bank().set(Space::Holding, assignment(input), 1);
        setFloat(bank(), Space::Holding, pulseWeight(input), 1);
    }
}

std::vector<PortGroup> Px2Device::inputs()
{
    return {{"rtd", kSensors, SignalKind::Resistance}, {"v", kFlowInputs, SignalKind::Frequency}};
}

SignalReading Px2Device::readInput(const std::string& port) const
{
    return context().signals ? context().signals->read(context().port(port)) : SignalReading{};
}

std::optional<Bytes> Px2Device::serve(std::span<const std::uint8_t> pdu, bool broadcast)
{
    measure();
    return ModbusDevice::serve(pdu, broadcast);
}

// The new values are already in the bank here, so the inputs follow a changed setting at once.
void Px2Device::written(Space /*space*/, std::uint16_t /*start*/, std::uint16_t /*count*/) { measure(); }

bool Px2Device::setFuse(const std::vector<std::string>& w, std::string& error)
{
    // The list starts with "fuse" itself, so a valid one has exactly two words; otherwise the fuse
    // keeps its state.
    if (w.size() != 2 || (w[1] != "ok" && w[1] != "blown")) {
        error = "usage: fuse ok|blown";
        return false;
    }
    fuseBlown_ = w[1] == "blown";
    return true;
}

bool Px2Device::configure(const Directive& d, std::string& error)
{
    if (d.words[0] == "fuse") {
        bool ok = setFuse(d.words, error);
        measure();
        return ok;
    }
    return ModbusDevice::configure(d, error);
}

std::optional<std::string> Px2Device::control(const std::vector<std::string>& words)
{
    // Measured first so that the base class's reply sees present values, and again afterwards
    // because the command may have changed what they depend on.
    measure();
    if (words.empty() || words[0] != "fuse") {
        auto reply = ModbusDevice::control(words);
        measure();
        return reply;
    }
    std::string error;
    // "fuse" alone skips the change and just reports the state.
    if (words.size() > 1 && !setFuse(words, error))
        return "error " + error;
    measure();
    return fmt::format("ok fuse={}", fuseBlown_ ? "blown" : "ok");
}

void Px2Device::measure()
{
    // A sensor without a reading shows 0, which the register alone cannot tell from a true 0 °C.
    for (int s = 0; s < kSensors; ++s)
        setFloat(bank(), Space::Input, kTemperature[s], static_cast<float>(measureTemperature(s).value_or(0.0)));
    for (int input = 1; input <= kFlowInputs; ++input)
        setFloat(bank(), Space::Input, flowRate(input), static_cast<float>(measureFlow(input)));
    bank().set(Space::Input, kFuse, fuseBlown_ ? 1 : 0);
}

std::optional<double> Px2Device::measureTemperature(int s)
{
    if (byteAt(bank(), kPresence[s]) == 0)
        return std::nullopt;
    SignalReading r = readInput(fmt::format("rtd{}", s + 1));
    auto curve = decodeCurve(byteAt(bank(), kMaterial[s]), byteAt(bank(), kCoefficient[s]));
    auto nominal = decodeNominalOhm(byteAt(bank(), kNominal[s]));
    if (r.state != SignalReading::State::Live || !curve || !nominal)
        return std::nullopt;
    // The curve works on the ratio to the resistance at 0 °C: 692.53 Ohm on a 500 Ohm platinum
    // 1.385 sensor is 1.38506, about 100 °C. A ratio outside the curve's range gives nothing.
    return rtdTemperature(*curve, r.value / *nominal);
}

// Pulses per second over pulses per litre, in m³ an hour.
double Px2Device::measureFlow(int input)
{
    if (byteAt(bank(), assignment(input)) == 0)
        return 0;
    SignalReading r = readInput(fmt::format("v{}", input));
    double weight = floatAt(bank(), Space::Holding, pulseWeight(input));
    // Written as a negated comparison so that a NaN weight is refused along with zero and negative
    // ones, before the division.
    if (r.state != SignalReading::State::Live || !(weight > 0))
        return 0;
    // The quotient is litres per second, and 3600 s / 1000 l gives the 3.6: 10 Hz at 2 pulses per
    // litre is 5 l/s, or 18 m³/h.
    return r.value / weight * 3.6;
}

} // namespace brenmo::sim
