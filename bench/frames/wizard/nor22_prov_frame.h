#pragma once
// TNOR22ProvFrame, the wizard of target task 8: the check of a complete 022 device. Its
// secondary converter (module ВП) and its measuring board (module ПП) are flashed one after
// the other through the external programmer; the board is reached through the converter's
// transit mode and leaves its boot state on system command 3. Then TProverka22 calibrates the
// temperature and pressure channels and verifies heat and pressure.
//
// The walk through one device, by FCurrDev (what the next device search is for):
//   tsNOR: 2, the converter; found: transit mode on, 3, the board behind it;
//          found: system command 3, the link closed, on to the board's flashing;
//   tsNOR2: 1, the converter again; found: the automatic check, then 0.
// The end of each of these searches posts WM_DOSTEP, which takes the next step.

#include "bench/devices/boot_loader_face.h"
#include "bench/frames/wizard/verification_wizard.h"

#include <memory>

namespace brenmo::zeb {

class TNORCalibratePFrame;
class TNORCalibrateTFrame;
class TPoverkaReportWorker;
class TProverka22;
class TReportPresenter;

class TNOR22ProvFrame : public TVerificationWizard, public IBootLoaderFace {
    Q_OBJECT
public:
    explicit TNOR22ProvFrame(QWidget* parent = nullptr);
    ~TNOR22ProvFrame() override;

    void RequestClosePort() override { TVerificationWizard::RequestClosePort(); }
    void RequestConnect() override { TVerificationWizard::RequestConnect(); }

    TProverka22& Procedure() const { return *procedure_; }
    int CurrDev() const { return fCurrDev_; }

protected:
    void OnShow(const QString& tab) override;
    void WMOpenPort(int lParam) override;
    void WMGetDN(int lParam) override;
    void WMProgram(int lParam) override;
    void WMProgram2(int lParam) override;
    void WMDoStep(int lParam) override;
    void PageErrorOnTab(const QString& tab) override;

    void HandDeviceNameToProcedure(const QString& name) override;
    void HandSerialToProcedure() override;
    void StopProcedure() override;
    void BindModuleAddresses(const TIntegerList& gix, const TIntegerList& gkx, const TIntegerList& grx) override;
    bool HasDeviceModel() const override;
    void BindDeviceModels() override;
    void FinishExtras(int code, bool failed) override;
    TFlashOutcome TakeProgrammerOutcome(QEvent* e, QString* endedText) override;
    QString ReportFolder() const override;

private:
    // A flashing message of either module: 1 starts the programmer, 2 takes its answer.
    void Flash(int lParam, const QString& projectKey, const QString& stepTitle);
    // The continuations of the device connection tabs, by FCurrDev.
    void ConverterFound();
    void BoardFound();
    void ConverterFoundAgain();
    // The calibration, heat and pressure of the device; a failure ends in the finish dialog
    // with the code of the part that failed, and false.
    bool RunCheck();
    // The type of the device that answered the last device search at the device address;
    // 0 when it stayed silent.
    int FoundDeviceType() const;
    int DeviceListAddress() const;
    // A search that could not run: the error, then the link's Abort/Retry box.
    void SearchFailure(TMBMFrame* link);
    void ClearMemo(const QString& name);

    std::unique_ptr<TNORCalibrateTFrame> frameT_;
    std::unique_ptr<TNORCalibratePFrame> frameP_;
    std::unique_ptr<TPoverkaReportWorker> reportWorker_;
    std::unique_ptr<TReportPresenter> presenter_;
    std::unique_ptr<TProverka22> procedure_;
};

} // namespace brenmo::zeb
