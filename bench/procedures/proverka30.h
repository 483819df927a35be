#pragma once
// TProverka30, the check of a board of the 03x heat calculator (device types 2 and 3). The
// wizard calls most steps one by one, because the operator measures the board's supply current
// with a meter while the procedure holds the board in one of six states (active pulse inputs,
// RS-232 polling, ADC, EEPROM activity, idle, modem); only the temperature calibration at the
// end (RunCheck) runs as one call. Every step raises through LastErr; the wizard reads the range
// flags, the mode error and the keyboard error to decide whether the check ends.
//
// While any step runs the procedure counts as running, so the operator's Stop ends its waits.
// Main thread only, but for the report, which is built from a copy of the results.

#include "bench/procedures/base_work.h"

#include <QString>

#include <array>
#include <cstdint>
#include <memory>
#include <mutex>

namespace brenmo::zeb {

class TGRX;
class TNORK30;
class ITemperatureCheckFrame;

class TProverka30 : public TBaseWork {
public:
    // The six supply-current states, in the order of the report.
    enum TCurrent { cActive, cRS232, cAD, cEEPROM, cIdle, cModem };
    static constexpr int kCurrents = 6;
    static constexpr int kChannels = 3;
    // How far, in seconds, the board's clock may be off the computer's either way ([Proverka]
    // ClockTolerance): the check set it from this computer a few minutes before.
    static constexpr int kDefaultClockTolerance = 10;

    // Reads the current limits ([Current], µA) and the clock tolerance.
    explicit TProverka30(SpreadsheetFactory factory = OfficeSpreadsheet());
    // Writes the current limits back.
    ~TProverka30() override;

    // Resistance module of device channel 3 (the base GRX serves channels 1 and 2).
    TGRX& SecondGRX() const { return *grx2_; }
    void SetCalibrateTFrame(ITemperatureCheckFrame* frame) { FCalibrateTFrame = frame; }

    // ---- the operator's entries ----
    void SetOporRes(const QString& text);
    void SetQuartzFreq(const QString& text);
    void SetCurrentAct(const QString& text) { SetCurrent(cActive, text); }
    void SetCurrentRS232(const QString& text) { SetCurrent(cRS232, text); }
    void SetCurrentAD(const QString& text) { SetCurrent(cAD, text); }
    void SetCurrentEEPROM(const QString& text) { SetCurrent(cEEPROM, text); }
    void SetCurrentIdle(const QString& text) { SetCurrent(cIdle, text); }
    void SetCurrentModem(const QString& text) { SetCurrent(cModem, text); }
    void SetContrastError(std::uint8_t value);
    void SetModeError(std::uint8_t value);
    void SetFaultyKeys(std::uint8_t mask) { R_.faultyKeys = mask; }
    void SetKeyboardError(std::uint8_t value);

    // ---- steps ----
    void ResetResults();
    void CheckModeChange(int mode, QString& result);
    void SetDeviceTimeAndSerial();
    void WriteQuartzAndOporRes();
    void SetActiveInputMode() { SetInputMode(0, 1); }
    void SetPassiveInputMode() { SetInputMode(1, 0); }
    void StartPulseInputCheck();
    void AnalyzePulseInputs();
    void StartTemperatureCheck();
    void AnalyzeTemperature();
    void CheckEEPROM();
    // Two archive reads that keep the board's EEPROM busy (the wizard's timer calls it). A call
    // while the previous one still waits returns at once: requests never pile up on a silent
    // board.
    void RunEEPROMLoad();
    // Ends the EEPROM state: drops the board's queued requests and ends the archive reads'
    // waits, whose cancelled requests will never be answered.
    void EndEEPROMLoad();
    // Drops the board's queued requests (the end of a state that keeps its line busy): their
    // answers never come, and no later wait on the board may take one for its own.
    void DropBoardRequests();
    void CheckTime();
    void PrepareForStorage();
    void RunCheck();
    void Stop() override;

    // ---- results the wizard and the tests read ----
    bool OporResOutOfRange() const { return R_.oporResOut; }
    bool QuartzOutOfRange() const { return R_.quartzOut; }
    // Any of the six supply currents out of its limits.
    bool CurrentOutOfRange() const;
    bool CurrentOutOfRange(TCurrent current) const { return R_.currentOut[current]; }
    std::uint8_t ModeError() const { return R_.modeError; }
    std::uint8_t KeyboardError() const { return R_.keyboardError; }
    std::uint8_t FaultyKeys() const { return R_.faultyKeys; }
    const QString& FaultyKeysText() const { return R_.faultyKeysText; }
    bool ClockOK() const { return R_.clockOK; }
    bool EEPROMParamError() const { return R_.paramError; }
    bool EEPROMArchiveError() const { return R_.archiveError; }
    bool PulseInputsPassed() const { return R_.pulsePassed; }
    bool TemperaturePassed(int channel) const { return R_.channels[index(channel)].temperaturePassed; }
    bool PulsePassed(int channel) const { return R_.channels[index(channel)].pulsePassed; }
    double MeasuredF(int channel) const { return R_.channels[index(channel)].F; }
    double MeasuredR(int channel) const { return R_.channels[index(channel)].R; }
    double ReferenceR(int channel) const { return R_.channels[index(channel)].Ro; }
    bool Calibrated() const { return R_.calibrated; }
    double CurrentMin(TCurrent current) const { return FCurrentMin[current]; }
    double CurrentMax(TCurrent current) const { return FCurrentMax[current]; }
    int ClockTolerance() const { return FClockTolerance; }
    // The verdict over the pulse inputs, temperature channels, clock and all six currents.
    bool ComputeVerdict();
    bool ComputeCalibrationVerdict();

protected:
    std::filesystem::path ExportReport(TReportSession& session, const TBaseReportData& data) override;
    void BeforeReport() override;

private:
    struct TChannel {
        double Fo = 0, F = 0, dF = 0;
        double Ro = 0, R = 0, dR = 0;
        double tMul = 0, tAdd = 0;
        bool pulsePassed = false, temperaturePassed = false, passed = false, calibrationPassed = false;
        // The calibration frame's check run, points 0..2.
        std::array<double, 3> zebVal{}, norSample{}, pogr{};
    };
    // Everything the report shows, copied on the main thread when the report starts.
    struct TResults {
        QString oporResText, quartzText;
        std::array<QString, kCurrents> currentText;
        std::array<bool, kCurrents> currentEntered{};
        std::array<bool, kCurrents> currentOut{};
        bool oporResOut = false, quartzOut = false;
        std::uint8_t contrastError = 0, keyboardError = 0, modeError = 0;
        bool contrastDone = false, keyboardDone = false, modeDone = false;
        std::uint8_t faultyKeys = 0;
        QString faultyKeysText;
        bool paramError = false, archiveError = false, paramTested = false, archiveTested = false;
        bool clockOK = false, timeTested = false;
        bool pulsePassed = false, pulseTested = false;
        bool calibrated = false;
        bool verdict = false, calibrationVerdict = false;
        bool rs232Checked = false;
        std::uint8_t rs232Result = 0;
        std::array<TChannel, kChannels> channels{};
    };
    // Keeps FRunning set for the step's duration (the outermost step clears it).
    class TRunningScope;

    static std::size_t index(int channel);
    TNORK30& Board() const;
    void SetCurrent(TCurrent current, const QString& text);
    void SetInputMode(std::uint8_t gixLoad, std::uint8_t pulseMode);
    void WaitSecondGRX(const QString& text);
    void Countdown(int seconds);
    // Resets the board and reads its two EEPROM counters (up to two attempts until both are 0).
    void ResetCounters();
    void CheckCounters();
    void CheckArchiveArea();
    void WritePeriod(int seconds);
    void CalibrateTemper();
    void ReadCurrentLimits();
    void WriteCurrentLimits() const;
    void ExportChannels(sheet::Workbook& book, const TResults& results) const;

    std::unique_ptr<TGRX> grx2_;
    ITemperatureCheckFrame* FCalibrateTFrame = nullptr;
    std::array<double, kCurrents> FCurrentMin{}, FCurrentMax{};
    int FClockTolerance = kDefaultClockTolerance;

    // The results; the report reads a copy of them.
    TResults R_;

    // Archive reads of RunEEPROMLoad waiting for their answers, and the count of ended loads
    // (a read issued before EndEEPROMLoad is not followed by another).
    int loadWaits_ = 0;
    int loadEnds_ = 0;

    mutable std::mutex reportMutex_;
    TResults reportResults_;
};

} // namespace brenmo::zeb
