#pragma once
// The primary (measuring) board of the 024 calculator: device type 10, firmware "76.31". Six
// resistance and six current channels with quadratic corrections (offset, linear, quadratic),
// nine pulse channels, resistance and current limits common to all channels, Kr and Ki (the
// same bytes as the measurement filters of the common map).

#include "bench/devices/nork_primary.h"

namespace brenmo::zeb {

class TNORK24Primary : public TNORKPrimary {
public:
    TNORK24Primary();

    QString ClassName() const override { return QStringLiteral("TNORK24Primary"); }

    void RequestQID() override;
    // The limits are common to all channels: the channel only has to be one of them.
    void SetMinCur(int index, std::uint8_t value) override;
    void SetMaxCur(int index, std::uint8_t value) override;
    // One temperature start serves every channel: it sends the resistance limits.
    bool StartTemperature(int index) override;

    void SetRMin(double ohm);
    void SetRMax(double ohm);
};

} // namespace brenmo::zeb
