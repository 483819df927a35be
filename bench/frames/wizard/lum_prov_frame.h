#pragma once
// TLUMProvFrame, the wizard of the LUM device (target goal 7): the indicator and keyboard
// module or, with [Proverka] Pribor, the whole device, checked by TProverkaLUM. Most tabs are
// the operator's manual steps whose results the wizard hands to the procedure; the mode,
// reset and EEPROM tabs run their steps one Next press (or one posted step) at a time; the
// last tab runs the automatic check.
//
// Main thread only.

#include "bench/devices/boot_loader_face.h"
#include "bench/frames/wizard/verification_wizard.h"
#include "bench/procedures/base_work.h"

#include <functional>
#include <memory>

class QPushButton;

namespace brenmo::zeb {

class TNORCalibratePFrame;
class TNORCalibrateTFrame;
class TProverkaLUM;

class TLUMProvFrame : public TVerificationWizard, public IBootLoaderFace {
    Q_OBJECT
public:
    // Makes the wizard's procedure (by default one whose reports go to the office program).
    using ProcedureFactory = std::function<std::unique_ptr<TProverkaLUM>()>;
    static ProcedureFactory DefaultProcedure();

    explicit TLUMProvFrame(QWidget* parent = nullptr, ProcedureFactory makeProcedure = DefaultProcedure());
    // Writes [Proverka] Pribor and OporRes back (the skeleton writes the workplace and verifier).
    ~TLUMProvFrame() override;

    void RequestClosePort() override { TVerificationWizard::RequestClosePort(); }
    void RequestConnect() override { TVerificationWizard::RequestConnect(); }

    bool WholeDevice() const { return pribor_; }
    TProverkaLUM& Procedure() const { return *proverka_; }
    // The sub-step of the mode, reset and EEPROM tabs: 0 idle; 1-3 mode jumpers; 4 reset;
    // 5 and 6 EEPROM.
    int SubStep() const { return subStep_; }

    // "Нет изображения" and "Отсутствует реакция на нажатие кнопок".
    void bbtnContrastErrClick();
    void BitBtn2Click();

    QPushButton* bbtnContrastErr = nullptr;
    QPushButton* BitBtn2 = nullptr;

protected:
    void OnShow(const QString& tab) override;
    void CommitPage() override;
    bool StaysOnTab() const override;
    void PageErrorOnTab(const QString& tab) override;

    void WMOpenPort(int lParam) override;
    void WMGetDN(int lParam) override;
    void WMProgram(int lParam) override;
    void WMAuto(int lParam) override;
    void WMDoStep(int lParam) override;

    void HandDeviceNameToProcedure(const QString& name) override;
    void HandSerialToProcedure() override;
    void HandReferencesToProcedure() override;
    void StopProcedure() override;
    void BindModuleAddresses(const TIntegerList& gix, const TIntegerList& gkx, const TIntegerList& grx) override;
    bool HasDeviceModel() const override;
    void BindDeviceModels() override;
    TFlashOutcome TakeProgrammerOutcome(QEvent* e, QString* endedText) override;
    const TFirmwareProgrammer* FirmwareProgrammer() const override;

private:
    void BuildControls();
    void CreateProverka(const ProcedureFactory& makeProcedure);
    // The progress bar goes to the tab whose step is running, at 0.
    void MoveProgressTo(const QString& tab);
    // Next on the mode tab: one jumper step.
    void CommitModeStep();
    // The report of what was gathered so far; the serial tab waits with the bottom group
    // disabled until the report's finish message.
    void FinishWithReport();
    void ProgramFailure();
    void FlashingFailureBox();

    bool pribor_ = false;
    int subStep_ = 0;
    std::unique_ptr<TNORCalibrateTFrame> calibrateT_;
    std::unique_ptr<TNORCalibratePFrame> calibrateP_;
    std::unique_ptr<TProverkaLUM> proverka_;
};

} // namespace brenmo::zeb
