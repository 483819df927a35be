/*
 * Models a two-channel bank of reference resistors behind Modbus holding registers. A resistor's
 * true resistance is computed on demand from the table, the platinum curve and its deviation,
 * while its stored value is a separate float in the register bank. Select-register writes and
 * control deviations end in publishAll, which puts the true value of each connected resistor on
 * the outputs. A bench-file deviation changes both values, a control deviation only the true one.
 */
#include "sim/modules/grx_device.h"

#include <cmath>

#include <fmt/format.h>

#include "sim/physics/rtd.h"
#include "sim/register_values.h"
#include "sim/register_words.h"

namespace brenmo::sim {
namespace {

struct Resistor {
    double nominalOhm; // R at 0 °C
    double celsius;
};

// The module's resistors by point code.
constexpr std::array<Resistor, GrxDevice::kResistors> kResistorTable{{
    {500, 130}, {500, 70}, {500, 30}, {1000, 130}, {1000, 70}, {1000, 30},
    {100, -50}, {500, -50}, {1000, -50}, {100, 130}, {100, 70}, {100, 30},
}};

constexpr std::uint16_t selectRegister(int channel) { return channel == 1 ? 4 : 3; }
// A float takes two registers, hence 2 * k: resistor 3 of channel 2 starts at 0xC01E + 6 = 0xC024.
// Channel 1 ends at 0xC017, so the two blocks do not overlap.
constexpr std::uint16_t storedOhm(int channel, int k)
{
    return static_cast<std::uint16_t>((channel == 1 ? 0xC000 : 0xC01E) + 2 * k);
}

} // namespace

GrxDevice::GrxDevice(int address) : BenchModule(address, "ГРХ-2 64.45.02")
{
    // Both select registers start at code 0, so each channel begins with resistor 0 connected, not
    // switched off.
    bank().define(Space::Holding, 3, {0, 0});
    for (int channel = 1; channel <= kChannels; ++channel) {
        bank().define(Space::Holding, storedOhm(channel, 0), std::vector<std::uint16_t>(2 * kResistors, 0));
        for (int k = 0; k < kResistors; ++k)
            setFloat(bank(), Space::Holding, storedOhm(channel, k), static_cast<float>(trueOhm(channel, k)));
    }
}

std::vector<PortGroup> GrxDevice::outputs() { return {{"r", kChannels, SignalKind::Resistance}}; }

// Channel counts from 1 and k from 0, and neither is checked here, so callers must pass values
// already in range. Example: k = 6 is 100 Ohm at -50 °C, about 80.31 Ohm; a deviation of 0.5 makes
// it 80.81.
double GrxDevice::trueOhm(int channel, int k) const
{
    const Resistor& r = kResistorTable[static_cast<std::size_t>(k)];
    return r.nominalOhm * rtdRatio(RtdCurve::Pt385, r.celsius) + deviation_[channel - 1][k];
}

std::optional<int> GrxDevice::connected(int channel) const
{
    std::uint16_t code = bank().get(Space::Holding, selectRegister(channel));
    // The code is unsigned, so the upper bound is enough: 11 still connects a resistor, 12 does
    // not.
    if (code >= kResistors)
        return std::nullopt;
    return code;
}

// Shared by configure and control. Three words leave ohm empty, and a fourth must be a finite
// number; channel and k are assigned only once every check has passed.
bool GrxDevice::parseDeviation(const std::vector<std::string>& w, int& channel, int& k, std::optional<double>& ohm,
                               std::string& error) const
{
    auto ch = w.size() >= 3 ? parseInteger(w[1], 1, kChannels) : std::nullopt;
    auto code = w.size() >= 3 ? parseInteger(w[2], 0, kResistors - 1) : std::nullopt;
    ohm.reset();
    if (w.size() == 4) {
        ohm = parseReal(w[3]);
        if (ohm && !std::isfinite(*ohm))
            ohm.reset();
    }
    if (!ch || !code || w.size() > 4 || (w.size() == 4 && !ohm)) {
        error = "usage: deviation CHANNEL(1-2) K(0-11) OHM";
        return false;
    }
    channel = static_cast<int>(*ch);
    k = static_cast<int>(*code);
    return true;
}

bool GrxDevice::configure(const Directive& d, std::string& error)
{
    if (d.words[0] != "deviation")
        return ModbusDevice::configure(d, error);
    int channel = 0, k = 0;
    std::optional<double> ohm;
    if (!parseDeviation(d.words, channel, k, ohm, error))
        return false;
    // The parser accepts a missing OHM because control uses that form as a query; the bench file
    // has to give a value.
    if (!ohm) {
        error = "usage: deviation CHANNEL(1-2) K(0-11) OHM";
        return false;
    }
    deviation_[channel - 1][k] = *ohm;
    setFloat(bank(), Space::Holding, storedOhm(channel, k), static_cast<float>(trueOhm(channel, k)));
    return true;
}

std::optional<std::string> GrxDevice::control(const std::vector<std::string>& w)
{
    if (w.size() == 1 && w[0] == "state")
        return describe();
    if (!w.empty() && w[0] == "deviation") {
        int channel = 0, k = 0;
        std::optional<double> ohm;
        std::string error;
        if (!parseDeviation(w, channel, k, ohm, error))
            return "error " + error;
        if (ohm) {
            deviation_[channel - 1][k] = *ohm;
            publishAll();
        }
        return fmt::format("ok deviation={} true={} stored={}", deviation_[channel - 1][k], trueOhm(channel, k),
                           floatAt(bank(), Space::Holding, storedOhm(channel, k)));
    }
    return ModbusDevice::control(w);
}

void GrxDevice::written(Space space, std::uint16_t start, std::uint16_t count)
{
    // Writes to the stored resistances need no publishing, since the outputs carry true values.
    if (space == Space::Holding && touches(start, count, 3, 2))
        publishAll();
}

void GrxDevice::publishAll()
{
    for (int channel = 1; channel <= kChannels; ++channel) {
        SignalOutput& signal = signals_[channel - 1];
        if (auto k = connected(channel))
            signal.setLevel(trueOhm(channel, *k));
        else
            signal.switchOff();
        publish(fmt::format("r{}", channel), signal);
    }
}

std::string GrxDevice::describe() const
{
    std::string text = "ok";
    for (int channel = 1; channel <= kChannels; ++channel) {
        auto k = connected(channel);
        if (!k) {
            text += fmt::format(" r{}=off", channel);
            continue;
        }
        text += fmt::format(" r{}={} true={} stored={}", channel, *k, trueOhm(channel, *k),
                            floatAt(bank(), Space::Holding, storedOhm(channel, *k)));
    }
    return text;
}

} // namespace brenmo::sim
