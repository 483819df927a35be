#pragma once
// The 010m heat calculator on BitBus: parameters read by one number and written by another,
// per point with a one-byte sub-index whose numbering depends on the parameter, values as
// DOS Cyrillic texts. The device measures what its inputs are wired to when asked:
//   a point's temperature (22) and resistance (7) from thermometer input rtdK, K = the point's
//     temperature connection (175, 1..4; 0: none), by its sensor-type code (216: 3/4 Pt500,
//     5/6 Pt100, 7/8 Cu100, 9/10 Cu50, each 1.391|1.428 then 1.385|1.426), as
//     additive (61) + multiplicative (91) x raw, while its temperature use (231) is 1;
//   its volume (48, m³) from the pulses of flow input v(K+1), K = its flow connection (246),
//     at its pulse weight (130, pulses per litre), while its flow use (244) is 1;
//   its current (18, mA) and pressure (19, MPa) from current input p(K+1), K = its pressure
//     connection (239), over its current range (34: 0 4-20 mA, 1 0-5 mA, 2 0-20 mA) and upper
//     pressure (45), as additive (39) + multiplicative (37) x raw, while its pressure use (235)
//     is 0.
// The failure word (250) carries bit 0 flow, bit 1 temperature, bit 2 pressure of a point in
// use whose input is unwired, open or out of range. A read of 88 clears the volumes and heats.
// The date-and-time write (65) carries YYMMDDhhmmss reversed, and sets the clock that the date
// (66, DD.MM.YY) and time (67, hh:mm:ss) read back.
//
// Parameters the device does not know (its name, 79) are the plain BitBus device's, so the
// bench file's "param" words still add them.

#include <array>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "sim/bitbus/bitbus_device.h"
#include "sim/signals/pulse_tally.h"
#include "sim/signals/signal_board.h"

namespace brenmo::sim {

class Nork010mDevice : public BitBusDevice {
public:
    static constexpr int kPoints = 5;

    explicit Nork010mDevice(int address);

    static std::vector<PortGroup> inputs();

    std::vector<Answer> serve(std::span<const std::uint8_t> payload) override;
    // "serial=N" sets the serial number (80); other words are the plain BitBus device's.
    bool configure(const Directive& directive, std::string& error) override;
    std::optional<std::string> control(const std::vector<std::string>& words) override;

    // The value of a parameter by its read number and point (0: a single parameter).
    std::optional<std::string> value(int readNo, int point) const;

    struct Param; // one parameter of the device's table

private:
    const Param* byRead(std::uint8_t number) const;
    const Param* byWrite(std::uint8_t number) const;
    std::optional<int> pointOf(const Param& p, std::uint8_t sub) const;

    std::vector<Answer> readParam(const Param& p, std::uint8_t sub);
    std::vector<Answer> writeParam(const Param& p, std::span<const std::uint8_t> payload);
    std::vector<Answer> writeDateTime(std::span<const std::uint8_t> payload);

    void measure();
    void measurePoint(int point);
    double number(int readNo, int point) const;
    void setNumber(int readNo, int point, double v, int decimals = 4);
    SignalReading readInput(const std::string& port) const;
    double now() const;

    std::map<std::pair<int, int>, std::string> values_; // (read number, point) -> text
    std::array<PulseTally, kPoints + 1> pulseTallies_;
    std::int64_t clockBase_ = 0; // local seconds since 1970, as the device shows them
    double clockSetAt_ = 0;
};

} // namespace brenmo::sim
