/*
 * Turns wired resistance, current and pulse signals into temperatures, pressures, flow totals and
 * heat totals, held in the register bank. A measuring cycle refreshes the clock, works through the
 * points, then adds heat from the water states those points have just returned. Running totals
 * live in double precision members; the registers show them split into a whole part and a rest,
 * and takeWrites carries written registers back into the members. The map is built once and sized
 * by type_, so the type has to be settled before anything that touches registers.
 */
#include "sim/nork020/nork020_device.h"

#include <algorithm>
#include <bit>
#include <cmath>

#include <fmt/format.h>

#include "sim/nork020/nork020_codes.h"
#include "sim/nork020/nork020_map.h"
#include "sim/physics/rtd.h"
#include "sim/physics/water_if97.h"
#include "sim/register_values.h"
#include "sim/register_words.h"

namespace brenmo::sim {

using namespace nork020;

// The group names must match the prefixes that the measuring methods put before the point number,
// as in "rtd3".
std::vector<PortGroup> Nork020Device::inputs()
{
    return {{"rtd", kPoints, SignalKind::Resistance}, {"v", kPoints, SignalKind::Frequency}, {"p", kPoints, SignalKind::Current}};
}

std::uint8_t Nork020Device::byteAt(std::uint16_t address) const
{
    return static_cast<std::uint8_t>(bank().get(Space::Holding, address) & 0xFF);
}

// Joins two registers, high half first, and reinterprets the bits: 0x447A and 0x0000 give 1000.0.
float Nork020Device::floatAt(Space space, std::uint16_t address) const
{
    std::uint32_t raw = static_cast<std::uint32_t>(bank().get(space, address)) << 16 | bank().get(space, static_cast<std::uint16_t>(address + 1));
    return std::bit_cast<float>(raw);
}

void Nork020Device::setFloat(Space space, std::uint16_t address, double value)
{
    auto raw = std::bit_cast<std::uint32_t>(static_cast<float>(value));
    bank().set(space, address, static_cast<std::uint16_t>(raw >> 16));
    bank().set(space, static_cast<std::uint16_t>(address + 1), static_cast<std::uint16_t>(raw & 0xFFFF));
}

std::uint32_t Nork020Device::u32At(std::uint16_t address) const
{
    return static_cast<std::uint32_t>(bank().get(Space::Holding, address)) << 16 | bank().get(Space::Holding, static_cast<std::uint16_t>(address + 1));
}

void Nork020Device::setU32(std::uint16_t address, std::uint32_t value)
{
    bank().set(Space::Holding, address, static_cast<std::uint16_t>(value >> 16));
    bank().set(Space::Holding, static_cast<std::uint16_t>(address + 1), static_cast<std::uint16_t>(value & 0xFFFF));
}

// An accumulator as a whole part and the rest, so that a large total keeps its small steps in
// single precision.
void Nork020Device::setSplit(std::uint16_t whole, std::uint16_t fraction, double value)
{
    // Rounding down keeps the rest from going negative when the total does: -0.3 is stored as -1
    // and 0.7, which still add up to -0.3.
    double w = std::floor(value);
    setFloat(Space::Holding, whole, w);
    setFloat(Space::Holding, fraction, value - w);
}

void Nork020Device::buildMap()
{
    if (built_)
        return;
    built_ = true;
    const bool m = type_ == 7;
    bank().define(Space::Holding, 0x0000, std::vector<std::uint16_t>(0x100, 0));
    for (int p = 1; p <= kPoints; ++p) {
        bank().set(Space::Holding, rtdLink(p), static_cast<std::uint16_t>(0x11 * (p - 1)));
        // By the bit codes, 0x32 is Pt 1.391 with 500 Ohm, and 0xA6 below is pressure code 6 over
        // 4 to 20 mA.
        bank().set(Space::Holding, sensorType(p), 0x32);
        bank().set(Space::Holding, pressureType(p), 0xA6);
    }
    // Heat value k takes its mass and supply from channel k; its return channel stays at the
    // block's initial 0, the cold water.
    for (int k = 1; k <= kHeatValues; ++k) {
        bank().set(Space::Holding, heatMassChannel(k), static_cast<std::uint16_t>(k));
        bank().set(Space::Holding, heatSupplyChannel(k), static_cast<std::uint16_t>(k));
        bank().set(Space::Holding, heatFormula(k), 3);
    }
    bank().define(Space::Holding, kSerial, std::vector<std::uint16_t>(4, 0));
    // Type 7 needs the longer block because its corrections follow the pulse weights: pMul of
    // point 6 takes 0xC14C and 0xC14D, the last of 0x14E registers.
    bank().define(Space::Holding, 0xC000, std::vector<std::uint16_t>(m ? 0x14E : 0x118, 0));
    bank().define(Space::Input, 0xC058, std::vector<std::uint16_t>(m ? 0x3A : 0x22, 0));
    setFloat(Space::Holding, kColdWaterP, 2000);
    for (int p = 1; p <= kPoints; ++p) {
        setFloat(Space::Holding, contractP(p), 5000);
        setFloat(Space::Holding, pulseWeight(p), 1000);
        if (m) {
            // With a multiplier of 0 a reading would collapse to its bare offset, so the
            // corrections start as the identity: offset 0, multiplier 1.
            setFloat(Space::Holding, pointAt(layout_.tMul, p, 8), 1);
            setFloat(Space::Holding, pointAt(layout_.pMul, p, 8), 1);
        }
    }
    setU32(kClock, clock_.start(now())); // so that a directive's reload of the registers keeps it
    // A name directive does not build the map, so a name may already be set here and is kept.
    if (name().empty())
        setName(defaultName());
}

std::string Nork020Device::defaultName() const { return type_ == 7 ? "НОРК-020м 62.10.04" : "НОРК-020 62.10.01"; }

// A well-formed type and the name leave the map unbuilt, so they may come in either order; the
// rest build it first because they work on registers. The directive must hold at least one word.
bool Nork020Device::configure(const Directive& d, std::string& error)
{
    const auto& w = d.words;
    if (w[0] == "type" && w.size() == 2) {
        if (built_) {
            error = "type= comes before the device's other settings";
            return false;
        }
        if (w[1] != "1" && w[1] != "7") {
            error = fmt::format("bad 020 type \"{}\" (1 or 7)", w[1]);
            return false;
        }
        type_ = w[1] == "1" ? 1 : 7;
        return true;
    }
    if (w[0] == "name")
        return ModbusDevice::configure(d, error);
    buildMap();
    if (w[0] == "serial" && w.size() == 2)
        return setSerial(w[1], kSerial, error);
    return configureRegisters(d, error);
}

// Measures before the command so that it sees present values, and again after a successful set so
// that the results follow the new registers.
std::optional<std::string> Nork020Device::control(const std::vector<std::string>& words)
{
    buildMap();
    measure();
    auto reply = ModbusDevice::control(words);
    if (!words.empty() && words[0] == "set" && reply && reply->rfind("ok", 0) == 0) {
        // Which register was set is not worked out here, so the whole 16-bit address range counts
        // as written. The totals are thereby reloaded from their single precision registers even
        // when the set was for something else.
        takeWrites(0, 0x10000);
        measure();
    }
    return reply;
}

void Nork020Device::takeWrites(std::uint32_t start, std::uint32_t count)
{
    if (touches(start, count, kClock))
        clock_.set(u32At(kClock), now());
    // Touching either half reloads the sum of both. With 12.5 shown as 12 and 0.5, writing 0 to
    // the whole part alone leaves a total of 0.5.
    for (int p = 1; p <= kPoints; ++p)
        if (touches(start, count, mass(p)) || touches(start, count, massFraction(p)))
            flow_[p - 1] = static_cast<double>(floatAt(Space::Holding, mass(p))) + floatAt(Space::Holding, massFraction(p));
    for (int k = 1; k <= kHeatValues; ++k)
        if (touches(start, count, kHeatWhole[k - 1]) || touches(start, count, kHeatFraction[k - 1]))
            heat_[k - 1] = static_cast<double>(floatAt(Space::Holding, kHeatWhole[k - 1])) + floatAt(Space::Holding, kHeatFraction[k - 1]);
}

void Nork020Device::measure()
{
    double t = now();
    setU32(kClock, clock_.at(t));
    std::array<PointCycle, kPoints> cycle;
    for (int p = 1; p <= kPoints; ++p)
        cycle[p - 1] = measurePoint(p);
    // Must follow the loop, since a heat value may combine the water of different channels.
    addHeat(cycle);
}

Nork020Device::PointCycle Nork020Device::measurePoint(int p)
{
    // Keeping just the enable bits drops the previous failure bits, so a failure clears by itself
    // once the input reads well again.
    std::uint8_t on = byteAt(stateByte(p)) & (kPressureOn | kTemperatureOn | kFlowOn);
    std::uint8_t failed = 0;
    PointCycle c;
    if (on & kTemperatureOn) {
        c.temperature = measureTemperature(p);
        if (!c.temperature)
            failed |= kTemperatureFailed;
    }
    if (on & kPressureOn) {
        c.pressure = measurePressure(p);
        if (!c.pressure)
            failed |= kPressureFailed;
    }
    c.volume = countVolume(p, on & kFlowOn, failed);
    bank().set(Space::Holding, stateByte(p), static_cast<std::uint16_t>(on | failed));

    c.water.celsius = waterCelsius(c.temperature.value_or(floatAt(Space::Holding, contractT(p))));
    c.water.mpa = waterMPa(c.pressure.value_or(floatAt(Space::Holding, contractP(p))));
    if (c.volume != 0) {
        double flow = c.volume;
        // The enable bit chooses tonnes over m³, not the success of the reading: with a failed
        // sensor the density comes from the contract temperature, and the total keeps its unit. 2
        // m³ at 980 kg/m³ add 1.96 t.
        if (on & kTemperatureOn)
            flow = c.volume * waterDensity(c.water.mpa, c.water.celsius) / 1000.0;
        flow_[p - 1] += flow;
        setSplit(mass(p), massFraction(p), flow_[p - 1]);
    }
    return c;
}

std::optional<double> Nork020Device::measureTemperature(int p)
{
    SignalReading r = readInput(fmt::format("rtd{}", p));
    if (r.state != SignalReading::State::Live)
        return std::nullopt; // an open sensor
    double ohm = r.value;
    if (type_ == 7) {
        ohm = floatAt(Space::Holding, pointAt(layout_.tAdd, p, 8)) + floatAt(Space::Holding, pointAt(layout_.tMul, p, 8)) * ohm;
        // Stored before the sensor type is decoded, so the corrected resistance shows even when no
        // temperature results.
        setFloat(Space::Input, pointAt(layout_.resistance, p, layout_.resistanceStep), ohm);
    }
    auto sensor = decodeSensorType(byteAt(sensorType(p)));
    if (!sensor)
        return std::nullopt;
    // The curve takes the ratio to R(0 °C): 550 Ohm on a 500 Ohm sensor goes in as 1.1.
    std::optional<double> celsius = rtdTemperature(sensor->curve, ohm / sensor->nominalOhm);
    if (!celsius)
        return std::nullopt;
    // The byte is signed: 0xF6 is -10 and lowers the result by 0.10 °C.
    if (type_ == 1)
        *celsius += static_cast<std::int8_t>(byteAt(tAddByte(p))) * 0.01;
    // After a failure this is not reached, so the register keeps the last good value and the state
    // byte tells that it is old.
    setFloat(Space::Input, temperature(p), *celsius);
    return celsius;
}

std::optional<double> Nork020Device::measurePressure(int p)
{
    SignalReading r = readInput(fmt::format("p{}", p));
    if (r.state == SignalReading::State::Unwired)
        return std::nullopt;
    // Zero current fails on a 4 to 20 mA range, but is a valid reading on one that starts at 0 mA.
    double amps = r.state == SignalReading::State::Live ? r.value / 1000.0 : 0.0; // an open loop carries none
    if (type_ == 7) {
        amps = floatAt(Space::Holding, pointAt(layout_.pAdd, p, 8)) + floatAt(Space::Holding, pointAt(layout_.pMul, p, 8)) * amps;
        setFloat(Space::Input, pointAt(layout_.current, p, layout_.currentStep), amps);
    }
    auto range = decodePressureType(bank().get(Space::Holding, pressureType(p)));
    std::optional<double> mpa = range ? pressureAt(*range, amps * 1000.0) : std::nullopt;
    if (!mpa)
        return std::nullopt;
    // A byte of 5 means 0.5 %, a factor of 1.005.
    if (type_ == 1)
        *mpa *= 1 + static_cast<std::int8_t>(byteAt(pCorrByte(p))) * 0.1 / 100.0;
    setFloat(Space::Input, pressure(p), *mpa);
    return mpa;
}

// Pulses since the last cycle, as m³. The tally follows the count while the input is off, so
// enabling it later does not count what came before.
double Nork020Device::countVolume(int p, bool on, std::uint8_t& failed)
{
    SignalReading r = readInput(fmt::format("v{}", p));
    // Taken ahead of the returns below, so pulses of a disabled or badly weighted cycle are
    // dropped instead of turning up later.
    double pulses = pulseTallies_[p - 1].take(r);
    if (r.state == SignalReading::State::Unwired && on)
        failed |= kFlowFailed;
    if (r.state != SignalReading::State::Live || !on)
        return 0;
    double weight = floatAt(Space::Holding, pulseWeight(p));
    // The registers can hold any bit pattern, and NaN would pass the comparison with 0, hence
    // isfinite.
    if (!std::isfinite(weight) || weight <= 0) {
        failed |= kFlowFailed;
        return 0;
    }
    return pulses / weight;
}

void Nork020Device::addHeat(const std::array<PointCycle, kPoints>& cycle)
{
    auto enthalpy = [&](int channel) -> std::optional<double> {
        if (channel == 0)
            return waterEnthalpy(waterMPa(floatAt(Space::Holding, kColdWaterP) / kColdWaterHPaPerMPa),
                                 waterCelsius(floatAt(Space::Holding, kColdWaterT)));
        if (channel < 1 || channel > kPoints)
            return std::nullopt;
        const Water& w = cycle[channel - 1].water;
        return waterEnthalpy(w.mpa, w.celsius);
    };
    for (int k = 1; k <= kHeatValues; ++k) {
        int m = byteAt(heatMassChannel(k));
        if (m < 1 || m > kPoints || cycle[m - 1].volume == 0)
            continue;
        auto supply = enthalpy(byteAt(heatSupplyChannel(k)));
        auto back = enthalpy(byteAt(heatReturnChannel(k)));
        if (!supply || !back)
            continue;
        const Water& w = cycle[m - 1].water;
        // Worked out again from the cycle's volume, because flow_ is a running total and may be in
        // m³.
        double tonnes = cycle[m - 1].volume * waterDensity(w.mpa, w.celsius) / 1000.0;
        // 2 t between 400 and 200 kJ/kg give 400 MJ, added as 0.4 GJ; a return with more enthalpy
        // than the supply lowers the total.
        heat_[k - 1] += tonnes * (*supply - *back) / 1000.0; // t x kJ/kg = MJ; GJ kept
        setSplit(kHeatWhole[k - 1], kHeatFraction[k - 1], heat_[k - 1]);
    }
}

} // namespace brenmo::sim
