#pragma once
// The calculator (secondary) board of the 022, 023 and 027 calculators: device types 5 (firmware
// "76.10") and 6 ("76.40"). The 020m's map on the same hardware with the corrections moved, plus
// the Kr and Ki coefficients and the transit mode, in which the board passes the Modbus traffic
// for its address through to the primary board behind it (parameter kind 16).

#include "bench/devices/nork20.h"

namespace brenmo::zeb {

class TNORK22Secondary : public TNORK20 {
public:
    QString ClassName() const override { return QStringLiteral("TNORK22Secondary"); }

    void RequestQID() override;
    bool WriteParam(std::uint8_t kind, int index) override;
    void TransactionDone(int id) override;
};

} // namespace brenmo::zeb
