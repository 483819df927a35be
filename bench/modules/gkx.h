#pragma once
// TGKX, the driver of the bench's current module: three loop-current sources of 0 to 20 mA
// that stand for pressure transmitters. Channels 1..3; SetCurrent takes index 0 for all three.
//
// Requests return at once; answers arrive on the main thread through ProcessAnswer. A failed
// write or read ends in OnFailure.
//
// Holding registers: the currents of channels 1, 2, 3 as floats (mA) at 0xC000, 0xC002, 0xC004.

#include "bench/modules/module_driver.h"

#include <array>

namespace brenmo::zeb {

class TGKX : public TModuleDriver {
    Q_OBJECT
public:
    static constexpr int kChannels = 3;
    static constexpr int kSlots = 4;
    static constexpr double kMaxCurrent = 20;

    explicit TGKX(QObject* owner = nullptr);
    ~TGKX() override;

    void ProcessAnswer(int qid, const Variant& value, int result) override;
    void RequestQID() override;

    // -1 for a channel outside 1..3 or a slot above 3; SetQIDArray ignores those.
    int GetQIDArray(int channel, int slot) const;
    void SetQIDArray(int channel, int slot, int qid);

    // The stored current (mA); -1 for a channel outside 1..3.
    double GetCurrent(int channel) const;
    // Stores the current of CHANNEL, or of all three for 0; no module traffic.
    void SetCurrent(int index, double value);
    // -1 for a channel outside 1..3.
    static int GetCurrentRegAddress(int channel);

    void WriteCurrent(int channel);
    void ReadCurrent(int channel);
    void ReadStatus();

signals:
    void OnReadStatus();
    void OnWriteCurrent(int channel);
    void OnReadCurrent(int channel);

private:
    void currentReadAnswered(int channel, const Variant& value, int result);
    void statusAnswered(const Variant& value, int result);
    void dispatch(int qid, const Variant& value, int result);
    int requestSlot(int channel, int slot, const char* method) const;

    std::array<std::array<int, kSlots>, kChannels + 1> qid_{}; // row 0 unused
    std::array<double, kChannels + 1> current_{};
    // Current writes not yet answered, per channel: a status read that the module answered
    // before such a write must not undo the value being written.
    std::array<int, kChannels + 1> writes_{};
};

// VALUE in the exponent notation of the bench's messages, e.g. "2.00010000000000E+001".
QString ExponentText(double value);

} // namespace brenmo::zeb
