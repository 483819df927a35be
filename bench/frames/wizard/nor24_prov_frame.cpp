/*
 * Runs the wizard as a chain of messages: OnShow posts one for the bench, flashing and device
 * tabs, and the handler does the work and moves to the next tab itself when it succeeds. Bench and
 * device steps share the two links, and the device search repeats on the flashing tab, on the
 * device tab and before the check, as each must know that the converter answers now. Failures
 * travel as exceptions raised through LastErr; during flashing, stage_ records how far the step
 * got, so that the error text fits. The check ends in Finished, which decides whether the operator
 * returns to the serial tab.
 */
#include "bench/frames/wizard/nor24_prov_frame.h"

#include "bench/core/last_err.h"
#include "bench/frames/wizard/firmware_renewal.h"
#include "bench/frames/wizard/nor24_prov_table.h"
#include "bench/procedures/proverka24.h"
#include "bench/shell/edit_routines.h"
#include "bench/shell/mbm_frame.h"

#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>

namespace brenmo::zeb {

namespace {

// The converter's version text the device model is chosen by before any device has answered.
const QString kConverterVersion = QStringLiteral("76.30");
const QString kProject = QStringLiteral("project");

} // namespace

TNOR24ProvFrame::TNOR24ProvFrame(QWidget* parent)
    : TDeviceProvFrame(NOR24ProvSpec(), parent), procedure_(std::make_unique<TProverka24>(this))
{
    // The base gets a plain pointer; procedure_ keeps the ownership.
    AttachProcedure(procedure_.get());
    lblStatus->hide();
}

TNOR24ProvFrame::~TNOR24ProvFrame()
{
    procedure_.reset();
}

// ---- tabs

void TNOR24ProvFrame::OnShow(const QString& tab)
{
    // The serial tab keeps its instructions; the step tabs start their memos empty.
    if (tab != QLatin1String("tsZN") && CurrentMemo())
        CurrentMemo()->clear();
    if (tab == QLatin1String("tsZEB")) {
        // Coming back to this tab starts a new bench search, so modules found by an earlier one
        // must not stay in the lists.
        GIX().Clear();
        GKX().Clear();
        GRX().Clear();
        PostWizardMessage(this, WM_CONNECT, 1);
        btnBack->setEnabled(false);
        btnNext->setFocus();
    } else if (tab == QLatin1String("tsZN")) {
        // The base knows nothing of this second serial edit, so it is emptied here before the base
        // handles the tab.
        ClearAndFocus(Edit(QStringLiteral("editZN2")));
        TDeviceProvFrame::OnShow(tab);
    } else if (tab == QLatin1String("tsBL")) {
        PostWizardMessage(this, WM_PROGRAM, 1);
        btnBack->setEnabled(false);
        btnNext->setFocus();
    } else if (tab == QLatin1String("tsNOR")) {
        PostWizardMessage(this, WM_CONNECT, 2);
        btnNext->setFocus();
    } else if (tab == QLatin1String("tsAuto")) {
        ShowAutomaticTab();
    }
}

void TNOR24ProvFrame::PageErrorOnTab(const QString& tab)
{
    // On this tab stage_ picks the text: 1 stands for a failure after the search, 2 for a failed
    // programming.
    if (tab == QLatin1String("tsBL"))
        FlashingFailure(stage_);
}

// ---- connecting

void TNOR24ProvFrame::WMConnect(int lParam)
{
    RunConnectStep(lParam, [this] { ConnectBench(); }, [this] { ConnectDevice(); });
}

void TNOR24ProvFrame::ConnectBench()
{
    // Both buttons stay off while links open and modules are searched, so the operator cannot
    // leave the tab halfway.
    btnNext->setEnabled(false);
    btnBack->setEnabled(false);
    ClearMemo(QStringLiteral("memZEB"));
    EnsureLinkOpen(BenchLink(), 5);
    EnsureLinkOpen(DevicesLink(), 4);
    SearchBenchModules(Setting(QStringLiteral("ModBusZEB"), QStringLiteral("search")));
    SetDeviceName(kConverterVersion);
    // Name, address and both managers are set before BindDevices, which takes no arguments and
    // relies on what is already in place.
    SetDeviceAddress(DeviceListAddress());
    SetDeviceManager(DevicesLink()->ModBusManager());
    SetZEBManager(BenchLink()->ModBusManager());
    BindDevices();
    btnNext->setEnabled(true);
    btnBack->setEnabled(true);
    btnNext->setFocus();
}

void TNOR24ProvFrame::FindDevice()
{
    SearchDevicesLink(Setting(QStringLiteral("ModBusNOR"), QStringLiteral("search")));
    if (!DeviceAnswered())
        LastErr.Raise("");
}

void TNOR24ProvFrame::ConnectDevice()
{
    ClearMemo(QStringLiteral("memNOR"));
    // A silent device leaves FindDevice by exception, so the wizard advances only after an answer.
    FindDevice();
    btnNextClick();
}

// ---- flashing

void TNOR24ProvFrame::WMProgram(int lParam)
{
    try {
        if (lParam == 1) {
            StartFlashing();
        } else if (lParam == 2) {
            // Set before the result is tested, so that a failed programming is reported with the
            // text of stage 2 and not of stage 1.
            stage_ = 2;
            if (procedure_->ProgrammingFailed())
                LastErr.Raise("");
            ShowFlashingDone();
        }
    } catch (...) {
        PageError();
    }
}

void TNOR24ProvFrame::StartFlashing()
{
    ClearLinkLogs();
    EnsureLinkOpen(DevicesLink(), 4);
    if (QPlainTextEdit* memo = Memo(QStringLiteral("memBL")))
        memo->appendPlainText(QStringLiteral("Чтение версии прибора..."));
    SearchLineAndWait(DevicesLink(), Setting(QStringLiteral("ModBusNOR"), QStringLiteral("search")));
    stage_ = 1;
    if (!DeviceAnswered()) {
        // A silent converter is taken to be in its loader already; the programmer needs the port.
        CloseLink(DevicesLink());
        procedure_->ProgramFirmware(kProject, QStringLiteral("Программирование модуля ВП"));
    } else if (FirmwareNeedsRenewal(AnsweredName(DeviceListAddress()),
                                    Setting(QStringLiteral("Proverka"), QStringLiteral("version")))) {
        // This call comes while the link is still open; only then is the port given up for the
        // programmer.
        procedure_->StartDeviceProgramming();
        CloseLink(DevicesLink());
        procedure_->ProgramFirmware(kProject, QStringLiteral("Обновление прошивки модуля ВП"));
    } else {
        // The firmware is current: nothing is written, and the link stays open for the next tab.
        btnNextClick();
    }
}

// ---- the automatic check

void TNOR24ProvFrame::WMAuto(int)
{
    try {
        FindDevice();
        btnNext->setText(QStringLiteral("Стоп"));
        HandSerialToProcedure();
    } catch (...) {
        LastErr.ShowError(QStringLiteral("Ошибка"), true);
        LastErr.Clear();
        // With the flag set, Finished(9) takes the failure text of code 9. The return then keeps
        // the check from running without a device.
        errorFlag_ = true;
        Finished(9);
        return;
    }
    if (RunCheck())
        GoToSerialPage();
}

void TNOR24ProvFrame::BeforeCheck()
{
    procedure_->InitPrimaryConverter();
}

void TNOR24ProvFrame::HandSerialToProcedure()
{
    TDeviceProvFrame::HandSerialToProcedure();
    // One press of Next hands over two serials: the base passes the device's, this line the
    // primary converter's.
    procedure_->SetPrimarySerial(Edit(QStringLiteral("editZN2"))->text());
}

void TNOR24ProvFrame::Finished(int code)
{
    FinishDialog(code);
    const auto it = Spec().finishByCode.find(code);
    // A code without an entry in the table leaves the wizard on its present tab.
    if (it == Spec().finishByCode.end())
        return;
    const QString& text = ErrorFlag() ? it->second.failure : it->second.success;
    if (!text.isEmpty())
        GoToSerialPage();
}

} // namespace brenmo::zeb
