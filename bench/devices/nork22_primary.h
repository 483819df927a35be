#pragma once
// The primary (measuring) board of the 022 calculator: device type 4, firmware "76.20" (type 8,
// the test firmware "TST", uses it too). Six channels, each with a resistance, a current and a
// pulse input, and a flow-direction byte for the three heat systems.

#include "bench/devices/nork_primary.h"

namespace brenmo::zeb {

class TNORK22Primary : public TNORKPrimary {
public:
    TNORK22Primary();

    QString ClassName() const override { return QStringLiteral("TNORK22Primary"); }

    void RequestQID() override;
    void TransactionDone(int id) override;
    bool ReadParam(std::uint8_t kind, int index) override;
    // Heat system 1..3: its flow direction changed (bit 0, 1, 2); 0 always true.
    bool GetStreamChanged(int index);

protected:
    // The board's registers and transactions (the manager already bound, the groups as they
    // are): a descendant builds its own registers before and after it.
    void BuildNork22Map();
};

} // namespace brenmo::zeb
