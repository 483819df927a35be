#pragma once
// The calculator (secondary) board of the 024: device type 11, firmware "76.30". Six channels of
// each kind with quadratic corrections, a verification mode, command bytes, the commands and
// errors of the primary converter, a programming command and heat units. The sensor, current
// range and upper-pressure codes are kept in the base's caches and encoded into the board's bytes.

#include "bench/devices/nork_base.h"

namespace brenmo::zeb {

class TNORK24Secondary : public TNORKBase {
public:
    TNORK24Secondary();

    QString ClassName() const override { return QStringLiteral("TNORK24Secondary"); }

    std::uint8_t GetSensor(int index) override;
    void SetSensor(int index, std::uint8_t sensor) override;
    void SetW100(int index, std::uint8_t w100) override;
    std::uint8_t GetW100(int index) override;
    bool GetFailureT(int index) override;
    double GetVolume(int index) override;
    bool GetFailureV(int index) override;
    // Pulse weights are given in l/pulse and kept by the board in m³/pulse.
    void SetKp(int index, double value) override;
    double GetKp(int index) override;
    double GetPressure(int index) override;
    bool GetFailureP(int index) override;
    std::uint8_t GetMaxCur(int index) override;
    void SetMaxCur(int index, std::uint8_t value) override;
    std::uint8_t GetMaxPress(int index) override;
    void SetMaxPress(int index, std::uint8_t value) override;
    std::uint8_t GetMinCur(int index) override;
    void SetMinCur(int index, std::uint8_t value) override;
    double GetW(int index) override;
    void RequestQID() override;
    void ReleaseQID() override;
    // One heat start serves every channel.
    bool StartWarm(int index) override;

    // Both sent by "Общие параметры - запись" (WriteParam(0)).
    void SetPrimarySerial(const QString& text);
    void SetRefResistance(int channel, double ohm);

private:
    void checkChannel(int index, const char* operation) const;
    // Input state bytes: 0 and 3 are no failure.
    bool failed(TRegField field, int index, const char* operation) const;
    void decodeSensor(int index);
    void encodeSensor(int index);
    void decodeCurrentRange(int index);
    void encodeCurrentRange(int index);
};

} // namespace brenmo::zeb
