#include "bench/frames/wizard/px2_prov_frame.h"

#include "bench/core/last_err.h"
#include "bench/devices/nork_base.h"
#include "bench/frames/wizard/px2_prov_table.h"
#include "bench/modules/gix.h"
#include "bench/modules/grx.h"
#include "bench/procedures/proverka_px2.h"
#include "bench/shell/mbm_frame.h"

#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>

namespace brenmo::zeb {

namespace {

const QString kBench = QStringLiteral("ModBusZEB");
const QString kDevices = QStringLiteral("ModBusNOR");
const QString kSearch = QStringLiteral("search");
// The device-type form of the PX2 device.
constexpr std::uint8_t kDeviceVersion = 14;
// The finish codes of the automatic step's own failures.
constexpr int kStoppedByOperator = 0;
constexpr int kStoppedByErrors = 9;

} // namespace

TPX2ProvFrame::TPX2ProvFrame(QWidget* parent)
    : TVerificationWizard(Px2ProvSpec(), parent), procedure_(std::make_unique<TProverkaPX2>())
{
    procedure_->SetVersion(kDeviceVersion);
    procedure_->FOnMessage = [this](const QString& text) { ShowStatus(text); };
    procedure_->FOnLog = [this](const QString& text) { AddLogLine(text); };
    HookReports(*procedure_, [this](int code) { Finished(code); });
    procedure_->SetBootLoaderFace(this);
    procedure_->SetWindowHandle(this);
    lblStatus->hide();
}

TPX2ProvFrame::~TPX2ProvFrame()
{
    procedure_.reset();
}

int TPX2ProvFrame::DeviceListAddress() const
{
    return Setting(kDevices, kSearch).trimmed().toInt();
}

// ---- tabs

void TPX2ProvFrame::OnShow(const QString& tab)
{
    if (tab == QLatin1String("tsZEB")) {
        GIX().Clear();
        GRX().Clear();
        CurrentMemo()->clear();
        PostWizardMessage(this, WM_CONNECT, 1);
        btnBack->setEnabled(false);
        btnNext->setFocus();
    } else if (tab == QLatin1String("tsBL")) {
        CurrentMemo()->clear();
        PostWizardMessage(this, WM_PROGRAM, 1);
        btnBack->setEnabled(false);
        // Next leads to the device's check: it waits for the flashed module.
        btnNext->setEnabled(false);
        btnNext->setFocus();
    } else if (tab == QLatin1String("tsNOR")) {
        CurrentMemo()->clear();
        PostWizardMessage(this, WM_CONNECT, 2);
        btnNext->setFocus();
    } else if (tab == QLatin1String("tsAuto")) {
        CurrentMemo()->clear();
        stopRequested_ = false;
        ShowAutomaticTab();
    } else {
        TVerificationWizard::OnShow(tab);
    }
}

void TPX2ProvFrame::PageErrorOnTab(const QString& tab)
{
    // The device's tab shows no box: the operator repeats it with Back and Next.
    if (tab == QLatin1String("tsBL"))
        FlashingFailure(stage_);
}

// ---- the bench and the device

void TPX2ProvFrame::WMConnect(int lParam)
{
    RunConnectStep(lParam, [this] { ConnectBench(); }, [this] { ConnectDevice(); });
}

void TPX2ProvFrame::ConnectBench()
{
    btnNext->setEnabled(false);
    btnBack->setEnabled(false);
    ClearMemo(QStringLiteral("memZEB"));
    EnsureLinkOpen(BenchLink(), 5);
    SearchBenchModules(Setting(kBench, kSearch));
    SetDeviceAddress(DeviceListAddress());
    SetDeviceManager(DevicesLink()->ModBusManager());
    SetZEBManager(BenchLink()->ModBusManager());
    BindDevices();
    btnNext->setEnabled(true);
    btnBack->setEnabled(true);
    btnNext->setFocus();
}

void TPX2ProvFrame::SearchDevice()
{
    SearchDevicesLink(Setting(kDevices, kSearch));
}

void TPX2ProvFrame::ConnectDevice()
{
    ClearMemo(QStringLiteral("memNOR"));
    SearchDevice();
    btnNextClick();
}

void TPX2ProvFrame::BindModuleAddresses(const TIntegerList& gix, const TIntegerList&, const TIntegerList& grx)
{
    TModBusManager* bench = BenchManager();
    if (gix.Count() > 0)
        BindUnit(procedure_->GIX(), bench, gix.Get(0));
    TGRX* modules[] = {&procedure_->GRX(), &procedure_->GRX2(), &procedure_->GRX3()};
    for (int i = 0; i < 3 && i < grx.Count(); ++i)
        BindUnit(*modules[i], bench, grx.Get(i));
}

bool TPX2ProvFrame::HasDeviceModel() const
{
    return procedure_->Device() != nullptr;
}

void TPX2ProvFrame::BindDeviceModels()
{
    BindUnit(*procedure_->Device(), DeviceManager(), DeviceListAddress());
}

// ---- flashing through the external programmer

void TPX2ProvFrame::WMProgram(int lParam)
{
    try {
        if (lParam == 1) {
            StartFlashing();
        } else if (lParam == 2) {
            stage_ = 2;
            if (procedure_->ProgrammingFailed())
                LastErr.Raise("");
            currentMemo_ = Memo(QStringLiteral("memBL"));
            ShowFlashingDone();
        }
    } catch (...) {
        // The programmer's own reason (missing, not startable) first: the stage's box does not
        // name it, and a device after the first leaves a stage that has no box. No answer will
        // come to wait for; the module is not flashed, so Next stays off and Back leads to the
        // serial tab (from there the step again, or the flashing skipped).
        LastErr.ShowError(QStringLiteral("Ошибка"), true);
        LastErr.Clear();
        btnNext->setEnabled(false);
        btnBack->setEnabled(true);
        FlashingFailure(stage_);
    }
}

void TPX2ProvFrame::StartFlashing()
{
    ClearLinkLogs();
    // The programmer needs the port; the link reports its closing inside the request.
    CloseLink(DevicesLink());
    // The stage stays as the earlier steps left it (1 after the bench tab, 4 when the device's
    // tab found its port busy): a programmer that cannot start is told by that stage's box too.
    procedure_->ProgramFirmware(QStringLiteral("project"), QStringLiteral("Программирование модуля ВП"));
}

TFlashOutcome TPX2ProvFrame::TakeProgrammerOutcome(QEvent* e, QString* endedText)
{
    TFirmwareProgrammer* firmware = procedure_->Firmware();
    return firmware ? firmware->TakeOutcome(e, endedText) : TFlashOutcome::None;
}

const TFirmwareProgrammer* TPX2ProvFrame::FirmwareProgrammer() const
{
    return procedure_ ? procedure_->Firmware() : nullptr;
}

// ---- committing

void TPX2ProvFrame::CommitPage()
{
    if (ActiveTabName() == QLatin1String("tsAuto"))
        stopRequested_ = true;
    TVerificationWizard::CommitPage();
}

// The firmware text of the device that answered the search: the report names it.
void TPX2ProvFrame::HandDeviceNameToProcedure(const QString& name)
{
    procedure_->SetVersion(name);
}

void TPX2ProvFrame::HandSerialToProcedure()
{
    HandSerialTo(*procedure_);
}

void TPX2ProvFrame::StopProcedure()
{
    procedure_->Stop();
}

QString TPX2ProvFrame::ReportFolder() const
{
    return QString::fromStdString(procedure_->ReportDir().string());
}

// ---- the automatic check

void TPX2ProvFrame::WMAuto(int)
{
    try {
        RunAutomaticCheck();
    } catch (...) {
        // No report of a check that did not run to its end; the finish dialog says why.
        LastErr.Clear();
        errorFlag_ = true;
        Finished(stopRequested_ ? kStoppedByOperator : kStoppedByErrors);
        return;
    }
    GoToSerialPage();
}

void TPX2ProvFrame::RunAutomaticCheck()
{
    SearchDevice();
    if (!Answered(DeviceListAddress()))
        LastErr.Raise("");
    btnNext->setText(QStringLiteral("Стоп"));
    HandSerialToProcedure();
    procedure_->RunCheck();
}

void TPX2ProvFrame::Finished(int code)
{
    StepFinished(code);
    GoToSerialPage();
}

} // namespace brenmo::zeb
