#pragma once
// The bench's programmer unit: flashes the controller of the board linked to its "target" port
// on command. Holding bytes (a byte in the low half of its register):
//   0x0000 status, the same byte the status function (7) answers
//   0x0003 a write of 32 starts a programming run
// While a run lasts (simulated seconds, 20 unless set) the status function is answered with
// exception 6 (busy); then the status is 0 on success or the injected error bits; with no
// target linked it is bit 6 ("no device to program"). A successful run may give the target a
// new firmware text (its function 17 answer).
//
// Bench file: device ADDRESS programmer [name=TEXT] [program-time=SECONDS]
// [program-status=BITS] [flash=TEXT]; wire nor:9.target -> nor:7. Control: "program-status DEV
// [BITS]", "program-time DEV [SECONDS]", "flash DEV [TEXT]".

#include <optional>
#include <string>
#include <vector>

#include "sim/modbus_device.h"
#include "sim/signals/signal_kind.h"

namespace brenmo::sim {

class ProgrammerDevice : public ModbusDevice {
public:
    static constexpr double kDefaultProgramTime = 20;
    static constexpr std::uint8_t kNoTarget = 0x40;

    explicit ProgrammerDevice(int address);

    static std::vector<PortGroup> outputs();

    bool programming() const { return runStartedAt_.has_value(); }

    std::optional<Bytes> serve(std::span<const std::uint8_t> pdu, bool broadcast) override;
    bool configure(const Directive& directive, std::string& error) override;
    std::optional<std::string> control(const std::vector<std::string>& words) override;

protected:
    void written(Space space, std::uint16_t start, std::uint16_t count) override;

private:
    double now() const;
    void finishRun();
    void showStatus(std::uint8_t status);
    // One setting by its word ("program-time", "program-status", "flash"); false with a message,
    // nothing when the word is not a setting.
    std::optional<bool> set(const std::string& key, const std::string& value, std::string& error);
    std::string describe(const std::string& key) const;

    double programTime_ = kDefaultProgramTime;
    std::uint8_t injectedStatus_ = 0;
    std::string flashText_;
    // A run lasts programTime_ from its start; a new length set meanwhile applies to the
    // running run too, so a test can hold the unit busy and then let it finish.
    std::optional<double> runStartedAt_;
};

} // namespace brenmo::sim
