#pragma once
// The LUM device (type 9) over Modbus: one temperature channel, two pressure channels (current
// inputs scaled between Pmin and Pmax) and one pulse (flow) channel, with the service functions
// of its check: EEPROM check and initialisation, archive clearing, quartz frequency, reference
// resistance and the operating mode.
//
// The base's channel range runs to 5; every channel operation is checked against the channels
// of its own kind, so that no index reaches a register of another kind.

#include "bench/devices/nork_base.h"

namespace brenmo::zeb {

class TLUM : public TNORKBase {
public:
    TLUM();

    QString ClassName() const override { return QStringLiteral("TLUM"); }

    std::uint8_t SetVersionID(std::uint8_t id) override;
    std::uint8_t SetVersion(const QString& version) override;
    std::uint8_t GetSensor(int index) override;
    void SetSensor(int index, std::uint8_t sensor) override;
    void SetW100(int index, std::uint8_t w100) override;
    std::uint8_t GetW100(int index) override;
    bool GetFailureT(int index) override;
    double GetVolume(int index) override;
    double GetFreq(int index) override;
    bool GetFailureV(int index) override;
    double GetFlowRate(int index) override;
    void SetPulseMode(std::uint8_t value) override;
    bool GetPulseMode() override;
    int GetImpCounter(int index) override;
    double GetPressure(int index) override;
    bool GetFailureP(int index) override;
    std::uint8_t GetMaxCur(int index) override;
    void SetMaxCur(int index, std::uint8_t value) override;
    std::uint8_t GetMaxPress(int index) override;
    void SetMaxPress(int index, std::uint8_t value) override;
    std::uint8_t GetMinCur(int index) override;
    void SetMinCur(int index, std::uint8_t value) override;
    void TransactionDone(int id) override;
    void RequestQID() override;
    void ReleaseQID() override;
    // One read of every failure byte, whichever channel asks.
    bool ReadFailures(int index) override;
    bool SensorsOff() override;
    bool StartTemperature(int index) override;
    bool StartConsumption(int index) override;
    bool StartPressure(int index) override;

    // ---- service functions ----
    bool CheckEEPROM();
    bool InitEEPROM();
    bool ClearArchives();
    bool ReadArchiveState();
    bool ArchivesCleared();
    bool WriteRefResistance();
    void SetRefResistance(double ohm);
    bool WriteQuartzFreq();
    void SetQuartzFreq(double hz);
    bool ReadOperatingMode();
    int GetEEPROMTimeoutCount();
    int GetEEPROMWriteErrorCount();
    int GetEEPROMReadErrorCount();

    TNotifyEvent OnClearArchivesDone;
    TNotifyEvent OnArchiveStateRead;
    TNotifyEvent OnEEPROMChecked;
    TNotifyEvent OnEEPROMInitDone;
    TNotifyEvent OnQuartzWritten;
    TNotifyEvent OnRefResistanceWritten;
    TNotifyEvent OnModeRead;

private:
    void setChannelCounts();
    void checkType(const char* operation) const;
    void GetSensorTypeAndRes(int index);
    void SetSensorTypeAndRes(int index);
    // The lower and upper current flags of pressure channel INDEX from, and into, its code.
    void GetMinMaxCur(int index);
    void SetMinMaxCur(int index);
    void checkPressure(int index, const char* operation) const;
    void checkFlow(int index, const QString& text) const;
};

} // namespace brenmo::zeb
