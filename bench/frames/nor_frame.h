#pragma once
// TNORFrame: the verification workspace of a heat calculator, a LUM device or a ZT module for
// the target tasks 1 to 4. It owns the three older engines (one channel, a pair, the whole
// device) and the two calibration frames, binds the bench modules and the device into the
// engines, hands them the protocol values of its controls, runs the engine's operation of the
// active tab and shows the results.
//
// A run pumps events on the main thread; the Start button pressed again during a run only
// raises the stop request, and the run then ends through the failure path of its own press.
// The engines' events are plain callbacks, so a failure raised by the finish handler reaches
// that press as well.

#include "bench/shell/frame_factory.h"

#include <QString>

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

class QCheckBox;
class QComboBox;
class QDateEdit;
class QGroupBox;
class QLabel;
class QLineEdit;
class QProgressBar;
class QPushButton;
class QTabWidget;

namespace brenmo::zeb {

class TManager;
class TNORCalibratePFrame;
class TNORCalibrateTFrame;
class TPoverka;
class TPoverkaReportWorker;
class TReportPresenter;

class TNORFrame : public TDeviceWorkspace {
    Q_OBJECT
public:
    // MANAGER (may be null in tests): the data module whose two Modbus link logs a Start clears.
    explicit TNORFrame(TManager* manager = nullptr, QWidget* parent = nullptr);
    ~TNORFrame() override;

    // TDeviceWorkspace
    void SetDeviceName(const QString& name) override;
    void SetDeviceAddress(int address) override { deviceAddress_ = address; }
    void SetDeviceManager(TModBusManager* manager) override { deviceManager_ = manager; }
    void SetZEBManager(TModBusManager* manager) override { benchManager_ = manager; }
    void SetBitBusManager(TBitBusManager* manager) override { bitBusManager_ = manager; }
    void SetDeviceType(int type) override;
    void Customize() override;
    void SetDeviceID(int family) override;
    void SetModuleAddresses(const std::vector<int>& gix, const std::vector<int>& gkx,
                            const std::vector<int>& grx) override;
    void BindDevices() override;
    void SetTargetGoal(int target) override;
    void ChannelsChanged() override { cbChannelsChange(); }
    void SetReportHandler(std::function<void(const QString&)> handler) override;
    // A run, or the report of one being built.
    bool CheckRunning() const override;

    // Published handlers; each is a catch boundary of its own.
    void btnStartClick();
    void cbChannelsChange();
    void cbSensorWChange();
    void pgMainChange();
    void cbIsCalibrateW1Click();
    void cbIsCalibrateW2Click();

    std::uint8_t VersionID() const { return FVersionID; }
    std::uint8_t TargetGoal() const { return FTargetGoal; }
    int ChannelA() const { return channelA_; }
    int ChannelB() const { return channelB_; }
    bool Running() const { return running_; }
    TPoverka* CurrentProcedure() const { return current_; }
    TPoverka& Procedure(int index) const { return *procedures_.at(std::size_t(index)); }
    bool Bound(int index) const { return bound_.at(std::size_t(index)); }
    // The caption of a channel group ("gbW1" .. "gbT2").
    QString GroupCaption(const QString& objectName) const;
    TReportPresenter& Presenter() const { return *presenter_; }

    QTabWidget* pgMain = nullptr;
    QWidget* tsW = nullptr;
    QWidget* tsT = nullptr;
    QWidget* tsV = nullptr;
    QWidget* tsP = nullptr;
    QWidget* tsCT = nullptr;
    QWidget* tsCP = nullptr;
    TNORCalibrateTFrame* frameT = nullptr;
    TNORCalibratePFrame* frameP = nullptr;
    QGroupBox* gbGRX = nullptr;
    QComboBox* cbSensorW = nullptr;
    QComboBox* cbW100W = nullptr;
    QGroupBox* gbProtocol = nullptr;
    QComboBox* cbPoverkaType = nullptr;
    QDateEdit* dtpDate2 = nullptr;
    QComboBox* cbPoveritel = nullptr;
    QGroupBox* gbGIX = nullptr;
    QLineEdit* editFreqW = nullptr;
    QLineEdit* editImpNumW = nullptr;
    QLineEdit* editKpW = nullptr;
    QGroupBox* gbGKX = nullptr;
    QComboBox* cbMaxPressW = nullptr;
    QComboBox* cbMinCurW = nullptr;
    QComboBox* cbMaxCurW = nullptr;
    QGroupBox* gbW1 = nullptr;
    QGroupBox* gbW2 = nullptr;
    QComboBox* cbPressDogWA = nullptr;
    QComboBox* cbPressDogWB = nullptr;
    QCheckBox* cbIsCalibrateW1 = nullptr;
    QCheckBox* cbIsCalibrateW2 = nullptr;
    std::array<QGroupBox*, 2> gbT{}, gbV{}, gbP{};
    QPushButton* btnStart = nullptr;
    QComboBox* cbChannels = nullptr;
    QLabel* lblStatus = nullptr;
    QProgressBar* pb = nullptr;

private:
    // The labels of one channel group: [point][reference, measured, error] and the corrections.
    struct TResultLabels {
        std::array<std::array<QLabel*, 3>, 3> points{};
        std::array<QLabel*, 3> corrections{}; // add, mul, quad
        std::array<QLabel*, 3> correctionCaptions{};
    };

    void buildForm();
    QWidget* buildHeatTab();
    QWidget* buildResultTab(std::array<QGroupBox*, 2>& groups, std::array<TResultLabels, 2>& labels,
                            const char* prefix, const QStringList& pointCaptions, bool corrections);
    void wireProcedures();
    void bindInto(TPoverka& procedure, bool secondSet);

    void statusText(const QString& text);
    void ProcedureFinished(std::uint8_t code);
    void endRun(const QString& text);
    void startRun();
    void handProtocolValues();
    void runOnActiveTab();
    void prepareCalibration(bool pressure);
    void moveVerifierToEnd();
    void clearLabels(std::array<TResultLabels, 2>& labels, const QString& text, int points);
    void refreshDisplays();
    // The captions of the channel groups of every tab: channel A and channel B.
    void showChannelCaptions(int a, int b);
    void showPoints(std::array<TResultLabels, 2>& labels, int points, bool pressure);
    void showCorrections(std::array<TResultLabels, 2>& labels, bool pressure, bool quadratic);
    void setCalibrationBoxes(bool checked);
    void calibrateBoxClicked(QCheckBox* clicked, QCheckBox* other);
    void showFailure();

    TManager* manager_;
    std::uint8_t FTargetGoal = 1;
    std::uint8_t FVersionID = 0;
    QString deviceName_;
    std::uint8_t FDeviceID = 0;
    int deviceAddress_ = 0;
    TModBusManager* deviceManager_ = nullptr;
    TModBusManager* benchManager_ = nullptr;
    TBitBusManager* bitBusManager_ = nullptr;
    std::vector<int> gixAddresses_, gkxAddresses_, grxAddresses_;
    std::array<std::unique_ptr<TPoverka>, 3> procedures_;
    TPoverka* current_ = nullptr;
    std::array<bool, 3> bound_{};
    bool running_ = false;
    // Customize's verdict: the engine of the target task is bound.
    bool startAllowed_ = false;
    QWidget* startTab_ = nullptr;
    int channelA_ = 1;
    int channelB_ = 2;
    bool refusing_ = false;
    std::function<void(const QString&)> reportHandler_;
    std::unique_ptr<TPoverkaReportWorker> reportWorker_;
    std::unique_ptr<TReportPresenter> presenter_;
    std::array<TResultLabels, 2> tLabels_{}, vLabels_{}, pLabels_{};
};

} // namespace brenmo::zeb
