/*
 * Carries a calibration from raw readings to stored coefficients, whatever quantity is measured. A
 * derived frame sets the range first_ to last_, fills reference_ and readings_ at each point and
 * calls a Reduce method, which leaves value_ and error_ for the labels, the fit and the check.
 * Waits pump events, so ticks and module answers are served while a run stands in one of them.
 * readingsTaken_ must be set before a reduction, and all three points must be reduced before
 * FitAndStore fits them and sends the coefficients channel by channel.
 */
#include "bench/frames/calibrate_frame.h"

#include "bench/core/bench_ini.h"
#include "bench/core/debug_out.h"
#include "bench/core/last_err.h"
#include "bench/core/procedure_clock.h"
#include "bench/core/text_routines.h"
#include "bench/devices/nork_base.h"
#include "bench/modules/module_driver.h"
#include "bench/procedures/calibration_reduction.h"

#include <QCheckBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QLabel>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

namespace brenmo::zeb {

namespace {

constexpr const char* kReadingsKey = " кол-во измерений в точке";
constexpr const char* kTimes = "Times";

QLabel* valueLabel(QWidget* parent, const QString& name)
{
    auto* label = new QLabel(QStringLiteral("0.00"), parent);
    label->setObjectName(name);
    label->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    label->setMinimumWidth(70);
    return label;
}

} // namespace

TNORCalibrateFrame::TNORCalibrateFrame(QWidget* parent, const char* className, std::array<const char*, 2> groupNames,
                                       TTimesKeys keys, double checkLimit)
    : QWidget(parent), className_(className), keys_(keys), checkLimit_(checkLimit)
{
    buildForm(groupNames);
    timer = new QTimer(this);
    timer->setInterval(ScaledMilliseconds(1000));
    connect(timer, &QTimer::timeout, this, [this] { TimerTimer(); });
}

void TNORCalibrateFrame::SetCheckRun(bool on)
{
    cbCheck->setChecked(on);
}

// The ini keys begin with the device name, so without one there is nothing to write under. An
// exception leaving a destructor would end the program, so a failed write is caught and traced.
TNORCalibrateFrame::~TNORCalibrateFrame()
{
    ForgetModules();
    if (FDeviceName.isEmpty())
        return;
    try {
        WriteTimes();
    } catch (const std::exception& e) {
        DebugOutFmt("{}: [Times] not written: {}", className_, e.what());
    }
}

// Grid rows of a group: 0 holds the headings, 1 to 3 the points, 4 to 6 the coefficients. Side 1
// with p = 2 gives the suffix "B3", hence lblNORB3.
void TNORCalibrateFrame::buildForm(std::array<const char*, 2> groupNames)
{
    auto* top = new QVBoxLayout(this);
    // The two channels one above the other: side by side they would need more width than the
    // workspace has in the main window at its default size.
    auto* groups = new QVBoxLayout;
    top->addLayout(groups);
    const char* side[2] = {"A", "B"};
    for (int s = 0; s < 2; ++s) {
        gb[std::size_t(s)] = new QGroupBox(this);
        gb[std::size_t(s)]->setObjectName(QString::fromLatin1(groupNames[std::size_t(s)]));
        auto* grid = new QGridLayout(gb[std::size_t(s)]);
        grid->addWidget(new QLabel(QStringLiteral("НОР"), gb[std::size_t(s)]), 0, 1);
        grid->addWidget(new QLabel(QStringLiteral("ЗЕБ"), gb[std::size_t(s)]), 0, 2);
        grid->addWidget(new QLabel(QStringLiteral("погр., %"), gb[std::size_t(s)]), 0, 3);
        for (int p = 0; p < kPoints; ++p) {
            const QString n = QString::fromLatin1(side[s]) + QString::number(p + 1);
            grid->addWidget(new QLabel(QString::number(p + 1), gb[std::size_t(s)]), p + 1, 0);
            lblNOR[std::size_t(s)][std::size_t(p)] = valueLabel(gb[std::size_t(s)], QStringLiteral("lblNOR") + n);
            lblZEB[std::size_t(s)][std::size_t(p)] = valueLabel(gb[std::size_t(s)], QStringLiteral("lblZEB") + n);
            lblPogr[std::size_t(s)][std::size_t(p)] = valueLabel(gb[std::size_t(s)], QStringLiteral("lblPogr") + n);
            grid->addWidget(lblNOR[std::size_t(s)][std::size_t(p)], p + 1, 1);
            grid->addWidget(lblZEB[std::size_t(s)][std::size_t(p)], p + 1, 2);
            grid->addWidget(lblPogr[std::size_t(s)][std::size_t(p)], p + 1, 3);
        }
        const QString x = QString::fromLatin1(side[s]);
        auto coefficient = [&](int row, const QString& caption, const QString& name, std::array<QLabel*, 2>& caps,
                               std::array<QLabel*, 2>& values) {
            caps[std::size_t(s)] = new QLabel(caption, gb[std::size_t(s)]);
            caps[std::size_t(s)]->setObjectName(name + x + QStringLiteral("Cap"));
            values[std::size_t(s)] = valueLabel(gb[std::size_t(s)], name + x);
            values[std::size_t(s)]->setText(QStringLiteral("00.00"));
            grid->addWidget(caps[std::size_t(s)], row, 0, 1, 2);
            grid->addWidget(values[std::size_t(s)], row, 2, 1, 2);
        };
        coefficient(4, QStringLiteral("мульт. поправка"), QStringLiteral("lblMul"), lblMulCap, lblMul);
        coefficient(5, QStringLiteral("адд. поправка"), QStringLiteral("lblAdd"), lblAddCap, lblAdd);
        coefficient(6, QStringLiteral("квадр. поправка"), QStringLiteral("lblQuad"), lblQuadCap, lblQuad);
        groups->addWidget(gb[std::size_t(s)]);
    }
    cbCheck = new QCheckBox(QStringLiteral("Проверка калибровки"), this);
    cbCheck->setObjectName(QStringLiteral("cbCheck"));
    // The box is hidden but still holds the choice of a check run, which SetCheckRun sets and the
    // calibration reads near its end.
    cbCheck->setVisible(false);
    top->addWidget(cbCheck);
    top->addStretch(1);
}

// FDeviceName and FVersionID must be set before the call: the name starts every key and the
// version picks the default number of readings.
void TNORCalibrateFrame::ReadTimes()
{
    const TBenchIni ini;
    const QString section = QString::fromLatin1(kTimes);
    period_ = ini.ReadInteger(section, timesKey(keys_.period), 10);
    settle_ = ini.ReadInteger(section, timesKey(keys_.settle), 30);
    coefSettle_ = ini.ReadInteger(section, timesKey(keys_.coefSettle), 3);
    coef_ = ini.ReadInteger(section, timesKey(keys_.coef), 255);
    const int readingsDefault = FVersionID >= 10 && FVersionID <= 12 ? 4 : 3;
    // readings_ has slots up to kMaxReadings, so a larger number from the file is cut: 25 becomes
    // 20, and WriteTimes puts back the 20.
    readingsPerPoint_ = std::min(kMaxReadings, ini.ReadInteger(section, timesKey(kReadingsKey), readingsDefault));
}

void TNORCalibrateFrame::WriteTimes()
{
    TBenchIni ini;
    const QString section = QString::fromLatin1(kTimes);
    ini.WriteInteger(section, timesKey(keys_.period), period_);
    ini.WriteInteger(section, timesKey(keys_.settle), settle_);
    ini.WriteInteger(section, timesKey(keys_.coefSettle), coefSettle_);
    ini.WriteInteger(section, timesKey(keys_.coef), coef_);
    ini.WriteInteger(section, timesKey(kReadingsKey), readingsPerPoint_);
}

// ---- waits ----

void TNORCalibrateFrame::WaitConfirmation(TWaitKind kind, const QString& text)
{
    if (OnStep)
        OnStep(text);
    // An empty text asks for the standard message. The device name is picked before the table is
    // touched; a kind beyond wfGKX shows the message without a name.
    if (text.isEmpty() && OnStep) {
        static const char* const who[] = {"ГРХ-2", "ГИХ", nullptr, "ГКХ"};
        const QString name = kind == wfDevice ? FDeviceName
                             : kind <= wfGKX  ? QString::fromUtf8(who[kind])
                                              : QString();
        OnStep(name + QStringLiteral("- ждем подтверждение..."));
    }
    if (kind == wfTimer) {
        timerWait_ = true;
        timer->setInterval(ScaledMilliseconds(1000));
        timer->start();
        try {
            WaitUntil([this] { return !timerWait_; });
        } catch (...) {
            // A wait that ends by an exception must leave no running timer, or later ticks would
            // go on lowering FCountdown and calling OnStep.
            timer->stop();
            timerWait_ = false;
            throw;
        }
        timer->stop();
        return;
    }
    WaitForAnswer(kind, this);
}

// The count is set before the timer starts, as the ticks work on it. Pause(3) reports 3, then
// TickText for 2, 1 and 0, and returns after the third tick. Pause(0) still lasts one tick, since
// the count is tested after it is lowered.
void TNORCalibrateFrame::Pause(int seconds)
{
    FCountdown = seconds;
    WaitConfirmation(wfTimer, QString::number(seconds));
}

void TNORCalibrateFrame::TimerTimer()
{
    --FCountdown;
    if (OnStep)
        OnStep(TickText(FCountdown));
    if (FCountdown <= 0) {
        timer->stop();
        timerWait_ = false;
    }
}

// The next tick lowers the count to -1, which ends the pause like a normal countdown. Nothing is
// raised, so the waiting method goes on with its next step. Outside a pause it has no effect, as
// Pause sets the count anew.
void TNORCalibrateFrame::Stop()
{
    FCountdown = 0;
}

// The parameter is read before the loop so that the start count is a fresh one. The loop ends when
// the count is at least two above it: from 7, a count of 8 goes round again and 9 ends it.
void TNORCalibrateFrame::WaitDeviceCycles()
{
    AwaitDevice(FDevice->ReadParam(18, 1), QString());
    const int start = FDevice->GetMeasureCount();
    int now = start;
    do {
        AwaitDevice(FDevice->ReadParam(18, 1), QString());
        Pause(2);
        now = FDevice->GetMeasureCount();
    } while (now <= start + 1);
}

// The operation has already run when its result arrives here as QUEUED. False means there is no
// answer to wait for, and the method returns without an error. After a wait, a result other than 0
// is raised with the device name.
void TNORCalibrateFrame::AwaitDevice(bool queued, const QString& text)
{
    if (!queued)
        return;
    WaitConfirmation(wfDevice, text);
    if (const int result = FDevice->LastTransactionResult(); result != 0)
        LastErr.Raise(AnswerFailureText(FDeviceName, result));
}

void TNORCalibrateFrame::ForgetModules()
{
    for (const QMetaObject::Connection& c : moduleConnections_)
        disconnect(c);
    moduleConnections_.clear();
}

// KIND 19 works on Kr, any other value on Ki. The parameter is read first so that the kept value
// is the one in the device.
void TNORCalibrateFrame::RaisedCoefficientCycle(std::uint8_t kind)
{
    const bool kr = kind == 19;
    AwaitDevice(FDevice->ReadParam(kind, 1), QString());
    const int kept = kr ? FDevice->GetKr() : FDevice->GetKi();
    auto set = [&](int value) { kr ? FDevice->SetKr(value) : FDevice->SetKi(value); };
    set(coef_);
    // From here the raised value may be in the device, so leaving by an exception has to put the
    // kept one back.
    try {
        AwaitDevice(FDevice->WriteParam(kind, 1), QString());
        Pause(coefSettle_);
    } catch (...) {
        set(kept);
        // A failure of this write is traced and swallowed, so that the throw below passes on the
        // first failure, the one that ended the cycle.
        try {
            FDevice->WriteParam(kind, 1);
        } catch (const std::exception& e) {
            DebugOutFmt("{}: the kept coefficient {} not written back: {}", className_, kept, e.what());
        }
        throw;
    }
    set(kept);
    AwaitDevice(FDevice->WriteParam(kind, 1), QString());
}

// ---- data ----

bool TNORCalibrateFrame::SkippedChannel(int channel) const
{
    return FVersionID == 0 && channel == 3;
}

// The range comes from channel numbers that are set unchecked, so it is clamped to the table's 1
// to 6. Channels outside the range keep their data, and the check flags stay until JudgeCheck sets
// them.
void TNORCalibrateFrame::ClearRangeData()
{
    for (int c = std::max(1, first_); c <= std::min(kChannels, last_); ++c)
        for (int p = 0; p < kPoints; ++p) {
            reference_[std::size_t(c)][std::size_t(p)] = 0;
            value_[std::size_t(c)][std::size_t(p)] = 0;
            error_[std::size_t(c)][std::size_t(p)] = 0;
            for (auto& reading : readings_)
                reading[std::size_t(c)][std::size_t(p)] = 0;
        }
}

void TNORCalibrateFrame::ClearDisplay()
{
    for (int s = 0; s < 2; ++s)
        for (int p = 0; p < kPoints; ++p) {
            lblNOR[std::size_t(s)][std::size_t(p)]->setText(QStringLiteral("0.00"));
            lblZEB[std::size_t(s)][std::size_t(p)]->setText(QStringLiteral("0.00"));
            lblPogr[std::size_t(s)][std::size_t(p)]->setText(QStringLiteral("0.0000"));
        }
}

void TNORCalibrateFrame::ResetCoefficientLabels()
{
    for (int s = 0; s < 2; ++s) {
        lblMul[std::size_t(s)]->setText(QStringLiteral("00.00"));
        lblAdd[std::size_t(s)]->setText(QStringLiteral("00.00"));
        lblQuad[std::size_t(s)]->setText(QStringLiteral("00.00"));
    }
}

void TNORCalibrateFrame::ShowCoefficient(QLabel* label, double value)
{
    label->setText(FloatToStrFixed(value, 4));
}

// Reading numbers start at 1, so slot 0 is not used. With readingsTaken_ at 4 the result holds
// slots 1 to 4, and slots filled by an earlier, longer run stay out.
std::vector<double> TNORCalibrateFrame::readingsOf(int channel, int point) const
{
    std::vector<double> out;
    for (int r = 1; r <= readingsTaken_ && r <= kMaxReadings; ++r)
        out.push_back(readings_[std::size_t(r)][std::size_t(channel)][std::size_t(point)]);
    return out;
}

// TRACEFORMAT must take an int and three doubles, in the order channel, reference, value, error,
// because they are passed as variable arguments.
void TNORCalibrateFrame::ReduceMean(int point, const char* traceFormat)
{
    for (int c = first_; c <= last_; ++c) {
        if (SkippedChannel(c))
            continue;
        const auto ch = std::size_t(c), p = std::size_t(point);
        value_[ch][p] = PlainMean(readingsOf(c, point));
        error_[ch][p] = RelativeErrorPercent(value_[ch][p], reference_[ch][p]);
        DebugOut(QString::asprintf(traceFormat, c, reference_[ch][p], value_[ch][p], error_[ch][p]).toStdString());
    }
    ShowResults();
}

// The value and error are stored and traced before CHECKSPREAD is called, so if that raises, the
// trace already shows the figures of the refused channel. The channels after it are then not
// reduced and the labels not refreshed.
void TNORCalibrateFrame::ReduceWithOutlierTest(int point, const std::function<void(int, double, double)>& checkSpread,
                                               const std::function<double(double)>& spreadLimit)
{
    for (int c = first_; c <= last_; ++c) {
        const auto ch = std::size_t(c), p = std::size_t(point);
        const TOutlierReduction r = OutlierMean(readingsOf(c, point), className_);
        DebugOut(QString::asprintf("(%d) k1 = %g, k2 = %g", c, r.k1, r.k2).toStdString());
        DebugOut(QString::asprintf("(%d) b = %d, e = %d, n = %d", c, r.first + 1, r.last + 1, r.kept).toStdString());
        value_[ch][p] = r.value;
        error_[ch][p] = RelativeErrorPercent(r.value, reference_[ch][p]);
        DebugOut(QString::asprintf("Analaze2: %d ZEBVal: %g NORVal: %g Pogr  : %g", c, reference_[ch][p],
                                   value_[ch][p], error_[ch][p])
                     .toStdString());
        DebugOut(QString::asprintf("(%d) S = %e delta = %e", c, r.spread, spreadLimit(reference_[ch][p])).toStdString());
        checkSpread(c, r.spread, reference_[ch][p]);
    }
    ShowResults();
}

// The test is strict and on the absolute value: with a limit of 0.5 an error of 0.5 passes and
// -0.6 sets the flag. One flagged point is enough for FCheckError. Flags outside the range keep
// their old state.
void TNORCalibrateFrame::JudgeCheck()
{
    FCheckError = 0;
    for (int c = first_; c <= last_; ++c) {
        if (SkippedChannel(c))
            continue;
        for (int p = 0; p < kPoints; ++p) {
            checkFlag_[std::size_t(c)][std::size_t(p)] = std::fabs(error_[std::size_t(c)][std::size_t(p)]) > checkLimit_;
            if (checkFlag_[std::size_t(c)][std::size_t(p)])
                FCheckError = 1;
        }
    }
}

void TNORCalibrateFrame::RefuseGoalWithoutReference() const
{
    // Goals 0 and 4 set no module and take no reference: an error against a reference of 0
    // and a fit onto 0 would write nonsense into the device.
    if (FTargetGoal == 0 || FTargetGoal == 4)
        LastErr.RaiseFmt("{}.Calibrate FTargetGoal -?", className_);
}

void TNORCalibrateFrame::RefuseUnreadyRun() const
{
    RefuseGoalWithoutReference();
    if (!FDevice)
        LastErr.RaiseFmt("{}.Calibrate FDevice = nil", className_);
}

void TNORCalibrateFrame::RequireBoardCalibrationMode()
{
    if (FVersionID != 11)
        return;
    AwaitDevice(FDevice->ReadParam(24, 1), QString());
    if (FDevice->GetOperatingMode() != 3)
        LastErr.Raise("Прибор не находится в режиме \"КАЛИБРОВКА\"!");
}

// The failures of a channel are read from the device before FAILED is asked. Channels are taken in
// order and the first failed one ends the run, so later ones go unreported.
void TNORCalibrateFrame::CheckSensorFailures(bool (TNORKBase::*failed)(int), const QString& what)
{
    const int last = FVersionID == 0 ? 1 : last_;
    for (int c = first_; c <= last; ++c) {
        AwaitDevice(FDevice->ReadFailures(c), QString());
        if ((FDevice->*failed)(c))
            LastErr.Raise(FDeviceName + QStringLiteral(" - отказ дачика %1 в %2 канале").arg(what).arg(c));
    }
}

// With readingsTaken_ at 1, ReduceMean averages slot 1 alone, and GetNORSample returns that same
// slot. The points of the calibration are lost here, so the fit must be done before.
void TNORCalibrateFrame::BeginCheckRun()
{
    ClearDisplay();
    ClearRangeData();
    readingsTaken_ = 1;
    currentReading_ = 1;
}

// There is no wait after the last reading: three readings have two waits. currentReading_ moves
// first, so during READ GetNORSample already looks at the slot being filled.
void TNORCalibrateFrame::TakeReadings(const std::function<void(int r)>& read, const std::function<void()>& between)
{
    for (int r = 1; r <= readingsPerPoint_; ++r) {
        currentReading_ = r;
        read(r);
        if (r < readingsPerPoint_)
            between();
    }
}

// WRITE puts the coefficients into the device object, then Calibrate is called and its answer
// awaited before the next channel. fits counts from the start of the range: with the range 4 to 6,
// channel 5 takes fits[1]. If a channel fails, those before it have already been stored.
void TNORCalibrateFrame::FitAndStore(double k, bool deviation, std::uint8_t kind,
                                     const std::function<void(int channel, const TRegressionCalibrate& fit)>& write)
{
    const std::vector<TRegressionCalibrate> fits = FitChannels(k, deviation);
    for (int c = first_; c <= last_; ++c) {
        if (SkippedChannel(c))
            continue;
        write(c, fits[std::size_t(c - first_)]);
        AwaitDevice(FDevice->Calibrate(c, kind), QString());
    }
}

// A channel that the run did not calibrate keeps its label text, so coefficients from elsewhere
// are not shown as results of this run.
void TNORCalibrateFrame::ShowCoefficients(TCoefficientGetter mul, TCoefficientGetter add, TCoefficientGetter quad)
{
    const int channels[2] = {channelA_, channelB_};
    for (int s = 0; s < 2; ++s) {
        const int c = channels[s];
        if (c < first_ || c > last_ || SkippedChannel(c))
            continue;
        ShowCoefficient(lblMul[std::size_t(s)], (FDevice->*mul)(c));
        ShowCoefficient(lblAdd[std::size_t(s)], (FDevice->*add)(c));
        if (quad)
            ShowCoefficient(lblQuad[std::size_t(s)], (FDevice->*quad)(c));
    }
}

void TNORCalibrateFrame::ShowResults()
{
    const int channels[2] = {channelA_, channelB_};
    for (int s = 0; s < 2; ++s) {
        const int c = channels[s];
        if (c < 1 || c > kChannels)
            continue;
        for (int p = 0; p < kPoints; ++p) {
            const auto ch = std::size_t(c), pt = std::size_t(p), side = std::size_t(s);
            lblNOR[side][pt]->setText(FloatToStrFixed(value_[ch][pt], 2));
            lblZEB[side][pt]->setText(FloatToStrFixed(reference_[ch][pt], 2));
            lblPogr[side][pt]->setText(FloatToStrFixed(error_[ch][pt], 4));
        }
    }
}

// ---- queries ----

namespace {

// Guards the queries below, which are open to callers outside the class. Row 0 exists in the
// tables but is no channel, so 0 is refused too.
bool inTable(int channel, int point)
{
    return channel >= 1 && channel <= TNORCalibrateFrame::kChannels && point >= 0 &&
           point < TNORCalibrateFrame::kPoints;
}

} // namespace

double TNORCalibrateFrame::GetNORVal(int channel, int point) const
{
    return inTable(channel, point) ? value_[std::size_t(channel)][std::size_t(point)] : 0;
}

double TNORCalibrateFrame::GetZEBVal(int channel, int point) const
{
    return inTable(channel, point) ? reference_[std::size_t(channel)][std::size_t(point)] : 0;
}

double TNORCalibrateFrame::GetPogr(int channel, int point) const
{
    return inTable(channel, point) ? error_[std::size_t(channel)][std::size_t(point)] : 0;
}

double TNORCalibrateFrame::GetNORSample(int channel, int point) const
{
    if (!inTable(channel, point) || currentReading_ < 1 || currentReading_ > kMaxReadings)
        return 0;
    return readings_[std::size_t(currentReading_)][std::size_t(channel)][std::size_t(point)];
}

// The comparison is negated so that an error that is not a number counts as outside the limit; a
// plain > would let it pass.
bool TNORCalibrateFrame::CheckPogr(int channel) const
{
    for (int p = 0; p < kPoints; ++p)
        if (!(std::fabs(GetPogr(channel, p)) <= checkLimit_))
            return false;
    return true;
}

bool TNORCalibrateFrame::CheckFlag(int channel, int point) const
{
    return inTable(channel, point) && checkFlag_[std::size_t(channel)][std::size_t(point)];
}

// X takes the device values and Y the references, so the fit leads from what the device shows to
// what it should show. A skipped channel still takes its place in the result, which keeps the
// index channel - first_ right.
std::vector<TRegressionCalibrate> TNORCalibrateFrame::FitChannels(double k, bool deviation) const
{
    std::vector<TRegressionCalibrate> fits;
    for (int c = first_; c <= last_; ++c) {
        TRegressionCalibrate fit(kPoints);
        fit.K = k;
        if (!SkippedChannel(c)) {
            for (int p = 0; p < kPoints; ++p) {
                fit.X[std::size_t(p)] = value_[std::size_t(c)][std::size_t(p)];
                fit.Y[std::size_t(p)] = reference_[std::size_t(c)][std::size_t(p)];
            }
            if (deviation)
                fit.FitDeviation(2);
            else
                fit.LeastSquares();
        }
        fits.push_back(std::move(fit));
    }
    return fits;
}

} // namespace brenmo::zeb
