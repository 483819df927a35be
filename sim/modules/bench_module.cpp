#include "sim/modules/bench_module.h"

#include "sim/signals/signal_board.h"
#include "sim/sim_clock.h"

namespace brenmo::sim {

BenchModule::BenchModule(int address, std::string firmwareName) : ModbusDevice(address)
{
    setName(std::move(firmwareName)); // a name= of the bench file replaces it
}

void BenchModule::start(Reactor& /*reactor*/) { publishAll(); }

double BenchModule::now() const { return context().clock ? context().clock->now() : 0.0; }

void BenchModule::publish(const std::string& port, const SignalOutput& signal)
{
    if (!context().signals)
        return;
    if (SignalOutput* out = context().signals->output(context().port(port)))
        *out = signal;
}

} // namespace brenmo::sim
