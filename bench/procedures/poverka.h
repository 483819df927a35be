#pragma once
// TPoverka, the older verification engine: verifies the temperature, flow (volume), pressure
// and heat channels of a heat calculator, a LUM device or a ZT module against the bench's
// signal modules, and can have the calibration frames calibrate the temperature and pressure
// channels first. TPoverka verifies the channel range the workspace gives it; TPoverka2 and
// TPoverka6 (their own headers) verify a pair and the whole device.
//
// Every step runs on the main thread and waits for its answers by pumping messages; each
// countdown second, settle time and pause is procedure time (bench/core/procedure_clock.h).
// Events go to the workspace through the callbacks below; report requests go to the report
// sink, which builds the spreadsheet on a thread of its own. No window here.

#include "bench/core/message_pump.h"
#include "bench/procedures/answer_gates.h"
#include "bench/procedures/calibration_frames.h"
#include "bench/procedures/poverka_report.h"
#include "bench/procedures/poverka_results.h"
#include "bench/procedures/poverka_tables.h"
#include "bench/procedures/poverka_times.h"
#include "bench/procedures/procedure_countdown.h"

#include <QObject>
#include <QString>
#include <QTimer>

#include <array>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>

namespace brenmo::zeb {

class TGRX;
class TGIX;
class TGKX;
class TNORKBase;

// Step codes of FOnStep.
enum TPoverkaStep : std::uint8_t {
    psAborted = 0,
    psTemperatureCalibrated = 2,
    psPressureCalibrated = 3,
    psTemperatureVerified = 4,
    psFlowVerified = 5,
    psPressureVerified = 6,
    psHeatVerified = 7,
};

class TPoverka {
public:
    using TMessageEvent = std::function<void(const QString& status)>;
    using TStepEvent = std::function<void(std::uint8_t code)>;
    using TReportEvent = std::function<void(const QString& path)>;

    // The engine owns its modules and models itself (FreeSecondModules may drop some while the
    // workspace lives on), so OWNER, the workspace, parents none of them.
    explicit TPoverka(QObject* owner = nullptr);
    virtual ~TPoverka();
    TPoverka(const TPoverka&) = delete;
    TPoverka& operator=(const TPoverka&) = delete;

    // ---- overridable operations ----
    virtual void SetDeviceType(std::uint8_t value);
    virtual void SetFirstChannel(int value) { FFirstChannel = value; }
    virtual void SetLastChannel(int value) { FLastChannel = value; }
    virtual void StartTemperature(std::uint8_t point);
    virtual void DeviceStartTemperature();
    virtual void AnalazeTemperature(std::uint8_t point, int sample);
    virtual void PrepareConsumption();
    virtual void StartConsumption(int point);
    virtual void AnalazeConsumption(int point);
    virtual void StartPressure(int point);
    virtual void DeviceStartPressure();
    virtual void AnalazePressure(int sample, std::uint8_t point);
    virtual void DeviceStartWarm();
    virtual void AnalazeWarmChannels(int point);
    virtual void CheckSensors(std::uint8_t kind);
    virtual void ReadValues(std::uint8_t kind);
    virtual void ReadTCoefficients();
    virtual void ReadPCoefficients();
    virtual void MeasureTemperature();
    virtual void MeasureConsumption();
    virtual void MeasurePressure();
    virtual void MeasureWarm();

    // ---- settings ----
    void SetVersion(const QString& version);
    void SetSensor(std::uint8_t value) { FSensor = value; }
    void SetW100(std::uint8_t value) { FW100 = value; }
    void SetKp(double value) { FKp = value; }
    // The GIX limits: 1..3000 Hz and 1..1000000 pulses; anything else is refused, since the
    // settle time of a pulse train divides the count by the frequency.
    void SetFrequency(int value);
    void SetImpulseCount(int value);
    void SetMaxPressure(std::uint8_t value) { FMaxPressure = value; }
    void SetMinCurrent(std::uint8_t value) { FMinCurrent = value; }
    void SetMaxCurrent(std::uint8_t value) { FMaxCurrent = value; }
    void SetPressDogA(std::uint8_t value) { FPressDogA = value; }
    void SetPressDogB(std::uint8_t value) { FPressDogB = value; }
    void SetIsCalibrate(std::uint8_t value) { FIsCalibrate = value; }
    void SetWarmReport(std::uint8_t value) { FWarmReport = value; }
    void SetPressureReport(std::uint8_t value) { FPressureReport = value; }
    void SetPoveritel(const QString& value) { FPoveritel = value; }
    void SetPoverkaType(const QString& value) { FPoverkaType = value; }
    void SetDate(const QString& value) { FDate = value; }
    void SetWorkPlace(const QString& value) { FWorkPlace = value; }
    void SetZavodNumber(const QString& text);
    void SetCalibrateTFrame(ITemperatureCalibrationFrame* frame) { FCalibrateTFrame = frame; }
    void SetCalibratePFrame(IPressureCalibrationFrame* frame) { FCalibratePFrame = frame; }
    void SetReportSink(IPoverkaReportSink* sink) { FReportSink = sink; }

    void CalibrateTemperature();
    void CalibratePressure();
    // 1: the operator's stop, 0: reset. Ends a countdown at once, switches the module outputs
    // off and leaves the 024's verification mode; callable from a handler during a wait.
    void Stop(std::uint8_t value);
    bool GetAbort() const { return UserAbort; }
    void StartWarmReport();
    void StartPressureReport();
    // Frees GRX2, GRX3, GIX2 and GKX2 (the workspace could not bind them).
    void FreeSecondModules();

    // "годен" or "не годен" of CHANNEL for kind 6 (pressure) or 7 (heat); any other kind is
    // "не годен".
    QString ChannelVerdict(int channel, std::uint8_t kind) const;
    // The copy of every report input of KIND at this moment.
    TPoverkaReportData ReportData(TPoverkaReportKind kind) const;

    // ---- what the workspace binds and shows ----
    TGRX* GRX(int number) const;   // 1..3; nullptr once freed
    TGIX* GIX(int number) const;   // 1..2
    TGKX* GKX(int number) const;   // 1..2
    TNORKBase& Model(TModelSlot slot) const;
    TNORKBase* Device() const { return FDevice; }
    const TPoverkaResults& Results() const { return results_; }
    TPoverkaTimes& Times() { return times_; }
    const QString& DeviceName() const { return FDeviceName; }
    std::uint8_t VersionID() const { return FVersionID; }
    std::uint8_t DeviceID() const { return FDeviceID; }
    int FirstChannel() const { return FFirstChannel; }
    int LastChannel() const { return FLastChannel; }
    const QString& ZavodNumber() const { return FZavodNumber; }
    const QString& ReportDir() const { return FReportDir; }
    int Countdown() const { return FCountdown; }

    TMessageEvent FOnMessage;
    TStepEvent FOnStep;
    TReportEvent FOnReport;

protected:
    void DoMessage(const QString& text);
    void DoStep(std::uint8_t code);

    // The waits. AwaitDevice waits only when the model really sent something.
    void WaitConfirmation(TWaitKind kind, const QString& text);
    void AwaitDevice(bool sent, const QString& text = {});
    void AwaitModule(const QObject* module, TWaitKind kind, const QString& text = {});
    // A countdown of SECONDS of procedure time (one status line per second).
    void WaitSeconds(int seconds, const QString& text = {});
    void WaitSettle(std::uint8_t kind);
    void WaitDeviceCycles();
    void ResetAccumulators();
    void SensorsOff();

    void VerifyModeOn();
    void VerifyModeOff();
    void MeasureOn();
    void MeasureOff();
    bool IsNork24() const { return FVersionID == 11; }

    // Holds the [Times] value of Kr (19) or Ki (20) in the device for SETTLE seconds and writes
    // the kept value back on every way out; with FINALPAUSE a second pause follows the
    // write-back.
    void HoldCycleValue(std::uint8_t param, int value, int settle, bool finalPause);

    void GRXStart(TGRX* module, int index, std::uint8_t point);
    void GKXStart(TGKX* module, int point);
    void GIXOff();
    void GKXOff();
    // Remembers the reference temperatures of device channels A and B (B may equal A) from
    // MODULE.
    void RememberReferences(int a, int b, int point, TGRX* module);
    void DeviceStartPair(int first, int last, const QString& startText, const QString& waitText);
    void DeviceFlowPair(int first, int last);
    void GIXPulseMode(TGIX* module);
    // The GIX of the flow channels of the range.
    TGIX* FlowModule() const;
    void GIXStartTrain(TGIX* module);
    double ContractPressureOf(int channel) const;
    // The channels of the range, without the 010м's channel 3.
    std::vector<int> RangeChannels() const;

    void SelectDevice();
    virtual QString ClassName() const { return QStringLiteral("TPoverka"); }
    TAnswerGate& GateOf(const void* source);

    // ---- state ----
    std::uint8_t FTargetGoal = 1;
    std::uint8_t FVersionID = 255;
    std::uint8_t FDeviceID = 255;
    QString FVersion;
    QString FDeviceName;
    int FFirstChannel = 1;
    int FLastChannel = 1;
    std::uint8_t FSensor = 2;
    std::uint8_t FW100 = 4;
    double FKp = 0.1;
    int FFrequency = 100;
    int FImpulseCount = 4000;
    std::uint8_t FMaxPressure = 7;
    std::uint8_t FMaxCurrent = 1;
    std::uint8_t FMinCurrent = 1;
    std::uint8_t FPressDogA = 2;
    std::uint8_t FPressDogB = 1;
    std::uint8_t FIsCalibrate = 0;
    std::uint8_t FWarmReport = 1;
    std::uint8_t FPressureReport = 1;
    std::uint8_t FStepKind = 0;
    QString FWorkPlace, FPoveritel, FPoverkaType, FZavodNumber, FDate;
    QString FReportDir;

    TNORKBase* FDevice = nullptr;
    ITemperatureCalibrationFrame* FCalibrateTFrame = nullptr;
    IPressureCalibrationFrame* FCalibratePFrame = nullptr;
    IPoverkaReportSink* FReportSink = nullptr;

    std::array<std::unique_ptr<TGRX>, 3> grx_;
    std::array<std::unique_ptr<TGIX>, 2> gix_;
    std::array<std::unique_ptr<TGKX>, 2> gkx_;
    std::array<std::shared_ptr<TNORKBase>, kModelSlots> models_;
    TAnswerGates gates_;

    TPoverkaTimes times_;
    TPoverkaResults results_;

    int FCountdown = 0;
    TProcedureCountdown countdown_{FCountdown, [this] { DoMessage(QStringLiteral("ждем-с...")); }};

private:
    void wireModules();
    void wireModel(TNORKBase& model);
    void computeReportDir();
    void saveSettings();
};

} // namespace brenmo::zeb
