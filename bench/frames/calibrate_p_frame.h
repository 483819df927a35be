#pragma once
// TNORCalibratePFrame: calibrates the pressure channels of a device the way the temperature
// frame calibrates its temperature channels. The current modules (GKX1 for channels 1-3, GKX2
// for 4-6) stand for pressure transmitters at three reference currents; the device is read
// several times per point, the readings are reduced, a line (a parabola for the 024 boards) is
// fitted per channel and its coefficients are written into the device. A check run may follow;
// a finished calibration leaves every current of the modules at 0 mA.

#include "bench/frames/calibrate_frame.h"
#include "bench/procedures/calibration_frames.h"

namespace brenmo::zeb {

class TGKX;

class TNORCalibratePFrame : public TNORCalibrateFrame, public IPressureCalibrationFrame {
    Q_OBJECT
public:
    explicit TNORCalibratePFrame(QWidget* parent = nullptr);

    // IPressureCalibrationFrame
    void SetDeviceName(const QString& version) override;
    void Setup(const TPressureCalibrationSetup& setup) override;
    void Calibrate() override;
    void Stop() override { TNORCalibrateFrame::Stop(); }
    TCalibrationPoint Point(int channel, int point) const override
    {
        return {GetZEBVal(channel, point), GetNORVal(channel, point), GetPogr(channel, point)};
    }

    void SetGKX1(TGKX* module) { gkx_[0] = module; }
    void SetGKX2(TGKX* module) { gkx_[1] = module; }
    void SetMaxPress(std::uint8_t code);
    void SetMinCur(std::uint8_t code);
    void SetMaxCur(std::uint8_t code);
    void SetTargetGoal(std::uint8_t goal) override;

    // The reference current of POINT, mA.
    double ReferenceCurrentOf(int point) const { return currents_[std::size_t(point)]; }

protected:
    QString TickText(int) const override { return QStringLiteral("ждем-с..."); }

private:
    void refreshCurrents();
    TGKX* requireModule(TGKX* module) const;
    void setModule(TGKX& module, double current);
    double referenceOf(int point) const;

    void sensorsOff();
    void deviceStart();
    void startPressure(int point);
    void settleWait();
    void readingsWait();
    void readChannels();
    void NORRemember(int reading, int point);
    void analyse(int point);
    void neutralCoefficients();
    void fitAndWrite();
    void FCalibrate();
    void FCheck();
    void modulesOff();

    std::array<TGKX*, 2> gkx_{};
    std::uint8_t maxPress_ = 7;
    std::uint8_t minCur_ = 0;
    std::uint8_t maxCur_ = 1;
    bool usePressures_ = false;
    std::array<double, kPoints> currents_{};
};

} // namespace brenmo::zeb
