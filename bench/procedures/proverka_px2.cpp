/*
 * Takes an assembled device through temperature, fuse and flow and then starts the report. Three
 * GRX modules imitate the sensors of six channels, two per module, and the GIX generator feeds
 * both flow channels. Requests to the device pass through awaitAnswer, which turns a failing
 * answer into an exception, so one bad answer ends the run before the report is started. The
 * readings stay in FTo_, FT_ and dT_ or go straight to the log. Flashing is a separate path
 * through a programmer object that is created on demand.
 */
#include "bench/procedures/proverka_px2.h"

#include "bench/core/bench_ini.h"
#include "bench/core/debug_out.h"
#include "bench/core/last_err.h"
#include "bench/core/text_routines.h"
#include "bench/devices/nork_base.h"
#include "bench/devices/px2.h"
#include "bench/devices/px2_primary.h"
#include "bench/modules/gix.h"
#include "bench/modules/grx.h"
#include "bench/modules/module_driver.h"
#include "platform/app_paths.h"

#include <cmath>
#include <exception>

namespace brenmo::zeb {

namespace {

// Pt500 on both channels of a module; point codes 0 (30 °C) and 1 (70 °C).
constexpr int kBothChannels = 0;
constexpr int kPt500 = 2;
constexpr double kFlowFrequency = 1000;
// With 1000 Hz for 20 s each flow channel has received about 20 000 pulses when its rate is read.
constexpr int kFlowSeconds = 20;

// Holds a reference to the caller's flag, so the destructor also clears it when a step of the run
// raises.
struct TRunningScope {
    bool& running;
    explicit TRunningScope(bool& flag) : running(flag) { running = true; }
    ~TRunningScope() { running = false; }
};

} // namespace

TProverkaPX2::TProverkaPX2(SpreadsheetFactory factory)
    : TBaseWork(std::move(factory)), grx2_(std::make_unique<TGRX>()), grx3_(std::make_unique<TGRX>())
{
    Gates().Wire(*grx2_);
    Gates().Wire(*grx3_);
}

TProverkaPX2::~TProverkaPX2()
{
    // The report thread calls ExportReport of this class, so reports are ended here, before the
    // members are destroyed.
    EndReports();
}

void TProverkaPX2::RunCheck()
{
    // While the check runs the operator's stop ends it.
    TRunningScope running(FRunning);
    CheckTemper();
    CheckFuse();
    CheckFlowChannels();
    StartReport();
}

// The base GRX is waited for without naming it; the two extra modules have to be passed to the
// wait explicitly.
void TProverkaPX2::waitModule(TGRX& module)
{
    if (&module == &GRX())
        WaitConfirmation(wfGRX, QString());
    else
        WaitConfirmation(wfGRX, QString(), &module);
}

// Channel number 0 addresses both channels of the module, so one pass and one wait serve two
// device channels. Point and sensor are set before Imitate is called.
void TProverkaPX2::imitate(TGRX& module, int pointCode)
{
    module.SetTemperaturePoint(kBothChannels, pointCode);
    module.SetSensor(kBothChannels, kPt500);
    module.Imitate(kBothChannels);
    waitModule(module);
}

// The result is judged only for a request that was sent; otherwise it could belong to an earlier
// exchange.
void TProverkaPX2::awaitAnswer(bool sent)
{
    AwaitDevice(sent);
    // The model raises its event however the device answered: a device that fell silent must
    // stop the check, not leave the last values it read to be reported.
    if (const int result = FDevice->LastTransactionResult(); sent && result != 0)
        LastErr.Raise(AnswerFailureText(FDeviceName, result));
}

// The 3 s pause lies between the imitation and the reading. Both status reads must be answered
// before the loop collects the six values, which the device model counts from 0 and the table from
// 1.
void TProverkaPX2::readDevice(int point)
{
    FCountdown = 3;
    WaitConfirmation(wfTimer, QString());
    awaitAnswer(FDevice->ReadStatus(mkTemperature, 1));
    awaitAnswer(FDevice->ReadStatus(mkTemperature, 2));
    for (int channel = 1; channel <= kChannels; ++channel)
        FT_[std::size_t(channel)][std::size_t(point)] = FDevice->GetTemperature(channel - 1);
}

void TProverkaPX2::CheckTemper()
{
    DoLog(QStringLiteral("Проверка температуры"));
    if (!FDevice)
        LastErr.Raise("TBaseWork - no device selected");
    for (int channel = 1; channel <= kChannels; ++channel)
        awaitAnswer(FDevice->StartTemperature(channel));

    // The order fixes the channel numbers: module k serves channels 2k+1 and 2k+2, so the third
    // one (k = 2) serves 5 and 6.
    const std::array<TGRX*, 3> modules{&GRX(), grx2_.get(), grx3_.get()};
    auto keepReference = [this](TGRX& module, std::size_t k, int point) {
        for (int ch = 1; ch <= 2; ++ch)
            FTo_[2 * k + std::size_t(ch)][std::size_t(point)] = module.GetTemperature(ch);
    };
    // Point 1: 30 °C on all three modules.
    for (std::size_t k = 0; k < modules.size(); ++k) {
        imitate(*modules[k], 0);
        keepReference(*modules[k], k, 1);
    }
    readDevice(1);
    // Point 2: 70 °C on the first two modules; the third stays at 30 °C.
    for (std::size_t k = 0; k < 2; ++k) {
        imitate(*modules[k], 1);
        keepReference(*modules[k], k, 2);
    }
    // The third module is not switched again, but its reference is stored for point 2 too, because
    // the division below needs one for every channel and point.
    keepReference(*modules[2], 2, 2);
    readDevice(2);

    for (int point = 1; point <= kPoints; ++point)
        for (int channel = 1; channel <= kChannels; ++channel) {
            const auto c = std::size_t(channel);
            const auto p = std::size_t(point);
            // Relative deviation in percent: a reference of 70 and a reading of 69.3 give |1 -
            // 0.99| x 100 = 1.
            dT_[c][p] = std::fabs(1 - FT_[c][p] / FTo_[c][p]) * 100;
            DebugOut(QString::asprintf("%s.CheckTemper: %d FTo = %f, FT = %f, dT = %f", "TProverkaPX2", channel,
                                       FTo_[c][p], FT_[c][p], dT_[c][p])
                         .toStdString());
            // The check judges nothing: the operator reads the deviations and decides.
            DoLog(QStringLiteral("Канал %1, точка %2: To = %3 °C, T = %4 °C, dT = %5 %")
                      .arg(channel)
                      .arg(point)
                      .arg(FloatToStrFixed(FTo_[c][p], 2), FloatToStrFixed(FT_[c][p], 2),
                           FloatToStrFixed(dT_[c][p], 2)));
        }
}

// A null FDevice and a device of another type both make the cast null and end in the same
// exception.
TPX2& TProverkaPX2::Px2Device() const
{
    auto* device = dynamic_cast<TPX2*>(FDevice);
    if (!device)
        LastErr.Raise("TProverkaPX2 - no PX2 device selected");
    return *device;
}

void TProverkaPX2::CheckFuse()
{
    DoLog(QStringLiteral("Проверка предохранителя"));
    // The read has to be answered first: GetFuseState takes its value from the device model, not
    // from the line.
    awaitAnswer(FDevice->ReadParam(pkDeviceState, 1));
    DoLog(QStringLiteral("Предохранитель: %1").arg(Px2Device().GetFuseState()));
}

// With awaited false the commands are only marked as sent, so the clean-up after a failure does
// not enter another wait.
void TProverkaPX2::generatorOff(bool awaited)
{
    for (int channel = 1; channel <= 2; ++channel) {
        GIX().SetStarted(channel, false);
        if (awaited)
            WaitConfirmation(wfGIX, QString());
        else
            Gates().Of(&GIX(), wfGIX).SentUnawaited();
    }
}

void TProverkaPX2::CheckFlowChannels()
{
    DoLog(QStringLiteral("Проверка каналов расхода"));
    awaitAnswer(FDevice->StartConsumption(1));
    awaitAnswer(FDevice->StartConsumption(2));
    GIX().SetMode(0);
    WaitConfirmation(wfGIX, QString());
    try {
        for (int channel = 1; channel <= 2; ++channel) {
            GIX().SetFrequency(channel, kFlowFrequency);
            GIX().SetStarted(channel, true);
            WaitConfirmation(wfGIX, QString());
        }
        FCountdown = kFlowSeconds;
        WaitConfirmation(wfTimer, QString());
        // One status read serves both channels; the two rates are then taken from the model.
        awaitAnswer(FDevice->ReadStatus(mkFlow, 1));
        TPX2& device = Px2Device();
        DoLog(QStringLiteral("Расход из ТС измеренный (подача), м3/ч: %1").arg(FloatToStrFixed(device.GetFlowRate(1), 3)));
        DoLog(QStringLiteral("Расход ГВС измеренный, м3/ч: %1").arg(FloatToStrFixed(device.GetFlowRate(2), 3)));
    } catch (...) {
        // The generator must not run on after a failed or stopped check.
        try {
            // Without a manager there is no line to send the stop commands on, so they are left
            // out.
            if (GIX().MBManager())
                generatorOff(false);
        } catch (const std::exception& e) {
            DebugOut(std::string("TProverkaPX2.CheckFlowChannels - ") + e.what());
        }
        // The original exception goes on to the caller; a failure of the clean-up itself was only
        // logged.
        throw;
    }
    generatorOff(true);
}

// ---- the firmware ------------------------------------------------------------------------------

void TProverkaPX2::SetWindowHandle(QObject* receiver)
{
    // The programmer is bound to its receiver when it is built, so a different receiver means a
    // new programmer. The same one keeps the existing object.
    if (receiver == receiver_ && firmware_)
        return;
    receiver_ = receiver;
    TFirmwareHooks hooks;
    hooks.DoLog = [this](const QString& text) { DoLog(text); };
    hooks.DoMessage = [this](const QString& text) { DoMessage(text); };
    firmware_ = std::make_unique<TFirmwareProgrammer>(kFirmwareShortForm, std::move(hooks), receiver_,
                                                      TBenchIni().Path(), paths::programDir());
    firmware_->SetProgrammingFailed(programmingFailed_);
}

void TProverkaPX2::SetProgrammingFailed(bool value)
{
    // The value is kept here as well, so a programmer built later starts with it.
    programmingFailed_ = value;
    if (firmware_)
        firmware_->SetProgrammingFailed(value);
}

bool TProverkaPX2::ProgrammingFailed() const
{
    return firmware_ ? firmware_->ProgrammingFailed() : programmingFailed_;
}

void TProverkaPX2::ProgramFirmware(const QString& iniKey, const QString& stepTitle)
{
    // Without an earlier SetWindowHandle the programmer is built now, with whatever receiver_
    // holds, possibly null.
    if (!firmware_)
        SetWindowHandle(receiver_);
    firmware_->ProgramFirmware(iniKey, stepTitle);
}

// ---- report ------------------------------------------------------------------------------------

std::filesystem::path TProverkaPX2::ExportReport(TReportSession& session, const TBaseReportData& data)
{
    sheet::Workbook& book = session.AddWorkbook(sheet::templatePath("px2", "Protocol.xlt"));
    try {
        ExportWorkPlace(book, data);
        ExportZavodNumber(book, data);
        ExportSOVersion(book, data);
        ExportName(book, data);
        ExportDate(book, data);
        book.run("EIsTest");
    } catch (...) {
        SaveIncompleteReport(session, data);
    }
    return SaveReport(session, data);
}

} // namespace brenmo::zeb
