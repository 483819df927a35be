#pragma once
// TNORCalibrateTFrame: calibrates the temperature channels of a device. The resistance modules
// (GRX1 for channels 1-2, GRX2 for 3-4, GRX3 for 5-6) put three reference points on the
// device's inputs; the device is read several times per point, the readings are reduced to one
// value per point, a straight line (a parabola for the 024 boards and the ZT module) is fitted
// per channel through the pairs of device value and reference, and the coefficients are
// written into the device. A check run may follow.

#include "bench/frames/calibrate_frame.h"
#include "bench/procedures/calibration_frames.h"

namespace brenmo::zeb {

class TGRX;

class TNORCalibrateTFrame : public TNORCalibrateFrame, public ITemperatureCheckFrame {
    Q_OBJECT
public:
    explicit TNORCalibrateTFrame(QWidget* parent = nullptr);

    // ITemperatureCalibrationFrame
    void SetDeviceName(const QString& version) override;
    void Setup(const TTemperatureCalibrationSetup& setup) override;
    void Calibrate() override;
    void Stop() override { TNORCalibrateFrame::Stop(); }
    // ITemperatureCheckFrame
    bool CheckPogr(int channel) const override { return TNORCalibrateFrame::CheckPogr(channel); }
    double GetZEBVal(int channel, int point) const override { return TNORCalibrateFrame::GetZEBVal(channel, point); }
    double GetNORSample(int channel, int point) const override
    {
        return TNORCalibrateFrame::GetNORSample(channel, point);
    }
    double GetPogr(int channel, int point) const override { return TNORCalibrateFrame::GetPogr(channel, point); }
    TCalibrationPoint Point(int channel, int point) const override
    {
        return {GetZEBVal(channel, point), GetNORVal(channel, point), GetPogr(channel, point)};
    }

    void SetGRX1(TGRX* module) { grx_[0] = module; }
    void SetGRX2(TGRX* module) { grx_[1] = module; }
    void SetGRX3(TGRX* module) { grx_[2] = module; }
    void SetSensor(std::uint8_t code);
    void SetW100(std::uint8_t code) { FW100 = code; }
    void SetTargetGoal(std::uint8_t goal) override;

    // The module sensor and point codes of POINT.
    int PointSensor(int point) const { return pointSensor_[std::size_t(point)]; }
    int PointCode(int point) const { return pointCode_[std::size_t(point)]; }
    bool UseTemperatures() const { return useTemperatures_; }

protected:
    QString TickText(int remaining) const override { return QString::number(remaining); }

private:
    void refreshPointSettings();
    TGRX* requireModule(TGRX* module) const;
    // The module of goals 1 and 2, chosen by channel A.
    TGRX* moduleOfPair() const;
    int moduleChannel(int channel) const;
    double moduleValue(TGRX& module, int moduleChannel);
    void imitate(TGRX& module, int index, int point);

    void sensorsOff();
    void deviceStart();
    void startTemperature(int point);
    void settleWait();
    void readingsWait();
    void sensorFailureCheck();
    void readChannels(const QString& text);
    void NORRemember(int reading, int point);
    void analaze(int point);
    void FCalibrate();
    void neutralCoefficients();
    void fitAndWrite();
    void FCheck();

    std::array<TGRX*, 3> grx_{};
    std::uint8_t FSensor = 2;
    std::uint8_t FW100 = 4;
    bool useTemperatures_ = true;
    std::array<int, kPoints> pointSensor_{2, 2, 2};
    std::array<int, kPoints> pointCode_{0, 1, 2};
};

} // namespace brenmo::zeb
