#include "sim/nork024/nork024p_device.h"

#include <algorithm>
#include <cmath>

#include <fmt/format.h>

#include "sim/nork020/nork020_map.h"
#include "sim/nork024/nork024p_map.h"
#include "sim/register_values.h"
#include "sim/register_words.h"
#include "sim/sim_clock.h"

namespace brenmo::sim {

using namespace nork024p;

namespace {

constexpr std::uint8_t kStartCounting = 4;
constexpr std::uint8_t kResetCounters = 128;

} // namespace

std::vector<PortGroup> Nork024pDevice::inputs()
{
    return {{"rtd", kChannels, SignalKind::Resistance}, {"v", kPulseChannels, SignalKind::Frequency}, {"p", kChannels, SignalKind::Current}};
}

double Nork024pDevice::now() const { return context().clock ? context().clock->now() : 0.0; }

SignalReading Nork024pDevice::readInput(const std::string& port) const
{
    return context().signals ? context().signals->read(context().port(port)) : SignalReading{};
}

void Nork024pDevice::buildMap()
{
    if (built_)
        return;
    built_ = true;
    bank().define(Space::Holding, 0x0000, std::vector<std::uint16_t>(0x10, 0));
    bank().set(Space::Holding, kOperatingMode, 2);
    bank().define(Space::Holding, kSerial, std::vector<std::uint16_t>(4, 0));
    bank().define(Space::Holding, 0x4000, std::vector<std::uint16_t>(0x40, 0));
    bank().define(Space::Holding, 0xC000, std::vector<std::uint16_t>(pAdd(kChannels) + 2 - 0xC000, 0));
    bank().define(Space::Input, 0x0000, std::vector<std::uint16_t>(pulseState(kPulseChannels) + 1, 0));
    bank().define(Space::Input, pulseCount(1), std::vector<std::uint16_t>(current(kChannels) + 2 - pulseCount(1), 0));
    bank().define(Space::Input, failures(1), std::vector<std::uint16_t>(10 * kChannels, 0));
    for (int c = 1; c <= kChannels; ++c)
        setFloat(bank(), Space::Holding, referenceOhm(c), static_cast<float>(kNominalReferenceOhm));
    setU32(bank(), Space::Holding, kClock, clock_.start(now()));
    if (name().empty())
        setName("НОРК-024 76.31.01");
}

bool Nork024pDevice::parseReference(const std::vector<std::string>& w, int& channel, std::optional<double>& ohm,
                                    std::string& error) const
{
    auto c = w.size() >= 2 ? parseInteger(w[1], 1, kChannels) : std::nullopt;
    auto value = w.size() == 3 ? parseReal(w[2]) : std::nullopt;
    if (!c || w.size() > 3 || (w.size() == 3 && (!value || !std::isfinite(*value) || *value <= 0))) {
        error = "usage: reference CHANNEL(1-6) [OHM > 0]";
        return false;
    }
    channel = static_cast<int>(*c);
    ohm = value;
    return true;
}

bool Nork024pDevice::configure(const Directive& d, std::string& error)
{
    const auto& w = d.words;
    if (w[0] == "name")
        return ModbusDevice::configure(d, error);
    buildMap();
    if (w[0] == "serial" && w.size() == 2) {
        auto serial = parseInteger(w[1], 0, 0xFFFFFFFFLL);
        if (!serial) {
            error = fmt::format("bad serial number \"{}\"", w[1]);
            return false;
        }
        setU32(bank(), Space::Holding, kSerial, static_cast<std::uint32_t>(*serial));
        return true;
    }
    if (w[0] == "reference") {
        int channel = 0;
        std::optional<double> ohm;
        if (!parseReference(w, channel, ohm, error) || !ohm) {
            error = "usage: reference CHANNEL(1-6) OHM";
            return false;
        }
        trueReferenceOhm_[channel - 1] = *ohm;
        return true;
    }
    if (!ModbusDevice::configure(d, error))
        return false;
    takeWrites(0, 0x10000);
    return true;
}

void Nork024pDevice::start(Reactor& /*reactor*/) { buildMap(); }

std::optional<Bytes> Nork024pDevice::serve(std::span<const std::uint8_t> pdu, bool broadcast)
{
    buildMap();
    measure();
    return ModbusDevice::serve(pdu, broadcast);
}

void Nork024pDevice::written(Space space, std::uint16_t start, std::uint16_t count)
{
    if (space != Space::Holding)
        return;
    takeWrites(start, count);
    measure();
}

std::optional<std::string> Nork024pDevice::control(const std::vector<std::string>& words)
{
    buildMap();
    measure();
    if (!words.empty() && words[0] == "reference") {
        int channel = 0;
        std::optional<double> ohm;
        std::string error;
        if (!parseReference(words, channel, ohm, error))
            return "error " + error;
        if (ohm)
            trueReferenceOhm_[channel - 1] = *ohm;
        return fmt::format("ok true={} written={}", trueReferenceOhm_[channel - 1],
                           floatAt(bank(), Space::Holding, referenceOhm(channel)));
    }
    auto reply = ModbusDevice::control(words);
    if (!words.empty() && words[0] == "set" && reply && reply->rfind("ok", 0) == 0)
        measure();
    return reply;
}

void Nork024pDevice::tripSupplyProtection()
{
    buildMap();
    protectionReleaseAt_.reset();
    bank().set(Space::Input, kGlobalErrors, bank().get(Space::Input, kGlobalErrors) | kSupplyProtection);
}

void Nork024pDevice::releaseSupplyProtection(double at)
{
    protectionReleaseAt_ = at;
    measure();
}

void Nork024pDevice::takeWrites(std::uint32_t start, std::uint32_t count)
{
    if (touches(start, count, kClock))
        clock_.set(u32At(bank(), Space::Holding, kClock), now());
    if (!touches(start, count, kSystemCommand, 1))
        return;
    std::uint16_t command = bank().get(Space::Holding, kSystemCommand) & 0xFF;
    if (command == kStartCounting || command == kResetCounters)
        restartPulseCounts();
}

void Nork024pDevice::restartPulseCounts()
{
    measure(); // what came before the command is counted no more
    pulsesCounted_.fill(0);
    for (int c = 1; c <= kPulseChannels; ++c)
        setU32(bank(), Space::Input, pulseCount(c), 0);
}

void Nork024pDevice::measure()
{
    double t = now();
    setU32(bank(), Space::Holding, kClock, clock_.at(t));
    for (int c = 1; c <= kChannels; ++c) {
        measureResistance(c);
        measureCurrent(c);
        std::uint32_t failed = (bank().get(Space::Input, resistanceState(c)) ? nork020::kTemperatureFailed : 0)
                               | (bank().get(Space::Input, currentState(c)) ? nork020::kPressureFailed : 0);
        setU32(bank(), Space::Input, failures(c), failed);
    }
    for (int c = 1; c <= kPulseChannels; ++c)
        countPulses(c);
    if (protectionReleaseAt_ && t >= *protectionReleaseAt_) {
        protectionReleaseAt_.reset();
        bank().set(Space::Input, kGlobalErrors, bank().get(Space::Input, kGlobalErrors) & ~kSupplyProtection);
    }
}

double Nork024pDevice::corrected(double raw, double scale, std::uint16_t a, std::uint16_t b, std::uint16_t c) const
{
    double x = scale * raw;
    return raw + floatAt(bank(), Space::Holding, a) + floatAt(bank(), Space::Holding, b) * x
           + floatAt(bank(), Space::Holding, c) * x * x;
}

std::uint8_t Nork024pDevice::rangeState(double value, std::uint16_t minAddress, std::uint16_t maxAddress) const
{
    double low = floatAt(bank(), Space::Holding, minAddress), high = floatAt(bank(), Space::Holding, maxAddress);
    if (!std::isfinite(value))
        return kInputOutOfRange;
    return low < high && (value < low || value > high) ? kInputOutOfRange : 0;
}

void Nork024pDevice::measureResistance(int c)
{
    SignalReading r = readInput(fmt::format("rtd{}", c));
    if (r.state != SignalReading::State::Live) {
        bank().set(Space::Input, resistanceState(c), kInputOpen);
        return;
    }
    double written = floatAt(bank(), Space::Holding, referenceOhm(c));
    double ohm = corrected(r.value * written / trueReferenceOhm_[c - 1], kResistanceScale, tAdd(c), tMul(c), tQuad(c));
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
    double mA = corrected(r.value, kCurrentScale, pAdd(c), pMul(c), pQuad(c));
    setFloat(bank(), Space::Input, current(c), static_cast<float>(mA));
    bank().set(Space::Input, currentState(c), rangeState(mA, kImin, kImax));
}

void Nork024pDevice::countPulses(int c)
{
    SignalReading r = readInput(fmt::format("v{}", c));
    setFloat(bank(), Space::Input, frequency(c), r.state == SignalReading::State::Live ? static_cast<float>(r.value) : 0.0f);
    bank().set(Space::Input, pulseState(c), r.state == SignalReading::State::Unwired ? kInputOpen : 0);
    double pulses = pulseTallies_[c - 1].take(r);
    if (r.state != SignalReading::State::Live)
        return;
    pulsesCounted_[c - 1] += pulses;
    setU32(bank(), Space::Input, pulseCount(c), static_cast<std::uint32_t>(std::clamp(std::round(pulsesCounted_[c - 1]), 0.0, 4294967295.0)));
}

} // namespace brenmo::sim
