#pragma once
// TNOR24PrimaryProvFrame, the wizard of target task 9: the check of the 024 measuring board with
// TProverka24Primary. The board's controller is flashed through the bench's programmer unit, so
// the bench tab wants the programmer on the bench line, exactly the modules the check drives and
// the bench control board on the devices' line before the operator may go on.
//
// The finish dialog judges the board by every check the report marks (the procedure's board
// verdict); a measurement fault then opens the fault-finding tab, whose poll of the board sends
// a new round of reads only once the last round has been answered.

#include "bench/frames/wizard/board_diagnose_panel.h"
#include "bench/frames/wizard/diagnose_reads.h"
#include "bench/frames/wizard/verification_wizard.h"

#include <array>
#include <cstdint>
#include <memory>

class QTimer;

namespace brenmo::zeb {

class TProverka24Primary;

class TNOR24PrimaryProvFrame : public TVerificationWizard {
    Q_OBJECT
public:
    // The poll of the fault-finding tab, ms.
    static constexpr int kDiagnosePollMs = 2000;
    explicit TNOR24PrimaryProvFrame(QWidget* parent = nullptr);
    // The procedure goes first: its waits may still reach the wizard.
    ~TNOR24PrimaryProvFrame() override;

    TProverka24Primary& Procedure() const { return *procedure_; }
    TBoardDiagnosePanel* DiagnosePanel() const { return diagnose_; }
    // The reference-resistance tab, with the range labels round its edits.
    QWidget* ReferencePage() const;

    // "Диагностика": the board is connected and checked; a failing check ends on the
    // fault-finding tab.
    void btnDiagnozClick();
    // One tick of the fault-finding tab's poll.
    void TimerTimer();
    // Reads of the last poll round still unanswered.
    int PendingDiagnoseReads() const { return reads_.PendingCount(); }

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
    // The wizard's own search of LINK over the list of [SECTION] KEY; then whether the address
    // that list names answered.
    bool SearchFinds(TMBMFrame* link, const QString& section, const QString& key);
    int ListAddress(const QString& section, const QString& key) const;
    void ClearMemo(const QString& name);
    // The report of what was measured; the serial tab waits with gbMain disabled for its finish.
    void FinishWithReport();
    // The report's finish dialog, then the fault-finding tab when a measurement failed.
    void Finished(int code);
    void DiagnozShown();
    void DiagnozLeft();
    void DiagnoseChange(TBoardDiagnosePanel::Kind kind);
    // A status answer of KIND: the oldest read of the poll it answers has brought its column's
    // reading of the group's present point, unless it failed or the point has changed since.
    void DeviceAnswered(std::uint8_t kind);
    void ShowDiagnoze();

    std::unique_ptr<TProverka24Primary> procedure_;
    TBoardDiagnosePanel* diagnose_ = nullptr;
    QTimer* timer_ = nullptr;
    TDiagnoseReads reads_;
    int shownTab_ = -1;
};

} // namespace brenmo::zeb
