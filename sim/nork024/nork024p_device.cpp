/*
 * Measures the resistance, current and pulse inputs of a 024 primary board and writes values,
 * states and failure bits to its input registers. PrimaryBoard calls measureInputs() in each
 * measuring cycle; resistances and currents pass through corrected() and rangeState(), while
 * pulses add up in pulsesCounted_ from one cycle to the next. Corrections, limits and written
 * references are read from the holding registers each time, so a client's change takes effect at
 * the next measurement.
 */
#include "sim/nork024/nork024p_device.h"

#include <algorithm>
#include <cmath>

#include <fmt/format.h>

#include "sim/nork020/nork020_map.h"
#include "sim/nork024/nork024p_map.h"
#include "sim/register_values.h"
#include "sim/register_words.h"

namespace brenmo::sim {

using namespace nork024p;

std::vector<PortGroup> Nork024pDevice::inputs()
{
    return {{"rtd", kChannels, SignalKind::Resistance}, {"v", kPulseChannels, SignalKind::Frequency}, {"p", kChannels, SignalKind::Current}};
}

void Nork024pDevice::buildOwnMap()
{
    // The + 2 makes room for the last float, which takes two registers.
    bank().define(Space::Holding, 0xC000, std::vector<std::uint16_t>(pAdd(kChannels) + 2 - 0xC000, 0));
    bank().define(Space::Input, 0x0000, std::vector<std::uint16_t>(pulseState(kPulseChannels) + 1, 0));
    bank().define(Space::Input, pulseCount(1), std::vector<std::uint16_t>(current(kChannels) + 2 - pulseCount(1), 0));
    bank().define(Space::Input, failures(1), std::vector<std::uint16_t>(10 * kChannels, 0));
    // The written references start equal to the nominal true ones, so referred() changes nothing
    // until one of the two is set differently.
    for (int c = 1; c <= kChannels; ++c)
        setFloat(bank(), Space::Holding, referenceOhm(c), static_cast<float>(kNominalReferenceOhm));
}

std::string Nork024pDevice::defaultName() const { return "НОРК-024 76.31.01"; }

float Nork024pDevice::writtenReferenceOhm(int c) const { return floatAt(bank(), Space::Holding, referenceOhm(c)); }

void Nork024pDevice::systemCommand(std::uint8_t command)
{
    if (command == kStartCounting || command == kResetCounters)
        restartPulseCounts();
}

void Nork024pDevice::restartPulseCounts()
{
    measure(); // what came before the command is counted no more
    pulsesCounted_.fill(0);
    // The registers are cleared along with the totals, as measure() has just filled them with the
    // old counts.
    for (int c = 1; c <= kPulseChannels; ++c)
        setU32(bank(), Space::Input, pulseCount(c), 0);
}

void Nork024pDevice::measureInputs()
{
    for (int c = 1; c <= kChannels; ++c) {
        measureResistance(c);
        measureCurrent(c);
        // Any non-zero state, open or out of range, counts as a failure, so both states must be
        // set for this cycle before they are combined here.
        std::uint32_t failed = (bank().get(Space::Input, resistanceState(c)) ? nork020::kTemperatureFailed : 0)
                               | (bank().get(Space::Input, currentState(c)) ? nork020::kPressureFailed : 0);
        setU32(bank(), Space::Input, failures(c), failed);
    }
    for (int c = 1; c <= kPulseChannels; ++c)
        countPulses(c);
}

double Nork024pDevice::corrected(double raw, double scale, std::uint16_t a, std::uint16_t b, std::uint16_t c) const
{
    // For a raw 200 Ohm, x = 0.001 x 200 = 0.2; with A = 0.5, B = 1 and C = 5 the result is 200 +
    // 0.5 + 0.2 + 5 x 0.04 = 200.9 Ohm.
    double x = scale * raw;
    return raw + floatAt(bank(), Space::Holding, a) + floatAt(bank(), Space::Holding, b) * x
           + floatAt(bank(), Space::Holding, c) * x * x;
}

std::uint8_t Nork024pDevice::rangeState(double value, std::uint16_t minAddress, std::uint16_t maxAddress) const
{
    double low = floatAt(bank(), Space::Holding, minAddress), high = floatAt(bank(), Space::Holding, maxAddress);
    // Checked first because comparisons with NaN are false, so a NaN would pass the range test
    // below.
    if (!std::isfinite(value))
        return kInputOutOfRange;
    // Values equal to a limit are in range. Limits that are equal or reversed turn the check off.
    return low < high && (value < low || value > high) ? kInputOutOfRange : 0;
}

void Nork024pDevice::measureResistance(int c)
{
    SignalReading r = readInput(fmt::format("rtd{}", c));
    if (r.state != SignalReading::State::Live) {
        // Only the state changes here; the resistance register keeps its last measured value, so a
        // reader has to look at the state as well.
        bank().set(Space::Input, resistanceState(c), kInputOpen);
        return;
    }
    // The reference ratio is applied before the correction, so A, B and C act on the resistance as
    // the board sees it.
    double ohm = corrected(referred(c, r.value), kResistanceScale, tAdd(c), tMul(c), tQuad(c));
    setFloat(bank(), Space::Input, resistance(c), static_cast<float>(ohm));
    bank().set(Space::Input, resistanceState(c), rangeState(ohm, kRmin, kRmax));
}

void Nork024pDevice::measureCurrent(int c)
{
    SignalReading r = readInput(fmt::format("p{}", c));
    if (r.state != SignalReading::State::Live) {
        bank().set(Space::Input, currentState(c), kInputOpen);
        return;
    }
    // No reference resistor is involved for a current, so the reading goes straight into the
    // correction.
    double mA = corrected(r.value, kCurrentScale, pAdd(c), pMul(c), pQuad(c));
    setFloat(bank(), Space::Input, current(c), static_cast<float>(mA));
    bank().set(Space::Input, currentState(c), rangeState(mA, kImin, kImax));
}

void Nork024pDevice::countPulses(int c)
{
    SignalReading r = readInput(fmt::format("v{}", c));
    setFloat(bank(), Space::Input, frequency(c), r.state == SignalReading::State::Live ? static_cast<float>(r.value) : 0.0f);
    bank().set(Space::Input, pulseState(c), r.state == SignalReading::State::Unwired ? kInputOpen : 0);
    // The tally is given every reading, including those that are not live, before the early
    // return; only a live one adds to the count.
    double pulses = pulseTallies_[c - 1].take(r);
    if (r.state != SignalReading::State::Live)
        return;
    pulsesCounted_[c - 1] += pulses;
    // The total keeps its fractions and is rounded only for the register: three cycles of 0.4
    // pulses make 1.2 and show 1, where rounding each cycle would show 0. The clamp holds the
    // count at the 32-bit maximum, since converting a larger double would be undefined.
    setU32(bank(), Space::Input, pulseCount(c), static_cast<std::uint32_t>(std::clamp(std::round(pulsesCounted_[c - 1]), 0.0, 4294967295.0)));
}

} // namespace brenmo::sim
