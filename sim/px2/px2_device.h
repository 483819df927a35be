#pragma once
// The PX2 heat-metering device, firmware 76.11: six thermometer inputs and two pulse inputs,
// measured when the device is asked, at the simulator's present time.
// Sensors 0-5 (heating supply, return, hot-water supply, heating-system return, outdoor,
// indoor) sit on inputs rtd1..rtd6; each has holding bytes (a byte in the low half of its
// register)
//   presence     0x00B7 0x00B8 0x00B9 0x00BA 0x00B5 0x00B6   (non-zero: measured)
//   material     0x4035 0x4038 0x403B 0x403E 0x402F 0x4032   (0 platinum, 1 copper)
//   coefficient  0x4036 0x4039 0x403C 0x403F 0x4030 0x4033   (W100: platinum 0 1.385,
//                                                              1 1.391; copper 0 1.428, 1 1.426)
//   nominal      0x4037 0x403A 0x403D 0x4040 0x4031 0x4034   (0 10, 1 50, 2 100, 3 500,
//                                                              4 1000 Ohm)
// and its temperature, input float (°C) 0xC028 0xC03C 0xC03E 0xC040 0xC024 0xC026. A sensor that
// is absent, unwired, open, outside its characteristic or of an unknown code reads 0 °C.
// Flow inputs v1, v2: frequency / pulse weight (holding floats 0xC0B6, 0xC0B8, pulses per litre)
// -> flow rate in m³/h at input floats 0xC030 (heating) and 0xC032 (hot water), while the
// input's assignment byte (holding 0x0096, 0x0097) is non-zero.
// Fuse: input byte 0x0043 (0 sound, 1 blown).
//
// Bench file: device ADDRESS px2 [name=TEXT] [fuse ok|blown]. Control: "fuse DEV [ok|blown]".

#include <optional>
#include <string>
#include <vector>

#include "sim/modbus_device.h"
#include "sim/signals/signal_board.h"

namespace brenmo::sim {

class Px2Device : public ModbusDevice {
public:
    static constexpr int kSensors = 6;
    static constexpr int kFlowInputs = 2;

    explicit Px2Device(int address);

    static std::vector<PortGroup> inputs();

    std::optional<Bytes> serve(std::span<const std::uint8_t> pdu, bool broadcast) override;
    bool configure(const Directive& directive, std::string& error) override;
    std::optional<std::string> control(const std::vector<std::string>& words) override;

protected:
    void written(Space space, std::uint16_t start, std::uint16_t count) override;

private:
    void measure();
    std::optional<double> measureTemperature(int sensor);
    double measureFlow(int input);
    SignalReading readInput(const std::string& port) const;
    // The words after "fuse"; false with a message.
    bool setFuse(const std::vector<std::string>& words, std::string& error);

    bool fuseBlown_ = false;
};

} // namespace brenmo::sim
