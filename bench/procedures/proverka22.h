#pragma once
// TProverka22: the calibration and verification of a complete 022 calculator behind its
// wizard. Both boards are flashed through the external programmer; the measuring board is
// reached through the calculator board's transit mode and leaves its boot state on system
// command 3. The channels are then calibrated and the heat is verified as the 76.40 counts it
// (type 6: the Kr cycle, water from 0.187 kJ/kg).

#include "bench/procedures/device_proverka.h"

namespace brenmo::zeb {

class TProverka22 : public TDeviceProverka {
public:
    explicit TProverka22(QObject* owner = nullptr) : TDeviceProverka(owner) {}

    // Serial, time and date (of one reading of the clock) into the device.
    void SetDeviceTimeAndSerial() override;
    // The measuring board's system command 3; no answer is awaited.
    void SendSystemCommand3();
    // The calculator board passes the line through to the measuring board from now on.
    void EnterTransitMode();

protected:
    QString ClassName() const override { return QStringLiteral("TProverka22"); }
    std::uint8_t HeatAnalysisType() const override { return 6; }
    void BeforeCheckHeat() override { SetDeviceTimeAndSerial(); }
};

} // namespace brenmo::zeb
