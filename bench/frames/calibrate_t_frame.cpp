/*
 * Calibrates the temperature channels of a device against three reference points set on the
 * resistance modules. Calibrate makes the coefficients neutral, walks the points and leaves, per
 * channel and point, the module's value in reference_ and the device's values in readings_; the
 * reduced values then go through a fit into the device. FCheck may repeat the points with the new
 * coefficients in force. FVersionID picks the branch at nearly every step, and useTemperatures_
 * must be set before the first point, because both the reference and the device value are chosen
 * by it.
 */
#include "bench/frames/calibrate_t_frame.h"

#include "bench/core/device_types.h"
#include "bench/core/last_err.h"
#include "bench/devices/nork_base.h"
#include "bench/modules/grx.h"
#include "bench/procedures/calibration_reduction.h"

#include <QCheckBox>
#include <QGroupBox>
#include <QLabel>

#include <vector>

namespace brenmo::zeb {

namespace {

constexpr const char* kClass = "TNORCalibrateTFrame";
constexpr int kPt100 = 1, kPt500 = 2;
// Codes handed to the module's SetTemperaturePoint, not temperatures. pointCode_ maps a point
// index to one of them, so index and code may differ.
constexpr int k30 = 0, k70 = 1, k130 = 2;
constexpr std::uint8_t kKr = 19;

// Versions 10 to 12 share three things here: the mixed sensor points, the reduction with an
// outlier test and the quadratic coefficient.
bool isBoard(std::uint8_t version)
{
    return version >= 10 && version <= 12;
}

// Versions 8 and 14 upward have no name and end in the raise, so SetDeviceName does not complete
// for them.
QString deviceNameOf(std::uint8_t version)
{
    switch (version) {
    case 0: return QStringLiteral("НОРК-010м");
    case 1:
    case 7: return QStringLiteral("НОРК-020");
    case 2:
    case 3: return QStringLiteral("НОРК-03x");
    case 4: return QStringLiteral("НОРК-022 (измеритель)");
    case 5: return QStringLiteral("НОРК-022 (калибровка)");
    case 6: return QStringLiteral("НОРК-023/027 (калибровка)");
    case 9: return QStringLiteral("ЛУМ");
    case 10: return QStringLiteral("НОРК-024 (измеритель)");
    case 11: return QStringLiteral("НОРК-024 (калибровка)");
    case 12: return QStringLiteral("ЗТ модуль (калибровка)");
    case 13: return QStringLiteral("ПХ-2 (измеритель)");
    default: LastErr.Raise("FVersionID - ?");
    }
}


} // namespace

TNORCalibrateTFrame::TNORCalibrateTFrame(QWidget* parent)
    : TNORCalibrateFrame(parent, kClass, {"gbT1", "gbT2"},
                         {" период измерения (температура)", " время установки (температура)",
                          " время установки (Kr)", " Kr"},
                         0.2)
{
    setObjectName(QStringLiteral("NORCalibrateTFrame"));
    refreshPointSettings();
}

// On a board the code leaves the points alone, but deviceStart still sends it to the device. Code
// 1 gives sensors 1, 1, 1 on version 6, while version 10 keeps 1, 1, 2.
void TNORCalibrateTFrame::SetSensor(std::uint8_t code)
{
    FSensor = code;
    refreshPointSettings();
}

void TNORCalibrateTFrame::SetDeviceName(const QString& version)
{
    // Set before everything else here: the label visibility, the name and the point tables are all
    // derived from it.
    FVersionID = DeviceTypeFromVersion(version);
    for (int s = 0; s < 2; ++s) {
        lblMul[std::size_t(s)]->setVisible(FVersionID != 1);
        lblMulCap[std::size_t(s)]->setVisible(FVersionID != 1);
    }
    FDeviceName = deviceNameOf(FVersionID);
    refreshPointSettings();
    ReadTimes();
}

// The two tables are read together by point index, so they must change together. Point 1 means
// code 1 with the chosen sensor on version 6, but code 2 with a Pt100 on version 10.
void TNORCalibrateTFrame::refreshPointSettings()
{
    if (isBoard(FVersionID)) {
        // Two Pt100 points and a Pt500 point between them stretch the resistances the fit sees.
        pointSensor_ = {kPt100, kPt100, kPt500};
        // A Pt500 has five times the resistance of a Pt100 at the same temperature, so the last
        // point gives the largest resistance although its temperature is the middle one.
        pointCode_ = {k30, k130, k70};
    } else {
        pointSensor_ = {FSensor, FSensor, FSensor};
        pointCode_ = {k30, k70, k130};
    }
    for (int s = 0; s < 2; ++s) {
        lblQuad[std::size_t(s)]->setVisible(isBoard(FVersionID));
        lblQuadCap[std::size_t(s)]->setVisible(isBoard(FVersionID));
    }
}

// Goals 1 and 2 take the channel range from channels A and B, and goals 3 and 4 take it from the
// device family, so those values must be in place before this call. Goal 0 leaves the range as it
// was.
void TNORCalibrateTFrame::SetTargetGoal(std::uint8_t goal)
{
    FTargetGoal = goal;
    gb[1]->setVisible(goal != 1);
    switch (goal) {
    case 0:
        return;
    case 1:
        SetRange(channelA_, channelA_);
        return;
    case 2:
        SetRange(channelA_, channelB_);
        return;
    case 3:
    case 4:
        // The run covers the whole family range; A and B are put back to the first pair.
        channelA_ = 1;
        channelB_ = 2;
        switch (FDeviceID) {
        case 1: SetRange(1, 6); return;
        case 2: SetRange(1, 2); return;
        case 0:
        case 3: SetRange(1, 3); return;
        default: LastErr.RaiseFmt("{}.SetTargetGoal FDeviceID -?", kClass);
        }
    default:
        LastErr.RaiseFmt("{}.SetTargetGoal FTargetGoal -?", kClass);
    }
}

void TNORCalibrateTFrame::Setup(const TTemperatureCalibrationSetup& setup)
{
    // Null modules are accepted here. A missing one raises later, when a point that needs it is
    // started.
    SetGRX1(setup.grx[0]);
    SetGRX2(setup.grx[1]);
    SetGRX3(setup.grx[2]);
    SetSensor(setup.sensor);
    SetW100(setup.w100);
    SetupTarget(setup);
}

// ---- modules ----

TGRX* TNORCalibrateTFrame::requireModule(TGRX* module) const
{
    // Stops the run with a readable error before imitate or moduleValue can dereference the null
    // pointer.
    if (!module)
        LastErr.Raise("TNORCalibrateTFrame.StartTemperature GRX = nil");
    return module;
}

// Channel A alone decides, so channel B has to sit on the same module. A missing second or third
// module falls back to the first one: with A = 3 on version 6 the result is grx_[1] if it is set,
// otherwise grx_[0].
TGRX* TNORCalibrateTFrame::moduleOfPair() const
{
    if (FVersionID != 0) {
        if (grx_[1] && (channelA_ == 3 || channelA_ == 4))
            return grx_[1];
        if (grx_[2] && (channelA_ == 5 || channelA_ == 6))
            return grx_[2];
    } else if (grx_[1] && (channelA_ == 4 || channelA_ == 5)) {
        return grx_[1];
    }
    return requireModule(grx_[0]);
}

// Maps a device channel to one of the two outputs of its module. Channel 5 is output 1 by the odd
// and even rule, but output 2 on version 0, where channels 4 and 5 share the second module.
int TNORCalibrateTFrame::moduleChannel(int channel) const
{
    if (FVersionID == 0)
        return channel == 2 || channel == 5 ? 2 : 1;
    return channel % 2 == 1 ? 1 : 2;
}

// The reference has to be in the same quantity as the value NORRemember takes from the device. For
// the versions that reach the last return, useTemperatures_ selects both sides at once.
double TNORCalibrateTFrame::moduleValue(TGRX& module, int channel)
{
    switch (FVersionID) {
    case 0:
        return module.GetResistor(channel);
    case 1:
    case 2:
    case 3:
    case 5:
    case 8:
        return module.GetTemperature(channel);
    default:
        if (FVersionID >= 14)
            return module.GetTemperature(channel);
        return useTemperatures_ ? module.GetTemperature(channel) : module.GetResistor(channel);
    }
}

// Sensor, W100 and point are set before Imitate puts them into effect. The wait ends when the
// module's OnImitate lowers wfGRX, which Calibrate arranges through WatchModules; without that
// link the confirmation would not be noticed.
void TNORCalibrateTFrame::imitate(TGRX& module, int index, int point)
{
    module.SetSensor(index, PointSensor(point));
    module.SetW100(index, FW100);
    module.SetTemperaturePoint(index, PointCode(point));
    module.Imitate(index);
    WaitConfirmation(wfGRX, QStringLiteral("ГРХ ждем подтверждения..."));
}

// Sets the modules for POINT and stores what they report as the reference of every channel they
// feed. The values are read after the confirmation, so they belong to this point and not to the
// one before.
void TNORCalibrateTFrame::startTemperature(int point)
{
    FDevice->SetPeriod(period_);
    const auto p = std::size_t(point);
    switch (FTargetGoal) {
    case 1:
    case 2: {
        TGRX& module = *moduleOfPair();
        imitate(module, 0, point);
        // With A equal to B, as for a single channel, both lines fill the same cell.
        reference_[std::size_t(channelA_)][p] = moduleValue(module, moduleChannel(channelA_));
        reference_[std::size_t(channelB_)][p] = moduleValue(module, moduleChannel(channelB_));
        return;
    }
    case 3:
        if (FDeviceID == 0 || FDeviceID == 3) {
            TGRX& first = *requireModule(grx_[0]);
            TGRX& second = *requireModule(grx_[1]);
            imitate(first, 0, point);
            imitate(second, 1, point);
            // Channel 3 is fed by output 1 of the second module, which is why that module is set
            // with index 1 and its second output is not read.
            reference_[1][p] = moduleValue(first, 1);
            reference_[2][p] = moduleValue(first, 2);
            reference_[3][p] = moduleValue(second, 1);
        } else if (FDeviceID == 1) {
            // Module m feeds channels 2m+1 and 2m+2, so m = 1 fills the references of channels 3
            // and 4.
            for (int m = 0; m < 3; ++m) {
                TGRX& module = *requireModule(grx_[std::size_t(m)]);
                imitate(module, 0, point);
                reference_[std::size_t(2 * m + 1)][p] = moduleValue(module, 1);
                reference_[std::size_t(2 * m + 2)][p] = moduleValue(module, 2);
            }
        } else {
            LastErr.RaiseFmt("{}.StartTemperature - FDeviceID", kClass);
        }
        return;
    default:
        return; // goals 0 and 4 set no module
    }
}

// ---- device ----

void TNORCalibrateTFrame::sensorsOff()
{
    if (FVersionID >= 11 && FVersionID <= 13)
        return;
    AwaitDevice(FDevice->SensorsOff(), FDeviceName + QStringLiteral(" отключение датчиков..."));
}

// Runs once before the first point; later points change the modules and leave the measurement
// going. Versions 11 and 13 get no start command.
void TNORCalibrateTFrame::deviceStart()
{
    if (FVersionID == 11 || FVersionID == 13)
        return;
    FDevice->SetPeriod(period_);
    std::vector<int> channels;
    switch (FTargetGoal) {
    case 1:
    case 2:
        channels.push_back(channelA_);
        // A single channel run has A equal to B, and the channel must not be started twice.
        if (channelB_ != channelA_)
            channels.push_back(channelB_);
        break;
    case 3:
        if (FDeviceID == 1)
            channels = {1, 2, 3, 4, 5, 6};
        else if (FDeviceID == 2 && FVersionID == 9)
            channels = {1};
        else if (FDeviceID == 0 || FDeviceID == 3)
            channels = {1, 2, 3};
        else
            LastErr.RaiseFmt("{}.StartTemperature - FDeviceID", kClass);
        break;
    default:
        break;
    }
    // Sensor and W100 go into the model before the start command of that channel, and the
    // confirmation is awaited before the next channel is commanded.
    for (int c : channels) {
        FDevice->SetSensor(c, FSensor);
        FDevice->SetW100(c, FW100);
        if (OnStep)
            OnStep(QStringLiteral("НОРК запускаем измерение..."));
        AwaitDevice(FDevice->StartTemperature(c), QStringLiteral("НОРК ждем подтверждения..."));
    }
}

void TNORCalibrateTFrame::settleWait()
{
    // These versions are timed by the device's own measuring cycles; the others get the settling
    // time from the frame's settings.
    if (FVersionID == 2 || FVersionID == 3 || FVersionID == 9)
        WaitDeviceCycles();
    else
        Pause(settle_);
}

void TNORCalibrateTFrame::readingsWait()
{
    // The gap between two readings of one point. A pause of one period leaves the device time for
    // a new measurement instead of giving the same value again.
    if (FVersionID == 2 || FVersionID == 3 || FVersionID == 9)
        WaitDeviceCycles();
    else
        Pause(period_);
}

void TNORCalibrateTFrame::sensorFailureCheck()
{
    CheckSensorFailures(&TNORKBase::GetFailureT, QStringLiteral("температуры"));
}

void TNORCalibrateTFrame::readChannels(const QString& text)
{
    // Refreshes the device model one channel at a time. NORRemember copies from the model, so it
    // has to follow this call.
    for (int c = first_; c <= last_; ++c)
        AwaitDevice(FDevice->ReadStatus(mkTemperature, c), text);
}

void TNORCalibrateTFrame::NORRemember(int reading, int point)
{
    if (FVersionID == 1 || FVersionID == 8 || FVersionID >= 14)
        LastErr.RaiseFmt("{}.NORRemember - version ?", kClass);
    // Files the model's current value under reading, channel and point. Versions 2 and 3 supply
    // temperatures whatever the flag says; the others give a resistance while the flag is off.
    for (int c = first_; c <= last_; ++c) {
        double value = 0;
        if (FVersionID == 2 || FVersionID == 3 || useTemperatures_)
            value = FDevice->GetTemperature(c);
        else
            value = FDevice->GetR(c);
        readings_[std::size_t(reading)][std::size_t(c)][std::size_t(point)] = value;
    }
}

// Turns the readings of POINT into one value per channel, so it must run after the last
// NORRemember of that point.
void TNORCalibrateTFrame::analaze(int point)
{
    if (FVersionID == 8 || FVersionID >= 14)
        LastErr.RaiseFmt("{}.Analaze - FVersionID", kClass);
    if (isBoard(FVersionID))
        ReduceWithOutlierTest(point, CheckTemperatureSpread, TemperatureSpreadLimit);
    else
        ReduceMean(point, "Analize: %d ZEBVal: %f NORVal: %f Pogr  : %f");
}

// ---- the calibration ----

void TNORCalibrateTFrame::neutralCoefficients()
{
    if (FVersionID == 1 || FVersionID == 5 || FVersionID == 8 || FVersionID >= 14)
        LastErr.Raise("TNORCalibrateTFrame.FCalibrate - FVersionID");
    // The fit needs device values free of an earlier correction, so the old coefficients are
    // replaced before the first reading. The neutral multiplier is 0 for versions 2 and 3 and for
    // the boards, and 1.0 for the rest.
    for (int c = first_; c <= last_; ++c) {
        FDevice->SetTAdd(c, 0);
        if (FVersionID == 2 || FVersionID == 3) {
            FDevice->SetTMul(c, 0);
        } else if (isBoard(FVersionID)) {
            FDevice->SetTQuad(c, 0);
            FDevice->SetTMul(c, 0);
            FDevice->SetTAdd(c, 0);
        } else {
            FDevice->SetTMul(c, 1.0);
        }
        // A skipped channel has its model values reset but nothing is sent to the device for it.
        if (!SkippedChannel(c))
            AwaitDevice(FDevice->Calibrate(c, 2), QString());
    }
}

void TNORCalibrateTFrame::fitAndWrite()
{
    // The constant term becomes the additive correction and the slope the multiplicative one. The
    // slope is converted first because versions keep the multiplier in different forms, as the
    // neutral values 0 and 1.0 show. The quadratic term is stored for the boards alone.
    FitAndStore(0.001, isBoard(FVersionID), 2, [this](int c, const TRegressionCalibrate& fit) {
        FDevice->SetTAdd(c, fit.A);
        FDevice->SetTMul(c, TemperatureMulFromSlope(FVersionID, fit.B));
        if (isBoard(FVersionID))
            FDevice->SetTQuad(c, fit.C);
    });
}

void TNORCalibrateTFrame::FCalibrate()
{
    // Neutral coefficients and empty data come before the first point, and the fit waits until all
    // the points are reduced.
    neutralCoefficients();
    ClearRangeData();
    readingsTaken_ = readingsPerPoint_;
    for (int point = 0; point < kPoints; ++point) {
        startTemperature(point);
        if (FVersionID == 6 || (FVersionID >= 10 && FVersionID <= 13))
            RaisedCoefficientCycle(kKr);
        // Settling comes before the failure check and the readings, so neither sees the inputs
        // still moving from the previous point.
        settleWait();
        sensorFailureCheck();
        TakeReadings(
            [&](int r) {
                readChannels(QStringLiteral("НОР считываем измеренные значения..."));
                NORRemember(r, point);
            },
            [this] { readingsWait(); });
        analaze(point);
    }
    fitAndWrite();
}

void TNORCalibrateTFrame::FCheck()
{
    // Set before the first point because the references depend on it too. A version 6 device,
    // calibrated in resistances, is thus checked in temperatures; version 13 stays with
    // resistances.
    useTemperatures_ = FVersionID != 13;
    BeginCheckRun();
    // Runs backwards: the calibration ended on the last point, so the modules start from the
    // setting they already have. The failure check is left out for that first point.
    for (int point = kPoints - 1; point >= 0; --point) {
        startTemperature(point);
        settleWait();
        if (point != kPoints - 1)
            sensorFailureCheck();
        readChannels(QStringLiteral("НОР считываем измеренные значения..."));
        // The check takes a single reading per point, filed as reading 1.
        NORRemember(1, point);
        ReduceMean(point, "Analize: %d ZEBVal: %f NORVal: %f Pogr  : %f");
    }
    JudgeCheck();
}

// The order matters: readiness is tested first, the handlers are installed before the first wait,
// and the sensors are switched off before the channels are started again.
void TNORCalibrateTFrame::Calibrate()
{
    RefuseUnreadyRun();
    // Must exist before the first AwaitDevice, since its handlers lower the flag being waited for.
    // Being a local object, it restores the old handlers when a step raises as well.
    TDeviceEventsHook hook(FDevice, this);
    WatchModules(grx_, &TGRX::OnImitate, wfGRX);
    TModuleWatchScope watch{*this};

    RequireBoardCalibrationMode();
    ClearDisplay();
    ResetCoefficientLabels();
    sensorsOff();
    deviceStart();
    // Chooses what is fitted: version 2 is fitted in temperatures, version 6 in resistances.
    // FCheck changes the flag afterwards, so it is set anew for each run.
    useTemperatures_ = FVersionID == 1 || FVersionID == 2 || FVersionID == 3 || FVersionID == 8 || FVersionID >= 14;
    FCalibrate();
    // The null getter stands for a device without a quadratic coefficient.
    ShowCoefficients(&TNORKBase::GetTMul, &TNORKBase::GetTAdd, isBoard(FVersionID) ? &TNORKBase::GetTQuad : nullptr);
    if (cbCheck->isChecked())
        FCheck();
}

} // namespace brenmo::zeb
