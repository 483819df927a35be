/*
 * Simulates the bench's control board, which turns register writes into actions on a linked
 * primary board. A client's write reaches written(), which moves the pin, passes on the test mode
 * or starts transit; movePin() then trips or releases the primary's supply protection, bent by the
 * injected fault if one is set. The primary is looked up through the "pin" link at each use, so
 * the board also works with nothing wired. Configuration, start, requests and control commands
 * share buildOwnRegisters(), which sets the starting values once.
 */
#include "sim/nork022/stend20m_device.h"

#include <cmath>

#include <fmt/format.h>

#include "sim/nork022/supply_protection.h"
#include "sim/register_values.h"
#include "sim/register_words.h"

namespace brenmo::sim {

namespace {

inline constexpr std::uint16_t kTestMode = 0x0000;
inline constexpr std::uint16_t kPin = 0x0001;
inline constexpr std::uint16_t kPe6State = 0x0002;
inline constexpr std::uint16_t kPe6Latch = 0x0003;
inline constexpr std::uint16_t kTransit = 0x0004;

} // namespace

Stend20mDevice::Stend20mDevice(int address) : Nork020Device(address, nork020::kMovedMultipliers) {}

std::vector<PortGroup> Stend20mDevice::outputs() { return {{"pin", 0, SignalKind::Link}, Transit::port()}; }

std::string Stend20mDevice::defaultName() const { return "НОРК-020м 62.10.04"; }

void Stend20mDevice::buildOwnRegisters()
{
    if (ownBuilt_)
        return;
    ownBuilt_ = true;
    // The base map comes first because the two starting values below go into its registers. The
    // transit byte shows 1 from the start, but transit_ itself begins inactive.
    buildMap();
    bank().set(Space::Holding, kTestMode, 2);
    bank().set(Space::Holding, kTransit, 1);
}

bool Stend20mDevice::setFault(const std::string& text, std::string& error)
{
    if (text == "none" || text == "latch" || text == "stuck") {
        fault_ = text == "none" ? Fault::None : text == "latch" ? Fault::Latch : Fault::Stuck;
        return true;
    }
    error = fmt::format("bad protection fault \"{}\" (none, latch or stuck)", text);
    return false;
}

bool Stend20mDevice::setRelease(const std::string& text, std::string& error)
{
    auto seconds = parseReal(text);
    // Zero is allowed, unlike for the transit idle time: the protection is then due to clear at
    // the moment the pin is lowered.
    if (!seconds || !std::isfinite(*seconds) || *seconds < 0) {
        error = fmt::format("bad release time \"{}\" (seconds >= 0)", text);
        return false;
    }
    release_ = *seconds;
    return true;
}

bool Stend20mDevice::configure(const Directive& d, std::string& error)
{
    const auto& w = d.words;
    if (w[0] == "type") {
        error = "the bench control board has no type= (it is a 020m)";
        return false;
    }
    if (w.size() == 2 && w[0] == "protection-fault")
        return setFault(w[1], error);
    if (w.size() == 2 && w[0] == "release")
        return setRelease(w[1], error);
    if (w.size() == 2 && w[0] == "transit-idle")
        return transit_.setIdle(w[1], error);
    // The name alone is passed on without building the map; other settings that get this far need
    // the registers.
    if (w[0] != "name")
        buildOwnRegisters();
    return Nork020Device::configure(d, error);
}

void Stend20mDevice::start(Reactor& reactor)
{
    buildOwnRegisters();
    Nork020Device::start(reactor);
}

std::optional<Bytes> Stend20mDevice::serve(std::span<const std::uint8_t> pdu, bool broadcast)
{
    buildOwnRegisters();
    if (auto answer = transit_.pass(*this, now(), pdu, broadcast))
        return *answer;
    return Nork020Device::serve(pdu, broadcast);
}

SupplyProtection* Stend20mDevice::linkedPrimary() const
{
    const DeviceContext& where = context();
    // The result is null when there are no signals, when nothing is linked, or when the linked
    // device has no supply protection, so callers must check it.
    return where.signals ? dynamic_cast<SupplyProtection*>(where.signals->linked(where.port("pin"))) : nullptr;
}

void Stend20mDevice::movePin(bool raised)
{
    bank().set(Space::Holding, kPe6State, raised ? 1 : 0);
    // Only raising the pin sets the latch, and lowering it again leaves the latch as it is.
    if (raised && fault_ == Fault::Latch)
        bank().set(Space::Holding, kPe6Latch, 1);
    SupplyProtection* primary = linkedPrimary();
    if (!primary)
        return;
    if (raised)
        primary->tripSupplyProtection();
    else if (fault_ != Fault::Stuck)
        primary->releaseSupplyProtection(now() + release_);
}

void Stend20mDevice::written(Space space, std::uint16_t start, std::uint16_t count)
{
    Nork020Device::written(space, start, count);
    if (space != Space::Holding)
        return;
    // The checks are independent, so one write that covers several registers carries out each
    // action, the pin first. Any non-zero low byte raises the pin, and writing the same value
    // again repeats the action.
    if (touches(start, count, kPin, 1))
        movePin((bank().get(Space::Holding, kPin) & 0xFF) != 0);
    if (touches(start, count, kTestMode, 1))
        if (SupplyProtection* primary = linkedPrimary())
            primary->setTestMode((bank().get(Space::Holding, kTestMode) & 0xFF) != 0);
    // Only the value 1 has an effect; writing 0 does not end a running transit.
    if (touches(start, count, kTransit, 1) && (bank().get(Space::Holding, kTransit) & 0xFF) == 1)
        transit_.start(now());
}

std::optional<std::string> Stend20mDevice::control(const std::vector<std::string>& w)
{
    buildOwnRegisters();
    if (w.empty())
        return Nork020Device::control(w);
    std::string error;
    if (w[0] == "transit")
        return transit_.control(w, now());
    if (w[0] == "protection-fault" || w[0] == "release") {
        // One word alone asks for the present value. Too many words leave `error` empty, which
        // selects the usage text instead of a setter's message.
        if (w.size() > 2 || (w.size() == 2 && !(w[0] == "release" ? setRelease(w[1], error) : setFault(w[1], error))))
            return "error " + (error.empty() ? fmt::format("usage: {} DEV [VALUE]", w[0]) : error);
        // The names must stay in the order of the Fault values, which index this array. A new
        // release time applies from the next lowering of the pin, as movePin() has already fixed
        // any earlier deadline.
        const char* faults[] = {"none", "latch", "stuck"};
        return w[0] == "release" ? fmt::format("ok {}", release_) : fmt::format("ok {}", faults[static_cast<int>(fault_)]);
    }
    return Nork020Device::control(w);
}

} // namespace brenmo::sim
