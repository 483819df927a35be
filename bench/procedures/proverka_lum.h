#pragma once
// TProverkaLUM, the check of the LUM device (type 9): its keyboard/indicator module alone or, in
// the whole-device mode (Pribor), the assembled device. The wizard's manual pages call the
// single operations (mode jumpers, counters, EEPROM, entered values, firmware); its automatic
// page calls RunCheck, which ends with the report ("ProtocolLUM.xlt" or "protocolLUMPribor.xlt").
//
// Main thread, like every procedure of TBaseWork; only ExportReport runs on the report thread,
// from the copy of the results made when the report was started.

#include "bench/procedures/base_work.h"
#include "bench/procedures/calibration_frames.h"
#include "bench/procedures/firmware_programmer.h"

#include <QString>

#include <array>
#include <cstdint>
#include <memory>
#include <mutex>

class QObject;

namespace brenmo {
class StatisticsDatabase;
}

namespace brenmo::zeb {

class IBootLoaderFace;
class TLUM;

// Everything the report shows: the results as they were when the report was started.
struct TLumResults {
    static constexpr int kChannels = 5; // index 1..5 as the device models count them
    static constexpr int kPressurePoints = 6;
    static constexpr int kCalibrationPoints = 3;

    bool pribor = false;
    int temperatureChannels = 1;
    int pressureChannels = 2;
    int flowChannels = 1;

    QString quartzText, refResText, currentText;
    bool quartzOutOfRange = false;
    bool currentOutOfRange = false;
    std::uint8_t modeError = 1;
    std::uint8_t counterError = 1;
    std::uint8_t eepromParamError = 1;
    bool eepromCounterError = true;
    bool archiveError = true;
    std::uint8_t contrastButtonsError = 1;
    bool contrastButtonsDone = false;
    std::uint8_t currentError = 0;
    bool currentDone = false;
    std::uint8_t rs232Result = 1;
    bool rs232Done = false;
    bool failure = false;

    std::array<double, kChannels + 1> Ro{}, R{}, dR{};
    std::array<bool, kChannels + 1> resistancePassed{};
    std::array<double, kChannels + 1> F{}, dF{};
    std::array<bool, kChannels + 1> frequencyPassed{};
    std::array<int, kChannels + 1> pulses{};
    std::array<bool, kChannels + 1> pulseInputPassed{};
    std::array<double, kChannels + 1> flowRate{}, flowDeviation{}; // deviation in %
    std::array<bool, kChannels + 1> flowPassed{};
    // [point 1..6][channel 1..5]
    std::array<std::array<double, kChannels + 1>, kPressurePoints + 1> pressureCurrent{};
    std::array<std::array<bool, kChannels + 1>, kPressurePoints + 1> pressurePassed{};

    bool activeModePassed = false, passiveModePassed = false;
    bool activeModeTested = false, passiveModeTested = false;
    bool clockOK = false, timeTested = false;

    // Calibration, per channel: the coefficients, the GRX temperatures at 30, 70 and 130 °C and
    // the differences device - GRX; the pressure points' errors.
    std::array<double, kChannels + 1> tMul{}, tAdd{}, pMul{}, pAdd{};
    std::array<std::array<double, kCalibrationPoints>, kChannels + 1> grxTemperature{}, temperatureDifference{};
    std::array<std::array<double, kCalibrationPoints>, kChannels + 1> pressureError{};
    bool calibrated = false;
};

class TProverkaLUM : public TBaseWork {
public:
    static constexpr double kFo = 500;           // Hz, the frequency check's reference
    static constexpr double kQo = 720;           // m³/h, the flow check's reference
    static constexpr int kDefaultClockTolerance = 10; // s, [Proverka] ClockTolerance

    // Reads [Proverka] Statistics; with it on, opens "statisticsLUM.sqlite" in the program folder
    // (StatisticsError when it cannot be used). Nothing is written to it.
    explicit TProverkaLUM(SpreadsheetFactory factory = OfficeSpreadsheet());
    ~TProverkaLUM() override;

    // The base selection; any device type but 9 raises "TProverkaLUM.SetVersion".
    using TBaseWork::SetVersion;
    void SetVersion(std::uint8_t versionID) override;

    void SetPribor(bool value) { results_.pribor = value; }
    bool Pribor() const { return results_.pribor; }
    void SetCalibrateTFrame(ITemperatureCalibrationFrame* frame) { FCalibrateTFrame = frame; }
    void SetCalibratePFrame(IPressureCalibrationFrame* frame) { FCalibratePFrame = frame; }
    void SetBootLoaderFace(IBootLoaderFace* face) { FBootLoaderFace = face; }
    void SetProgrammingFailed(bool value);
    // The wizard object that receives the programmer's outcome events.
    void SetWindowHandle(QObject* receiver) { FWindowHandle = receiver; }

    // ---- the manual pages ----
    void ResetResults();
    void SetOporRes(const QString& text);
    void SetQuartzFreq(const QString& text);
    void SetCurrent(const QString& text);
    void SetContrastButtonsError(std::uint8_t value);
    void SetCurrentError(std::uint8_t value);
    void CheckModeChange(int mode, QString& result);
    void ResetCounters(QString& result);
    void CheckEEPROMCounters(int stage, QString& result);
    void ProgramFirmware();
    // The programmer of the last ProgramFirmware (for the wizard's outcome events), or nullptr.
    TFirmwareProgrammer* Programmer() const { return programmer_.get(); }

    // ---- the automatic page ----
    void RunCheck();

    // Also stops a calibration in progress.
    void Stop() override;

    static double GetRefCurrent(int channel, int point);

    const TLumResults& Results() const { return results_; }
    // Seconds the device clock may differ from the PC's after it was set from it.
    int ClockTolerance() const { return clockTolerance_; }
    bool StatisticsOn() const { return FStatistics; }

protected:
    std::filesystem::path ExportReport(TReportSession& session, const TBaseReportData& data) override;
    void BeforeReport() override;

private:
    TLUM& Lum() const;
    void readEEPROMCounters();
    void raiseOnEEPROMCounters() const;
    void checkEEPROMArchive();
    void writeQuartzAndRefResistance();
    void writePeriod(int seconds);
    void checkFreqTempTime();
    void checkFrequencyAndResistance(int channel, const QString& text);
    void checkClock();
    void checkPressureChannels();
    void checkPulseInputModes();
    bool runPulseMode(std::uint8_t pulseMode, std::uint8_t load, const QString& loadText);
    void checkPulseInput();
    void calibrateTemper();
    void calibratePressure();
    void checkFlowError();
    void startPulseTrains(const QString& text);
    void prepareForStorage();
    void exportResults(sheet::Workbook& book, const TLumResults& r) const;

    TLumResults results_;
    bool FStatistics = false;
    std::unique_ptr<brenmo::StatisticsDatabase> statistics_;
    int clockTolerance_ = kDefaultClockTolerance;
    int eepromTimeouts_ = 0, eepromWriteErrors_ = 0, eepromReadErrors_ = 0;

    ITemperatureCalibrationFrame* FCalibrateTFrame = nullptr;
    IPressureCalibrationFrame* FCalibratePFrame = nullptr;
    IBootLoaderFace* FBootLoaderFace = nullptr;
    QObject* FWindowHandle = nullptr;
    std::unique_ptr<TFirmwareProgrammer> programmer_;
    bool programmingFailed_ = false;

    std::mutex reportMutex_;
    TLumResults reportResults_; // the copy the report thread reads
};

} // namespace brenmo::zeb
