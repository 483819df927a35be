#pragma once
// TPX2ProvFrame, the wizard of target goal 12: the check of the PX2 device's secondary converter
// (module ВП) with TProverkaPX2. The bench tab finds the measuring modules, the operator enters
// the serial, the module is flashed through the external programmer (or the operator skips
// that), the device is connected and the automatic check runs. Each step waits for its links and
// searches inside its message.

#include "bench/devices/boot_loader_face.h"
#include "bench/frames/wizard/verification_wizard.h"

#include <memory>

namespace brenmo::zeb {

class TProverkaPX2;

class TPX2ProvFrame : public TVerificationWizard, public IBootLoaderFace {
    Q_OBJECT
public:
    explicit TPX2ProvFrame(QWidget* parent = nullptr);
    ~TPX2ProvFrame() override;

    void RequestClosePort() override { TVerificationWizard::RequestClosePort(); }
    void RequestConnect() override { TVerificationWizard::RequestConnect(); }

    TProverkaPX2& Procedure() const { return *procedure_; }

protected:
    void OnShow(const QString& tab) override;
    void WMConnect(int lParam) override;
    void WMProgram(int lParam) override;
    void WMAuto(int lParam) override;
    void PageErrorOnTab(const QString& tab) override;
    void CommitPage() override;
    void HandDeviceNameToProcedure(const QString& name) override;
    void HandSerialToProcedure() override;
    void StopProcedure() override;
    void BindModuleAddresses(const TIntegerList& gix, const TIntegerList& gkx, const TIntegerList& grx) override;
    bool HasDeviceModel() const override;
    void BindDeviceModels() override;
    TFlashOutcome TakeProgrammerOutcome(QEvent* e, QString* endedText) override;
    const TFirmwareProgrammer* FirmwareProgrammer() const override;
    QString ReportFolder() const override;

private:
    void ConnectBench();
    void ConnectDevice();
    void StartFlashing();
    // The devices' link opened when closed (stage 4) and searched (stage 6).
    void SearchDevice();
    void RunAutomaticCheck();
    // The finish dialog, then the serial tab for the next device.
    void Finished(int code);
    int DeviceListAddress() const;

    std::unique_ptr<TProverkaPX2> procedure_;
    // The operator pressed "Стоп" since the automatic tab was shown.
    bool stopRequested_ = false;
};

} // namespace brenmo::zeb
