#pragma once
// TNOR30ProvFrame, the wizard of target goal 6: the adjustment check of a 03x calculator board.
// The operator connects the bench, enters the board's serial, its measured reference resistance
// and quartz frequency, checks display, keys and mode by hand, measures the supply current in
// six states while the wizard holds the board in each, and may let TProverka30 calibrate the
// temperature channels. Nothing is flashed. Every failure the procedure flags from the serial
// tab on ends the check with a report of what was measured, on the serial tab.

#include "bench/frames/wizard/supply_current_steps.h"
#include "bench/frames/wizard/verification_wizard.h"

#include <functional>
#include <memory>

class QTimer;

namespace brenmo::sheet {
class Spreadsheet;
}

namespace brenmo::zeb {

class TNORCalibrateTFrame;
class TProverka30;
class TSupplyCurrentPanel;

// WM_LOG: a numbered line for the current memo. The line rides in the event itself.
class TWizardLogEvent : public QEvent {
public:
    TWizardLogEvent(int number, QString text) : QEvent(Type()), number_(number), text_(std::move(text)) {}
    static QEvent::Type Type();
    int Number() const { return number_; }
    const QString& Text() const { return text_; }

private:
    int number_;
    QString text_;
};

class TNOR30ProvFrame : public TVerificationWizard, private ISupplyCurrentActions {
    Q_OBJECT
public:
    // SPREADSHEETS makes the program each report is written with.
    explicit TNOR30ProvFrame(QWidget* parent = nullptr,
                             std::function<std::unique_ptr<sheet::Spreadsheet>()> spreadsheets = {});
    // Writes the poll intervals back; the procedure goes before the calibration frame.
    ~TNOR30ProvFrame() override;

    TProverka30& Procedure() const { return *procedure_; }
    TSupplyCurrentPanel* CurrentPanel() const { return currentPanel_; }
    QCheckBox* cbIsCal = nullptr;
    QPushButton* bbtnContrastErr = nullptr;
    QPushButton* bbtnModeError = nullptr;
    // The interface tab's boxes of the keys that do not work.
    QGroupBox* ggBtn = nullptr;
    QTimer* Timer = nullptr;
    bool BenchFound() const { return benchFound_; }
    bool DeviceFound() const { return deviceFound_; }
    int RS232Interval() const { return rs232Interval_; }
    int EEPROMInterval() const { return eepromInterval_; }
    void SetEEPROMInterval(int ms) { eepromInterval_ = ms; }

    void btnNextClick() override;
    void bbtnContrastErrClick();
    void bbtnModeErrorClick();

protected:
    bool event(QEvent* e) override;
    bool eventFilter(QObject* watched, QEvent* e) override;
    void OnShow(const QString& tab) override;
    void WMConnect(int lParam) override;
    void CommitPage() override;
    void PageErrorOnTab(const QString& tab) override;
    void PageErrorOnBenchTab() override;
    void HandDeviceNameToProcedure(const QString& name) override;
    void BindModuleAddresses(const TIntegerList& gix, const TIntegerList& gkx, const TIntegerList& grx) override;
    bool HasDeviceModel() const override;
    void BindDeviceModels() override;
    QString ReportFolder() const override;

private:
    // ISupplyCurrentActions
    void StartState(TSupplyCurrentState state) override;
    void FinishState(TSupplyCurrentState state, const std::string& value) override;
    void ShowFailure() override;

    void BuildInterfaceTab();
    void ConnectBench();
    void Calibrate();
    void CommitInterface();
    void FinishWithoutCalibration();
    // Ends the check with a report and the serial tab; AERROR marks it failed.
    void Finish(bool error);
    void TimerTimer();
    void StartPolling(int mode, int interval);
    void StopPolling();
    // One serial-number read of the RS-232 state, not awaited; its end is noted.
    void PollSerial();
    void UnhookStatusRead();

    std::unique_ptr<TNORCalibrateTFrame> frameT_;
    std::unique_ptr<TProverka30> procedure_;
    TSupplyCurrentPanel* currentPanel_ = nullptr;
    int timerMode_ = 0;
    int rs232Interval_ = 500;
    int eepromInterval_ = 500;
    bool ready_ = false;
    bool benchFound_ = false;
    bool deviceFound_ = false;
    // ShowFailure has ended the check inside Next: Next goes no further.
    bool failureShown_ = false;
    // A tick's work still waits for its answer (or its tick still runs): the next tick skips.
    bool tickBusy_ = false;
    bool pollOutstanding_ = false;
    bool statusReadHooked_ = false;
    std::function<void(std::uint8_t)> savedStatusRead_;
};

} // namespace brenmo::zeb
