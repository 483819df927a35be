#pragma once
// The bench's own control board on the 020m hardware. Besides the 020m's functions it starts the
// test mode of a primary board under test, raises a pin of that board (the supply protection
// check), reads back the state and latch of its PE6 pin and switches the transit mode
// (parameter kinds 12-16). The check procedures create it whatever device type is set.

#include "bench/devices/nork20.h"

namespace brenmo::zeb {

class TStend20m : public TNORK20 {
public:
    QString ClassName() const override { return QStringLiteral("TStend20m"); }

    void RequestQID() override;
    bool ReadParam(std::uint8_t kind, int index) override;
    bool WriteParam(std::uint8_t kind, int index) override;
    void TransactionDone(int id) override;

    // Sent by WriteParam(12).
    void SetTestMode(int mode);
    // Sent by WriteParam(13).
    void SetPinRaised(bool raised);
    // The latch byte is 1 (after ReadParam(15)).
    bool IsPE6Latched();
};

} // namespace brenmo::zeb
