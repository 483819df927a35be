#pragma once
// The skeleton every verification wizard is built on: a frame that leads the operator through
// the check of one board or device, one tab per step. Exactly one tab is visible at a time;
// "Далее >" hands the tab's inputs on and moves forward (after the last tab back to the serial
// tab, so the next device starts there), "< Назад" moves back. Each tab's OnShow runs when
// navigation (or a Retry) shows the tab; it posts the tab's private message, so the tab is
// painted before its step runs.
//
// What a wizard adds: its table (TWizardSpec), the OnShow of its tabs, the handlers of its
// messages, the procedure behind the hooks below and its binding of the device models.
//
// Main thread only.

#include "bench/core/integer_list.h"
#include "bench/procedures/firmware_programmer.h"
#include "bench/frames/wizard/link_reports.h"
#include "bench/frames/wizard/wizard_message.h"
#include "bench/frames/wizard/wizard_definition.h"
#include "bench/shell/frame_factory.h"

#include <QMap>
#include <QSet>
#include <QString>

#include <functional>
#include <memory>

class QCheckBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QProgressBar;
class QPushButton;
class QTabWidget;

namespace brenmo::zeb {

class TBaseWork;
class TMBMFrame;
class TReportPresenter;
class TWaitForm;
struct TProcedureState;
struct TReportOutcome;

class TVerificationWizard : public TWizardFrame {
    Q_OBJECT
public:
    explicit TVerificationWizard(TWizardSpec spec, QWidget* parent = nullptr);
    // Writes the workplace and the verifier back to the ini file.
    ~TVerificationWizard() override;

    const TWizardSpec& Spec() const { return spec_; }

    // What the data module gives the wizard.
    void SetDeviceName(const QString& name) override;
    void SetDeviceAddress(int address) override { deviceAddress_ = address; }
    void SetDeviceManager(TModBusManager* manager) override { deviceManager_ = manager; }
    void SetZEBManager(TModBusManager* manager) override { benchManager_ = manager; }
    // BindModules, then FRequestQIDNOR.
    void BindDevices() override;
    void AddGIXAddress(int address) override { gix_.Add(address); }
    void AddGKXAddress(int address) override { gkx_.Add(address); }
    void AddGRXAddress(int address) override { grx_.Add(address); }
    void SetGIXAddress(int address) override;
    void SetGKXAddress(int address) override;
    void SetGRXAddress(int address) override;
    // The bench's and the devices' link frames (owned by the data module).
    void SetLinkFrames(TMBMFrame* bench, TMBMFrame* devices);
    // A message handler, a programmer's outcome or a press of Next is at work, the flashing
    // step's programmer has not answered yet, or a report is being built.
    bool CheckRunning() const override;

    // Asks the wizard's own window to close the devices' link, or to connect (which no
    // handler acts on).
    void RequestClosePort();
    void RequestConnect();

    // Lets the operator choose a report and opens it in its program.
    void btnOpenClick();

    // Navigation. A wizard whose Next does more than move on overrides it.
    virtual void btnNextClick();
    void btnBackClick();
    int ActiveTab() const;
    QString ActiveTabName() const;
    // Moves to the tab INDEX (hiding the one shown) and runs its OnShow.
    void MoveToTab(int index);
    void MoveToTab(const QString& name);
    // Runs the active tab's OnShow again: what a Retry does.
    void RerunOnShow();

    // The procedure's status text and log lines, and its finish code.
    void ShowStatus(const QString& text);
    void AddLogLine(const QString& text);
    // The bar full and "готов" when CODE ends the check (TWizardSpec::onlyFinalCodeFillsBar),
    // the finish dialog of CODE (none for a code the table has no text for); then the bottom
    // group and the serial edit are enabled, whatever the code.
    void StepFinished(int code);
    // Shown while a newer procedure's report is built ("Формирование отчета").
    TWaitForm* ReportWaitWindow() const;

    // The controls of the layout every wizard shares.
    QGroupBox* gbMain;
    QLabel* Label2;
    QLabel* Label3;
    QLineEdit* editPlaceNumber;
    QLineEdit* editPoveritel;
    QPushButton* btnNext;
    QPushButton* btnBack;
    QPushButton* btnOpen;
    QPushButton* btnDiagnoz;
    QTabWidget* pgMain;
    QLabel* lblStatus = nullptr;
    QPlainTextEdit* memAuto = nullptr;
    QProgressBar* gg = nullptr;

    // The controls of the wizard's tabs, by name (null when its table has none of that name).
    QLineEdit* Edit(const QString& name) const { return edits_.value(name); }
    QCheckBox* CheckBox(const QString& name) const { return checkBoxes_.value(name); }
    QPlainTextEdit* Memo(const QString& name) const { return memos_.value(name); }
    QPlainTextEdit* CurrentMemo() const { return currentMemo_; }

    // A setting the wizard's table names, as read when the wizard was built.
    QString Setting(const QString& section, const QString& key) const;
    bool ErrorFlag() const { return errorFlag_; }

protected:
    bool event(QEvent* e) override;
    bool eventFilter(QObject* watched, QEvent* e) override;
    void showEvent(QShowEvent* e) override;

    // The tab's own OnShow, after the current memo has been set to the tab's memo. The
    // skeleton's serial tab: caption "Далее >", Back enabled, the serial edit cleared and
    // focused. A wizard overrides it for its tabs and calls this one for the rest.
    virtual void OnShow(const QString& tab);

    // The message handlers; the wizards override those they handle. WM_CLOSEPORT is the
    // skeleton's own. Whatever a handler lets through ends at the event's catch boundary.
    virtual void WMConnect(int) {}
    virtual void WMOpenPort(int) {}
    virtual void WMClosePort(int lParam);
    virtual void WMGetDN(int) {}
    virtual void WMProgram(int) {}
    virtual void WMAuto(int) {}
    virtual void WMDoStep(int) {}
    virtual void WMProgram2(int) {}
    virtual void WMPrg(int) {}

    // Hands the tab's inputs on before Next moves away; clears the error flag first.
    virtual void CommitPage();
    // After CommitPage: whether Next stays on the active tab, for a tab whose steps are taken
    // one Next press at a time.
    virtual bool StaysOnTab() const { return false; }
    // The exception handler of Next and of the handlers that name it (call inside a catch).
    void PageError();
    // The tabs the skeleton has no failure rule for, and the serial tab after its edit was
    // cleared: see the wizard.
    virtual void PageErrorOnTab(const QString&) {}
    // The bench tab's failure: by default the box of the stage reached, with Abort/Retry.
    virtual void PageErrorOnBenchTab();
    // An error box with Abort (the program closes) and Retry (the tab's step again, or, with
    // RETRYSTEP false, nothing but the box closed).
    void AbortRetry(const QString& text, bool retryStep = true);
    // A link that could not be opened or searched: "Не удалось открыть " and its port, with
    // Abort/Retry. The Retry repeats the step of the tab where it failed, never another tab's
    // (a flashing step the operator skipped or has done must not start again).
    void LinkFailure(const TMBMFrame* link);
    // The flashing tab's module is flashed: its memo gets the tab's instruction and the hint to
    // press Next, and Next and Back are enabled, Next focused.
    void ShowFlashingDone();
    // A failed flashing step: the active flashing tab's text for STAGE (the devices' port
    // follows "Не удалось открыть "), with Abort/Retry; no box for a stage without a text.
    void FlashingFailure(int stage);
    // The bench tab's text for the stage reached.
    QString BenchText(int stage) const;
    // Checks the module counts against the wizard's rule; a silent error when they do not fit.
    void RequireModuleCounts() const;
    // The bench tab's search: the bench link searched over LIST and handed to the modules, their
    // counts checked (stage 1 reached), and the operator asked in memZEB for the workplace and
    // the verifier's name.
    void SearchBenchModules(const QString& list);
    // The device's search: the devices' link opened when closed (stage 4), searched over LIST
    // and handed to the device models (stage 6 reached).
    void SearchDevicesLink(const QString& list);
    // The automatic tab shown: caption "Стоп", status "готов", progress 0, and its step posted.
    void ShowAutomaticTab();
    // WM_CONNECT of a wizard whose bench tab (LPARAM 1) and device tab (2) connect: runs the
    // tab's step; its failure is the page's error.
    void RunConnectStep(int lParam, const std::function<void()>& bench, const std::function<void()>& device);
    // To the serial tab, progress 0, caption "Далее >".
    void GoToSerialPage();

    // Hooks to the procedure; the skeleton gives them no behaviour.
    virtual void HandDeviceNameToProcedure(const QString&) {}
    virtual void HandSerialToProcedure() {}
    virtual void HandReferencesToProcedure() {}
    virtual void StopProcedure() {}
    virtual bool CheckFailed() const { return false; }
    // Binds the procedure's modules to the sorted address lists.
    virtual void BindModuleAddresses(const TIntegerList&, const TIntegerList&, const TIntegerList&) {}
    // FRequestQIDNOR: whether the procedure has its device model, and the binding of it.
    virtual bool HasDeviceModel() const { return true; }
    virtual void BindDeviceModels() {}
    // What the finish dialog does besides its box (e.g. start a partial report).
    virtual void FinishExtras(int, bool) {}
    // The serial the finished report was made for (the operator may have typed the next one).
    virtual QString FinishedSerial() const { return {}; }
    // Wires a newer procedure's report to the wizard: the wait window while a report is built,
    // and on its end (finish code 9) its outcome before FINISHED, the wizard's finish handler. A
    // report that failed is shown in the "Ошибка" box and the check counts as failed, so the
    // finish dialog never calls it a success.
    void HookReports(TBaseWork& procedure, std::function<void(int code)> finished);
    // A report's outcome, for the wizards and procedures of any kind: a written report reaches
    // the report menu, a failed one the "Ошибка" box with its error; whether it was written.
    bool ShowReportOutcome(const TReportOutcome& outcome);
    // The report wait window and the failed report's box, for a procedure of another kind.
    TReportPresenter& ReportPresenter() const { return *reportPresenter_; }

    // The programmer's outcome event: the procedure's programmer takes it when it belongs to
    // the flash it has pending (TFirmwareProgrammer::TakeOutcome), else None. The hand-off
    // posts to the wizard that started the flash only, so another goal's wizard never sees it.
    virtual TFlashOutcome TakeProgrammerOutcome(QEvent*, QString*) { return TFlashOutcome::None; }
    // The programmer of the wizard's flashing step, when it has one.
    virtual const TFirmwareProgrammer* FirmwareProgrammer() const { return nullptr; }

    // The wizard's own search of LINK over the addresses LIST (the search dialog's numbers
    // text). Until it ends the wizard records which addresses answered; the end of a search of
    // the devices' link runs DeviceSearchEnded.
    void SearchLine(TMBMFrame* link, const QString& list);
    // SearchLine, then pumps until that search has ended.
    void SearchLineAndWait(TMBMFrame* link, const QString& list);
    // Whether ADDRESS answered the wizard's last own search, and the name it gave.
    bool Answered(int address) const { return answered_.contains(address); }
    bool AnyAnswered() const { return !answered_.isEmpty(); }
    QString AnsweredName(int address) const { return answered_.value(address); }
    // What follows the wizard's own device search: the step of FCurrDev in the table.
    virtual void DeviceSearchEnded();
    // WM_OPENPORT: an open link is searched at once (WM_GETDN with the same LPARAM); a closed
    // one is opened, and its state report posts that WM_GETDN, which searches the link or,
    // when it stayed closed, fails the tab.
    void OpenLinkThenSearch(TMBMFrame* link, int lParam);

    // Where btnOpenClick looks for reports first.
    virtual QString ReportFolder() const { return {}; }

    // Empties the memo NAME where the wizard's table has one.
    void ClearMemo(const QString& name);
    // Empties both links' logs, so a flashing step's log starts with its own lines.
    void ClearLinkLogs();

    // What the serial tab hands over: the serial typed, the verifier and the workplace.
    struct TSerialEntry {
        QString serial;
        QString verifier;
        QString workplace;
    };
    TSerialEntry SerialEntry() const;
    // The serial tab's entry into PROCEDURE.
    template <class Procedure>
    void HandSerialTo(Procedure& procedure) const
    {
        const TSerialEntry entry = SerialEntry();
        procedure.SetZavodNumber(entry.serial);
        procedure.SetPoveritel(entry.verifier);
        procedure.SetWorkPlace(entry.workplace);
    }
    // Binds a module or device model UNIT to ADDRESS on the line of MANAGER.
    template <class Unit>
    static void BindUnit(Unit& unit, TModBusManager* manager, int address)
    {
        unit.SetMBManager(manager);
        unit.ReleaseQID();
        unit.SetMBAddress(address);
        unit.RequestQID();
    }

    // Opens or closes a link frame and waits until it has reported since the request (closing
    // a link that is not open returns at once).
    void OpenLink(TMBMFrame* link);
    void CloseLink(TMBMFrame* link);

    // A connect step's link: opened (and waited for) when closed; STAGE is then the stage
    // reached, and a link still closed is a silent error whose bench text names that stage.
    void EnsureLinkOpen(TMBMFrame* link, int stage);

    TMBMFrame* BenchLink() const { return benchLink_; }
    TMBMFrame* DevicesLink() const { return devicesLink_; }
    TModBusManager* DeviceManager() const { return deviceManager_; }
    TModBusManager* BenchManager() const { return benchManager_; }
    const QString& DeviceName() const { return deviceName_; }
    int DeviceType() const { return deviceType_; }
    int DeviceAddress() const { return deviceAddress_; }
    TIntegerList& GIX() { return gix_; }
    TIntegerList& GKX() { return gkx_; }
    TIntegerList& GRX() { return grx_; }

    int stage_ = 0;
    int fCurrDev_ = 0;
    bool errorFlag_ = false;
    bool diagnoseRequest_ = false;
    bool debugMode_ = false;
    QLineEdit* currentEdit_ = nullptr;
    QPlainTextEdit* currentMemo_ = nullptr;

private:
    void BuildLayout();
    void ShowFinishBox(int code);
    // A report's outcome, when STATE carries one.
    void ReportEnded(const TProcedureState& state);
    void BuildTab(const TWizardTab& tab);
    void ReadSettings();
    void TabShown(int index);
    void Dispatch(int message, int lParam);
    // The box of an error no handler caught: the text, captioned with the program's name.
    void ShowUncaught();
    // The target of the first skip rule that applies on the active tab, or -1.
    int SkipTarget();
    bool HandleEnter(QObject* edit);
    // A control an Enter key of the table names: a tab's edit, or one of the bottom group.
    QWidget* EnterKeyControl(const QString& name) const;
    void ProgrammerOutcome(QEvent* e);
    void NameAnswered(const TMBMFrame* link, const QString& addr, const QString& name, bool answered);
    void SearchDone(const TMBMFrame* link);
    void LinkReported(const TMBMFrame* link);
    // A reference edit takes the keys of the nominal values whole; other keys type as usual.
    bool HandleReferenceKey(QObject* watched, const QString& typed);

    TWizardSpec spec_;
    QMap<QString, QLineEdit*> edits_;
    QMap<QString, QCheckBox*> checkBoxes_;
    QMap<QString, QPlainTextEdit*> memos_;
    QSet<QLineEdit*> referenceEdits_;
    // The wizard's own search: its link while it runs, and the addresses that answered it.
    const TMBMFrame* ownSearch_ = nullptr;
    QMap<int, QString> answered_;
    // The WM_GETDN lParam a link's next state report posts, by link (-1: none).
    int getDNAfterBenchReport_ = -1;
    int getDNAfterDevicesReport_ = -1;
    QMap<QString, QString> settings_;
    TIntegerList gix_, gkx_, grx_;
    TMBMFrame* benchLink_ = nullptr;
    TMBMFrame* devicesLink_ = nullptr;
    TLinkReports benchReports_, devicesReports_;
    TModBusManager* deviceManager_ = nullptr;
    TModBusManager* benchManager_ = nullptr;
    QString deviceName_;
    int deviceType_ = 0;
    int deviceAddress_ = 0;
    bool shownOnce_ = false;
    int stepsRunning_ = 0;
    std::unique_ptr<TReportPresenter> reportPresenter_;
};

} // namespace brenmo::zeb
