#pragma once
// The bench's resistance module (ГРХ-2, firmware 64.45): two channels, each connecting one of
// twelve reference resistors to the device under test. A resistor stands for a platinum sensor
// at a temperature point; point code k:
//   0 Pt500 130 °C   3 Pt1000 130 °C   6 Pt100 -50 °C    9 Pt100 130 °C
//   1 Pt500 70 °C    4 Pt1000 70 °C    7 Pt500 -50 °C   10 Pt100 70 °C
//   2 Pt500 30 °C    5 Pt1000 30 °C    8 Pt1000 -50 °C  11 Pt100 30 °C
// Holding registers (a byte in the low half of its register; floats high half first):
//   3                  point code connected on channel 2
//   4                  point code connected on channel 1 (a code above 11 connects nothing)
//   0xC000 + 2k        stored "exact" resistance of channel 1's resistor k in Ohm (float)
//   0xC01E + 2k        the same for channel 2
// Each resistor also has a true value: the resistance of its sensor at its point (Callendar-Van
// Dusen, W100 1.385) plus a deviation. The outputs carry the true values; the stored values are
// only what the module was told, starting at the true ones and changed by writes alone, so a
// stored value that no longer matches its resistor gives the bench a wrong reference, as on
// the real module.
//
// Outputs r1, r2: the resistance connected on channel 1, 2.
// Bench file: device ADDRESS grx [name=TEXT], then "deviation CHANNEL K OHM" (the module as it
// was measured: the stored value follows). Control: "state DEV", "deviation DEV CHANNEL K
// [OHM]" (a resistor that drifted: the stored value stays).

#include <array>
#include <optional>
#include <vector>

#include "sim/modules/bench_module.h"
#include "sim/signals/signal_kind.h"

namespace brenmo::sim {

class GrxDevice : public BenchModule {
public:
    static constexpr int kChannels = 2;
    static constexpr int kResistors = 12;

    explicit GrxDevice(int address);

    static std::vector<PortGroup> outputs();

    // The resistance of resistor k of a channel (1, 2) as it is.
    double trueOhm(int channel, int k) const;

    bool configure(const Directive& directive, std::string& error) override;
    std::optional<std::string> control(const std::vector<std::string>& words) override;

protected:
    void written(Space space, std::uint16_t start, std::uint16_t count) override;
    void publishAll() override;

private:
    std::optional<int> connected(int channel) const;
    // CHANNEL K [OHM] words after "deviation"; false with a message.
    bool parseDeviation(const std::vector<std::string>& words, int& channel, int& k, std::optional<double>& ohm,
                        std::string& error) const;
    std::string describe() const;

    std::array<std::array<double, kResistors>, kChannels> deviation_{};
    std::array<SignalOutput, kChannels> signals_{SignalOutput(SignalKind::Resistance), SignalOutput(SignalKind::Resistance)};
};

} // namespace brenmo::sim
