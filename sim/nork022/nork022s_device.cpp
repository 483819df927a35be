#include "sim/nork022/nork022s_device.h"

#include <cmath>

#include <fmt/format.h>

#include "sim/register_values.h"
#include "sim/register_words.h"

namespace brenmo::sim {

namespace {

inline constexpr std::uint16_t kTransit = 0x00D8;
inline constexpr nork020::CorrectionLayout kType5{0xC11C, 0xC11E, 0xC120, 0xC122, 0xC07A, 4, 0xC07C, 4};
inline constexpr nork020::CorrectionLayout kType6{0xC11C, 0xC11E, 0xC120, 0xC122, 0xC07A, 2, 0xC086, 2};

} // namespace

Nork022sDevice::Nork022sDevice(int address) : Nork020Device(address, kType5) {}

std::vector<PortGroup> Nork022sDevice::outputs() { return {{"transit", 0, SignalKind::Link}}; }

std::string Nork022sDevice::defaultName() const { return boardType_ == 5 ? "НОРК-022 76.10.03" : "НОРК-023 76.40.01"; }

ModbusDevice* Nork022sDevice::primary() const
{
    return context().signals ? dynamic_cast<ModbusDevice*>(context().signals->linked(context().port("transit"))) : nullptr;
}

bool Nork022sDevice::configure(const Directive& d, std::string& error)
{
    const auto& w = d.words;
    if (w[0] == "type" && w.size() == 2) {
        if (built()) {
            error = "type= comes before the device's other settings";
            return false;
        }
        if (w[1] != "5" && w[1] != "6") {
            error = fmt::format("bad 022 board type \"{}\" (5 or 6)", w[1]);
            return false;
        }
        boardType_ = w[1] == "5" ? 5 : 6;
        setLayout(boardType_ == 5 ? kType5 : kType6);
        return true;
    }
    if (w[0] == "transit-idle" && w.size() == 2) {
        auto seconds = parseReal(w[1]);
        if (!seconds || !std::isfinite(*seconds) || *seconds <= 0) {
            error = fmt::format("bad transit idle time \"{}\" (seconds > 0)", w[1]);
            return false;
        }
        transitIdle_ = *seconds;
        return true;
    }
    return Nork020Device::configure(d, error);
}

std::optional<Bytes> Nork022sDevice::serve(std::span<const std::uint8_t> pdu, bool broadcast)
{
    if (transit_ && now() - lastRequest_ > transitIdle_)
        transit_ = false;
    if (transit_) {
        lastRequest_ = now();
        if (ModbusDevice* behind = primary())
            return behind->serve(pdu, broadcast);
        return std::nullopt; // nothing behind the board: the request gets no answer
    }
    return Nork020Device::serve(pdu, broadcast);
}

void Nork022sDevice::written(Space space, std::uint16_t start, std::uint16_t count)
{
    Nork020Device::written(space, start, count);
    if (space == Space::Holding && touches(start, count, kTransit, 1) && (bank().get(Space::Holding, kTransit) & 0xFF) == 1) {
        transit_ = true;
        lastRequest_ = now();
    }
}

std::optional<std::string> Nork022sDevice::control(const std::vector<std::string>& w)
{
    if (!w.empty() && w[0] == "transit") {
        if (w.size() == 2 && (w[1] == "off" || w[1] == "on")) {
            transit_ = w[1] == "on";
            lastRequest_ = now();
        } else if (w.size() != 1) {
            return std::string("error usage: transit DEV [on|off]");
        }
        return fmt::format("ok {}", transit_ && now() - lastRequest_ <= transitIdle_ ? "on" : "off");
    }
    return Nork020Device::control(w);
}

} // namespace brenmo::sim
