#pragma once
// Stand-ins for the module pages, the verification workspace and the wizards while their
// subsystems are not part of the program: each shows what it stands for and records what the
// data module gave it, so the shell can be run and tested whole.

#include "bench/shell/frame_factory.h"

#include <QStringList>

class QLabel;

namespace brenmo::zeb {

class TPlaceholderModulePage : public TModulePage {
    Q_OBJECT
public:
    explicit TPlaceholderModulePage(TModuleKind kind, QWidget* parent = nullptr);
    void SetAddress(int address) override;
    void BindDrivers(int address, TModBusManager* bench) override;
    void Activate(int targetGoal) override { activations.append(targetGoal); }

    int address = 0;
    TModBusManager* bench = nullptr;
    QList<int> activations;

private:
    QLabel* label_;
};

class TPlaceholderWorkspace : public TDeviceWorkspace {
    Q_OBJECT
public:
    explicit TPlaceholderWorkspace(QWidget* parent = nullptr);
    void SetDeviceName(const QString& name) override;
    void SetDeviceAddress(int address) override;
    void SetDeviceManager(TModBusManager* manager) override { deviceManager = manager; }
    void SetZEBManager(TModBusManager* manager) override { benchManager = manager; }
    void SetBitBusManager(TBitBusManager* manager) override { bitBusManager = manager; }
    void SetDeviceType(int type) override { deviceType = type; }
    void Customize() override { customized = true; }
    void SetDeviceID(int family) override { deviceID = family; }
    void SetModuleAddresses(const std::vector<int>& g, const std::vector<int>& k, const std::vector<int>& r) override
    {
        gix = g;
        gkx = k;
        grx = r;
    }
    void BindDevices() override { bound = true; }
    void SetTargetGoal(int target) override { targetGoal = target; }
    void ChannelsChanged() override { ++channelChanges; }
    void SetReportHandler(std::function<void(const QString&)> handler) override { reportHandler = std::move(handler); }
    bool CheckRunning() const override { return running; }

    bool running = false;
    QString deviceName;
    int deviceAddress = 0;
    int deviceType = -1;
    bool customized = false;
    int deviceID = 0;
    int targetGoal = 0;
    int channelChanges = 0;
    bool bound = false;
    std::vector<int> gix, gkx, grx;
    TModBusManager* deviceManager = nullptr;
    TModBusManager* benchManager = nullptr;
    TBitBusManager* bitBusManager = nullptr;
    std::function<void(const QString&)> reportHandler;

private:
    void showWhat();
    QLabel* label_;
};

class TPlaceholderWizard : public TWizardFrame {
    Q_OBJECT
public:
    explicit TPlaceholderWizard(int targetGoal, QWidget* parent = nullptr);
    void SetDeviceName(const QString& name) override { deviceName = name; }
    void SetDeviceAddress(int address) override { deviceAddress = address; }
    void SetDeviceManager(TModBusManager* manager) override { deviceManager = manager; }
    void SetZEBManager(TModBusManager* manager) override { benchManager = manager; }
    void AddGIXAddress(int a) override { gixList.push_back(a); }
    void AddGKXAddress(int a) override { gkxList.push_back(a); }
    void AddGRXAddress(int a) override { grxList.push_back(a); }
    void SetGIXAddress(int a) override { gix = a; }
    void SetGKXAddress(int a) override { gkx = a; }
    void SetGRXAddress(int a) override { grx = a; }
    void BindDevices() override { bound = true; }
    bool CheckRunning() const override { return running; }

    int targetGoal;
    bool running = false;
    QString deviceName;
    int deviceAddress = 0;
    TModBusManager* deviceManager = nullptr;
    TModBusManager* benchManager = nullptr;
    std::vector<int> gixList, gkxList, grxList;
    int gix = 0, gkx = 0, grx = 0;
    bool bound = false;
};

class TPlaceholderFrameFactory : public IFrameFactory {
public:
    TModulePage* MakeModulePage(TModuleKind kind) override { return new TPlaceholderModulePage(kind); }
    TDeviceWorkspace* MakeWorkspace() override { return new TPlaceholderWorkspace; }
    TWizardFrame* MakeWizard(int targetGoal) override { return new TPlaceholderWizard(targetGoal); }
};

// The caption of a module kind's page: "ГИХ", "ГКХ", "ГРХ-2".
QString ModuleKindName(TModuleKind kind);

} // namespace brenmo::zeb
