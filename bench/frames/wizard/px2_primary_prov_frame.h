#pragma once
// TPX2PrimaryProvFrame, the wizard of target goal 11: the check of the PX2 device's primary
// board (module ПП) with TProverkaPX2Primary. The bench tab finds the programmer unit and the
// measuring modules, the operator enters the serial and the four measured reference resistors,
// the board is flashed through the programmer unit, then connected and checked; the check ends
// with the temperature calibration. Each step waits for its links and searches in its message.

#include "bench/devices/boot_loader_face.h"
#include "bench/frames/wizard/verification_wizard.h"

#include <functional>
#include <memory>
#include <utility>
#include <vector>

class QLabel;

namespace brenmo::zeb {

class TNORCalibrateTFrame;
class TProverkaPX2Primary;

class TPX2PrimaryProvFrame : public TVerificationWizard, public IBootLoaderFace {
    Q_OBJECT
public:
    // Makes the wizard's procedure (by default one whose reports go to the office program).
    using ProcedureFactory = std::function<std::unique_ptr<TProverkaPX2Primary>()>;
    static ProcedureFactory DefaultProcedure();

    explicit TPX2PrimaryProvFrame(QWidget* parent = nullptr, ProcedureFactory makeProcedure = DefaultProcedure());
    // The procedure goes before the calibration frame it calibrates with.
    ~TPX2PrimaryProvFrame() override;

    void RequestClosePort() override { TVerificationWizard::RequestClosePort(); }
    void RequestConnect() override { TVerificationWizard::RequestConnect(); }

    TProverkaPX2Primary& Procedure() const { return *procedure_; }

protected:
    void OnShow(const QString& tab) override;
    void WMConnect(int lParam) override;
    void WMPrg(int lParam) override;
    void WMAuto(int lParam) override;
    void PageErrorOnTab(const QString& tab) override;
    void HandDeviceNameToProcedure(const QString& name) override;
    void HandSerialToProcedure() override;
    void HandReferencesToProcedure() override;
    void StopProcedure() override;
    bool CheckFailed() const override;
    void BindModuleAddresses(const TIntegerList& gix, const TIntegerList& gkx, const TIntegerList& grx) override;
    bool HasDeviceModel() const override;
    void BindDeviceModels() override;
    QString ReportFolder() const override;

private:
    void ConnectBench();
    void ConnectBoard();
    void FlashBoard();
    // The report of what was entered so far; the finish dialog of that report enables gbMain.
    void FinishWithReport();
    int SettingNumber(const QString& section, const QString& key) const;
    // The minimum and maximum labels around each reference edit.
    void AddLimitLabels();

    std::unique_ptr<TNORCalibrateTFrame> frameT_;
    std::unique_ptr<TProverkaPX2Primary> procedure_;
    // A reference resistor of the last commit lay outside the procedure's range.
    bool referenceOutOfRange_ = false;
    std::vector<std::pair<QLabel*, QLabel*>> limitLabels_;
};

} // namespace brenmo::zeb
