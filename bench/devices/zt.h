#pragma once
// The three-channel temperature module (ZT, device type 12) over Modbus. Its temperature
// corrections are quadratic (square, linear, offset) and its channels take copper sensors too.
// The model binds to the line of its manager whatever its type reads, so a module whose type
// was never set still talks Modbus.

#include "bench/devices/nork_base.h"

namespace brenmo::zeb {

class TZT : public TNORKBase {
public:
    TZT();

    QString ClassName() const override { return QStringLiteral("TZT"); }

    std::uint8_t GetSensor(int index) override;
    void SetSensor(int index, std::uint8_t sensor) override;
    void SetW100(int index, std::uint8_t w100) override;
    std::uint8_t GetW100(int index) override;
    bool GetFailureT(int index) override;
    void RequestQID() override;
    void ReleaseQID() override;
    bool StartTemperature(int index) override;

private:
    // The caches of channel INDEX from its sensor-type code.
    void GetSensorTypeAndRes(int index);
    // The sensor-type code of channel INDEX from its caches.
    void SetSensorTypeAndRes(int index);
};

} // namespace brenmo::zeb
