#pragma once
// The five-point 010m heat calculator (device type 0), the model that talks BitBus: its
// parameters are addressed by read and write numbers and a point index, their values travel as
// text, and the BitBus manager runs its transactions. Point 3 is no measuring point of the
// device: its operations send nothing, lower the device wait at once and return false.

#include "bench/devices/nork_base.h"

namespace brenmo::zeb {

class TNORK10M : public TNORKBase {
public:
    TNORK10M();

    QString ClassName() const override { return QStringLiteral("TNORK10M"); }

    double GetClockRaw() override;
    void SetDate(const QDateTime& date) override;
    void SetTime(const QDateTime& time) override;
    QDateTime GetDate() override;
    QDateTime GetTime() override;
    std::uint8_t GetSensor(int index) override;
    void SetSensor(int index, std::uint8_t sensor) override;
    void SetW100(int index, std::uint8_t w100) override;
    std::uint8_t GetW100(int index) override;
    bool GetFailureT(int index) override;
    double GetTemperature(int index) override;
    double GetR(int index) override;
    double GetTAdd(int index) override;
    void SetTAdd(int index, double value) override;
    double GetTMul(int index) override;
    void SetTMul(int index, double value) override;
    bool GetTCW(int index) override;
    void SetTCW(int index, bool value) override;
    double GetVolume(int index) override;
    bool GetFailureV(int index) override;
    void SetKp(int index, double value) override;
    double GetKp(int index) override;
    double GetPressure(int index) override;
    bool GetFailureP(int index) override;
    double GetCurrent(int index) override;
    bool GetEnabledP(int index) override;
    void SetEnabledP(int index, bool value) override;
    std::uint8_t GetMaxCur(int index) override;
    void SetMaxCur(int index, std::uint8_t value) override;
    std::uint8_t GetMaxPress(int index) override;
    void SetMaxPress(int index, std::uint8_t value) override;
    std::uint8_t GetMinCur(int index) override;
    void SetMinCur(int index, std::uint8_t value) override;
    double GetPAdd(int index) override;
    void SetPAdd(int index, double value) override;
    double GetPMul(int index) override;
    void SetPMul(int index, double value) override;
    double GetPDog(int index) override;
    void SetPDog(int index, double value) override;
    double GetW(int index) override;
    void RequestQID() override;
    void ReleaseQID() override;
    bool ReadFailures(int index) override;
    bool WriteParam(std::uint8_t kind, int index) override;
    bool ReadParam(std::uint8_t kind, int index) override;
    bool Calibrate(int index, std::uint8_t kind) override;
    bool SensorsOff() override;
    bool StartTemperature(int index) override;
    bool StartConsumption(int index) override;
    bool StartPressure(int index) override;
    bool StartWarm(int index) override;

private:
    // Raises TEXT unless POINT is one of the device's points.
    void checkPoint(int point, const QString& text) const;
    void checkPointPlain(int point, const char* text) const;
    // Point 3: nothing is sent and the device wait is lowered at once.
    bool skipPoint3(int point) const;
    double number(TRegField field, int point, const char* operation, const char* text);
    void assign(TRegField field, int point, const Variant& value, const char* operation, const char* text);
    bool failureBit(int point, unsigned bit);
    void writeDateTime();
    bool paramRun(bool read, std::uint8_t kind, int point);
};

} // namespace brenmo::zeb
