/*
 * Runs a two-module device through the bench wizard by posted messages: showing a tab posts one,
 * and its handler opens a link, searches a line or starts the programmer. fCurrDev_ carries the
 * walk between messages: the connection tabs set it to 2 or 1 before their search, ConverterFound
 * moves it from 2 to 3, and a completed check leaves 0. WMDoStep picks the continuation by it, and
 * each continuation first checks the type of the device that answered. stage_ plays the same part
 * for flashing, where it selects the failure text.
 */
#include "bench/frames/wizard/nor22_prov_frame.h"

#include "bench/core/device_types.h"
#include "bench/core/last_err.h"
#include "bench/core/message_pump.h"
#include "bench/frames/wizard/nor22_prov_table.h"
#include "bench/procedures/proverka22.h"
#include "bench/shell/mbm_frame.h"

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

} // namespace

TNOR22ProvFrame::TNOR22ProvFrame(QWidget* parent)
    : TDeviceProvFrame(NOR22ProvSpec(), parent), procedure_(std::make_unique<TProverka22>(this))
{
    AttachProcedure(procedure_.get());
}

TNOR22ProvFrame::~TNOR22ProvFrame()
{
    procedure_.reset();
}

// ---- tabs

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
        // Set before the search is requested: WMGetDN ignores an 8 while this is 0, and WMDoStep
        // judges the device found by it.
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
        // Only the display is prepared here and no message is posted: ConverterFoundAgain opens
        // this tab and then runs the check itself.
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
    // Both flashing tabs share stage_: 1 gives the text for a missing connection, 2 the one for a
    // failed programming, each from the shown tab's own list.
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
        // A closed link is raised as an error, so it ends in the same SearchFailure as a search
        // that throws.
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

int TNOR22ProvFrame::FoundDeviceType() const
{
    // Judged by the answer itself: a silent device leaves the type of the last one found.
    const int address = DeviceListAddress();
    // The 0 of a silent address matches neither the converter's 6 nor the board's 4 or 10, so each
    // continuation takes it for a wrong device.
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

// Called twice for each module: with 1 to start the programmer, with 2 once its answer is in.
// stage_ is set before the call that can fail, so a failure is reported with the text of the step
// it happened in.
void TNOR22ProvFrame::Flash(int lParam, const QString& projectKey, const QString& stepTitle)
{
    try {
        if (lParam == 1) {
            // The first module's flash starts the device: the exchange logs start with it.
            if (projectKey == QLatin1String("project"))
                ClearLinkLogs();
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

// ---- the device's continuations

void TNOR22ProvFrame::WMDoStep(int)
{
    // With 0, when no device search is under way, a late message falls through to the default and
    // does nothing.
    switch (fCurrDev_) {
    case 2: ConverterFound(); break;
    case 3: BoardFound(); break;
    case 1: ConverterFoundAgain(); break;
    default: break;
    }
}

void TNOR22ProvFrame::ConverterFound()
{
    // On a wrong type fCurrDev_ stays 2, so a repeated search is again judged as one for the
    // converter.
    if (FoundDeviceType() != kConverterType) {
        AbortRetry(Spec().continuationFailure.at(2));
        return;
    }
    // The transit command goes out twice, as the converter is switched over in the check.
    procedure_->EnterTransitMode();
    procedure_->EnterTransitMode();
    // The link is still open, so the search is posted directly instead of going through
    // WM_OPENPORT. The next device to answer must then be the board.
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
    // The close is only requested above, so the move to the next tab waits until the link reports
    // itself disconnected.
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
    // Moves to the check's tab first: showing it clears the memo and the progress bar, which would
    // wipe the check's output if it came after RunCheck.
    btnNextClick();
    HandSerialToProcedure();
    if (!RunCheck())
        return;
    // Reached only when RunCheck returns true. The 0 ends the walk for this device, and the next
    // one starts again from the serial number.
    fCurrDev_ = 0;
    RequestClosePort();
    GoToSerialPage();
}

} // namespace brenmo::zeb
