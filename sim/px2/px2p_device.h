#pragma once
// The PX2 measuring board, firmware 76.21: the 022 primary board's hardware and register map
// (sim/nork022/nork022p_device.h: resistance against the written reference, the corrections,
// pulse counting, clock, serial, system commands) with the board's own bytes on top:
//   holding 0x0004 operating mode, 3 at power-up; 0x0005 Kr, 0x0006 Ki;
//   holding words 0x4041..0x4046 discrete inputs 1-6 (non-zero = on);
//   input byte 0x000F discrete outputs, bit n-1 = output n: an output is set while the input
//     it follows is off (output n follows input n unless the board is miswired);
//   input byte 0x0010 fuse state (0 sound, 1 blown);
//   input bytes 0x0001 + c - 1 temperature sensor failures of channels 1-6, 0x000D + c - 1 flow
//     sensor failures of channels 1, 2, 5, 6 (channels 3 and 4 would fall on the discrete-output
//     and fuse bytes, which the board answers there instead);
//   input word 0x4000 the frequency of pulse input 3 in whole Hz, measured whatever its enable;
//   holding floats 0xC00E + 8 (c - 1) reference resistances (Ohm), kept only.
// The board measures its temperature and pulse inputs from power-up (their enable bits are on).
//
// Bench file: device ADDRESS px2p [serial=N] [name=TEXT], then the 022 board's "reference
// CHANNEL OHM", "fuse ok|blown" and "discrete OUTPUT INPUT|set|clear" (output OUTPUT follows
// another input, or is stuck). Control: "fuse DEV [ok|blown]", "discrete DEV OUTPUT
// [INPUT|set|clear|ok]" (ok: follows its own input again), and those of the 022 board.

#include <array>
#include <optional>
#include <string>
#include <vector>

#include "sim/nork022/nork022p_device.h"

namespace brenmo::sim {

class Px2pDevice : public Nork022pDevice {
public:
    static constexpr int kDiscreteChannels = 6;

    explicit Px2pDevice(int address);

    bool configure(const Directive& directive, std::string& error) override;
    std::optional<std::string> control(const std::vector<std::string>& words) override;

protected:
    void extendMap() override;
    void afterMeasure() override;

private:
    // What drives a discrete output: the input it follows (1..6), or a stuck level.
    struct OutputWiring {
        int input = 0;
        std::optional<bool> stuck;
    };

    void showDiscreteOutputs();
    void showSensorFailures();
    void showChannel3Frequency();
    // The words after "fuse" / "discrete"; false with a message.
    bool setFuse(const std::vector<std::string>& words, std::string& error);
    bool setDiscrete(const std::vector<std::string>& words, std::string& error);
    std::string describeDiscrete(int output) const;

    bool fuseBlown_ = false;
    std::array<OutputWiring, kDiscreteChannels> outputs_{};
};

} // namespace brenmo::sim
