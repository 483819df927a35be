#pragma once
// The bench application's data module: the first object the program creates and the owner of
// everything that talks to the lines. It builds the three link frames (bench line, devices'
// Modbus line, devices' BitBus line) with their managers, owns the search dialog, keeps the
// target task and the device family, turns the answers of a search into bench module pages and
// into the device frame of the target task, and announces both through OnAddModule and
// OnAddDevice ((0, empty, null) means: clear).
//
// Each link keeps its own search: a bench search and a device search may run at once. A search
// always ends (its last answer, or its line closing), and its end lowers the wfSearch wait.
// A frame that goes away is first announced as cleared, so the main window forgets it, and is
// freed only once no wait runs (TFrameBin).
//
// Main thread only.

#include "bench/comm/bb_com_client.h"
#include "bench/comm/mb_com_client.h"
#include "bench/core/device_coll.h"
#include "bench/shell/frame_bin.h"
#include "bench/shell/frame_factory.h"

#include <QObject>
#include <QString>

#include <array>
#include <map>
#include <memory>
#include <vector>

namespace brenmo::zeb {

class TBBMFrame;
class TBitBusManager;
class TFrameNOR;
class TFrameNOR2;
class TFrameZEB;
class TLinkFrame;
class TMBMFrame;
class TModBusManager;
class TSearchDeviceDlg;

// How the three links reach the server; empty factories mean the session bus.
struct TLinkClients {
    MBComClientFactory bench;
    MBComClientFactory devices;
    BBComClientFactory bitBus;
};

// The display name of a device type in a device search under TARGETGOAL; empty for types that
// are not prepared. The ZT module has its name under its own target task 4 only; the LUM is
// named by its own answer, under its target task only.
QString DeviceDisplayName(int deviceType, int targetGoal);

class TManager : public QObject {
    Q_OBJECT
public:
    // Without a factory the module pages and device frames are placeholders.
    explicit TManager(std::shared_ptr<IFrameFactory> factory = {}, TLinkClients clients = {},
                      QObject* parent = nullptr);
    ~TManager() override;

    TFrameZEB* FrameZEB() const { return frameZEB_.get(); }
    TFrameNOR* FrameNOR() const { return frameNOR_.get(); }
    TFrameNOR2* FrameNOR2() const { return frameNOR2_.get(); }
    TMBMFrame* MBMFrameZEB() const;
    TMBMFrame* MBMFrameNOR() const;
    TBBMFrame* BBMFrameNOR() const;
    TModBusManager* ZEBManager() const;
    TModBusManager* NORManager() const;
    TBitBusManager* BitBusManager() const;
    TSearchDeviceDlg* SearchDeviceDlg() const { return searchDlg_.get(); }

    int TargetGoal() const { return targetGoal_; }
    // 0 to 12; 5 to 12 create the target's wizard once. Any other value is stored and raises.
    void SetTargetGoal(int value);
    int DeviceID() const { return deviceID_; }
    void SetDeviceID(int value);

    const TDeviceColl& FoundModules() const { return foundModules_; }
    const std::vector<TModulePage*>& ModulePages(TModuleKind kind) const;
    TDeviceWorkspace* DeviceFrame() const { return deviceFrame_; }
    TWizardFrame* WizardFrame(int targetGoal) const;
    // Whether the workspace or a wizard is at work (TDeviceFrame::CheckRunning).
    bool CheckRunning() const;
    QString DeviceName() const { return deviceName_; }
    bool BenchSearch() const { return benchSearch_; }
    bool DeviceSearch() const;

    // A new bench search: under tasks 0 to 4 the module pages of the last one go. A wizard's
    // task leaves them: its searches find the wizard's modules, and the operator's pages of the
    // bench stay as they were.
    void BenchSearchStarted();
    // A new device search on LINK: under tasks 0 to 4 the device frame of the last one goes; a
    // wizard's task leaves the workspace as it was.
    void DeviceSearchStarted(TLinkFrame* link);
    void ClearModules();

signals:
    void OnAddModule(int address, const QString& caption, QWidget* frame);
    void OnAddDevice(int address, const QString& caption, QWidget* frame);

private:
    struct TDeviceSearch {
        bool running = false;
        bool prepared = false;
    };

    void setUpLink(TLinkFrame* frame, const QString& section, const QString& defPort, int defSpeed, int linkType,
                   const QString& caption);
    void hookDeviceLink(TLinkFrame* frame);
    void benchAnswer(const QString& addr, const QString& name, bool answered);
    void benchSearchDone();
    void deviceAnswer(TLinkFrame* link, const QString& addr, const QString& name, bool answered);
    void deviceSearchDone(TLinkFrame* link);
    void giveModulesToWizard();
    void makeModulePages();
    void makeModulePage(const TDeviceItem& item);
    void prepareDeviceFrame(const QString& addr, const QString& name);
    void announceDevice();
    bool neededModulesFound() const;
    void searchEnded();

    std::shared_ptr<IFrameFactory> factory_;
    std::unique_ptr<TFrameZEB> frameZEB_;
    std::unique_ptr<TFrameNOR> frameNOR_;
    std::unique_ptr<TFrameNOR2> frameNOR2_;
    std::unique_ptr<TSearchDeviceDlg> searchDlg_;
    TFrameBin bin_;

    int targetGoal_ = 0;
    int deviceID_ = 0;
    TDeviceColl foundModules_;
    std::array<std::vector<TModulePage*>, 3> pages_; // frequency, current, resistance
    TDeviceWorkspace* deviceFrame_ = nullptr;
    std::map<int, TWizardFrame*> wizards_;
    bool benchSearch_ = false;
    // The running bench search took the module pages away and builds them anew at its end.
    bool benchSearchRebuildsPages_ = false;
    std::map<TLinkFrame*, TDeviceSearch> deviceSearches_;
    QString deviceName_;
};

} // namespace brenmo::zeb
