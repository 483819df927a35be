#pragma once
// The 024 primary (measuring) board, firmware 76.31, as a device under test (map:
// nork024p_map.h). It reports raw measurements through its corrections; the calculator board
// converts them. Each channel measures what its inputs are wired to:
//   resistance (rtdN) -> the input's error (add, mul, quad) -> against the channel's reference
//     resistor: R x written reference / true reference -> R + A + B x (0.001 R) + C x (0.001 R)²;
//   current (pN, mA) -> the input's error -> I + A + B x (0.001 I) + C x (0.001 I)²;
//   pulses (v1..v9) -> frequency and a counter of every pulse since system command 4 or 128.
// An input that is unwired or open has state 1, a resistance or current outside Rmin..Rmax or
// Imin..Imax (when the range is set, min < max) state 2. The global-error byte (bit 2: the
// supply protection tripped) follows a bench control board's pin.
//
// Bench file: device ADDRESS nork024p [serial=N] [name=TEXT], then "reference CHANNEL OHM" for
// a reference resistor other than the nominal 500 Ohm. Control: "reference DEV CHANNEL [OHM]".

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "sim/nork022/primary_board.h"
#include "sim/signals/pulse_tally.h"

namespace brenmo::sim {

class Nork024pDevice : public PrimaryBoard {
public:
    explicit Nork024pDevice(int address) : PrimaryBoard(address) {}

    static std::vector<PortGroup> inputs();

private:
    void buildOwnMap() override;
    std::string defaultName() const override;
    void measureInputs() override;
    void systemCommand(std::uint8_t command) override;
    float writtenReferenceOhm(int channel) const override;

    void measureResistance(int channel);
    void measureCurrent(int channel);
    void countPulses(int channel);
    void restartPulseCounts();
    std::uint8_t rangeState(double value, std::uint16_t minAddress, std::uint16_t maxAddress) const;
    // The board's correction of a raw reading: raw + A + B·x + C·x², x = SCALE·raw (0.001 for
    // resistances in ohms, 0.01 for currents in milliamperes).
    static constexpr double kResistanceScale = 0.001;
    static constexpr double kCurrentScale = 0.01;
    double corrected(double raw, double scale, std::uint16_t a, std::uint16_t b, std::uint16_t c) const;

    std::array<double, 9> pulsesCounted_{};
    std::array<PulseTally, 9> pulseTallies_;
};

} // namespace brenmo::sim
