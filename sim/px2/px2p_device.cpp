#include "sim/px2/px2p_device.h"

#include <algorithm>
#include <cmath>

#include <fmt/format.h>

#include "sim/nork020/nork020_map.h"
#include "sim/nork022/nork022p_map.h"
#include "sim/register_values.h"
#include "sim/register_words.h"

namespace brenmo::sim {

namespace {

constexpr std::uint16_t kPowerUpMode = 3;
constexpr std::uint16_t discreteInput(int n) { return static_cast<std::uint16_t>(0x4041 + n - 1); }
constexpr std::uint16_t kDiscreteOutputs = 0x000F;
constexpr std::uint16_t kFuse = 0x0010;
constexpr std::uint16_t kChannel3Frequency = 0x4000;
constexpr std::uint16_t temperatureSensorFailure(int c) { return static_cast<std::uint16_t>(0x0001 + c - 1); }
constexpr std::uint16_t flowSensorFailure(int c) { return static_cast<std::uint16_t>(0x000D + c - 1); }
constexpr bool hasFlowFailureByte(int c) { return flowSensorFailure(c) != kDiscreteOutputs && flowSensorFailure(c) != kFuse; }

} // namespace

Px2pDevice::Px2pDevice(int address) : Nork022pDevice(address)
{
    setName("ПХ-2 (измеритель) 76.21.01");
    for (int n = 1; n <= kDiscreteChannels; ++n)
        outputs_[n - 1].input = n;
}

void Px2pDevice::extendMap()
{
    using namespace nork022p;
    bank().define(Space::Holding, 0x4040, std::vector<std::uint16_t>(0x10, 0));
    bank().define(Space::Input, 0x0010, std::vector<std::uint16_t>(0x10, 0));
    bank().define(Space::Input, kChannel3Frequency, std::vector<std::uint16_t>(0x10, 0));
    bank().set(Space::Holding, kOperatingMode, kPowerUpMode);
    for (int c = 1; c <= kChannels; ++c)
        bank().set(Space::Holding, enable(c), nork020::kTemperatureOn | nork020::kFlowOn);
}

void Px2pDevice::afterMeasure()
{
    showSensorFailures();
    showChannel3Frequency();
    showDiscreteOutputs();
    bank().set(Space::Input, kFuse, fuseBlown_ ? 1 : 0);
}

void Px2pDevice::showSensorFailures()
{
    using namespace nork022p;
    for (int c = 1; c <= kChannels; ++c) {
        std::uint32_t failed = u32At(bank(), Space::Input, failures(c));
        bank().set(Space::Input, temperatureSensorFailure(c), (failed & nork020::kTemperatureFailed) ? 1 : 0);
        if (hasFlowFailureByte(c))
            bank().set(Space::Input, flowSensorFailure(c), (failed & nork020::kFlowFailed) ? 1 : 0);
    }
}

void Px2pDevice::showChannel3Frequency()
{
    SignalReading r = readInput("v3");
    double hz = r.state == SignalReading::State::Live ? r.value : 0.0;
    bank().set(Space::Input, kChannel3Frequency, static_cast<std::uint16_t>(std::clamp(std::round(hz), 0.0, 65535.0)));
}

// An output is driven low by its input: set while the input is off.
void Px2pDevice::showDiscreteOutputs()
{
    std::uint16_t bits = 0;
    for (int n = 1; n <= kDiscreteChannels; ++n) {
        const OutputWiring& w = outputs_[n - 1];
        bool set = w.stuck ? *w.stuck : bank().get(Space::Holding, discreteInput(w.input)) == 0;
        if (set)
            bits |= static_cast<std::uint16_t>(1u << (n - 1));
    }
    bank().set(Space::Input, kDiscreteOutputs, bits);
}

bool Px2pDevice::setFuse(const std::vector<std::string>& w, std::string& error)
{
    if (w.size() != 2 || (w[1] != "ok" && w[1] != "blown")) {
        error = "usage: fuse ok|blown";
        return false;
    }
    fuseBlown_ = w[1] == "blown";
    return true;
}

bool Px2pDevice::setDiscrete(const std::vector<std::string>& w, std::string& error)
{
    auto output = w.size() >= 2 ? parseInteger(w[1], 1, kDiscreteChannels) : std::nullopt;
    if (!output || w.size() > 3) {
        error = "usage: discrete OUTPUT(1-6) [INPUT(1-6)|set|clear|ok]";
        return false;
    }
    if (w.size() == 2)
        return true;
    OutputWiring& wiring = outputs_[*output - 1];
    if (w[2] == "set" || w[2] == "clear") {
        wiring.stuck = w[2] == "set";
        return true;
    }
    auto input = w[2] == "ok" ? std::optional<long long>(*output) : parseInteger(w[2], 1, kDiscreteChannels);
    if (!input) {
        error = "usage: discrete OUTPUT(1-6) [INPUT(1-6)|set|clear|ok]";
        return false;
    }
    wiring = OutputWiring{static_cast<int>(*input), std::nullopt};
    return true;
}

std::string Px2pDevice::describeDiscrete(int output) const
{
    const OutputWiring& w = outputs_[output - 1];
    if (w.stuck)
        return fmt::format("output={} stuck={}", output, *w.stuck ? "set" : "clear");
    return fmt::format("output={} input={}", output, w.input);
}

bool Px2pDevice::configure(const Directive& d, std::string& error)
{
    const auto& w = d.words;
    if (w[0] == "fuse" || w[0] == "discrete") {
        buildMap();
        bool ok = w[0] == "fuse" ? setFuse(w, error) : setDiscrete(w, error);
        if (ok)
            measure();
        return ok;
    }
    return Nork022pDevice::configure(d, error);
}

std::optional<std::string> Px2pDevice::control(const std::vector<std::string>& words)
{
    if (words.empty() || (words[0] != "fuse" && words[0] != "discrete"))
        return Nork022pDevice::control(words);
    buildMap();
    std::string error;
    if (words[0] == "fuse") {
        if (words.size() > 1 && !setFuse(words, error))
            return "error " + error;
        measure();
        return fmt::format("ok fuse={}", fuseBlown_ ? "blown" : "ok");
    }
    if (!setDiscrete(words, error))
        return "error " + error;
    measure();
    return fmt::format("ok {} outputs=0x{:02X}", describeDiscrete(static_cast<int>(*parseInteger(words[1], 1, kDiscreteChannels))),
                       bank().get(Space::Input, kDiscreteOutputs));
}

} // namespace brenmo::sim
