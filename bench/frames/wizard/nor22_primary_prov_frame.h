#pragma once
// TNOR22PrimaryProvFrame, the wizard of target task 5: the check of the 022 calculator's
// measuring board ("модуль ПП") with TProverka22Primary, and a fault-finding tab on which the
// bench feeds the board one reference point of a kind at a time while the board's readings are
// shown beside the bench's.
//
// The walk, by FCurrDev (what the end of the wizard's own device search leads to):
//   tsBL: 7, the bench control board; found: the programmer starts (WM_PROGRAM 1);
//   tsNOR: 1, the board; found: the automatic check or, on a diagnose request, tsDiagnoz.

#include "bench/devices/boot_loader_face.h"
#include "bench/frames/wizard/diagnose_reads.h"
#include "bench/frames/wizard/verification_wizard.h"

#include <array>
#include <memory>

class QLabel;
class QTimer;

namespace brenmo::zeb {

class TNORCalibratePFrame;
class TNORCalibrateTFrame;
class TProverka22Primary;

class TNOR22PrimaryProvFrame : public TVerificationWizard, public IBootLoaderFace {
    Q_OBJECT
public:
    // The fault-finding groups: resistance, current, frequency.
    enum TDiagnozeGroup { dgR, dgI, dgF };
    static constexpr int kGroups = 3;
    static constexpr int kChannels = 6;

    explicit TNOR22PrimaryProvFrame(QWidget* parent = nullptr);
    ~TNOR22PrimaryProvFrame() override;

    void RequestClosePort() override { TVerificationWizard::RequestClosePort(); }
    void RequestConnect() override { TVerificationWizard::RequestConnect(); }

    TProverka22Primary& Procedure() const { return *procedure_; }
    int CurrDev() const { return fCurrDev_; }
    int DiagnozePoint(TDiagnozeGroup group) const { return points_[group]; }

    void btnDiagnozClick();
    // "Изменить" of a group: the next reference point, 6 followed by 1.
    void btnDiagnozeClick(TDiagnozeGroup group);
    void btnDiagnozeRClick() { btnDiagnozeClick(dgR); }
    void btnDiagnozeIClick() { btnDiagnozeClick(dgI); }
    void btnDiagnozeFClick() { btnDiagnozeClick(dgF); }
    // One poll of the board's readings on the fault-finding tab; none while the last is still
    // unanswered, so a silent board does not pile up requests.
    void TimerTimer();
    bool PollPending() const { return reads_.Pending(); }

    QLabel* BenchLabel(TDiagnozeGroup group, int channel) const { return benchLabels_[group][channel - 1]; }
    QLabel* BoardLabel(TDiagnozeGroup group, int channel) const { return boardLabels_[group][channel - 1]; }
    QLabel* RangeLabel(const QString& name) const;
    QTimer* Timer() const { return timer_; }

protected:
    void OnShow(const QString& tab) override;
    void WMOpenPort(int lParam) override;
    void WMGetDN(int lParam) override;
    void WMProgram(int lParam) override;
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
    QString FinishedSerial() const override { return reportSerial_; }
    TFlashOutcome TakeProgrammerOutcome(QEvent* e, QString* endedText) override;
    const TFirmwareProgrammer* FirmwareProgrammer() const override;
    QString ReportFolder() const override;

private:
    void BuildDiagnozeTab();
    QWidget* ReferencePage() const;
    // Leaving the fault-finding tab: its outputs off and the devices' link closed.
    void tsDiagnozHide();
    void TabChanged(int index);
    // The procedure's finish code: the finish dialog, then a board with a fault to tsDiagnoz.
    void Finished(int code);
    // The board's statistics rows could not be written (none of them are).
    void ShowStatisticsError(const QString& text);
    // The check ends with a report of what was measured; the serial tab waits for its dialog.
    void FinishWithReport();
    // A status answer of KIND: the oldest read of the poll it answers has brought its channel's
    // reading of the group's present point, unless it failed or the point has changed since.
    void ReadingArrived(std::uint8_t kind);
    void ShowDiagnoze();
    int AddressSetting(const QString& key) const;
    void ClearLinkLogs();

    std::unique_ptr<TNORCalibrateTFrame> frameT_;
    std::unique_ptr<TNORCalibratePFrame> frameP_;
    std::unique_ptr<TProverka22Primary> procedure_;
    std::array<std::array<QLabel*, kChannels>, kGroups> benchLabels_{};
    std::array<std::array<QLabel*, kChannels>, kGroups> boardLabels_{};
    std::array<int, kGroups> points_{};
    QTimer* timer_ = nullptr;
    TDiagnoseReads reads_;
    int shownTab_ = -1;
    QString reportSerial_;
};

} // namespace brenmo::zeb
