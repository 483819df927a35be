#pragma once
// What the wizards of the complete 022 and 024 devices share around their procedure (a
// TDeviceProverka over the older engine): the two calibration frames it drives, the report
// thread of its partial and final reports, its events on the wizard's status, log and finish
// dialog, the binding of its modules and device model, and the automatic check's parts with the
// finish code of the part that failed.
//
// The whole check's end (finish code 9) waits for the reports the check requested: the
// operator is told the check passed only once its reports are written, and a report that
// failed (shown in the "Ошибка" box) ends the check as failed.

#include "bench/devices/boot_loader_face.h"
#include "bench/frames/wizard/verification_wizard.h"

#include <memory>

namespace brenmo::zeb {

class TDeviceProverka;
class TNORCalibratePFrame;
class TNORCalibrateTFrame;
class TPoverkaReportWorker;

class TDeviceProvFrame : public TVerificationWizard, public IBootLoaderFace {
    Q_OBJECT
public:
    ~TDeviceProvFrame() override;

    void RequestClosePort() override { TVerificationWizard::RequestClosePort(); }
    void RequestConnect() override { TVerificationWizard::RequestConnect(); }

    int CurrDev() const { return fCurrDev_; }

protected:
    TDeviceProvFrame(TWizardSpec spec, QWidget* parent);
    // The derived wizard makes its procedure with itself as owner (the programmer's answers
    // come to the wizard) and hands it over here, before anything else uses it.
    void AttachProcedure(TDeviceProverka* procedure);
    TDeviceProverka& BaseProcedure() const { return *proc_; }

    void HandDeviceNameToProcedure(const QString& name) override;
    void HandSerialToProcedure() override;
    void StopProcedure() override;
    void BindModuleAddresses(const TIntegerList& gix, const TIntegerList& gkx, const TIntegerList& grx) override;
    bool HasDeviceModel() const override;
    void BindDeviceModels() override;
    void FinishExtras(int code, bool failed) override;
    TFlashOutcome TakeProgrammerOutcome(QEvent* e, QString* endedText) override;
    const TFirmwareProgrammer* FirmwareProgrammer() const override;
    QString ReportFolder() const override;

    // The procedure's finish code; the finish dialog by default.
    virtual void Finished(int code) { FinishDialog(code); }
    // The finish dialog of CODE. The end of the whole check is judged by every heat and
    // pressure result the reports mark, not only by a part that failed on the way: a channel out
    // of tolerance ends the check as failed.
    void FinishDialog(int code);
    bool CheckFailed() const override;
    // What the automatic check does before it calibrates (the 024 starts its primary converter).
    virtual void BeforeCheck() {}
    // The automatic check: calibration, heat, pressure. A failure is shown with its own text in
    // the "Ошибка" box (nothing for a silent one), sets the error flag and ends in the finish
    // dialog with the code of the part that failed (9 up to the calibration, 7 the heat, 6 the
    // pressure); then false.
    bool RunCheck();

    // The address of the device list ([ModBusNOR] search), where the device model is bound.
    int DeviceListAddress() const;
    // Whether the device answered the wizard's last own search at that address.
    bool DeviceAnswered() const { return Answered(DeviceListAddress()); }

private:
    // The procedure's finish code: the whole check's end once its reports have ended.
    void ProcedureStep(int code);
    // Pumps until every report requested so far has ended; a failed one fails the check.
    void AwaitCheckReports();

    std::unique_ptr<TNORCalibrateTFrame> frameT_;
    std::unique_ptr<TNORCalibratePFrame> frameP_;
    std::unique_ptr<TPoverkaReportWorker> reportWorker_;
    TDeviceProverka* proc_ = nullptr;
    // Set while the finish dialog of the whole check's end is shown.
    bool judgingResults_ = false;
    // A report failed since the check began.
    bool reportFailed_ = false;
    bool reportsDone_ = false;
};

} // namespace brenmo::zeb
