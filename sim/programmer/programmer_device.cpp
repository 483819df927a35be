/*
 * Simulates a flashing run as a start time and a duration, with no timer of its own. A write that
 * leaves 32 in the program register records the start. The end is noticed only when the next
 * request or control command arrives, which is why both entry points settle a due run before doing
 * anything else. Settling publishes the outcome and, on success, may rename the linked target.
 */
#include "sim/programmer/programmer_device.h"

#include <cmath>

#include <fmt/format.h>

#include "sim/register_values.h"
#include "sim/register_words.h"
#include "sim/signals/signal_board.h"
#include "sim/sim_clock.h"

namespace brenmo::sim {

namespace {

inline constexpr std::uint16_t kStatus = 0x0000;
inline constexpr std::uint16_t kProgram = 0x0003;
inline constexpr std::uint8_t kStartProgramming = 32;

} // namespace

ProgrammerDevice::ProgrammerDevice(int address) : ModbusDevice(address)
{
    bank().define(Space::Holding, 0x0000, std::vector<std::uint16_t>(0x10, 0));
    setName("Программатор 90.01.01");
}

std::vector<PortGroup> ProgrammerDevice::outputs() { return {{"target", 0, SignalKind::Link}}; }

// Without a clock the time stays at 0, so a run with a non-zero length does not end.
double ProgrammerDevice::now() const { return context().clock ? context().clock->now() : 0.0; }

void ProgrammerDevice::showStatus(std::uint8_t status)
{
    setStatus(status);
    bank().set(Space::Holding, kStatus, status);
}

void ProgrammerDevice::finishRun()
{
    // With a start at 100 s and a length of 20 s, the first call at 120 s or later ends the run.
    if (!runStartedAt_ || now() < *runStartedAt_ + programTime_)
        return;
    runStartedAt_.reset();
    const DeviceContext& where = context();
    Device* target = where.signals ? where.signals->linked(where.port("target")) : nullptr;
    if (!target) {
        showStatus(kNoTarget);
        return;
    }
    showStatus(injectedStatus_);
    // An injected error or an empty flash text leaves the target's name as it was.
    if (injectedStatus_ == 0 && !flashText_.empty())
        target->setName(flashText_);
}

std::optional<Bytes> ProgrammerDevice::serve(std::span<const std::uint8_t> pdu, bool broadcast)
{
    finishRun();
    // Only function 7 is held off during a run; other requests are served as usual. A broadcast
    // gets no answer, not even an exception.
    if (!pdu.empty() && pdu[0] == 7 && programming())
        return broadcast ? std::nullopt : std::optional<Bytes>(modbus::exceptionPdu(7, modbus::kBusy));
    return ModbusDevice::serve(pdu, broadcast);
}

void ProgrammerDevice::written(Space space, std::uint16_t start, std::uint16_t count)
{
    // The register keeps its 32 after a run, so a write elsewhere must not count as a new start.
    if (space != Space::Holding || !touches(start, count, kProgram, 1))
        return;
    // A repeated 32 during a run is ignored and does not restart its time.
    if ((bank().get(Space::Holding, kProgram) & 0xFF) == kStartProgramming && !programming())
        runStartedAt_ = now();
}

std::optional<bool> ProgrammerDevice::set(const std::string& key, const std::string& value, std::string& error)
{
    if (key == "program-time") {
        auto seconds = parseReal(value);
        // An infinite or NaN length is refused, since the end of the run could not be computed
        // from it.
        if (!seconds || !std::isfinite(*seconds) || *seconds < 0) {
            error = fmt::format("bad programming time \"{}\" (seconds >= 0)", value);
            return false;
        }
        programTime_ = *seconds;
        return true;
    }
    if (key == "program-status") {
        auto bits = parseInteger(value, 0, 255);
        if (!bits) {
            error = fmt::format("bad status \"{}\" (0..255)", value);
            return false;
        }
        injectedStatus_ = static_cast<std::uint8_t>(*bits);
        return true;
    }
    if (key == "flash") {
        flashText_ = value;
        return true;
    }
    return std::nullopt;
}

std::string ProgrammerDevice::describe(const std::string& key) const
{
    if (key == "program-time")
        return fmt::format("ok {}", programTime_);
    if (key == "program-status")
        return fmt::format("ok {}", injectedStatus_);
    return "ok \"" + flashText_ + "\"";
}

bool ProgrammerDevice::configure(const Directive& d, std::string& error)
{
    // A known setting with a bad value fails here; only words that are no setting go on to the
    // base class.
    if (d.words.size() == 2)
        if (auto done = set(d.words[0], d.words[1], error))
            return *done;
    return ModbusDevice::configure(d, error);
}

std::optional<std::string> ProgrammerDevice::control(const std::vector<std::string>& w)
{
    // A run already due ends with the old settings before this command can change them.
    finishRun();
    if (!w.empty() && (w[0] == "program-time" || w[0] == "program-status" || w[0] == "flash")) {
        std::string error;
        if (w.size() > 2)
            return fmt::format("error usage: {} DEV [VALUE]", w[0]);
        if (w.size() == 2 && !set(w[0], w[1], error).value_or(false))
            return "error " + error;
        return describe(w[0]);
    }
    return ModbusDevice::control(w);
}

} // namespace brenmo::sim
