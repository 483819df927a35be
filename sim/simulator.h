#pragma once
// The simulated bench: its lines with their devices, built from a bench description, and the
// control commands that read and change it while it runs.

#include <memory>
#include <string>
#include <vector>

#include "sim/bench_file.h"
#include "sim/line.h"
#include "sim/reactor.h"
#include "sim/signals/signal_board.h"
#include "sim/sim_clock.h"

namespace brenmo::sim {

class Simulator {
public:
    // `timeScale`: simulated seconds per real second (BRENMO_TIME_SCALE).
    Simulator(Reactor& reactor, bool tracing, double timeScale = 1.0);
    ~Simulator();

    // Builds every line and device and opens the lines; throws BenchError for a directive a
    // device refuses, std::runtime_error when a line cannot be opened.
    void load(const BenchSpec& bench);
    void close();

    const std::vector<std::unique_ptr<Line>>& lines() const { return lines_; }
    SignalBoard& signals() { return signals_; }
    const SimClock& clock() const { return clock_; }

    // One control command line; returns the one-line reply, "ok ..." or "error ...".
    std::string command(const std::string& text);

private:
    Device* findDevice(const std::string& ref, std::string& error) const;
    // "scale": the clock's time scale; "scale N": the clock runs N times faster from now on.
    std::string scaleCommand(const std::vector<std::string>& words);

    Reactor& reactor_;
    bool tracing_;
    SimClock clock_;
    SignalBoard signals_{clock_};
    std::vector<std::unique_ptr<Line>> lines_;
};

} // namespace brenmo::sim
