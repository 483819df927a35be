#include "bench/frames/wizard/nor22_prov_frame.h"

#include "bench/core/device_types.h"
#include "bench/core/last_err.h"
#include "bench/core/message_pump.h"
#include "bench/devices/nork_base.h"
#include "bench/frames/calibrate_p_frame.h"
#include "bench/frames/calibrate_t_frame.h"
#include "bench/frames/wizard/nor22_prov_spec.h"
#include "bench/modules/gix.h"
#include "bench/modules/gkx.h"
#include "bench/modules/grx.h"
#include "bench/procedures/poverka_report_worker.h"
#include "bench/procedures/proverka22.h"
#include "bench/shell/mbm_frame.h"
#include "bench/shell/report_presenter.h"

#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>

namespace brenmo::zeb {

namespace {

const QString kStopCaption = QStringLiteral("Стоп");
// Device types of the converter and of the measuring board (of either generation of board).
constexpr int kConverterType = 6;
constexpr int kBoardType = 4;
constexpr int kNewBoardType = 10;

// Binds one bench module to ADDRESS on the bench line.
void BindModule(TZEB* module, TModBusManager* manager, int address)
{
    if (!module)
        return;
    module->SetMBManager(manager);
    module->ReleaseQID();
    module->SetMBAddress(address);
    module->RequestQID();
}

} // namespace

TNOR22ProvFrame::TNOR22ProvFrame(QWidget* parent)
    : TVerificationWizard(NOR22ProvSpec(), parent),
      frameT_(std::make_unique<TNORCalibrateTFrame>()),
      frameP_(std::make_unique<TNORCalibratePFrame>()),
      reportWorker_(std::make_unique<TPoverkaReportWorker>()),
      presenter_(std::make_unique<TReportPresenter>())
{
    frameT_->SetDeviceID(1);
    frameP_->SetDeviceID(1);
    // The procedure is made with the wizard as its owner: the programmer's answers come here.
    procedure_ = std::make_unique<TProverka22>(this);
    procedure_->FOnMessage = [this](const QString& text) { ShowStatus(text); };
    procedure_->FOnLog = [this](const QString& text) { AddLogLine(text); };
    procedure_->FOnStep = [this](std::uint8_t code) { StepFinished(code); };
    procedure_->SetCalibrateTFrame(frameT_.get());
    procedure_->SetCalibratePFrame(frameP_.get());
    procedure_->SetReportSink(reportWorker_.get());
    procedure_->SetBootLoaderFace(this);
    for (TNORCalibrateFrame* frame : {static_cast<TNORCalibrateFrame*>(frameT_.get()),
                                      static_cast<TNORCalibrateFrame*>(frameP_.get())}) {
        frame->OnStep = [this](const QString& text) { ShowStatus(text); };
        frame->OnStop = [this](std::uint8_t code) { StepFinished(code); };
    }
    connect(reportWorker_.get(), &TPoverkaReportWorker::ReportStarted, presenter_.get(),
            &TReportPresenter::ReportStarted);
    connect(reportWorker_.get(), &TPoverkaReportWorker::ReportWritten, presenter_.get(),
            &TReportPresenter::ReportWritten);
    connect(reportWorker_.get(), &TPoverkaReportWorker::ReportFailed, presenter_.get(),
            &TReportPresenter::ReportFailed);
}

// The procedure goes first: it keeps its settings and may still reach the frames.
TNOR22ProvFrame::~TNOR22ProvFrame()
{
    procedure_.reset();
}

// ---- tabs

void TNOR22ProvFrame::ClearMemo(const QString& name)
{
    if (QPlainTextEdit* memo = Memo(name))
        memo->clear();
}

void TNOR22ProvFrame::OnShow(const QString& tab)
{
    if (tab == QLatin1String("tsZEB")) {
        PostWizardMessage(this, WM_OPENPORT, 1);
        btnBack->setEnabled(false);
        btnNext->setFocus();
    } else if (tab == QLatin1String("tsBL")) {
        ClearMemo(QStringLiteral("memBL"));
        PostWizardMessage(this, WM_PROGRAM, 1);
        btnNext->setFocus();
    } else if (tab == QLatin1String("tsNOR")) {
        ClearMemo(QStringLiteral("memNOR"));
        fCurrDev_ = 2;
        PostWizardMessage(this, WM_OPENPORT, 8);
        btnNext->setFocus();
    } else if (tab == QLatin1String("tsBL2")) {
        ClearMemo(QStringLiteral("memBL2"));
        PostWizardMessage(this, WM_PROGRAM2, 1);
        btnNext->setFocus();
    } else if (tab == QLatin1String("tsNOR2")) {
        ClearMemo(QStringLiteral("memNOR2"));
        fCurrDev_ = 1;
        PostWizardMessage(this, WM_OPENPORT, 8);
        btnNext->setFocus();
    } else if (tab == QLatin1String("tsAuto")) {
        memAuto->clear();
        btnNext->setText(kStopCaption);
        lblStatus->setText(QStringLiteral("готов"));
        gg->setValue(0);
    } else {
        TVerificationWizard::OnShow(tab);
    }
}

void TNOR22ProvFrame::PageErrorOnTab(const QString& tab)
{
    if (tab == QLatin1String("tsBL") || tab == QLatin1String("tsBL2"))
        FlashingFailure(stage_);
}

// ---- links and searches

void TNOR22ProvFrame::WMOpenPort(int lParam)
{
    if (lParam == 1) {
        ClearMemo(QStringLiteral("memZEB"));
        OpenLinkThenSearch(BenchLink(), 1);
    } else if (lParam == 8) {
        ClearMemo(QStringLiteral("memNOR"));
        OpenLinkThenSearch(DevicesLink(), 8);
    }
}

void TNOR22ProvFrame::WMGetDN(int lParam)
{
    TMBMFrame* link = lParam == 1 ? BenchLink() : DevicesLink();
    try {
        if (!link->Connected())
            LastErr.Raise("");
        if (lParam == 1) {
            SearchLine(link, Setting(QStringLiteral("ModBusZEB"), QStringLiteral("search")));
            // The search's answers fill the lists anew once it has ended.
            GIX().Clear();
            GKX().Clear();
            GRX().Clear();
        } else if (lParam == 8 && fCurrDev_ != 0) {
            SetDeviceAddress(0);
            SearchLine(link, Setting(QStringLiteral("ModBusNOR"), QStringLiteral("search")));
        }
    } catch (...) {
        SearchFailure(link);
    }
}

void TNOR22ProvFrame::SearchFailure(TMBMFrame* link)
{
    LastErr.ShowError(QStringLiteral("Ошибка"), true);
    LastErr.Clear();
    errorFlag_ = true;
    LinkFailure(link);
}

int TNOR22ProvFrame::DeviceListAddress() const
{
    return Setting(QStringLiteral("ModBusNOR"), QStringLiteral("search")).trimmed().toInt();
}

int TNOR22ProvFrame::FoundDeviceType() const
{
    // Judged by the answer itself: a silent device leaves the type of the last one found.
    const int address = DeviceListAddress();
    return Answered(address) ? DeviceTypeFromVersion(AnsweredName(address)) : 0;
}

// ---- flashing

void TNOR22ProvFrame::WMProgram(int lParam)
{
    Flash(lParam, QStringLiteral("project"), QStringLiteral("Программирование модуля ВП"));
}

void TNOR22ProvFrame::WMProgram2(int lParam)
{
    Flash(lParam, QStringLiteral("project2"), QStringLiteral("Программирование модуля ПП"));
}

void TNOR22ProvFrame::Flash(int lParam, const QString& projectKey, const QString& stepTitle)
{
    try {
        if (lParam == 1) {
            // The first module's flash starts the device: the exchange logs start with it.
            if (projectKey == QLatin1String("project")) {
                for (TMBMFrame* link : {BenchLink(), DevicesLink()}) {
                    if (link)
                        link->ClearLog();
                }
            }
            stage_ = 1;
            procedure_->ProgramFirmware(projectKey, stepTitle);
        } else if (lParam == 2) {
            stage_ = 2;
            if (procedure_->ProgrammingFailed())
                LastErr.Raise("");
            ShowFlashingDone();
        }
    } catch (...) {
        PageError();
    }
}

TFlashOutcome TNOR22ProvFrame::TakeProgrammerOutcome(QEvent* e, QString* endedText)
{
    return procedure_->Programmer().TakeOutcome(e, endedText);
}

// ---- the device's continuations

void TNOR22ProvFrame::WMDoStep(int)
{
    switch (fCurrDev_) {
    case 2: ConverterFound(); break;
    case 3: BoardFound(); break;
    case 1: ConverterFoundAgain(); break;
    default: break;
    }
}

void TNOR22ProvFrame::ConverterFound()
{
    if (FoundDeviceType() != kConverterType) {
        AbortRetry(Spec().continuationFailure.at(2));
        return;
    }
    // The transit command goes out twice, as the converter is switched over in the check.
    procedure_->EnterTransitMode();
    procedure_->EnterTransitMode();
    fCurrDev_ = 3;
    PostWizardMessage(this, WM_GETDN, 8);
}

void TNOR22ProvFrame::BoardFound()
{
    const int type = FoundDeviceType();
    if (type != kBoardType && type != kNewBoardType) {
        AbortRetry(Spec().continuationFailure.at(3));
        return;
    }
    procedure_->SendSystemCommand3();
    // The programmer needs the port: the link is closed before the board's flashing tab.
    RequestClosePort();
    WaitUntil([this] { return !DevicesLink()->Connected(); });
    btnNextClick();
}

void TNOR22ProvFrame::ConverterFoundAgain()
{
    if (FoundDeviceType() != kConverterType) {
        AbortRetry(Spec().continuationFailure.at(1));
        return;
    }
    btnNext->setText(kStopCaption);
    btnNextClick();
    HandSerialToProcedure();
    if (!RunCheck())
        return;
    fCurrDev_ = 0;
    RequestClosePort();
    GoToSerialPage();
}

bool TNOR22ProvFrame::RunCheck()
{
    int failingCode = 9;
    try {
        procedure_->CalibrateChannels();
        failingCode = 7;
        procedure_->CheckHeat();
        failingCode = 6;
        procedure_->CheckPressure();
        return true;
    } catch (...) {
        LastErr.Clear();
        errorFlag_ = true;
        StepFinished(failingCode);
        return false;
    }
}

// ---- the procedure

void TNOR22ProvFrame::HandDeviceNameToProcedure(const QString& name)
{
    procedure_->SetVersion(name);
}

void TNOR22ProvFrame::HandSerialToProcedure()
{
    procedure_->SetZavodNumber(Edit(QStringLiteral("editZN"))->text());
    procedure_->SetPoveritel(editPoveritel->text());
    procedure_->SetWorkPlace(editPlaceNumber->text());
}

void TNOR22ProvFrame::StopProcedure()
{
    procedure_->Stop(1);
}

void TNOR22ProvFrame::BindModuleAddresses(const TIntegerList& gix, const TIntegerList& gkx, const TIntegerList& grx)
{
    TModBusManager* bench = BenchManager();
    for (int i = 0; i < 2; ++i) {
        BindModule(procedure_->GIX(i + 1), bench, gix.Get(i));
        BindModule(procedure_->GKX(i + 1), bench, gkx.Get(i));
    }
    for (int i = 0; i < 3; ++i)
        BindModule(procedure_->GRX(i + 1), bench, grx.Get(i));
}

bool TNOR22ProvFrame::HasDeviceModel() const
{
    return procedure_->Device() != nullptr;
}

void TNOR22ProvFrame::BindDeviceModels()
{
    TNORKBase* device = procedure_->Device();
    device->SetMBManager(DeviceManager());
    device->ReleaseQID();
    device->SetMBAddress(DeviceListAddress());
    device->RequestQID();
}

void TNOR22ProvFrame::FinishExtras(int code, bool failed)
{
    // What was measured before the failure is kept in a report of its own.
    if (!failed)
        return;
    if (code == psPressureVerified)
        procedure_->StartPressureReport();
    else if (code == psHeatVerified)
        procedure_->StartWarmReport();
}

QString TNOR22ProvFrame::ReportFolder() const
{
    return procedure_->ReportDir();
}

} // namespace brenmo::zeb
