#pragma once
// The LUM device (type 9): one thermometer input (rtd1), two current inputs (p1, p2) and one
// pulse input (v1), measured when the device is asked, at the simulator's present time:
//   resistance x (stored reference / the board's 500 Ohm) -> additive (0xC004) +
//     multiplicative (0xC002) x R -> temperature by the sensor code (holding 0x0008: 0/1 Pt100
//     1.385/1.391, 2/3 Pt500 1.385/1.391), while its use byte (0x0007) is non-zero;
//   current -> additive (mA, 0xC05A + 2 (ch - 1)) + multiplicative (0xC056 + ...) x I ->
//     pressure in kPa between Pmin (0xC014 + ...) and Pmax (0xC018 + ...) over the channel's
//     current range (0x000D + ch - 1: 0 0-5 mA, 1 0-20 mA, 2 4-20 mA), while its use byte
//     (0x0009 + ch - 1) is non-zero;
//   pulses / pulse weight (0xC038, pulses per litre) -> volume (whole part u32 0x8036,
//     fraction 0xC028), the pulse counter (u32 0x8010), frequency (0xC018) and flow rate (m³/h,
//     0xC01A).
// A failed input sets bit 7 of its failure byte (input 0x0002 temperature, 0x0003/4 pressure).
// The measurement counter (input u32 0x8000) and flag (input 0x0001, its low byte) step once
// per processing period (holding 0x4004, seconds; 0 counts as 1).
//
// Service functions as on the 03x: writes to the reset byte (0x0015) and the EEPROM
// initialisation byte (0x0017) clear the EEPROM counters (u32 0x800C, 0x800E, word 0x4003)
// unless "eeprom-fault on", the reset byte also the accumulated values, as does a write of the
// volume reset (u32 0x8010); a write of 1 to the archive byte (0x0016) reads back 1 for the
// clearing time, then 0; the operating mode (input 0x0000) follows "jumper N".
//
// Bench file: device ADDRESS lum [serial=N] [clear-time=SECONDS] [eeprom-fault on|off]
// [jumper N]; firmware "82.01.05".

#include <cstdint>
#include <optional>
#include <vector>

#include "sim/board_clock.h"
#include "sim/measuring_device.h"
#include "sim/service_settings.h"
#include "sim/signals/pulse_tally.h"
#include "sim/signals/signal_board.h"

namespace brenmo::sim {

class LumDevice : public MeasuringDevice {
public:
    explicit LumDevice(int address);

    static std::vector<PortGroup> inputs();

    bool configure(const Directive& directive, std::string& error) override;
    std::optional<std::string> control(const std::vector<std::string>& words) override;

private:
    bool configureOwn(const std::vector<std::string>& words, std::string& error);
    void takeWrites(std::uint32_t start, std::uint32_t count) override;
    void clearVolume();
    void clearEepromCounters();
    void measure() override;
    bool measureTemperature();
    bool measurePressure(int ch);
    void countPulses();

    std::uint8_t byteAt(std::uint16_t address) const;

    ServiceSettings service_;
    std::optional<double> clearingUntil_;
    double litres_ = 0;
    double pulses_ = 0;
    PulseTally pulseTally_;
    BoardClock clock_;
    std::uint32_t countBase_ = 0;
    double countSince_ = 0;
};

} // namespace brenmo::sim
