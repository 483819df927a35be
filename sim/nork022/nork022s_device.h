#pragma once
// The calculator (secondary) board of the 022, 023 and 027 calculators: the 020m on other
// hardware (sim/nork020/nork020_device.h), with some corrections moved, its Kr and Ki bytes and
// a transit mode to the primary board behind it. Per point p = 1..6 (8 registers apart):
//   holding floats 0xC11C + 8(p-1) temperature multiplier, 0xC11E addend (Ohm),
//                  0xC120 + 8(p-1) pressure multiplier, 0xC122 addend (A);
//   type 6: input floats 0xC07A + 2(p-1) resistance, 0xC086 + 2(p-1) current (type 5 keeps
//           the 020m's places);
//   holding bytes 0x00D8 transit, 0x00D9 Kr, 0x00DA Ki.
// A write of 1 to 0x00D8 puts the board in transit: from the next request on, every request for
// its address goes to the board wired to its "transit" port and that board answers, until the
// control channel ends it ("transit DEV off") or no request came for the idle time (60 s).
//
// Bench file: device ADDRESS nork022s [type=5|6] [serial=N] [name=TEXT] [transit-idle=SECONDS],
// type 5 ("76.10.03") by default, type 6 answers "76.40.01"; wire nor:5.transit -> nor:7.

#include <optional>

#include "sim/nork020/nork020_device.h"
#include "sim/nork022/transit.h"

namespace brenmo::sim {

class Nork022sDevice : public Nork020Device {
public:
    explicit Nork022sDevice(int address);

    static std::vector<PortGroup> outputs();

    int boardType() const { return boardType_; }
    bool inTransit() const { return transit_.active(now()); }

    std::optional<Bytes> serve(std::span<const std::uint8_t> pdu, bool broadcast) override;
    bool configure(const Directive& directive, std::string& error) override;
    std::optional<std::string> control(const std::vector<std::string>& words) override;

protected:
    void written(Space space, std::uint16_t start, std::uint16_t count) override;
    std::string defaultName() const override;

private:
    int boardType_ = 5;
    Transit transit_;
};

} // namespace brenmo::sim
