#pragma once
// TProverka22Primary, the check of the 022 calculator's measuring board ("модуль ПП") on the
// bench: supply protection, pulse inputs, resistance and frequency inputs, current inputs at six
// points, the clock and the flow-direction inputs, a verdict per channel and for the board, the
// report (templates/board022) and, with [Proverka] Statistics on, the board's rows in the
// statistics database.
//
// Every run starts from cleared results, so a check that does not get to run reports as failed
// rather than with the previous board's values. The report thread works on a copy of the
// results taken when the report was requested.

#include "bench/procedures/board_check_bench.h"
#include "bench/procedures/firmware_programmer.h"

#include <QObject>

#include <array>
#include <functional>
#include <mutex>

namespace brenmo::zeb {

class IBootLoaderFace;
class TNORK22Primary;

// What one run of the check found.
struct TBoard22Results {
    std::array<bool, 6> impPass{};
    std::array<bool, 6> freqPass{};
    std::array<bool, 6> resPass{};
    std::array<std::array<bool, 6>, 6> pressPass{}; // [point][channel]
    std::array<bool, 6> channelVerdict{};
    bool clockPass = false;
    std::array<bool, 3> flowPass{};
    bool flowAll = false;
    bool supplyPass = false;
    bool faultFlag = false;
    bool boardVerdict = false;
    std::array<int, 6> generatedCounts{};
    std::array<int, 6> deviceCounts{};
    std::array<double, 6> deviceFreq{};
    std::array<double, 6> refRes{};
    std::array<double, 6> deviceRes{};
    std::array<std::array<double, 6>, 6> current{}; // [point][channel], mA
    // The parts of the check that have run for this board: a part that has not run has no
    // verdict in the report (a reference resistor out of range ends a board before its check).
    bool supplyChecked = false;
    bool pulsesChecked = false;
    bool freqResChecked = false;
    int pressurePointsChecked = 0;
    bool clockChecked = false;
    bool flowChecked = false;
};

class TProverka22Primary : public TBoardCheckBench {
public:
    static constexpr double kCheckFrequency = 2500;
    static constexpr double kCurrentSpan = 20;

    explicit TProverka22Primary(SpreadsheetFactory factory = OfficeSpreadsheet());
    ~TProverka22Primary() override;

    // The whole automatic check; raises on a failure, the operator's stop included.
    void RunCheck();
    // The fault-finding tab: the modules of one kind to the reference values of point APOINT
    // (4 resistance, 5 frequency, 6 current). No waits.
    void Diagnoze(std::uint8_t value, int point);

    // Flashes the board through the external programmer ("Программирование модуля ПП", ini key
    // project, a programmer of version 4.0 or above): the control board goes to its transit
    // mode and the wizard lets go of the devices' link first. Returns once the programmer runs;
    // its answer reaches the receiver (SetWindowHandle), which hands it to Programmer().
    void ProgramFirmware();
    void SetBootLoaderFace(IBootLoaderFace* face) { FBootLoaderFace = face; }
    void SetWindowHandle(QObject* receiver);
    void SetProgrammingFailed(bool value);
    bool ProgrammingFailed() const;
    // The hand-off of the last ProgramFirmware (null before it).
    TFirmwareProgrammer* Programmer() const { return programmer_.get(); }

    // The reference tables, index ((channel - point) mod 6) + 1.
    static double GetRefCurrent(int channel, int point);
    static double GetRefFrequency(int channel, int point);
    static int GetRefSensor(int channel, int point);
    static int GetRefPoint(int channel, int point);

    const TBoard22Results& Results() const { return FResults; }
    // A new board: nothing of the previous one, measured or entered, may reach a report made
    // before its check runs (a reference resistor out of range ends the board with a report at
    // once, before the later resistors are entered).
    void ClearResults()
    {
        FResults = TBoard22Results{};
        ClearOporRes();
        FVersion.clear(); // the firmware text comes with the board's search
    }
    // After every status read of a device model.
    std::function<void(std::uint8_t kind)> OnDeviceAnswer;
    // Main thread: the statistics rows of a report could not be written (the wizard shows the
    // text in its "ExportStatistics" error box); the report itself is saved.
    std::function<void(const QString& text)> FOnStatisticsError;

    // Report thread, after the report is saved: the board's nine rows, all or none, through
    // the report thread's own connection. Nothing unless Statistics is on and every reference
    // resistor is in range.
    struct TStatisticsInput {
        TBoard22Results results;
        QString serial;
        QDate date;
        bool resistorsInRange = true;
    };
    void ExportStatistics(const TStatisticsInput& input);

protected:
    std::filesystem::path ExportReport(TReportSession& session, const TBaseReportData& data) override;
    void DeviceAnswer(std::uint8_t kind) override;
    void BeforeReport() override;

    TNORK22Primary& Board22() const;
    void CheckPulseInput();
    void CheckFreqTempTime();
    void CheckPressureChannels();
    void CheckFlowDirection();
    // Channel verdicts and the board's verdict over every check.
    void Verdict();

    TBoard22Results FResults;

private:
    IBootLoaderFace* FBootLoaderFace = nullptr;
    QObject* receiver_ = nullptr;
    std::unique_ptr<TFirmwareProgrammer> programmer_;
    bool programmingFailed_ = false;
    // The results and resistors the next report is built from (taken on the main thread).
    std::mutex reportMutex_;
    TBoard22Results reportResults_;
    std::array<TOporRes, 4> reportOporRes_;
    // Receives the report thread's statistics failure on the main thread.
    QObject mainThread_;
};

} // namespace brenmo::zeb
