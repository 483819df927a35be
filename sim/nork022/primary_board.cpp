/*
 * Runs the part of a primary board that does not depend on its channels: building the map, keeping
 * the clock, scaling by the reference resistors and clearing a tripped supply protection. Settings
 * and control commands build the map on first need, and measure() then refreshes the registers
 * through the derived board's hooks. Nothing runs on a timer here: the clock register and the
 * protection bit change with time only when measure() is called.
 */
#include "sim/nork022/primary_board.h"

#include <cmath>

#include <fmt/format.h>

#include "sim/nork022/primary_map.h"
#include "sim/register_values.h"
#include "sim/register_words.h"

namespace brenmo::sim {

using namespace primary;

void PrimaryBoard::buildMap()
{
    if (built_)
        return;
    built_ = true;
    bank().define(Space::Holding, 0x0000, std::vector<std::uint16_t>(0x10, 0));
    bank().set(Space::Holding, kOperatingMode, 2);
    bank().define(Space::Holding, kSerial, std::vector<std::uint16_t>(4, 0));
    bank().define(Space::Holding, 0x4000, std::vector<std::uint16_t>(0x40, 0));
    buildOwnMap();
    setU32(bank(), Space::Holding, kClock, clock_.start(now()));
    // A name given in the bench file before the map was built is kept; the default only fills an
    // empty one.
    if (name().empty())
        setName(defaultName());
}

bool PrimaryBoard::parseReference(const std::vector<std::string>& w, int& channel, std::optional<double>& ohm,
                                  std::string& error) const
{
    auto c = w.size() >= 2 ? parseInteger(w[1], 1, kReferenceChannels) : std::nullopt;
    auto value = w.size() == 3 ? parseReal(w[2]) : std::nullopt;
    // The channel must be 1 to 6 because callers index trueReferenceOhm_ with channel - 1, and the
    // resistance must be above 0 because referred() divides by it. A missing OHM is accepted and
    // leaves `ohm` empty, which control() takes as a query.
    if (!c || w.size() > 3 || (w.size() == 3 && (!value || !std::isfinite(*value) || *value <= 0))) {
        error = "usage: reference CHANNEL(1-6) [OHM > 0]";
        return false;
    }
    channel = static_cast<int>(*c);
    ohm = value;
    return true;
}

bool PrimaryBoard::configure(const Directive& d, std::string& error)
{
    const auto& w = d.words;
    // The name is handled ahead of buildMap(), which would otherwise put the default name in
    // first.
    if (w[0] == "name")
        return ModbusDevice::configure(d, error);
    buildMap();
    if (w[0] == "serial" && w.size() == 2)
        return setSerial(w[1], kSerial, error);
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
    return configureRegisters(d, error);
}

std::optional<std::string> PrimaryBoard::control(const std::vector<std::string>& words)
{
    buildMap();
    // Measuring first lets the command see registers that are up to date.
    measure();
    if (!words.empty() && words[0] == "reference") {
        int channel = 0;
        std::optional<double> ohm;
        std::string error;
        if (!parseReference(words, channel, ohm, error))
            return "error " + error;
        if (ohm)
            trueReferenceOhm_[channel - 1] = *ohm;
        return fmt::format("ok true={} written={}", trueReferenceOhm_[channel - 1], writtenReferenceOhm(channel));
    }
    auto reply = ModbusDevice::control(words);
    // A successful "set" may have changed a setting that measured values depend on, so they are
    // worked out again before the reply goes out.
    if (!words.empty() && words[0] == "set" && reply && reply->rfind("ok", 0) == 0)
        measure();
    return reply;
}

void PrimaryBoard::tripSupplyProtection()
{
    buildMap();
    // A release still pending from an earlier lowering of the pin is dropped, or it would clear
    // this new trip.
    protectionReleaseAt_.reset();
    bank().set(Space::Input, kGlobalErrors, bank().get(Space::Input, kGlobalErrors) | kSupplyProtection);
}

void PrimaryBoard::releaseSupplyProtection(double at)
{
    protectionReleaseAt_ = at;
    measure();
}

void PrimaryBoard::takeWrites(std::uint32_t start, std::uint32_t count)
{
    // The written time is handed to clock_, since measure() overwrites the register from clock_
    // and would lose it.
    if (touches(start, count, kClock))
        clock_.set(u32At(bank(), Space::Holding, kClock), now());
    if (touches(start, count, kSystemCommand, 1))
        systemCommand(static_cast<std::uint8_t>(bank().get(Space::Holding, kSystemCommand) & 0xFF));
}

void PrimaryBoard::measure()
{
    double t = now();
    setU32(bank(), Space::Holding, kClock, clock_.at(t));
    measureInputs();
    // The bit clears at the first measurement at or after the release time: with a release due at
    // 130 s and measurements at 125 s and 140 s, it is still set at 125 s and clears at 140 s.
    // This comes before afterMeasure(), so a derived board sees the new state.
    if (protectionReleaseAt_ && t >= *protectionReleaseAt_) {
        protectionReleaseAt_.reset();
        bank().set(Space::Input, kGlobalErrors, bank().get(Space::Input, kGlobalErrors) & ~kSupplyProtection);
    }
    afterMeasure();
}

double PrimaryBoard::referred(int channel, double ohm) const
{
    // A 100 Ohm sensor on a true 500 Ohm reference that was written as 505 reads 100 x 505 / 500 =
    // 101 Ohm.
    return ohm * writtenReferenceOhm(channel) / trueReferenceOhm_[channel - 1];
}

} // namespace brenmo::sim
