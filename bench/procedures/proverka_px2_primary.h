#pragma once
// TProverkaPX2Primary: the check of the PX2 measuring board (device type 13) for its wizard.
// Pulse generation and counting, six discrete inputs, the reference resistors, six temperature
// channels at three points with a temporary Kr, the clock, and a calibration of all six
// temperature channels; the board's controller is flashed through the bench's programmer unit.
//
// Failed checks do not stop the run: they set the failure flag and their results, which the
// report shows. Only raised errors (a device or module that does not answer, a conversion, the
// programmer's status, the operator's stop) end it.

#include "bench/procedures/base_work.h"

#include <QStringList>

class QObject;

#include <array>
#include <memory>
#include <mutex>

namespace brenmo {
class StatisticsDatabase;
}

namespace brenmo::zeb {

class IBootLoaderFace;
class ITemperatureCalibrationFrame;
class TPX2Primary;
class TProg;

class TProverkaPX2Primary : public TBaseWork {
public:
    static constexpr int kChannels = 6;
    static constexpr int kPoints = 3;
    static constexpr int kPulseInputs = 2;
    static constexpr int kResistors = 4; // R9, R10, R22, R23
    // |device clock - PC clock| allowed, s ([Proverka] ClockTolerance).
    static constexpr int kDefaultClockTolerance = 10;

    // Everything the report shows, as the check left it.
    struct TResults {
        bool failed = false;
        bool frequency = false;
        double Fo = 0;
        double F = 0;
        std::array<int, kPulseInputs + 1> generated{};
        std::array<int, kPulseInputs + 1> counted{};
        std::array<bool, kPulseInputs + 1> pulses{};
        std::array<bool, kChannels + 1> discrete{};
        // [point 1..3][channel 1..6]
        std::array<std::array<double, kChannels + 1>, kPoints + 1> Ro{};
        std::array<std::array<double, kChannels + 1>, kPoints + 1> R{};
        std::array<std::array<double, kChannels + 1>, kPoints + 1> dR{};
        std::array<std::array<bool, kChannels + 1>, kPoints + 1> point{};
        bool clock = false;
        QDateTime timeOfCheck;
        std::array<double, kChannels + 1> TMul{};
        std::array<double, kChannels + 1> TAdd{};
        bool calibrated = false;
        // The calibration frame's check of each channel, when calibrated.
        std::array<bool, kChannels + 1> calibrationCheck{};
        std::array<QString, kResistors + 1> resistor;
        std::array<bool, kResistors + 1> resistorOutOfRange{};
        // The parts of the check that have run for this board: a part that has not run has no
        // verdict in the report (a reference resistor out of range ends a board before its
        // check).
        bool frequencyChecked = false;
        bool pulsesChecked = false;
        bool discreteChecked = false;
        int temperaturePointsChecked = 0;
        bool clockChecked = false;
        bool calibrationChecked = false;

        // All three temperature points of CHANNEL passed.
        bool ChannelPassed(int channel) const;
    };

    using TDeviceAnswerEvent = std::function<void(std::uint8_t kind)>;

    // Reads [Proverka] and [Times]; with [Proverka] Statistics on, opens the statistics database
    // (a database that cannot be opened fails the construction).
    explicit TProverkaPX2Primary(SpreadsheetFactory factory = OfficeSpreadsheet());
    // Stops the generator's outputs and writes the settings back.
    ~TProverkaPX2Primary() override;

    // The automatic check; the report follows on the report thread.
    void RunCheck();
    // Flashes the board's controller through the programmer unit; a status other than success
    // raises the unit's status text.
    void ProgramController();
    // Generator outputs 1-4 stopped, then a second's pause.
    void OutputsOff();

    // The resistor as entered; true when it lies outside [Rmin, Rmax]. A text that is no
    // integer raises " '%s' - не целое число" and changes nothing.
    bool SetOporRes9(const QString& text) { return setOporRes(1, text); }
    bool SetOporRes10(const QString& text) { return setOporRes(2, text); }
    bool SetOporRes22(const QString& text) { return setOporRes(3, text); }
    bool SetOporRes23(const QString& text) { return setOporRes(4, text); }

    void SetCalibrateTFrame(ITemperatureCalibrationFrame* frame) { calibrateTFrame_ = frame; }
    // What the wizard hands every flashing procedure; this one flashes through the programmer
    // unit and only keeps them.
    void SetBootLoaderFace(IBootLoaderFace* face) { bootLoaderFace_ = face; }
    void SetProgrammingFailed(bool value) { programmingFailed_ = value; }
    bool ProgrammingFailed() const { return programmingFailed_; }
    void SetWindowHandle(QObject* receiver) { receiver_ = receiver; }

    // The resistance module's sensor and point codes of the temperature check at POINT for
    // module CHANNEL.
    static std::uint8_t GetRefSensor(int channel, int point);
    static std::uint8_t GetRefPoint(int channel, int point);

    TGRX& GRX2() const { return *grx2_; }
    TGRX& GRX3() const { return *grx3_; }
    // The bench's programmer unit; the wizard binds it to its line.
    TProg& Programmer() const { return *prog_; }
    TPX2Primary& Board() const;
    const TResults& Results() const { return results_; }
    // A new board: nothing of the previous one, measured or entered, may reach a report made
    // before its check runs.
    void ClearResults()
    {
        results_ = TResults{};
        FVersion.clear(); // the firmware text comes with the board's search
    }
    int Rmin() const { return rmin_; }
    int Rmax() const { return rmax_; }
    int ClockTolerance() const { return clockTolerance_; }
    bool StatisticsOpen() const { return statistics_ != nullptr; }

    // After every status read of the board or of the programmer unit.
    TDeviceAnswerEvent OnDeviceAnswer;

    // ---- the steps of RunCheck ----
    void CheckImpulseInput();
    void CheckDiscreteInputs();
    void WriteOporRes();
    void CheckTempAndTime();
    void CalibrateTemper();

protected:
    std::filesystem::path ExportReport(TReportSession& session, const TBaseReportData& data) override;
    void DeviceAnswer(std::uint8_t kind) override;
    void BeforeReport() override;

private:
    struct TTimes {
        int krSettle = 3;
        int kr = 255;
        int temperatureSettle = 3;
        int kiSettle = 3;
        int ki = 255;
        int pressureSettle = 3;
    };

    bool setOporRes(int index, const QString& text);
    // The measured results only: the resistors are the operator's entries of this board.
    void clearMeasuredResults();
    void readSettings();
    void writeSettings();
    void wireBoard();
    void unwireBoard();
    void waitModule(TGRX& module, const QString& text);
    void discreteExchange(const QString& text);
    void imitatePoint(int point);
    void raisedKrCycle();
    void readTemperatures(int point);
    void checkClock();
    // The programmer's status read until the unit is no longer busy.
    void awaitProgrammerStatus();

    std::unique_ptr<TGRX> grx2_;
    std::unique_ptr<TGRX> grx3_;
    std::shared_ptr<TProg> prog_;
    ITemperatureCalibrationFrame* calibrateTFrame_ = nullptr;
    IBootLoaderFace* bootLoaderFace_ = nullptr;
    QObject* receiver_ = nullptr;
    bool programmingFailed_ = false;
    std::unique_ptr<StatisticsDatabase> statistics_;
    int rmin_ = 499;
    int rmax_ = 501;
    int clockTolerance_ = kDefaultClockTolerance;
    TTimes times_;
    TResults results_;
    // What the report thread reads: the results as they were when the report was started.
    std::mutex reportMutex_;
    TResults reportResults_;
};

} // namespace brenmo::zeb
