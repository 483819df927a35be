#pragma once
// The bench's frequency/pulse generator module (ГИХ, firmware 64.11): four output channels,
// each a square wave of a set frequency or, in pulse mode, a train of a set number of pulses.
// Holding registers (a byte in the low half of its register; 32-bit values high half first):
//   3..6            output state of channels 1..4: 1 while the channel generates (the
//                   module's own; a write is overruled)
//   7               output load: 0 passive, 1 active
//   8               mode: 0 frequency, 1 pulse train
//   9..12           stop channel 1..4: a write other than 0 stops it (reads back 0)
//   0x8002 + 2(c-1) pulse count of channel c (u32)
//   0x800A + 2(c-1) counter of channel c (u32): the edges still to send, two per pulse
//   0xC000 + 2(c-1) frequency of channel c in Hz (float)
// In frequency mode a frequency write starts its channel (a new wave). In pulse mode the
// frequency is kept and the pulse-count write starts a train of that many pulses; the counter
// falls by two per pulse and the channel stops by itself at 0. A frequency that is not a
// positive number sends nothing. A train is worked out from the simulator's clock whenever
// somebody looks (a request, a control command, a wired input), so it costs nothing meanwhile
// and runs at BRENMO_TIME_SCALE.
//
// Outputs f1..f4: the channels' pulses, a count that grows with time.
// Bench file: device ADDRESS gix [name=TEXT]. Control: "state DEV".

#include <array>
#include <optional>
#include <vector>

#include "sim/modules/bench_module.h"
#include "sim/signals/signal_kind.h"

namespace brenmo::sim {

class GixDevice : public BenchModule {
public:
    static constexpr int kChannels = 4;

    explicit GixDevice(int address);

    static std::vector<PortGroup> outputs();

    std::optional<Bytes> serve(std::span<const std::uint8_t> pdu, bool broadcast) override;
    std::optional<std::string> control(const std::vector<std::string>& words) override;

protected:
    void written(Space space, std::uint16_t start, std::uint16_t count) override;
    void publishAll() override;

private:
    struct Channel {
        SignalOutput signal{SignalKind::Frequency};
        bool running = false;
        bool counting = false; // a pulse train whose counter runs down
    };

    // Counters and output states at the present time; a finished train stops its channel.
    void refresh();
    void startWave(int c);
    void startTrain(int c);
    void stop(int c);
    void setCounter(int c, std::uint64_t edges);
    std::optional<double> frequency(int c) const;
    std::string describe() const;

    std::array<Channel, kChannels> channels_;
};

} // namespace brenmo::sim
