#pragma once
// The 024 calculator board, firmware 76.30, as a device under test; its channels measure their
// wired inputs directly (rtd1..6, p1..6, v1..6). Bytes are registers that carry their byte in
// the low half; floats and 32-bit numbers take two registers, high half first. Per channel c:
//   holding floats 0xC068 + 8(c-1) reference (Ohm), +2 C, +4 B, +6 A of the resistance:
//     R = raw x written reference / true reference, then R + A + B u + C u², u = 0.001 R;
//   holding floats 0xC098 + 6(c-1) C, B, A of the current (mA), the same form;
//   holding bytes 0x00D9 + 3(c-1) sensor type (0 Pt100 1.385, 1 Pt100 1.391, 2 Pt500 1.385,
//     3 Pt500 1.391), 0x00C6 + 3(c-1) current range (1: 4-20, 2: 0-5, 3: 0-20 mA), 0x00C7 +
//     3(c-1) Pmax (upper pressure code + 1);
//   holding float 0xC266 + 2(c-1) pulse weight in m³ per pulse;
//   input bytes 0x0017 / 0x001D / 0x0024 + (c-1) resistance, current, pulse input states
//     (0 sound, 1 open or unwired, 2 outside the range);
//   input floats 0xC012 resistance, 0xC01E current (mA), 0xC03C pressure (MPa), 0xC048
//     temperature (°C), 0xC090 volume (m³), 0xC0A2 heat (GJ), each + 2(c-1).
// Heat: the counted water at the channel's temperature and contract pressure (holding float
// 0xC288 + 2(c-1), MPa), from 4.394 kJ/kg while the verification mode (0x00C3 = 1) is on,
// else from the cold water (0xC278 °C, 0xC27A MPa); nothing for pressures outside 0-100 MPa.
// Common: holding u32 0x8000 clock, 0x8006 primary board serial, 0x8022 serial; bytes 0x0041
// primary-converter command, 0x0043 Kr, 0x0044 Ki, 0x00C3 verification mode, 0x00C4 command
// (1 defaults: the settings, not the calibration; 2 reset: volumes and heat to 0, 4 start,
// 0 stop counting), 0x0200 programming; input
// bytes 0x0016 primary-converter errors, 0x0044 operating mode (3: calibration).
// A write to 0x0041 makes the primary converter start over: its errors (1 at power-on) clear
// after the PI delay, unless a PI fault is injected, which they then show.
//
// Bench file: device ADDRESS nork024s [serial=N] [name=TEXT] [mode=N] [pi-delay=SECONDS]
// [pi-fault=BITS], then "reference CHANNEL OHM". Control: "reference DEV CHANNEL [OHM]",
// "mode DEV [N]", "pi-delay DEV [S]", "pi-fault DEV [BITS]".

#include <array>
#include <cstdint>
#include <optional>
#include <vector>

#include "sim/board_clock.h"
#include "sim/measuring_device.h"
#include "sim/signals/pulse_tally.h"
#include "sim/signals/signal_board.h"

namespace brenmo::sim {

class Nork024sDevice : public MeasuringDevice {
public:
    static constexpr double kNominalReferenceOhm = 500;
    static constexpr double kDefaultPiDelay = 5;

    explicit Nork024sDevice(int address) : MeasuringDevice(address) {}

    static std::vector<PortGroup> inputs();

    bool configure(const Directive& directive, std::string& error) override;
    std::optional<std::string> control(const std::vector<std::string>& words) override;

private:
    void buildMap() override;
    void setFactoryState();
    void setDefaults();
    void takeWrites(std::uint32_t start, std::uint32_t count) override;
    void command(std::uint8_t code);
    void measure() override;
    std::optional<double> measureTemperature(int channel);
    std::optional<double> measurePressure(int channel);
    // The cubic metres counted now.
    double countVolume(int channel);
    // Heat of CUBICMETRES at the channel's temperature and contract pressure, counted from the
    // verification base while the verification mode is on, else from the cold water.
    void countHeat(int channel, double cubicMetres, double celsius);
    std::optional<double> baseEnthalpy() const;
    // The board's correction of a raw reading: raw + A + B·x + C·x², x = SCALE·raw (0.001 for
    // resistances in ohms, 0.01 for currents in milliamperes).
    static constexpr double kResistanceScale = 0.001;
    static constexpr double kCurrentScale = 0.01;
    double corrected(double raw, double scale, std::uint16_t a, std::uint16_t b, std::uint16_t c) const;
    // A setting of the bench file or the control channel by its word; nothing when the word is
    // not one.
    std::optional<bool> set(const std::vector<std::string>& words, std::string& error);

    bool built_ = false;
    bool counting_ = true;
    std::array<double, 6> trueReferenceOhm_{kNominalReferenceOhm, kNominalReferenceOhm, kNominalReferenceOhm,
                                            kNominalReferenceOhm, kNominalReferenceOhm, kNominalReferenceOhm};
    std::array<double, 6> volume_{};
    std::array<double, 6> heat_{};
    std::array<PulseTally, 6> pulseTallies_;
    double piDelay_ = kDefaultPiDelay;
    std::uint8_t piFault_ = 0;
    std::optional<double> piSettlesAt_;
    BoardClock clock_;
};

} // namespace brenmo::sim
