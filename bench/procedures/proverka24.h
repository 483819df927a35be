#pragma once
// TProverka24: the calibration and verification of a 024 calculator through its calculator
// board ("модуль ВП", firmware 76.30) with the measuring board behind it. Before the channels
// are calibrated the primary converter is started and given its reference resistance; the
// calibration needs the device in its calibration mode, and the heat is verified as the 76.30
// counts it (type 11: its verification mode, water from 4.394 kJ/kg).

#include "bench/procedures/device_proverka.h"

namespace brenmo::zeb {

class TNORK24Secondary;

class TProverka24 : public TDeviceProverka {
public:
    // The reference resistance of the measuring board's inputs unless [Proverka] Rop says.
    static constexpr double kDefaultRop = 500.0;

    explicit TProverka24(QObject* owner = nullptr) : TDeviceProverka(owner) {}

    // Serial, primary serial, time and date (of one reading of the clock) into the device.
    void SetDeviceTimeAndSerial() override;
    // Starts the primary converter until it reports no errors (or the operator gives up), then
    // writes the reference resistance of all six channels.
    void InitPrimaryConverter();
    // The device's own programming command, then 2 s for it to enter its loader.
    void StartDeviceProgramming();
    // A whole number that is not negative; anything else raises and keeps the old one.
    void SetPrimarySerial(const QString& text);
    const QString& PrimarySerial() const { return FPrimarySerial; }

protected:
    QString ClassName() const override { return QStringLiteral("TProverka24"); }
    std::uint8_t HeatAnalysisType() const override { return 11; }
    void BeforeCalibration() override;

private:
    TNORK24Secondary& Board() const;

    QString FPrimarySerial;
};

} // namespace brenmo::zeb
