/*
 * Ties a verification procedure to the wizard: its messages, log lines and finish codes come in
 * through callbacks, and its reports through the signals of a worker. RunCheck runs calibration,
 * heat and pressure in turn. A code from the procedure passes ProcedureStep, which for the end of
 * the whole check waits for the reports, and then Finished, which by default opens the finish
 * dialog. AttachProcedure has to come first, since most of the overrides use proc_ without testing
 * it.
 */
#include "bench/frames/wizard/device_prov_frame.h"

#include "bench/core/last_err.h"
#include "bench/core/message_pump.h"
#include "bench/devices/nork_base.h"
#include "bench/frames/calibrate_p_frame.h"
#include "bench/frames/calibrate_t_frame.h"
#include "bench/modules/gix.h"
#include "bench/modules/gkx.h"
#include "bench/modules/grx.h"
#include "bench/procedures/base_work.h"
#include "bench/procedures/device_proverka.h"
#include "bench/procedures/poverka_report_worker.h"
#include "bench/procedures/poverka_results.h"
#include "bench/shell/mbm_frame.h"
#include "bench/shell/report_presenter.h"

#include <QLineEdit>
#include <QPlainTextEdit>

namespace brenmo::zeb {

namespace {

// The finish code of the whole check's end, after the pressure verification.
constexpr int kCheckDone = 9;

} // namespace

TDeviceProvFrame::TDeviceProvFrame(TWizardSpec spec, QWidget* parent)
    : TVerificationWizard(std::move(spec), parent),
      frameT_(std::make_unique<TNORCalibrateTFrame>()),
      frameP_(std::make_unique<TNORCalibratePFrame>()),
      reportWorker_(std::make_unique<TPoverkaReportWorker>())
{
    frameT_->SetDeviceID(1);
    frameP_->SetDeviceID(1);
    for (TNORCalibrateFrame* frame : {static_cast<TNORCalibrateFrame*>(frameT_.get()),
                                      static_cast<TNORCalibrateFrame*>(frameP_.get())}) {
        frame->OnStep = [this](const QString& text) { ShowStatus(text); };
        // A frame's stop goes straight to Finished and so does not wait for reports, unlike the
        // procedure's own codes, which pass through ProcedureStep.
        frame->OnStop = [this](std::uint8_t code) { Finished(code); };
    }
    TPoverkaReportWorker* worker = reportWorker_.get();
    connect(worker, &TPoverkaReportWorker::ReportStarted, &ReportPresenter(), &TReportPresenter::ReportStarted);
    connect(worker, &TPoverkaReportWorker::ReportWritten, this,
            [this](const QString& path) { ShowReportOutcome({true, std::filesystem::path(path.toStdString()), {}}); });
    // A failed report counts against the check only when ShowReportOutcome returns false.
    connect(worker, &TPoverkaReportWorker::ReportFailed, this, [this](const QString& text) {
        if (!ShowReportOutcome({false, {}, text}))
            reportFailed_ = true;
    });
    // With this object as the context, the lambda runs in the wizard's thread even if the signal
    // is raised in another one. The flag therefore changes only while events are being handled, as
    // in the wait of AwaitCheckReports.
    connect(worker, &TPoverkaReportWorker::ReportsDone, this, [this] { reportsDone_ = true; });
}

// Defined here because the header only forward-declares the types held by the unique_ptr members,
// and deleting them needs the full definitions.
TDeviceProvFrame::~TDeviceProvFrame() = default;

void TDeviceProvFrame::AttachProcedure(TDeviceProverka* procedure)
{
    // Kept as a plain pointer: the procedure is not owned here. In return it receives plain
    // pointers to the frames and the worker, which this object does own.
    proc_ = procedure;
    proc_->FOnMessage = [this](const QString& text) { ShowStatus(text); };
    proc_->FOnLog = [this](const QString& text) { AddLogLine(text); };
    proc_->FOnStep = [this](std::uint8_t code) { ProcedureStep(code); };
    proc_->SetCalibrateTFrame(frameT_.get());
    proc_->SetCalibratePFrame(frameP_.get());
    proc_->SetReportSink(reportWorker_.get());
    proc_->SetBootLoaderFace(this);
}

int TDeviceProvFrame::DeviceListAddress() const
{
    // A missing or non-numeric setting gives 0; " 12 " gives 12.
    return Setting(QStringLiteral("ModBusNOR"), QStringLiteral("search")).trimmed().toInt();
}

bool TDeviceProvFrame::RunCheck()
{
    // Lowered at the start, so a report that failed in an earlier check does not spoil this one.
    reportFailed_ = false;
    int failingCode = 9;
    try {
        BeforeCheck();
        proc_->CalibrateChannels();
        // The code moves on only once the part before has returned, so it names the part that
        // threw: a throw in CheckHeat ends with 7.
        failingCode = 7;
        proc_->CheckHeat();
        failingCode = 6;
        proc_->CheckPressure();
        return true;
    } catch (...) {
        // The finish text says only that the check failed: the operator reads why first.
        LastErr.ShowError(QStringLiteral("Ошибка"), true);
        LastErr.Clear();
        // Raised before Finished, so the flag is already set when the finish dialog opens.
        // Finished is called directly, so a calibration that fails with code 9 does not wait for
        // reports as ProcedureStep would.
        errorFlag_ = true;
        Finished(failingCode);
        return false;
    }
}

void TDeviceProvFrame::ProcedureStep(int code)
{
    if (code == kCheckDone)
        AwaitCheckReports();
    Finished(code);
}

void TDeviceProvFrame::AwaitCheckReports()
{
    // Must be lowered before the notice is requested; otherwise the value left by an earlier check
    // would end the wait at once.
    reportsDone_ = false;
    reportWorker_->RequestDoneNotice();
    WaitUntil([this] { return reportsDone_; });
    // The flag is only raised here, never lowered, so an error noted earlier in the check survives
    // reports that were all written.
    if (reportFailed_)
        errorFlag_ = true;
}

void TDeviceProvFrame::FinishDialog(int code)
{
    // Arms CheckFailed for the end of the whole check only; for the other codes it answers false,
    // because the later parts may not have been measured yet.
    judgingResults_ = code == kCheckDone;
    StepFinished(code);
    judgingResults_ = false;
}

bool TDeviceProvFrame::CheckFailed() const
{
    if (!judgingResults_)
        return false;
    const TPoverkaResults& results = proc_->Results();
    // Channels count from 1, and one miss is enough: channel 3 within tolerance for heat but not
    // for pressure fails the check.
    for (int channel = 1; channel <= kPoverkaChannels; ++channel) {
        if (!results.Fit(channel, kVerdictHeat) || !results.Fit(channel, kVerdictPressure))
            return true;
    }
    return false;
}

void TDeviceProvFrame::HandDeviceNameToProcedure(const QString& name)
{
    proc_->SetVersion(name);
}

void TDeviceProvFrame::HandSerialToProcedure()
{
    HandSerialTo(*proc_);
}

void TDeviceProvFrame::StopProcedure()
{
    proc_->Stop(1);
}

void TDeviceProvFrame::BindModuleAddresses(const TIntegerList& gix, const TIntegerList& gkx, const TIntegerList& grx)
{
    // A device's procedure may have no second module of a kind: nothing to bind then.
    const auto bindModule = [bench = BenchManager()](TZEB* module, int address) {
        if (module)
            BindUnit(*module, bench, address);
    };
    // Lists count from 0 and the procedure's modules from 1. A shorter list leaves the remaining
    // modules as they were, and addresses past the second are ignored.
    for (int i = 0; i < 2; ++i) {
        if (i < gix.Count())
            bindModule(proc_->GIX(i + 1), gix.Get(i));
        if (i < gkx.Count())
            bindModule(proc_->GKX(i + 1), gkx.Get(i));
    }
    for (int i = 0; i < 3 && i < grx.Count(); ++i)
        bindModule(proc_->GRX(i + 1), grx.Get(i));
}

bool TDeviceProvFrame::HasDeviceModel() const
{
    return proc_->Device() != nullptr;
}

void TDeviceProvFrame::BindDeviceModels()
{
    // Needs HasDeviceModel to be true, since the pointer is used without a test.
    BindUnit(*proc_->Device(), DeviceManager(), DeviceListAddress());
}

void TDeviceProvFrame::FinishExtras(int code, bool failed)
{
    // What was measured before the failure is kept in a report of its own.
    if (!failed)
        return;
    // Codes other than these two start no extra report, even after a failure.
    if (code == psPressureVerified)
        proc_->StartPressureReport();
    else if (code == psHeatVerified)
        proc_->StartWarmReport();
}

TFlashOutcome TDeviceProvFrame::TakeProgrammerOutcome(QEvent* e, QString* endedText)
{
    return proc_->Programmer().TakeOutcome(e, endedText);
}

const TFirmwareProgrammer* TDeviceProvFrame::FirmwareProgrammer() const
{
    // Null until AttachProcedure has run, so this may be asked early.
    return proc_ ? &proc_->Programmer() : nullptr;
}

QString TDeviceProvFrame::ReportFolder() const
{
    return proc_->ReportDir();
}

} // namespace brenmo::zeb
