#include "sim/modules/gix_device.h"

#include <algorithm>
#include <cmath>

#include <fmt/format.h>

#include "sim/register_words.h"

namespace brenmo::sim {
namespace {

constexpr std::uint16_t kLoad = 7;
constexpr std::uint16_t kMode = 8;
constexpr std::uint16_t outputState(int c) { return static_cast<std::uint16_t>(3 + (c - 1)); }
constexpr std::uint16_t stopCommand(int c) { return static_cast<std::uint16_t>(9 + (c - 1)); }
constexpr std::uint16_t pulseCount(int c) { return static_cast<std::uint16_t>(0x8002 + 2 * (c - 1)); }
constexpr std::uint16_t counter(int c) { return static_cast<std::uint16_t>(0x800A + 2 * (c - 1)); }
constexpr std::uint16_t frequencyReg(int c) { return static_cast<std::uint16_t>(0xC000 + 2 * (c - 1)); }

} // namespace

GixDevice::GixDevice(int address) : BenchModule(address, "ГИХ 64.11.03")
{
    bank().define(Space::Holding, 3, std::vector<std::uint16_t>(10, 0));
    bank().define(Space::Holding, 0x8002, std::vector<std::uint16_t>(16, 0));
    bank().define(Space::Holding, 0xC000, std::vector<std::uint16_t>(8, 0));
}

std::vector<PortGroup> GixDevice::outputs() { return {{"f", kChannels, SignalKind::Frequency}}; }

std::optional<Bytes> GixDevice::serve(std::span<const std::uint8_t> pdu, bool broadcast)
{
    refresh();
    return ModbusDevice::serve(pdu, broadcast);
}

std::optional<std::string> GixDevice::control(const std::vector<std::string>& words)
{
    refresh();
    if (words.size() == 1 && words[0] == "state")
        return describe();
    return ModbusDevice::control(words);
}

void GixDevice::written(Space space, std::uint16_t start, std::uint16_t count)
{
    if (space != Space::Holding)
        return;
    const bool pulseMode = bank().get(Space::Holding, kMode) == 1;
    for (int c = 1; c <= kChannels; ++c) {
        if (touches(start, count, stopCommand(c), 1) && bank().get(Space::Holding, stopCommand(c)) != 0) {
            stop(c);
            bank().set(Space::Holding, stopCommand(c), 0);
        }
        if (!pulseMode && touches(start, count, frequencyReg(c)))
            startWave(c);
        if (pulseMode && touches(start, count, pulseCount(c)))
            startTrain(c);
    }
    refresh();
}

void GixDevice::publishAll()
{
    for (int c = 1; c <= kChannels; ++c)
        publish(fmt::format("f{}", c), channels_[c - 1].signal);
}

std::optional<double> GixDevice::frequency(int c) const
{
    double hz = floatAt(bank(), Space::Holding, frequencyReg(c));
    if (!std::isfinite(hz) || hz <= 0)
        return std::nullopt;
    return hz;
}

void GixDevice::startWave(int c)
{
    Channel& ch = channels_[c - 1];
    stop(c);
    if (auto hz = frequency(c)) {
        ch.signal.startPulses(*hz, std::nullopt, now());
        ch.running = true;
        ch.counting = false;
    }
    publish(fmt::format("f{}", c), ch.signal);
}

void GixDevice::startTrain(int c)
{
    Channel& ch = channels_[c - 1];
    stop(c);
    std::uint32_t pulses = u32At(bank(), Space::Holding, pulseCount(c));
    auto hz = frequency(c);
    if (hz && pulses > 0) {
        ch.signal.startPulses(*hz, pulses, now());
        ch.running = true;
        ch.counting = true;
        setCounter(c, 2 * std::uint64_t{pulses});
    } else {
        setU32(bank(), Space::Holding, counter(c), 0);
    }
    publish(fmt::format("f{}", c), ch.signal);
}

// A train of more than 2^31 pulses shows a full counter until it has fewer edges left.
void GixDevice::setCounter(int c, std::uint64_t edges)
{
    setU32(bank(), Space::Holding, counter(c), static_cast<std::uint32_t>(std::min<std::uint64_t>(edges, 0xFFFFFFFF)));
}

// The counter keeps what the channel had left when it stopped.
void GixDevice::stop(int c)
{
    Channel& ch = channels_[c - 1];
    if (!ch.running)
        return;
    ch.signal.endTrain(now());
    ch.running = false;
    publish(fmt::format("f{}", c), ch.signal);
}

void GixDevice::refresh()
{
    const double t = now();
    for (int c = 1; c <= kChannels; ++c) {
        Channel& ch = channels_[c - 1];
        if (ch.running && ch.counting) {
            std::uint64_t edges = 2 * *ch.signal.pulseCount() - ch.signal.halfPeriodsAt(t);
            setCounter(c, edges);
            if (edges == 0)
                ch.running = false; // the train is complete; its output stays as it ended
        }
        bank().set(Space::Holding, outputState(c), ch.running ? 1 : 0);
    }
}

std::string GixDevice::describe() const
{
    const double t = now();
    std::string text = fmt::format("ok mode={} load={}", bank().get(Space::Holding, kMode), bank().get(Space::Holding, kLoad));
    for (int c = 1; c <= kChannels; ++c) {
        const Channel& ch = channels_[c - 1];
        text += fmt::format(" f{}={} hz={} pulses={}", c, ch.running ? "on" : "off", ch.signal.value(), ch.signal.pulsesAt(t));
        if (ch.signal.pulseCount())
            text += fmt::format(" count={}", *ch.signal.pulseCount());
    }
    return text;
}

} // namespace brenmo::sim
