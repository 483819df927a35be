#pragma once
// The bench's own control board, built on the 020m (sim/nork020/nork020_device.h, with the
// multipliers moved as on the 022 calculator board: 0xC11C / 0xC120 + 8(p-1)). Its own holding
// bytes:
//   0x0000 test mode of the primary board under test (2 at start): a write passes it to the
//          board linked to the "pin" port (non-zero: the board measures every input)
//   0x0001 the pin: 1 raises it, which trips the supply protection of the primary board linked
//          to the "pin" port (bit 2 of its global-error byte); 0 lowers it, and the protection
//          clears after the release time (simulated seconds, 30 unless set)
//   0x0002 PE6 state: 1 while the pin is raised
//   0x0003 PE6 latch
//   0x0004 transit: a write of 1 passes the following requests to the board linked to the
//          "transit" port, as the 022 calculator board does (sim/nork022/transit.h)
// An injected fault makes a board that fails the supply-protection check: "latch" sets the PE6
// latch when the pin is raised, "stuck" keeps the protection tripped after the pin is lowered.
//
// Bench file: device ADDRESS stend20m [serial=N] [name=TEXT] [release=SECONDS]
// [protection-fault=none|latch|stuck] [transit-idle=SECONDS]; wire nor:3.pin -> nor:7.
// Control: "protection-fault DEV [none|latch|stuck]", "release DEV [SECONDS]", "transit DEV
// [on|off]".

#include <string>

#include "sim/nork020/nork020_device.h"
#include "sim/nork022/supply_protection.h"
#include "sim/nork022/transit.h"

namespace brenmo::sim {

class Stend20mDevice : public Nork020Device {
public:
    static constexpr double kDefaultRelease = 30;

    explicit Stend20mDevice(int address);

    static std::vector<PortGroup> outputs();

    std::optional<Bytes> serve(std::span<const std::uint8_t> pdu, bool broadcast) override;
    bool configure(const Directive& directive, std::string& error) override;
    std::optional<std::string> control(const std::vector<std::string>& words) override;
    void start(Reactor& reactor) override;

protected:
    void written(Space space, std::uint16_t start, std::uint16_t count) override;
    std::string defaultName() const override;

private:
    enum class Fault { None, Latch, Stuck };
    void buildOwnRegisters();
    void movePin(bool raised);
    // The primary board on the "pin" port, if any.
    SupplyProtection* linkedPrimary() const;
    bool setFault(const std::string& text, std::string& error);
    bool setRelease(const std::string& text, std::string& error);

    bool ownBuilt_ = false;
    Fault fault_ = Fault::None;
    double release_ = kDefaultRelease;
    Transit transit_;
};

} // namespace brenmo::sim
