#pragma once
// A calculator (or measuring board) that measures when it is asked: every request first runs a
// measuring cycle at the simulator's present time, so readings are always current and an idle
// device costs nothing. Its register map is built once, by the first request, directive or
// command (or by the device's constructor); a client's write to holding registers is taken in
// at once and judged by a fresh cycle.

#include <cstdint>
#include <optional>
#include <span>
#include <string>

#include "sim/modbus_device.h"
#include "sim/signals/signal_board.h"

namespace brenmo::sim {

class MeasuringDevice : public ModbusDevice {
public:
    std::optional<Bytes> serve(std::span<const std::uint8_t> pdu, bool broadcast) override;
    void start(Reactor& reactor) override;

protected:
    explicit MeasuringDevice(int address) : ModbusDevice(address) {}

    void written(Space space, std::uint16_t start, std::uint16_t count) override;

    virtual void buildMap() {}
    virtual void measure() = 0;
    // Takes what a client (or the bench) wrote into [start, start + count) of the holding
    // registers: settings the device keeps beside its registers, commands.
    virtual void takeWrites(std::uint32_t start, std::uint32_t count) = 0;

    // A directive the plain Modbus device knows (registers, status, archives, faults): applied,
    // then the registers taken in as a client's write of all of them would be.
    bool configureRegisters(const Directive& directive, std::string& error);

    // "serial N": the serial number, a u32 in the holding registers at `address`; false with a
    // message.
    bool setSerial(const std::string& text, std::uint16_t address, std::string& error);

    double now() const;
    SignalReading readInput(const std::string& port) const;
};

} // namespace brenmo::sim
