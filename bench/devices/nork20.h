#pragma once
// The six-point heat calculator of the 020 family over Modbus: device types 1 and 7 (the 020m).
// Six measuring points each take a temperature sensor, a pulse (flow) transducer and a pressure
// transducer; three heat systems compute the heat values W1..W6. The per-point bytes keep their
// device encoding in the registers; the accessors convert them to the shared sensor, W100,
// current and pressure codes.

#include "bench/devices/nork_base.h"

namespace brenmo::zeb {

class TNORK20 : public TNORKBase {
public:
    TNORK20();

    QString ClassName() const override { return QStringLiteral("TNORK20"); }

    void SetPeriod(int period) override;
    std::uint8_t GetSensor(int index) override;
    void SetSensor(int index, std::uint8_t sensor) override;
    void SetW100(int index, std::uint8_t w100) override;
    std::uint8_t GetW100(int index) override;
    bool GetFailureT(int index) override;
    bool GetTCW(int index) override;
    void SetTCW(int index, bool value) override;
    double GetVolume(int index) override;
    bool GetFailureV(int index) override;
    bool GetEnabledV(int index) override;
    void SetEnabledV(int index, bool value) override;
    double GetPressure(int index) override;
    bool GetFailureP(int index) override;
    bool GetEnabledP(int index) override;
    void SetEnabledP(int index, bool value) override;
    std::uint8_t GetMaxCur(int index) override;
    void SetMaxCur(int index, std::uint8_t value) override;
    std::uint8_t GetMaxPress(int index) override;
    void SetMaxPress(int index, std::uint8_t value) override;
    std::uint8_t GetMinCur(int index) override;
    void SetMinCur(int index, std::uint8_t value) override;
    double GetW(int index) override;
    void RequestQID() override;
    void ReleaseQID() override;
    bool Reset() override;
    bool SensorsOff() override;
    bool StartTemperature(int index) override;
    bool StartConsumption(int index) override;
    bool StartPressure(int index) override;
    bool StartWarm(int index) override;

protected:
    // The 020m map (type 7, whatever type is set) with the temperature and pressure corrections
    // of the boards built on the 020m hardware: the multiplicative ones 4 bytes lower.
    void BuildAs020mBoard(const QString& noManager);
    // Takes action ACTION (0-based) out of every copy of the transaction group.
    void RemoveActionOfEachCopy(TTransField field, int action);
    // A point byte (enable/state, sensor type) and the pressure-type word.
    unsigned Bits(TRegField field, int index, const char* operation) const;
    void SetBits(TRegField field, int index, unsigned value, const char* operation);
    // Sets (ON) or clears MASK in the point's enable byte, leaving the other inputs' bits.
    void SetEnableBits(int index, unsigned mask, bool on, const char* operation);
};

} // namespace brenmo::zeb
