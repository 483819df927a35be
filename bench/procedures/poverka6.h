#pragma once
// TPoverka6: the verification of all channels of the device at once, with the first and the
// second module set together. The channel range follows the device type; the device is
// started pair by pair.
//
// Each verification first checks that the modules it drives are there (the workspace frees the
// second set when it cannot bind it) and names the one that is missing; the temperature and
// heat verifications are refused for the device families without resistance inputs wired per
// pair (LUM, 010м), which would otherwise be judged against no reference at all.

#include "bench/procedures/poverka.h"

namespace brenmo::zeb {

class TPoverka6 : public TPoverka {
public:
    explicit TPoverka6(QObject* owner = nullptr) : TPoverka(owner) { FTargetGoal = 3; }

    void SetDeviceType(std::uint8_t value) override;
    void SetFirstChannel(int) override {}
    void SetLastChannel(int) override {}
    void StartTemperature(std::uint8_t point) override;
    void DeviceStartTemperature() override;
    void PrepareConsumption() override;
    void StartConsumption(int point) override;
    void StartPressure(int point) override;

    void MeasureTemperature() override;
    void MeasureConsumption() override;
    void MeasurePressure() override;
    void MeasureWarm() override;

protected:
    QString ClassName() const override { return QStringLiteral("TPoverka6"); }

private:
    // The resistance modules the device family needs (empty for the families without).
    std::vector<int> TemperatureModules() const;
    void RequireTemperatureReferences() const;
    void RequireGRX() const;
    void RequireGIX() const;
    void RequireGKX() const;
};

} // namespace brenmo::zeb
