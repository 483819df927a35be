#pragma once
// The 022 primary (measuring) board, firmware 76.20, as a device under test. Each channel
// measures what its inputs are wired to (map: nork022p_map.h):
//   resistance (rtdN) -> the input's error -> against the channel's reference resistor: the
//     board compares the sensor with its reference and knows the reference only by the value
//     written to it, so it reports R x written reference / true reference -> tAdd + tMul x R
//     (Ohm) -> temperature by the sensor type word;
//   current (pN) -> pAdd + pMul x I (A) -> pressure by the pressure type word;
//   pulses (vN) -> frequency, the pulse counter (with an averaging period: the pulses of one
//     period at the present frequency; without: every pulse since system command 4 or 128)
//     and the volume in litres (pulses x 1000 / pulse weight, the weight in pulses per m³).
// Only enabled inputs are measured; an enabled input that is unwired or out of range sets its
// failure bit, except in the test mode a bench control board starts (every input measured).
// A live frequency on flow-direction input dirN (N = 1..3) sets bit N-1 of the flow-direction
// byte, none clears it (an unwired input leaves the bit alone). System command 128 resets the volumes and the pulse counters, 4 the counters. The global-error byte (bit 2: the supply
// protection tripped) and the flow-direction byte are the board's own: a bench control board
// wired to it (or the control channel) sets them.
//
// Bench file: device ADDRESS nork022p [serial=N] [name=TEXT], then "reference CHANNEL OHM" for
// a channel whose reference resistor is not the nominal 500 Ohm. Control: "reference DEV
// CHANNEL [OHM]".

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "sim/nork022/primary_board.h"
#include "sim/signals/pulse_tally.h"

namespace brenmo::sim {

class Nork022pDevice : public PrimaryBoard {
public:
    explicit Nork022pDevice(int address) : PrimaryBoard(address) {}

    static std::vector<PortGroup> inputs();

    void setTestMode(bool on) override;

protected:
    // Boards built on this one (the PX2 measuring board) add their registers and defaults once
    // the map is built, and derive their own values after every measurement (afterMeasure).
    virtual void extendMap() {}

private:
    void buildOwnMap() override;
    std::string defaultName() const override;
    void measureInputs() override;
    void systemCommand(std::uint8_t command) override;
    float writtenReferenceOhm(int channel) const override;

    void measureChannel(int channel);
    std::optional<double> measureTemperature(int channel);
    std::optional<double> measurePressure(int channel);
    void countPulses(int channel, bool on, std::uint32_t& failed);
    void resetCounters();
    void restartPulseCounts();
    void showPulseCount(int channel, double hz);
    void readFlowDirections();

    bool testMode_ = false;
    std::array<double, 6> litres_{};
    std::array<double, 6> pulsesCounted_{};
    std::array<PulseTally, 6> pulseTallies_;
};

} // namespace brenmo::sim
