#pragma once
// One output of the simulated rack: a module channel or a fixed source of the bench file. It
// holds what was set on it, never a running process: the pulses of a train are worked out
// from the simulator's clock when an input reads them, so a long train costs no timer and no
// CPU while nobody looks.

#include <cstdint>
#include <optional>

#include "sim/signals/signal_kind.h"

namespace brenmo::sim {

class SignalOutput {
public:
    explicit SignalOutput(SignalKind kind) : kind_(kind) {}

    SignalKind kind() const { return kind_; }
    bool isOn() const { return on_; }
    // The resistance (Ohm), current (mA) or frequency (Hz) last set, also while off.
    double value() const { return value_; }
    std::optional<std::uint64_t> pulseCount() const { return count_; }
    // Counts the pulse trains started on the output, so a counter tells a new train from more
    // pulses of the one it saw.
    std::uint64_t train() const { return train_; }

    // A resistance or a current on the output.
    void setLevel(double value);
    // A pulse train of `hz` from simulated time `start`: endless, or `count` pulses.
    void startPulses(double hz, std::optional<std::uint64_t> count, double start);
    // The last setting again; a pulse train starts over at `now`.
    void switchOn(double now);
    // An open circuit: no resistance, no current, no pulses.
    void switchOff() { on_ = false; }
    // A generator told to stop: the train ends with the pulses sent by t, which stay counted,
    // and no more follow.
    void endTrain(double t);

    // Pulses sent by simulated time t: whole periods since the start, up to the count.
    std::uint64_t pulsesAt(double t) const { return halfPeriodsAt(t) / 2; }
    // Edges sent by t, two per pulse (a generator's counter counts them): whole half periods
    // since the start, up to twice the count.
    std::uint64_t halfPeriodsAt(double t) const;
    // The frequency on the cable at t: 0 when off, before the start or after the last pulse.
    double frequencyAt(double t) const;

private:
    SignalKind kind_;
    bool on_ = false;
    double value_ = 0;
    std::optional<std::uint64_t> count_;
    double start_ = 0;
    std::uint64_t train_ = 0;
};

} // namespace brenmo::sim
