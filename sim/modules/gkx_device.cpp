#include "sim/modules/gkx_device.h"

#include <cmath>

#include <fmt/format.h>

#include "sim/register_values.h"
#include "sim/register_words.h"

namespace brenmo::sim {
namespace {

constexpr std::uint16_t currentRegister(int channel) { return static_cast<std::uint16_t>(0xC000 + 2 * (channel - 1)); }

} // namespace

GkxDevice::GkxDevice(int address) : BenchModule(address, "ГКХ 64.12.01")
{
    bank().define(Space::Holding, 0xC000, std::vector<std::uint16_t>(2 * kChannels, 0));
}

std::vector<PortGroup> GkxDevice::outputs() { return {{"i", kChannels, SignalKind::Current}}; }

bool GkxDevice::setDeviation(const std::vector<std::string>& w, int& channel, std::string& error)
{
    const char* usage = "usage: deviation CHANNEL(1-3) [gain=G] [offset=MA]";
    auto ch = w.size() >= 2 ? parseInteger(w[1], 1, kChannels) : std::nullopt;
    if (!ch) {
        error = usage;
        return false;
    }
    channel = static_cast<int>(*ch);
    ChannelError e = errors_[channel - 1];
    for (std::size_t i = 2; i < w.size(); ++i) {
        auto eq = w[i].find('=');
        std::string key = w[i].substr(0, eq);
        std::string_view text = eq == std::string::npos ? std::string_view() : std::string_view(w[i]).substr(eq + 1);
        std::optional<double> v = parseReal(text);
        if ((key != "gain" && key != "offset") || !v.has_value() || !std::isfinite(v.value())) {
            error = fmt::format("bad deviation \"{}\" ({})", w[i], usage);
            return false;
        }
        (key == "gain" ? e.gain : e.offset) = *v;
    }
    errors_[channel - 1] = e;
    return true;
}

bool GkxDevice::configure(const Directive& d, std::string& error)
{
    if (d.words[0] != "deviation")
        return ModbusDevice::configure(d, error);
    int channel = 0;
    return setDeviation(d.words, channel, error);
}

std::optional<std::string> GkxDevice::control(const std::vector<std::string>& w)
{
    if (w.size() == 1 && w[0] == "state")
        return describe();
    if (!w.empty() && w[0] == "deviation") {
        int channel = 0;
        std::string error;
        if (!setDeviation(w, channel, error))
            return "error " + error;
        publishAll();
        const ChannelError& e = errors_[channel - 1];
        return fmt::format("ok gain={} offset={}", e.gain, e.offset);
    }
    return ModbusDevice::control(w);
}

void GkxDevice::written(Space space, std::uint16_t start, std::uint16_t count)
{
    if (space == Space::Holding && touches(start, count, 0xC000, 2 * kChannels))
        publishAll();
}

std::optional<double> GkxDevice::sourced(int channel) const
{
    double setting = floatAt(bank(), Space::Holding, currentRegister(channel));
    if (!std::isfinite(setting))
        return std::nullopt;
    const ChannelError& e = errors_[channel - 1];
    return e.gain * setting + e.offset;
}

void GkxDevice::publishAll()
{
    for (int channel = 1; channel <= kChannels; ++channel) {
        SignalOutput& signal = signals_[channel - 1];
        if (auto mA = sourced(channel))
            signal.setLevel(*mA);
        else
            signal.switchOff();
        publish(fmt::format("i{}", channel), signal);
    }
}

std::string GkxDevice::describe() const
{
    std::string text = "ok";
    for (int channel = 1; channel <= kChannels; ++channel) {
        const ChannelError& e = errors_[channel - 1];
        auto mA = sourced(channel);
        text += fmt::format(" i{}={} set={} gain={} offset={}", channel, mA ? fmt::format("{}", *mA) : std::string("off"),
                            floatAt(bank(), Space::Holding, currentRegister(channel)), e.gain, e.offset);
    }
    return text;
}

} // namespace brenmo::sim
