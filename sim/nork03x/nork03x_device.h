#pragma once
// The 03x heat calculator (types 2 and 3) as a device under test. Each of its three channels
// measures what its inputs are wired to:
//   resistance (rtdN) -> scaled by the stored reference resistance against the board's own
//     500 Ohm reference -> raw temperature by the channel's sensor code (type 3: and its
//     nominal resistance) -> add + (1 - mul / 100) x raw;
//   pulses (vN) -> volume = pulses / pulse weight (pulses per litre), the total pulse counter,
//     the input's frequency; a channel that uses flow and temperature in its heat adds
//     mass x (enthalpy at its temperature - enthalpy of the cold water) (IAPWS-IF97). The
//     verification formula (byte 0x003A, on by default) has every channel use its own flow and
//     temperature; with it off, the heat-use flags (0x0033, 0x0036) decide.
// Only enabled inputs are measured; an enabled sensor that is unwired, open or out of range
// sets its bit in the state word (bits 12-14), an unwired flow input 1 sets bit 5.
//
// Service functions: a write to the reset byte (0x0031) clears the accumulated values and the
// EEPROM counters, as does a write to the EEPROM-initialisation byte (0x0032), unless the
// EEPROM is told to fail ("eeprom-fault on": the counters stay, and an initialisation counts
// one more write error); a write of 1 to the archive byte (0x0039) clears both archives (0 and
// 2, read by index with function 65) and reads back 1 for the clearing time, then 0. The
// operating mode (input 0x0000) follows the jumpers ("jumper N" on the control channel). The
// measurement counter (holding 0x4008) steps once per processing period (4 s steps of 0x0011).
// "clock-offset SECONDS" moves the running clock by SECONDS (negative: behind), as a clock that
// gained or lost time since it was set.
//
// Like the 020, the device measures when it is asked, at the simulator's present time.
//
// Bench file: device ADDRESS nork03x [type=2|3] [serial=N] [clear-time=SECONDS]
// [eeprom-fault on|off] [jumper N] [clock-offset SECONDS]; type 2 by default, firmware
// "63.01.01" (type 2) or "63.01.03" (type 3).

#include <array>
#include <cstdint>
#include <optional>
#include <vector>

#include "sim/board_clock.h"
#include "sim/measuring_device.h"
#include "sim/service_settings.h"
#include "sim/signals/pulse_tally.h"
#include "sim/signals/signal_board.h"

namespace brenmo::sim {

class Nork03xDevice : public MeasuringDevice {
public:
    explicit Nork03xDevice(int address) : MeasuringDevice(address) {}

    static std::vector<PortGroup> inputs();

    int type() const { return type_; }

    bool configure(const Directive& directive, std::string& error) override;
    std::optional<std::string> control(const std::vector<std::string>& words) override;

private:
    void buildMap() override;
    void buildArchives();
    void fillArchives(bool cleared);
    bool configureOwn(const std::vector<std::string>& words, std::string& error);
    void takeWrites(std::uint32_t start, std::uint32_t count) override;
    void clearAccumulated();
    void initEeprom();

    void measure() override;
    std::optional<double> measureTemperature(int ch);
    double countLitres(int ch, bool on);
    bool usesInHeat(int ch) const;
    void addHeat(int ch, double litres, std::optional<double> celsius);

    std::uint8_t byteAt(std::uint16_t address) const;

    int type_ = 2;
    bool built_ = false;
    ServiceSettings service_;
    std::optional<double> clearingUntil_;
    std::array<double, 3> litres_{};
    std::array<double, 3> heatGJ_{};
    double pulses_ = 0;
    std::array<PulseTally, 3> pulseTallies_;
    BoardClock clock_;
    std::uint16_t countBase_ = 0;
    double countSince_ = 0;
};

} // namespace brenmo::sim
