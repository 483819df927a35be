// Exchanges per second against the simulator: as fast as the pty allows, and paced to what a
// physical line of the given speed allows (the paced figure should sit just below the limit:
// 10 registers read in RTU at 8N1 is 8 + 25 characters of 10 bits per exchange).

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <vector>

#include <fmt/format.h>

#include "sim/modbus_checksum.h"
#include "sim/testing/serial_test_client.h"
#include "sim/testing/sim_process.h"

using namespace brenmo::sim;

namespace {

void readTenRegisters(benchmark::State& state, int baud, bool pace)
{
    testing::SimProcess sim(fmt::format("line bus rtu {} 8N1 {}\ndevice 1\n  holding 0..9 = 7\n", baud,
                                        pace ? "pace" : ""));
    testing::SerialTestClient client(sim.path("bus"));
    const Bytes request = rtuFrame(Bytes{1, 3, 0, 0, 0, 10});
    std::vector<double> exchangeMs;
    for (auto _ : state) {
        const auto t0 = std::chrono::steady_clock::now();
        client.send(request);
        if (client.read(25).size() != 25) {
            state.SkipWithError("no answer");
            break;
        }
        exchangeMs.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count());
    }
    state.counters["exchanges/s"] = benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
    if (pace && !exchangeMs.empty()) {
        state.counters["line limit/s"] = static_cast<double>(baud) / 10.0 / 33.0;
        // How much later than the paced time the median answer is complete (the pty's own
        // round trip, the unpaced figure, is part of it).
        std::sort(exchangeMs.begin(), exchangeMs.end());
        state.counters["median ms over paced"] = exchangeMs[exchangeMs.size() / 2] - 33.0 * 10.0 * 1000.0 / baud;
    }
    if (!pace && !exchangeMs.empty()) {
        std::sort(exchangeMs.begin(), exchangeMs.end());
        state.counters["median ms"] = exchangeMs[exchangeMs.size() / 2];
    }
}

void unpaced(benchmark::State& state) { readTenRegisters(state, 115200, false); }
void paced9600(benchmark::State& state) { readTenRegisters(state, 9600, true); }
void paced115200(benchmark::State& state) { readTenRegisters(state, 115200, true); }

} // namespace

BENCHMARK(unpaced)->UseRealTime();
BENCHMARK(paced9600)->UseRealTime()->MinTime(2.0);
BENCHMARK(paced115200)->UseRealTime();
BENCHMARK_MAIN();
