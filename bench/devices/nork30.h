#pragma once
// The three-channel heat calculator of the 03x family over Modbus: device types 2 and 3. It
// keeps the sensor and W100 codes of each channel in the base's caches and converts them to the
// device's one-byte sensor-type code (type 3 also to a nominal resistance), and offers the
// service functions of the adjustment check: EEPROM initialisation and check, archive clearing,
// reference resistance, quartz frequency and the operating mode.
//
// Its per-channel transaction groups have six copies, as every model's, but only channels 1..3
// have registers: the other copies stay as identifiers and are refused.

#include "bench/devices/nork_base.h"

namespace brenmo::zeb {

class TNORK30 : public TNORKBase {
public:
    TNORK30();

    QString ClassName() const override { return QStringLiteral("TNORK30"); }

    std::uint8_t GetSensor(int index) override;
    void SetSensor(int index, std::uint8_t sensor) override;
    void SetW100(int index, std::uint8_t w100) override;
    std::uint8_t GetW100(int index) override;
    bool GetFailureT(int index) override;
    double GetVolume(int index) override;
    double GetFreq(int index) override;
    bool GetFailureV(int index) override;
    void SetPulseMode(std::uint8_t value) override;
    bool GetPulseMode() override;
    int GetImpCounter(int index) override;
    double GetPAdd(int index) override;
    void SetPAdd(int index, double value) override;
    double GetPMul(int index) override;
    void SetPMul(int index, double value) override;
    void TransactionDone(int id) override;
    void RequestQID() override;
    void ReleaseQID() override;
    bool ReadFailures(int index) override;
    bool SensorsOff() override;
    bool StartTemperature(int index) override;
    bool StartConsumption(int index) override;
    bool StartPressure(int index) override;
    bool StartWarm(int index) override;

    // ---- service functions ----
    bool InitEEPROM();
    bool ClearArchives();
    bool ReadArchiveState();
    bool ArchivesCleared();
    bool CheckEEPROM();
    int GetEEPROMTimeoutCount();
    int GetEEPROMWriteErrorCount();
    bool WriteRefResistance();
    void SetRefResistance(double ohm);
    bool WriteQuartzFreq();
    void SetQuartzFreq(double hz);
    bool ReadOperatingMode();

    TNotifyEvent OnClearArchivesDone;
    TNotifyEvent OnEEPROMChecked;
    TNotifyEvent OnArchiveStateRead;
    TNotifyEvent OnErrorFlagsRead;
    TNotifyEvent OnRefResistanceWritten;
    TNotifyEvent OnQuartzWritten;
    TNotifyEvent OnEEPROMInitDone;
    TNotifyEvent OnModeRead;

private:
    // The channel's device code (and nominal resistance) from the sensor and W100 caches.
    void SetSensorTypeAndRes(int index);
    // The caches from the channel's device code (and nominal resistance).
    void GetSensorTypeAndRes(int index);
    void setFlag(TRegField field, int index, int value, const char* operation);
};

} // namespace brenmo::zeb
