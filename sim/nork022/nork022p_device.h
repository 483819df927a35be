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
#include <vector>

#include "sim/board_clock.h"
#include "sim/modbus_device.h"
#include "sim/nork022/supply_protection.h"
#include "sim/signals/pulse_tally.h"
#include "sim/signals/signal_board.h"

namespace brenmo::sim {

class Nork022pDevice : public ModbusDevice, public SupplyProtection {
public:
    static constexpr double kNominalReferenceOhm = 500;

    explicit Nork022pDevice(int address) : ModbusDevice(address) {}

    static std::vector<PortGroup> inputs();

    // The supply-protection bit of the global-error byte.
    void tripSupplyProtection() override;
    void releaseSupplyProtection(double at) override;
    void setTestMode(bool on) override;

    std::optional<Bytes> serve(std::span<const std::uint8_t> pdu, bool broadcast) override;
    bool configure(const Directive& directive, std::string& error) override;
    std::optional<std::string> control(const std::vector<std::string>& words) override;
    void start(Reactor& reactor) override;

protected:
    void written(Space space, std::uint16_t start, std::uint16_t count) override;

    // Boards built on this one (the PX2 measuring board) add their registers and defaults once
    // the map is built, and derive their own values after every measurement.
    virtual void extendMap() {}
    virtual void afterMeasure() {}

    void buildMap();
    void measure();
    double now() const;
    SignalReading readInput(const std::string& port) const;

private:
    void takeWrites(std::uint32_t start, std::uint32_t count);
    void measureChannel(int channel);
    std::optional<double> measureTemperature(int channel);
    std::optional<double> measurePressure(int channel);
    void countPulses(int channel, bool on, std::uint32_t& failed);
    void resetCounters();
    void restartPulseCounts();
    void showPulseCount(int channel, double hz);
    // CHANNEL [OHM] after "reference"; false with a message.
    bool parseReference(const std::vector<std::string>& words, int& channel, std::optional<double>& ohm,
                        std::string& error) const;

    void readFlowDirections();

    bool built_ = false;
    bool testMode_ = false;
    std::array<double, 6> trueReferenceOhm_{kNominalReferenceOhm, kNominalReferenceOhm, kNominalReferenceOhm,
                                            kNominalReferenceOhm, kNominalReferenceOhm, kNominalReferenceOhm};
    std::array<double, 6> litres_{};
    std::array<double, 6> pulsesCounted_{};
    std::array<PulseTally, 6> pulseTallies_;
    std::optional<double> protectionReleaseAt_;
    BoardClock clock_;
};

} // namespace brenmo::sim
