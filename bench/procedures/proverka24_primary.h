#pragma once
// TProverka24Primary, the check of the 024 calculator's measuring board on the bench: the board
// (a TNORK24Primary, device type 10) is flashed through the bench's programmer unit, then a
// fixed sequence checks its supply protection, its nine pulse inputs, the frequency of its six
// channels and inputs 7-9, its six resistance channels at three points, its six current
// channels at six points and its clock, and a spreadsheet report is written.
//
// The temperature and pressure points each set a temporary filter coefficient (Kr, Ki) for a
// while; the board's own value is written back on every way out of that point, a failure and the
// operator's stop included, so no board leaves the bench with the temporary filter.
//
// The board verdict covers every check; the fault flag only says that a measurement (resistance,
// frequency, current) failed, which is what the wizard's fault-finding tab is for.
//
// Main thread only, as TBaseWork; the report is built on the report thread from a copy of the
// results taken when it is started.

#include "bench/procedures/board_check_bench.h"

#include <QString>

#include <array>
#include <functional>
#include <memory>
#include <mutex>

namespace brenmo::zeb {

class TProg;

// What one run of the check found; all of it is cleared when a run starts.
struct TProverka24Results {
    static constexpr int kChannels = 6;
    static constexpr int kPulseInputs = 9;
    static constexpr int kTemperaturePoints = 3;
    static constexpr int kPressurePoints = 6;

    std::array<bool, kPulseInputs> pulsePass{};
    std::array<int, kPulseInputs> generatedPulses{};
    std::array<int, kPulseInputs> devicePulses{};
    std::array<bool, kPulseInputs> frequencyPass{};
    std::array<double, kPulseInputs> deviceFrequency{};
    std::array<std::array<bool, kChannels>, kTemperaturePoints> resistancePass{};
    std::array<std::array<double, kChannels>, kTemperaturePoints> referenceResistance{};
    std::array<std::array<double, kChannels>, kTemperaturePoints> deviceResistance{};
    std::array<std::array<bool, kChannels>, kPressurePoints> pressurePass{};
    std::array<std::array<double, kChannels>, kPressurePoints> deviceCurrent{};
    bool clockPass = false;
    bool supplyProtectionPass = false;
    // A resistance, frequency or current failed (the fault-finding tab).
    bool faultFlag = false;
    // Every check passed.
    bool boardFit = false;
    // The parts of the check that have run for this board: a part that has not run has no
    // verdict in the report (a reference resistor out of range ends a board before its check).
    bool supplyProtectionChecked = false;
    bool pulsesChecked = false;
    int temperaturePointsChecked = 0;
    bool frequencyChecked = false;
    bool clockChecked = false;
    int pressurePointsChecked = 0;
};

// The [Times] values of the 024 board's filter points, in seconds and filter codes.
struct TFilterTimes {
    int krHold = 3;
    int kr = 255;
    int temperatureSettle = 3;
    int kiHold = 3;
    int ki = 255;
    int pressureSettle = 3;
};

class TProverka24Primary : public TBoardCheckBench {
public:
    static constexpr int kPulseInputs = TProverka24Results::kPulseInputs;
    static constexpr double kCheckFrequency = 2000;

    explicit TProverka24Primary(SpreadsheetFactory factory = OfficeSpreadsheet());
    ~TProverka24Primary() override;

    // The programmer unit; the wizard binds it on the bench line.
    TProg& Prog() const { return *prog_; }

    // Flashes the board's controller through the programmer unit (the operator's stop ends it).
    // A refusal or a lost answer is a silent error.
    void ProgramController();
    // The whole automatic check, then the report.
    void RunCheck();
    // The fault-finding tab: the modules of kind AVALUE (4 resistance, 5 frequency, 6 current)
    // to the reference values of point APOINT, without waits.
    void Diagnoze(std::uint8_t value, int point);

    // Reference tables by board channel (1..6) and point (1..6).
    static double GetRefCurrent(int channel, int point);
    static double GetRefFrequency(int channel, int point);
    static std::uint8_t GetRefSensor(int channel, int point);
    static std::uint8_t GetRefPoint(int channel, int point);
    // The pulses sent to board input 1..9.
    static int PulseCount(int input);

    const TProverka24Results& Results() const { return FResults; }
    // A new board: nothing of the previous one, measured or entered, may reach a report made
    // before its check runs.
    void ClearResults()
    {
        FResults = TProverka24Results{};
        ClearOporRes();
        FVersion.clear(); // the firmware text comes with the board's search
    }
    bool FaultFlag() const { return FResults.faultFlag; }
    bool BoardFit() const { return FResults.boardFit; }
    const TFilterTimes& FilterTimes() const { return FTimes; }

    // After every status read of a device model.
    std::function<void(std::uint8_t kind)> OnDeviceAnswer;

protected:
    std::filesystem::path ExportReport(TReportSession& session, const TBaseReportData& data) override;
    void DeviceAnswer(std::uint8_t kind) override;
    void BeforeReport() override;

private:
    void EnterMeasuringMode();
    void CheckPulseInput();
    void CheckFreqTempTime();
    void StartFrequencies();
    void CheckTemperaturePoint(int point);
    void ReadFrequencies(const QString& prefix);
    void CheckPressureChannels();
    void CheckPressurePoint(int point);
    // Reads the board's filter of KIND (19 Kr, 20 Ki), holds TEMPORARY for HOLD seconds, writes
    // the kept value back and waits SETTLE seconds; the kept value is written back also when
    // anything fails or the operator stops meanwhile.
    void HoldFilter(std::uint8_t kind, int temporary, int hold, int settle);
    void SetFilter(std::uint8_t kind, int value);
    void Countdown(int seconds, const QString& text = {});
    void Verdict();
    void readTimes();
    void writeTimes() const;

    std::shared_ptr<TProg> prog_;
    TFilterTimes FTimes;
    TProverka24Results FResults;
    // The results the next report is built from (main thread writes, report thread reads).
    mutable std::mutex reportMutex_;
    TProverka24Results reportResults_;
    std::array<TOporRes, 4> reportOporRes_{};
};

} // namespace brenmo::zeb
