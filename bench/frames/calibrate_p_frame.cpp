/*
 * Calibrates the pressure channels of a device against currents set on one or two TGKX modules.
 * Calibrate is the entry: it stores neutral coefficients, takes readings at three points, fits and
 * stores the result, and repeats the points as a check if asked. The version from SetDeviceName
 * selects the waits, the reduction and a line or a parabola. usePressures_ decides whether
 * readings are kept as pressures or currents, so references and readings of a point must be taken
 * under the same setting.
 */
#include "bench/frames/calibrate_p_frame.h"

#include "bench/core/device_types.h"
#include "bench/core/last_err.h"
#include "bench/core/measure_ranges.h"
#include "bench/devices/nork_base.h"
#include "bench/modules/gkx.h"
#include "bench/procedures/calibration_reduction.h"

#include <QCheckBox>
#include <QGroupBox>
#include <QLabel>

#include <vector>

namespace brenmo::zeb {

namespace {

constexpr const char* kClass = "TNORCalibratePFrame";
constexpr std::uint8_t kKi = 20;

bool isBoard(std::uint8_t version)
{
    return version == 10 || version == 11;
}

// The name also starts the [Times] keys, so versions with one name, such as 1 and 7, share their
// timing. A version without a name, 8 for example, is refused.
QString deviceNameOf(std::uint8_t version)
{
    switch (version) {
    case 0: return QStringLiteral("НОРК-010м");
    case 1:
    case 7: return QStringLiteral("НОРК-020");
    case 2:
    case 3: return QStringLiteral("НОРК-03x");
    case 4: return QStringLiteral("НОРК-022 (измеритель)");
    case 5: return QStringLiteral("НОРК-022");
    case 6: return QStringLiteral("НОРК-023/027");
    case 9: return QStringLiteral("ЛУМ");
    case 10: return QStringLiteral("НОРК-024 (измеритель)");
    case 11: return QStringLiteral("НОРК-024 (калибровка)");
    case 12: return QStringLiteral("ЗТ модуль (калибровка)");
    default: LastErr.Raise("FVersionID - ?");
    }
}

} // namespace

TNORCalibratePFrame::TNORCalibratePFrame(QWidget* parent)
    : TNORCalibrateFrame(parent, kClass, {"gbP1", "gbP2"},
                         {" период измерения(давление)", " время установки (давление)", " время установки (Ki)",
                          " Ki"},
                         0.5)
{
    setObjectName(QStringLiteral("NORCalibratePFrame"));
    refreshCurrents();
}

// The order counts: the name comes from the version, and ReadTimes needs both.
void TNORCalibratePFrame::SetDeviceName(const QString& version)
{
    FVersionID = DeviceTypeFromVersion(version);
    for (int s = 0; s < 2; ++s) {
        lblAdd[std::size_t(s)]->setVisible(FVersionID != 1);
        lblAddCap[std::size_t(s)]->setVisible(FVersionID != 1);
    }
    FDeviceName = deviceNameOf(FVersionID);
    refreshCurrents();
    ReadTimes();
}

void TNORCalibratePFrame::SetMaxPress(std::uint8_t code)
{
    maxPress_ = code;
    refreshCurrents();
}

void TNORCalibratePFrame::SetMinCur(std::uint8_t code)
{
    minCur_ = code;
    refreshCurrents();
}

void TNORCalibratePFrame::SetMaxCur(std::uint8_t code)
{
    maxCur_ = code;
}

void TNORCalibratePFrame::refreshCurrents()
{
    for (int p = 0; p < kPoints; ++p)
        currents_[std::size_t(p)] = ReferenceCurrent(FVersionID, p, minCur_, maxCur_);
    for (int s = 0; s < 2; ++s) {
        lblQuad[std::size_t(s)]->setVisible(isBoard(FVersionID));
        lblQuadCap[std::size_t(s)]->setVisible(isBoard(FVersionID));
    }
}

// Goals 0 and 4 are accepted here without a new range; Calibrate refuses them. Goal 2 with
// channels 2 and 5 gives the range 2 to 5. While FDeviceID is 0 the goal is kept but the range
// stays as it was.
void TNORCalibratePFrame::SetTargetGoal(std::uint8_t goal)
{
    FTargetGoal = goal;
    if (FDeviceID == 0)
        return;
    gb[1]->setVisible(goal != 1);
    switch (goal) {
    case 0:
    case 4:
        return;
    case 1:
        SetRange(channelA_, channelA_);
        return;
    case 2:
        SetRange(channelA_, channelB_);
        return;
    case 3:
        channelA_ = 1;
        channelB_ = 2;
        if (FDeviceID != 1)
            LastErr.RaiseFmt("{}.SetTargetGoal FDeviceID -?", kClass);
        SetRange(1, 6);
        return;
    default:
        LastErr.RaiseFmt("{}.SetTargetGoal FTargetGoal -?", kClass);
    }
}

void TNORCalibratePFrame::Setup(const TPressureCalibrationSetup& setup)
{
    SetGKX1(setup.gkx[0]);
    SetGKX2(setup.gkx[1]);
    SetMaxPress(setup.maxPressure);
    SetMinCur(setup.minCurrent);
    SetMaxCur(setup.maxCurrent);
    SetupTarget(setup);
}

// ---- modules ----

TGKX* TNORCalibratePFrame::requireModule(TGKX* module) const
{
    if (!module)
        LastErr.Raise("TNORCalibratePFrame.StartPressure - GKX = nil");
    return module;
}

// Each channel is confirmed before the next is written. The answers arrive through the connections
// made by WatchModules, so this must run while Calibrate's watch scope lives.
void TNORCalibratePFrame::setModule(TGKX& module, double current)
{
    for (int ch = 1; ch <= TGKX::kChannels; ++ch) {
        module.SetCurrent(ch, current);
        module.WriteCurrent(ch);
        WaitConfirmation(wfGKX, QString());
    }
}

// NORRemember switches on the same flag, so for the versions it accepts the error compares
// pressure with pressure or current with current.
double TNORCalibratePFrame::referenceOf(int point) const
{
    const bool alwaysPressure = FVersionID == 1 || FVersionID == 2 || FVersionID == 3 || FVersionID == 5 ||
                                FVersionID == 8 || FVersionID >= 12;
    if (alwaysPressure || usePressures_)
        return PressureFromMax(std::uint8_t(point), maxPress_);
    return currents_[std::size_t(point)];
}

// For goals 1 and 2 the channels choose the module. On a version other than 0, A = B = 5 sets the
// second one if present, otherwise the first; A = 2 with B = 5 sets both. The first module is
// required in each case.
void TNORCalibratePFrame::startPressure(int point)
{
    const double current = currents_[std::size_t(point)];
    switch (FTargetGoal) {
    case 1:
    case 2: {
        TGKX* module = requireModule(gkx_[0]);
        const bool upperA = channelA_ >= 4 && channelA_ <= 6;
        if (gkx_[1] && ((FVersionID != 0 && upperA) || (FVersionID == 0 && channelA_ == 5)))
            module = gkx_[1];
        if (channelB_ != channelA_ && channelB_ >= 4 && channelB_ <= 6) {
            setModule(*requireModule(gkx_[1]), current);
            setModule(*requireModule(gkx_[0]), current);
        } else {
            setModule(*module, current);
        }
        break;
    }
    case 3:
        setModule(*requireModule(gkx_[0]), current);
        setModule(*requireModule(gkx_[1]), current);
        break;
    default:
        return; // goals 0 and 4 set no module
    }
    // References are filled in after the modules have confirmed, so a point that could not be set
    // gets none.
    for (int c = first_; c <= last_; ++c)
        reference_[std::size_t(c)][std::size_t(point)] = referenceOf(point);
}

// ---- device ----

void TNORCalibratePFrame::sensorsOff()
{
    if (FVersionID == 11)
        return;
    AwaitDevice(FDevice->SensorsOff(), FDeviceName + QStringLiteral(" отключение датчиков..."));
}

void TNORCalibratePFrame::deviceStart()
{
    if (FVersionID == 11)
        return;
    if (OnStep)
        OnStep(QStringLiteral("НОР запускаем измерение..."));
    // This starts as an empty range, so the loop below does nothing for a goal other than 1 to 3.
    int first = 0, last = -1;
    if (FTargetGoal == 1 || FTargetGoal == 2) {
        first = channelA_;
        last = channelB_;
    } else if (FTargetGoal == 3) {
        first = 1;
        last = FVersionID == 0 ? 5 : 6;
    }
    for (int c = first; c <= last; ++c) {
        FDevice->SetMaxPress(c, maxPress_);
        FDevice->SetMinCur(c, minCur_);
        FDevice->SetMaxCur(c, maxCur_);
        if (!SkippedChannel(c))
            AwaitDevice(FDevice->StartPressure(c), QString());
    }
}

// Version 9 is timed by its own measurement count, so the settle time from [Times] is not used for
// it here.
void TNORCalibratePFrame::settleWait()
{
    if (FVersionID == 9)
        WaitDeviceCycles();
    else
        Pause(settle_);
}

void TNORCalibratePFrame::readingsWait()
{
    if (FVersionID == 9)
        WaitDeviceCycles();
    else
        Pause(period_);
}

void TNORCalibratePFrame::readChannels()
{
    for (int c = first_; c <= last_; ++c)
        AwaitDevice(FDevice->ReadStatus(mkPressure, c), QStringLiteral("НОР считываем измеренные значения..."));
}

// Takes what readChannels last brought in, so it must follow that call. The accepted versions are
// the same as in neutralCoefficients; the two lists have to be changed together.
void TNORCalibratePFrame::NORRemember(int reading, int point)
{
    switch (FVersionID) {
    case 0:
    case 4:
    case 6:
    case 7:
    case 9:
    case 10:
    case 11:
        break;
    default:
        LastErr.RaiseFmt("{}.NORRemember - version ?", kClass);
    }
    for (int c = first_; c <= last_; ++c)
        readings_[std::size_t(reading)][std::size_t(c)][std::size_t(point)] =
            usePressures_ ? FDevice->GetPressure(c) : FDevice->GetCurrent(c);
}

void TNORCalibratePFrame::analyse(int point)
{
    switch (FVersionID) {
    case 0:
    case 1:
    case 4:
    case 5:
    case 6:
    case 7:
    case 9:
        ReduceMean(point, "канал: %d ZEBVal: %g NORVal: %g Pogr  : %g");
        return;
    case 10:
    case 11:
        // The spread limit is one fixed value for the boards, so the lambda ignores the reference
        // it is given.
        ReduceWithOutlierTest(
            point, [](int channel, double spread, double) { CheckPressureSpread(channel, spread); },
            [](double) { return PressureSpreadLimit(); });
        return;
    default:
        ShowResults();
    }
}

// ---- the calibration ----

void TNORCalibratePFrame::neutralCoefficients()
{
    // The points are to be read without the old correction. A line is neutral with multiplier 1
    // and offset 0; the boards get zeros throughout, because their parabola describes the
    // deviation and not the value.
    const bool line = FVersionID == 0 || FVersionID == 4 || FVersionID == 6 || FVersionID == 7 || FVersionID == 9;
    if (!line && !isBoard(FVersionID))
        LastErr.Raise("TNORCalibratePFrame.FCalibrate - FVersionID");
    for (int c = first_; c <= last_; ++c) {
        FDevice->SetPMul(c, 0);
        FDevice->SetPAdd(c, 0);
        if (line)
            FDevice->SetPMul(c, 1.0);
        else
            FDevice->SetPQuad(c, 0);
        if (!SkippedChannel(c))
            AwaitDevice(FDevice->Calibrate(c, 3), QString());
    }
}

void TNORCalibratePFrame::fitAndWrite()
{
    FitAndStore(0.01, isBoard(FVersionID), 3, [this](int c, const TRegressionCalibrate& fit) {
        FDevice->SetPAdd(c, fit.A);
        FDevice->SetPMul(c, fit.B);
        if (isBoard(FVersionID))
            FDevice->SetPQuad(c, fit.C);
    });
}

void TNORCalibratePFrame::FCalibrate()
{
    neutralCoefficients();
    ClearRangeData();
    // Must be set before analyse, which averages this many slots; a previous check run leaves it
    // at 1.
    readingsTaken_ = readingsPerPoint_;
    for (int point = 0; point < kPoints; ++point) {
        startPressure(point);
        // These versions have Ki raised for a while after each change of current, then settle with
        // the kept Ki.
        if (FVersionID == 6 || isBoard(FVersionID)) {
            RaisedCoefficientCycle(kKi);
            Pause(settle_);
        } else {
            settleWait();
        }
        // Checked once the input has settled and before readings are taken, so a failed sensor
        // ends the run and does not enter the mean.
        CheckSensorFailures(&TNORKBase::GetFailureP, QStringLiteral("давления"));
        TakeReadings(
            [&](int r) {
                readChannels();
                NORRemember(r, point);
            },
            [this] { readingsWait(); });
        analyse(point);
    }
    fitAndWrite();
}

// Goes from the last point down because the calibration left the modules at that current, so no
// settling is needed there except on version 9. startPressure is still called for it, as
// BeginCheckRun has cleared the references. A single reading gives an outlier test nothing to
// compare, so the boards take the plain mean here too.
void TNORCalibratePFrame::FCheck()
{
    usePressures_ = FVersionID != 11;
    BeginCheckRun();
    for (int point = kPoints - 1; point >= 0; --point) {
        startPressure(point);
        if (point != kPoints - 1 || FVersionID == 9)
            settleWait();
        readChannels();
        NORRemember(1, point);
        ReduceMean(point, "канал: %d ZEBVal: %g NORVal: %g Pogr  : %g");
    }
    JudgeCheck();
}

void TNORCalibratePFrame::modulesOff()
{
    for (TGKX* module : gkx_)
        if (module)
            setModule(*module, 0);
}

// The refusals come first because the steps after them use FDevice. The hook is set up before
// RequireBoardCalibrationMode, the first step that may wait for the device. The scope object drops
// the module connections also when a step raises.
void TNORCalibratePFrame::Calibrate()
{
    RefuseUnreadyRun();
    TDeviceEventsHook hook(FDevice, this);
    WatchModules(gkx_, &TGKX::OnWriteCurrent, wfGKX);
    TModuleWatchScope watch{*this};

    RequireBoardCalibrationMode();
    ClearDisplay();
    ResetCoefficientLabels();
    sensorsOff();
    deviceStart();
    // An earlier check may have left this true, while the calibration points are taken as
    // currents.
    usePressures_ = false;
    FCalibrate();
    ShowCoefficients(&TNORKBase::GetPMul, &TNORKBase::GetPAdd, isBoard(FVersionID) ? &TNORKBase::GetPQuad : nullptr);
    if (cbCheck->isChecked())
        FCheck();
    modulesOff();
}

} // namespace brenmo::zeb
