#pragma once
// What the bench's signal modules (generator, resistance and current modules) share: each keeps
// its channels' signals itself and publishes a copy of a channel into the bench's cabling when
// it changes, so a module works the same with or without wires, and a wired input reads the
// latest setting. The cabling exists once the whole bench is loaded; start() publishes the
// settings the bench file gave.

#include <string>

#include "sim/modbus_device.h"
#include "sim/signals/signal_output.h"

namespace brenmo::sim {

class BenchModule : public ModbusDevice {
public:
    void start(Reactor& reactor) override;

protected:
    BenchModule(int address, std::string firmwareName);

    // The simulator's time (0 without a clock).
    double now() const;
    // Puts the channel's signal on the output PORT of this device, when the bench has it.
    void publish(const std::string& port, const SignalOutput& signal);
    virtual void publishAll() = 0;
};

} // namespace brenmo::sim
