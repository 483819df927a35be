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
#include <vector>

#include "sim/board_clock.h"
#include "sim/modbus_device.h"
#include "sim/nork022/supply_protection.h"
#include "sim/signals/pulse_tally.h"
#include "sim/signals/signal_board.h"

namespace brenmo::sim {

class Nork024pDevice : public ModbusDevice, public SupplyProtection {
public:
    static constexpr double kNominalReferenceOhm = 500;

    explicit Nork024pDevice(int address) : ModbusDevice(address) {}

    static std::vector<PortGroup> inputs();

    void tripSupplyProtection() override;
    void releaseSupplyProtection(double at) override;

    std::optional<Bytes> serve(std::span<const std::uint8_t> pdu, bool broadcast) override;
    bool configure(const Directive& directive, std::string& error) override;
    std::optional<std::string> control(const std::vector<std::string>& words) override;
    void start(Reactor& reactor) override;

protected:
    void written(Space space, std::uint16_t start, std::uint16_t count) override;

private:
    void buildMap();
    void takeWrites(std::uint32_t start, std::uint32_t count);
    void measure();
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
    bool parseReference(const std::vector<std::string>& words, int& channel, std::optional<double>& ohm,
                        std::string& error) const;

    double now() const;
    SignalReading readInput(const std::string& port) const;

    bool built_ = false;
    std::array<double, 6> trueReferenceOhm_{kNominalReferenceOhm, kNominalReferenceOhm, kNominalReferenceOhm,
                                            kNominalReferenceOhm, kNominalReferenceOhm, kNominalReferenceOhm};
    std::array<double, 9> pulsesCounted_{};
    std::array<PulseTally, 9> pulseTallies_;
    std::optional<double> protectionReleaseAt_;
    BoardClock clock_;
};

} // namespace brenmo::sim
