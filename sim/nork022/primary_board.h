#pragma once
// What the 022 and 024 primary (measuring) boards share (map: primary_map.h): the serial
// number, the running clock, the system command, the supply protection a bench control board
// trips (bit 2 of the global-error byte), and a reference resistor per resistance channel. The
// board compares a sensor with its reference and knows the reference only by the value written
// to it, so it reports R x written reference / true reference. Like the calculators, a board
// measures when it is asked, at the simulator's present time.
//
// Bench file: [serial=N] [name=TEXT], then "reference CHANNEL OHM" for a channel whose
// reference resistor is not the nominal 500 Ohm. Control: "reference DEV CHANNEL [OHM]".

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "sim/board_clock.h"
#include "sim/measuring_device.h"
#include "sim/nork022/supply_protection.h"

namespace brenmo::sim {

class PrimaryBoard : public MeasuringDevice, public SupplyProtection {
public:
    static constexpr int kReferenceChannels = 6;
    static constexpr double kNominalReferenceOhm = 500;

    // The supply-protection bit of the global-error byte.
    void tripSupplyProtection() override;
    void releaseSupplyProtection(double at) override;

    bool configure(const Directive& directive, std::string& error) override;
    std::optional<std::string> control(const std::vector<std::string>& words) override;

protected:
    explicit PrimaryBoard(int address) : MeasuringDevice(address) {}

    // Builds the map once: the shared registers, the board's own, the clock and the name.
    void buildMap() override;
    virtual void buildOwnMap() = 0;
    virtual std::string defaultName() const = 0;
    // One measuring cycle: the clock, the board's inputs, the supply protection's recovery,
    // then what a board built on this one derives from them.
    void measure() override;
    virtual void measureInputs() = 0;
    virtual void afterMeasure() {}
    // A system command a client wrote (the byte).
    virtual void systemCommand(std::uint8_t command) = 0;
    // The reference resistance written for a channel, in Ohm.
    virtual float writtenReferenceOhm(int channel) const = 0;
    // A resistance input's reading as the board sees it against the channel's reference.
    double referred(int channel, double ohm) const;

private:
    void takeWrites(std::uint32_t start, std::uint32_t count) override;
    // CHANNEL [OHM] after "reference"; false with a message.
    bool parseReference(const std::vector<std::string>& words, int& channel, std::optional<double>& ohm,
                        std::string& error) const;

    bool built_ = false;
    std::array<double, kReferenceChannels> trueReferenceOhm_{kNominalReferenceOhm, kNominalReferenceOhm,
                                                             kNominalReferenceOhm, kNominalReferenceOhm,
                                                             kNominalReferenceOhm, kNominalReferenceOhm};
    std::optional<double> protectionReleaseAt_;
    BoardClock clock_;
};

} // namespace brenmo::sim
