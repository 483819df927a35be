#pragma once
// The ZT module: three resistance thermometer channels, each measuring its wired input
// (rtd1..rtd3) when its resistance measurement is on (holding 0x005C + ch - 1, non-zero) and
// the channel is not switched off (holding 0x0069 + 5 (ch - 1), 0 = on):
//   resistance -> raw temperature by the channel's sensor code (holding 0x0066 + ch - 1:
//   0/1 Pt100 1.391/1.385, 2/3 Pt500 1.391/1.385, 6/7 Cu100 1.428/1.426)
//   -> raw + A + B (0.001 raw) + C (0.001 raw)^2 with offset A (0xC088), linear B (0xC082) and
//   square C (0xC07C), floats two registers apart.
// An unwired or open input, a resistance outside the characteristic or an unknown code sets
// both state bytes of the channel (resistance input, input 0x0019 + ch - 1; temperature
// channel, input 0x001E + ch - 1) to 1; a sound or idle channel reads 0 in both.
//
// Bench file: device ADDRESS zt [name=TEXT]; the firmware text carries "ZT", by which the bench
// program knows the module.

#include <cstdint>
#include <optional>
#include <vector>

#include "sim/modbus_device.h"
#include "sim/signals/signal_board.h"

namespace brenmo::sim {

class ZtDevice : public ModbusDevice {
public:
    static constexpr int kChannels = 3;

    explicit ZtDevice(int address);

    static std::vector<PortGroup> inputs();

    std::optional<Bytes> serve(std::span<const std::uint8_t> pdu, bool broadcast) override;
    std::optional<std::string> control(const std::vector<std::string>& words) override;

protected:
    void written(Space space, std::uint16_t start, std::uint16_t count) override;

private:
    void measure();
    std::optional<double> measureChannel(int ch);
};

} // namespace brenmo::sim
