#pragma once
// What the temperature and the pressure calibration frames share: the display of channels A
// and B (device value, reference and error of the three points, the coefficients), the timed
// pauses on the frame's one-second countdown, the waits for the modules and the device, the
// readings of a point and their reduction, and the section [Times] of the bench ini file with
// the frame's timing.
//
// A calibration runs on the main thread and pumps events while it waits; every failure raises
// through LastErr and ends it. Label names and their number formats are read back by the
// procedures: values and references with 2 decimals, errors and coefficients with 4.

#include "bench/core/message_pump.h"
#include "bench/devices/regression_calibrate.h"
#include "bench/frames/device_events_hook.h"

#include <QString>
#include <QWidget>

#include <array>
#include <cstdint>
#include <functional>
#include <vector>

class QCheckBox;
class QGroupBox;
class QLabel;
class QTimer;

namespace brenmo::zeb {

class TNORKBase;

class TNORCalibrateFrame : public QWidget {
    Q_OBJECT
public:
    using TStepEvent = std::function<void(const QString& text)>;
    using TStopEvent = std::function<void(std::uint8_t code)>;

    static constexpr int kChannels = 6;
    static constexpr int kPoints = 3;
    static constexpr int kMaxReadings = 20;

    ~TNORCalibrateFrame() override;

    void SetDevice(TNORKBase* device) { FDevice = device; }
    void SetChannelA(int channel) { channelA_ = channel; }
    void SetChannelB(int channel) { channelB_ = channel; }
    void SetDeviceID(std::uint8_t value) { FDeviceID = value; }
    // GOAL 1 calibrates channel A, 2 channels A to B, 3 all channels of the device family.
    virtual void SetTargetGoal(std::uint8_t goal) = 0;
    // Ends a countdown at its next tick.
    void Stop();

    double GetNORVal(int channel, int point) const;
    double GetZEBVal(int channel, int point) const;
    double GetPogr(int channel, int point) const;
    // The device reading of the current reading number (after a check run its only reading).
    double GetNORSample(int channel, int point) const;
    // True when the error of CHANNEL is within the check limit at all three points.
    bool CheckPogr(int channel) const;
    std::uint8_t CheckError() const { return FCheckError; }
    bool CheckFlag(int channel, int point) const;

    std::uint8_t VersionID() const { return FVersionID; }
    const QString& DeviceName() const { return FDeviceName; }
    std::uint8_t TargetGoal() const { return FTargetGoal; }
    int FirstChannel() const { return first_; }
    int LastChannel() const { return last_; }
    int ChannelA() const { return channelA_; }
    int ChannelB() const { return channelB_; }
    int ReadingsPerPoint() const { return readingsPerPoint_; }

    // One tick of the countdown.
    void TimerTimer();
    // Values of channels A and B into the labels.
    void ShowResults();

    TStepEvent OnStep;
    // Declared for the owner; the frame itself never raises it.
    TStopEvent OnStop;

    // Channel groups A (0) and B (1); row 0..2 are the points.
    std::array<QGroupBox*, 2> gb{};
    std::array<std::array<QLabel*, kPoints>, 2> lblNOR{};
    std::array<std::array<QLabel*, kPoints>, 2> lblZEB{};
    std::array<std::array<QLabel*, kPoints>, 2> lblPogr{};
    std::array<QLabel*, 2> lblMul{};
    std::array<QLabel*, 2> lblAdd{};
    std::array<QLabel*, 2> lblQuad{};
    std::array<QLabel*, 2> lblMulCap{};
    std::array<QLabel*, 2> lblAddCap{};
    std::array<QLabel*, 2> lblQuadCap{};
    QCheckBox* cbCheck = nullptr;
    QTimer* timer = nullptr;

protected:
    // The [Times] key suffixes of a frame.
    struct TTimesKeys {
        const char* period;
        const char* settle;
        const char* coefSettle;
        const char* coef;
    };

    // GROUPNAMES: the object names of the two channel groups ("gbT1", "gbT2").
    TNORCalibrateFrame(QWidget* parent, const char* className, std::array<const char*, 2> groupNames,
                       TTimesKeys keys, double checkLimit);

    const char* className() const { return className_; }

    // What the temperature and pressure setups carry alike (device, channels, device family, goal
    // and the check run), at the end of each frame's Setup. The goal goes last: its range reads
    // the channels and the family.
    template <class TSetup>
    void SetupTarget(const TSetup& setup)
    {
        SetDevice(setup.device);
        SetChannelA(setup.channelA);
        SetChannelB(setup.channelB);
        SetDeviceID(setup.deviceID);
        SetTargetGoal(setup.targetGoal);
        if (setup.check)
            SetCheckRun(*setup.check);
    }
    // The box "Проверка калибровки".
    void SetCheckRun(bool on);

    // [Times] of FDeviceName into the timing values; the readings per point default to 4 for
    // the 024 boards and the ZT module, and never exceed 20.
    void ReadTimes();
    void WriteTimes();

    // --- waits ---
    void WaitConfirmation(TWaitKind kind, const QString& text);
    // A timed pause of SECONDS on the frame's countdown.
    void Pause(int seconds);
    // Until the device has finished two more measurement cycles.
    void WaitDeviceCycles();
    // Waits for the device when QUEUED (its operation sent something) and refuses an answer
    // that did not come.
    void AwaitDevice(bool queued, const QString& text);
    // What a countdown tick says: the remaining seconds (temperature) or a fixed text.
    virtual QString TickText(int remaining) const = 0;

    // The connections of the modules' answers to the frame's own waits (source: the frame),
    // kept for one run.
    void KeepConnection(QMetaObject::Connection connection) { moduleConnections_.push_back(connection); }
    // The answers of the frame's modules for one run: CONFIRMED lowers the wait KIND, a module's
    // failure fails it with the module's text.
    template <class Module, std::size_t N>
    void WatchModules(const std::array<Module*, N>& modules, void (Module::*confirmed)(int), TWaitKind kind)
    {
        for (Module* module : modules) {
            if (!module)
                continue;
            KeepConnection(connect(module, confirmed, this, [this, kind](int) { LowerWaitFlag(kind, this); }));
            KeepConnection(connect(module, &Module::OnFailure, this, [this, kind](int, const QString& text) {
                FailWaitFlag(kind, this, text.toStdString());
            }));
        }
    }
    void ForgetModules();
    // Forgets them when a run ends, however it ends.
    struct TModuleWatchScope {
        TNORCalibrateFrame& frame;
        ~TModuleWatchScope() { frame.ForgetModules(); }
    };

    // --- the range and its data ---
    void SetRange(int first, int last)
    {
        first_ = first;
        last_ = last;
    }
    bool SkippedChannel(int channel) const; // channel 3 of the 010m calculator
    // The fit of every channel of the range (references over device values at the points; K the
    // scale of the deviation fit): a quadratic deviation fit or a straight line. All channels
    // are fitted before the caller writes anything, so a fit that fails writes nothing. Index
    // channel - FirstChannel(); a skipped channel keeps an empty fit.
    std::vector<TRegressionCalibrate> FitChannels(double k, bool deviation) const;
    void ClearRangeData();
    void ClearDisplay();
    // The reduced value and error of every channel of the range at POINT from the readings
    // taken: their plain mean (TRACEFORMAT: the trace line of a channel), or their mean after
    // the outlier test, whose spread CHECKSPREAD(channel, spread, reference) judges.
    void ReduceMean(int point, const char* traceFormat);
    void ReduceWithOutlierTest(int point, const std::function<void(int, double, double)>& checkSpread,
                               const std::function<double(double)>& spreadLimit);
    // Check flags and FCheckError from the errors of the range.
    void JudgeCheck();
    void ShowCoefficient(QLabel* label, double value);
    void ResetCoefficientLabels();
    // Refuses a goal that takes no reference (0 and 4), before anything is sent.
    void RefuseGoalWithoutReference() const;
    // What a run requires before it sends anything: a goal with a reference, and a device.
    void RefuseUnreadyRun() const;
    // The 024 board (version 11) stores coefficients only in its mode "КАЛИБРОВКА": a board in
    // another mode is refused before anything is written into it.
    void RequireBoardCalibrationMode();
    // Raises the failure of the first sensor of the range (channel 1 only on the 010m) that the
    // device reports failed by FAILED; WHAT names the measured quantity in the message.
    void CheckSensorFailures(bool (TNORKBase::*failed)(int), const QString& what);
    // A check run's start: the display and the range's data cleared, one reading per point.
    void BeginCheckRun();
    // The readings of a point, one per reading number: READ reads the device and keeps reading R,
    // BETWEEN waits before the next one.
    void TakeReadings(const std::function<void(int r)>& read, const std::function<void()>& between);
    // Fits every channel of the range (FitChannels), then WRITE sets the coefficients of each
    // channel that is not skipped and the device stores them as KIND (2 temperature, 3 pressure).
    void FitAndStore(double k, bool deviation, std::uint8_t kind,
                     const std::function<void(int channel, const TRegressionCalibrate& fit)>& write);
    // The stored coefficients of channels A and B where the run calibrated them; QUAD is null
    // where no parabola was fitted.
    using TCoefficientGetter = double (TNORKBase::*)(int);
    void ShowCoefficients(TCoefficientGetter mul, TCoefficientGetter add, TCoefficientGetter quad);
    // Runs CYCLE with the Kr or Ki of the device raised to the [Times] value: reads KIND,
    // keeps the value, writes the raised one, pauses, writes the kept value back. Left early
    // (stop or failure) after the raised value went out, the kept value is written back
    // without waiting, so the device never keeps the raised one.
    void RaisedCoefficientCycle(std::uint8_t kind);

    TNORKBase* FDevice = nullptr;
    std::uint8_t FTargetGoal = 0;
    std::uint8_t FDeviceID = 0;
    std::uint8_t FVersionID = 255;
    QString FDeviceName;
    std::uint8_t FCheckError = 0;
    int FCountdown = 0;
    bool timerWait_ = false;

    int channelA_ = 1;
    int channelB_ = 1;
    int first_ = 1;
    int last_ = kChannels;
    int readingsPerPoint_ = 3;
    int readingsTaken_ = 1;
    int currentReading_ = 1;
    // [Times]
    int period_ = 10;
    int settle_ = 30;
    int coefSettle_ = 3;
    int coef_ = 255;

    // [channel 1..6][point]
    std::array<std::array<double, kPoints>, kChannels + 1> reference_{};
    std::array<std::array<double, kPoints>, kChannels + 1> value_{};
    std::array<std::array<double, kPoints>, kChannels + 1> error_{};
    std::array<std::array<bool, kPoints>, kChannels + 1> checkFlag_{};
    // [reading 1..20][channel 1..6][point]
    std::array<std::array<std::array<double, kPoints>, kChannels + 1>, kMaxReadings + 1> readings_{};

private:
    std::vector<double> readingsOf(int channel, int point) const;
    QString timesKey(const char* suffix) const { return FDeviceName + QString::fromUtf8(suffix); }
    void buildForm(std::array<const char*, 2> groupNames);

    const char* className_;
    TTimesKeys keys_;
    double checkLimit_;
    std::vector<QMetaObject::Connection> moduleConnections_;
};

} // namespace brenmo::zeb
