#include "sim/measuring_device.h"

#include <fmt/format.h>

#include "sim/register_values.h"
#include "sim/register_words.h"
#include "sim/sim_clock.h"

namespace brenmo::sim {

std::optional<Bytes> MeasuringDevice::serve(std::span<const std::uint8_t> pdu, bool broadcast)
{
    buildMap();
    measure();
    return ModbusDevice::serve(pdu, broadcast);
}

void MeasuringDevice::start(Reactor& /*reactor*/) { buildMap(); }

void MeasuringDevice::written(Space space, std::uint16_t start, std::uint16_t count)
{
    if (space != Space::Holding)
        return;
    takeWrites(start, count);
    measure(); // a new enable word or setting is judged at once
}

bool MeasuringDevice::configureRegisters(const Directive& directive, std::string& error)
{
    if (!ModbusDevice::configure(directive, error))
        return false;
    takeWrites(0, 0x10000);
    return true;
}

bool MeasuringDevice::setSerial(const std::string& text, std::uint16_t address, std::string& error)
{
    auto serial = parseInteger(text, 0, 0xFFFFFFFFLL);
    if (!serial) {
        error = fmt::format("bad serial number \"{}\"", text);
        return false;
    }
    setU32(bank(), Space::Holding, address, static_cast<std::uint32_t>(*serial));
    return true;
}

double MeasuringDevice::now() const { return context().clock ? context().clock->now() : 0.0; }

SignalReading MeasuringDevice::readInput(const std::string& port) const
{
    return context().signals ? context().signals->read(context().port(port)) : SignalReading{};
}

} // namespace brenmo::sim
