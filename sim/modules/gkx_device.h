#pragma once
// The bench's current module (ГКХ, firmware 64.12): three channels, each sourcing a loop current
// that stands for a pressure transmitter. Holding registers: the current of channel 1, 2, 3 in
// mA as a float (high half first) at 0xC000, 0xC002, 0xC004; writing sets the channel,
// reading returns what was set. What the channel actually sources is gain x setting + offset,
// a channel's error (gain 1, offset 0 unless set); a setting that is no number sources nothing.
//
// Outputs i1..i3: the channels' currents.
// Bench file: device ADDRESS gkx [name=TEXT], then "deviation CHANNEL [gain=G] [offset=MA]".
// Control: "state DEV", "deviation DEV CHANNEL [gain=G] [offset=MA]".

#include <array>
#include <vector>

#include "sim/modules/bench_module.h"
#include "sim/signals/signal_kind.h"

namespace brenmo::sim {

class GkxDevice : public BenchModule {
public:
    static constexpr int kChannels = 3;

    explicit GkxDevice(int address);

    static std::vector<PortGroup> outputs();

    bool configure(const Directive& directive, std::string& error) override;
    std::optional<std::string> control(const std::vector<std::string>& words) override;

protected:
    void written(Space space, std::uint16_t start, std::uint16_t count) override;
    void publishAll() override;

private:
    struct ChannelError {
        double gain = 1;
        double offset = 0; // mA
    };
    // CHANNEL [gain=G] [offset=MA] words after "deviation", over the channel's present error.
    bool setDeviation(const std::vector<std::string>& words, int& channel, std::string& error);
    std::optional<double> sourced(int channel) const;
    std::string describe() const;

    std::array<ChannelError, kChannels> errors_{};
    std::array<SignalOutput, kChannels> signals_{SignalOutput(SignalKind::Current), SignalOutput(SignalKind::Current),
                                                 SignalOutput(SignalKind::Current)};
};

} // namespace brenmo::sim
