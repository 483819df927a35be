/*
 * Measures the channels of the primary board and writes the results straight to its input
 * registers. The cycle in measureInputs corrects and converts resistance and current, counts
 * pulses into a counter and a volume, and then reads the flow directions. The pulse and litre
 * totals are kept in double precision members, with the registers as their displayed copy, so a
 * reset has to clear both. Changing the test mode or restarting the counts runs a cycle first,
 * which settles earlier pulses under the old state.
 */
#include "sim/nork022/nork022p_device.h"

#include <algorithm>
#include <cmath>

#include <fmt/format.h>

#include "sim/nork020/nork020_codes.h"
#include "sim/nork020/nork020_map.h"
#include "sim/nork022/nork022p_map.h"
#include "sim/physics/rtd.h"
#include "sim/register_values.h"
#include "sim/register_words.h"

namespace brenmo::sim {

using namespace nork022p;

std::vector<PortGroup> Nork022pDevice::inputs()
{
    return {{"rtd", kChannels, SignalKind::Resistance}, {"v", kChannels, SignalKind::Frequency}, {"p", kChannels, SignalKind::Current},
            {"dir", 3, SignalKind::Frequency}};
}

void Nork022pDevice::buildOwnMap()
{
    bank().define(Space::Holding, 0xC000, std::vector<std::uint16_t>(24 * kChannels, 0));
    bank().define(Space::Input, 0x0000, std::vector<std::uint16_t>(0x10, 0));
    bank().define(Space::Input, pulseCount(1), std::vector<std::uint16_t>(2 * kChannels, 0));
    // The size is the distance from channel 1's volume to where the floats of a channel after the
    // last would begin, so it follows the map's layout.
    bank().define(Space::Input, volumeWhole(1), std::vector<std::uint16_t>(inputFloat(kChannels + 1, 0) - volumeWhole(1), 0));
    for (int c = 1; c <= kChannels; ++c) {
        bank().set(Space::Holding, sensorType(c), 0x32);
        bank().set(Space::Holding, pressureType(c), 0xA6);
        bank().set(Space::Holding, referenceOhm(c), static_cast<std::uint16_t>(kNominalReferenceOhm));
        setFloat(bank(), Space::Holding, pulseWeight(c), 1000);
        setFloat(bank(), Space::Holding, tMul(c), 1);
        setFloat(bank(), Space::Holding, pMul(c), 1);
    }
    // Comes last so that a derived board can override the defaults set above.
    extendMap();
}

std::string Nork022pDevice::defaultName() const { return "НОРК-022 76.20.01"; }

// The register holds whole ohms as a plain integer, not a float.
float Nork022pDevice::writtenReferenceOhm(int c) const { return bank().get(Space::Holding, referenceOhm(c)); }

void Nork022pDevice::setTestMode(bool on)
{
    buildMap();
    measure(); // what came before is judged as it was
    testMode_ = on;
    // Shows the readings under the new mode at once instead of at the next cycle.
    measure();
}

// Both commands restart the pulse counters, but only kResetCounters clears the volumes; other
// commands do nothing here.
void Nork022pDevice::systemCommand(std::uint8_t command)
{
    if (command == kResetCounters)
        resetCounters();
    if (command == kResetCounters || command == kStartCounting)
        restartPulseCounts();
}

void Nork022pDevice::readFlowDirections()
{
    // Starts from the stored bits so that an unwired input keeps its own. With 0b001 stored, a
    // live frequency on dir2 gives 0b011; a wired dir1 that is open or at 0 Hz then clears bit 0.
    std::uint16_t bits = bank().get(Space::Input, kFlowDirection);
    for (int i = 1; i <= 3; ++i) {
        SignalReading r = readInput(fmt::format("dir{}", i));
        if (r.state == SignalReading::State::Unwired)
            continue;
        const std::uint16_t bit = static_cast<std::uint16_t>(1u << (i - 1));
        bits = (r.state == SignalReading::State::Live && r.value > 0) ? (bits | bit) : (bits & ~bit);
    }
    bank().set(Space::Input, kFlowDirection, bits);
}

void Nork022pDevice::resetCounters()
{
    litres_.fill(0);
    // countPulses rewrites the volume registers only when new pulses arrive, so without this the
    // old totals would stay on show.
    for (int c = 1; c <= kChannels; ++c) {
        setU32(bank(), Space::Input, volumeWhole(c), 0);
        setFloat(bank(), Space::Input, volumeFraction(c), 0);
    }
}

void Nork022pDevice::restartPulseCounts()
{
    // The cycle also empties the tallies, so older pulses cannot enter the new count.
    measure(); // what came before the command is counted no more
    pulsesCounted_.fill(0);
    for (int c = 1; c <= kChannels; ++c)
        setU32(bank(), Space::Input, pulseCount(c), 0);
}

void Nork022pDevice::measureInputs()
{
    for (int c = 1; c <= kChannels; ++c)
        measureChannel(c);
    readFlowDirections();
}

void Nork022pDevice::measureChannel(int c)
{
    using namespace nork020;
    constexpr std::uint16_t all = kPressureOn | kTemperatureOn | kFlowOn;
    // Test mode treats the three inputs as enabled without altering the enable register, so
    // leaving it restores the client's choice.
    std::uint16_t on = testMode_ ? all : bank().get(Space::Holding, enable(c)) & all;
    std::uint32_t failed = 0;
    if ((on & kTemperatureOn) && !measureTemperature(c))
        failed |= kTemperatureFailed;
    if ((on & kPressureOn) && !measurePressure(c))
        failed |= kPressureFailed;
    // Called even with flow disabled, since the counter and the tally go on regardless. The
    // failure word is built afresh in each cycle, so old failures do not linger.
    countPulses(c, on & kFlowOn, failed);
    setU32(bank(), Space::Input, failures(c), failed);
}

std::optional<double> Nork022pDevice::measureTemperature(int c)
{
    SignalReading r = readInput(fmt::format("rtd{}", c));
    if (r.state != SignalReading::State::Live)
        return std::nullopt; // an open sensor
    // The reference error comes first, as part of the measurement itself; the written offset and
    // multiplier then act on its result.
    double ohm = referred(c, r.value);
    ohm = floatAt(bank(), Space::Holding, tAdd(c)) + floatAt(bank(), Space::Holding, tMul(c)) * ohm;
    setFloat(bank(), Space::Input, resistance(c), static_cast<float>(ohm));
    auto sensor = nork020::decodeSensorType(static_cast<std::uint8_t>(bank().get(Space::Holding, sensorType(c)) & 0xFF));
    if (!sensor)
        return std::nullopt;
    std::optional<double> celsius = rtdTemperature(sensor->curve, ohm / sensor->nominalOhm);
    if (!celsius)
        return std::nullopt;
    setFloat(bank(), Space::Input, temperature(c), static_cast<float>(*celsius));
    return celsius;
}

std::optional<double> Nork022pDevice::measurePressure(int c)
{
    SignalReading r = readInput(fmt::format("p{}", c));
    if (r.state == SignalReading::State::Unwired)
        return std::nullopt;
    double amps = r.state == SignalReading::State::Live ? r.value / 1000.0 : 0.0; // an open loop carries none
    amps = floatAt(bank(), Space::Holding, pAdd(c)) + floatAt(bank(), Space::Holding, pMul(c)) * amps;
    // Stored before the range check, so a current that yields no pressure can still be read.
    setFloat(bank(), Space::Input, current(c), static_cast<float>(amps));
    auto range = nork020::decodePressureType(bank().get(Space::Holding, pressureType(c)));
    std::optional<double> mpa = range ? nork020::pressureAt(*range, amps * 1000.0) : std::nullopt;
    if (!mpa)
        return std::nullopt;
    setFloat(bank(), Space::Input, pressure(c), static_cast<float>(*mpa));
    return mpa;
}

// The pulse counter: with an averaging period, the pulses of one period at the present
// frequency; without one, every pulse since the last counting command.
void Nork022pDevice::showPulseCount(int c, double hz)
{
    double period = bank().get(Space::Holding, averagingPeriod(c));
    // 10.5 Hz over a period of 3 gives 31.5, shown as 32. pulsesCounted_ grows meanwhile, so
    // setting the period to 0 brings up the full count.
    double count = period > 0 ? hz * period : pulsesCounted_[c - 1];
    // The clamp is needed because converting a double beyond the 32-bit range is undefined; the
    // counter stops at its maximum instead of wrapping.
    setU32(bank(), Space::Input, pulseCount(c), static_cast<std::uint32_t>(std::clamp(std::round(count), 0.0, 4294967295.0)));
}

// The pulses since the last cycle go to the counter and, while the input is on, to the volume; the tally follows the count while the input
// is off, so enabling it later does not count what came before.
void Nork022pDevice::countPulses(int c, bool on, std::uint32_t& failed)
{
    SignalReading r = readInput(fmt::format("v{}", c));
    double hz = r.state == SignalReading::State::Live ? r.value : 0.0;
    // A disabled input shows 0 Hz, although its pulses still reach the counter below.
    setFloat(bank(), Space::Input, frequency(c), on ? static_cast<float>(hz) : 0.0f);
    double pulses = pulseTallies_[c - 1].take(r);
    if (r.state == SignalReading::State::Unwired && on)
        failed |= nork020::kFlowFailed;
    // An open or unwired input leaves the counter register at its last value.
    if (r.state != SignalReading::State::Live)
        return;
    pulsesCounted_[c - 1] += pulses;
    showPulseCount(c, hz);
    if (!on || pulses == 0)
        return;
    double weight = floatAt(bank(), Space::Holding, pulseWeight(c));
    if (!std::isfinite(weight) || weight <= 0) {
        failed |= nork020::kFlowFailed;
        return;
    }
    // 250 pulses at 100000 per m³ are 2.5 litres, shown as 2 and 0.5.
    litres_[c - 1] += pulses * 1000.0 / weight;
    double whole = std::floor(litres_[c - 1]);
    // The whole part is an integer register pair, limited to the largest 32-bit value; the
    // fraction still comes from the unlimited total.
    setU32(bank(), Space::Input, volumeWhole(c), static_cast<std::uint32_t>(std::min(whole, 4294967295.0)));
    setFloat(bank(), Space::Input, volumeFraction(c), static_cast<float>(litres_[c - 1] - whole));
}

} // namespace brenmo::sim
