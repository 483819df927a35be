/*
 * Simulates a calculator board by adding a choice of register layout and a transit mode to
 * Nork020Device. configure() picks the layout while the map is still unbuilt, and written() turns
 * transit on when a client writes 1 to the transit byte. From then on serve() offers a request to
 * transit_ first and falls back to the 020 handling only when transit_ declines it.
 */
#include "sim/nork022/nork022s_device.h"

#include <fmt/format.h>

#include "sim/register_values.h"
#include "sim/register_words.h"

namespace brenmo::sim {

namespace {

inline constexpr std::uint16_t kTransit = 0x00D8;
inline constexpr nork020::CorrectionLayout kType5 = nork020::kMovedMultipliers;
// The resistances start at 0xC07A and the currents at 0xC086, 2 registers apart: point 3 has its
// resistance at 0xC07A + 2 x 2 = 0xC07E.
inline constexpr nork020::CorrectionLayout kType6{0xC11C, 0xC11E, 0xC120, 0xC122, 0xC07A, 2, 0xC086, 2};

} // namespace

Nork022sDevice::Nork022sDevice(int address) : Nork020Device(address, kType5) {}

std::vector<PortGroup> Nork022sDevice::outputs() { return {Transit::port()}; }

std::string Nork022sDevice::defaultName() const { return boardType_ == 5 ? "НОРК-022 76.10.03" : "НОРК-023 76.40.01"; }

bool Nork022sDevice::configure(const Directive& d, std::string& error)
{
    const auto& w = d.words;
    if (w[0] == "type" && w.size() == 2) {
        // The layout has to be chosen before the map is built, so a late type= is refused.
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
    if (w[0] == "transit-idle" && w.size() == 2)
        return transit_.setIdle(w[1], error);
    return Nork020Device::configure(d, error);
}

std::optional<Bytes> Nork022sDevice::serve(std::span<const std::uint8_t> pdu, bool broadcast)
{
    // While transit is on, writes to this board's own transit byte go to the board behind as well,
    // so a client cannot end the mode through that register.
    if (auto answer = transit_.pass(*this, now(), pdu, broadcast))
        return *answer;
    return Nork020Device::serve(pdu, broadcast);
}

void Nork022sDevice::written(Space space, std::uint16_t start, std::uint16_t count)
{
    Nork020Device::written(space, start, count);
    if (space == Space::Holding && touches(start, count, kTransit, 1) && (bank().get(Space::Holding, kTransit) & 0xFF) == 1)
        transit_.start(now());
}

std::optional<std::string> Nork022sDevice::control(const std::vector<std::string>& w)
{
    if (!w.empty() && w[0] == "transit")
        return transit_.control(w, now());
    return Nork020Device::control(w);
}

} // namespace brenmo::sim
