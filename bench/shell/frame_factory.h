#pragma once
// The frames the data module builds from a search: the page of every bench module found, the
// verification workspace of target tasks 1 to 4 and the wizard of target tasks 5 to 12. They
// come from the subsystems of the modules, the procedures and the frames through this factory;
// until those exist, placeholders stand in (placeholder_frames.h).

#include "bench/core/device_types.h"

#include <QString>
#include <QWidget>

#include <functional>
#include <memory>
#include <vector>

namespace brenmo::zeb {

class TBitBusManager;
class TModBusManager;

// The page control of one bench module (frequency, current or resistance module).
class TModulePage : public QWidget {
    Q_OBJECT
public:
    TModulePage(TModuleKind kind, QWidget* parent = nullptr) : QWidget(parent), kind_(kind) {}
    TModuleKind Kind() const { return kind_; }

    // The module's Modbus address.
    virtual void SetAddress(int address) = 0;
    // Both pages' drivers take the module's address and the bench manager and take their
    // query slots.
    virtual void BindDrivers(int address, TModBusManager* bench) = 0;
    // The operator selected the page in the tree: tabs by target task, readings refreshed.
    virtual void Activate(int targetGoal) = 0;

    // The main window's one-second poll. A status read goes out only when the previous one
    // has been answered, so a slow or silent module never piles up requests.
    void PollStatus()
    {
        if (statusPending_)
            return;
        statusPending_ = StartStatusRead();
    }
    // The link closed or reopened: an unanswered read will never be answered.
    void ResetStatusPoll() { statusPending_ = false; }
    bool StatusPending() const { return statusPending_; }

protected:
    // Sends the status reads the poll wants now; true when something was sent. The page
    // calls StatusAnswered once those reads are answered.
    virtual bool StartStatusRead() { return false; }
    void StatusAnswered() { statusPending_ = false; }

private:
    TModuleKind kind_;
    bool statusPending_ = false;
};

// What the data module gives every frame that works on the device a search found.
class TDeviceFrame : public QWidget {
    Q_OBJECT
public:
    using QWidget::QWidget;

    virtual void SetDeviceName(const QString& name) = 0;
    virtual void SetDeviceAddress(int address) = 0;
    virtual void SetDeviceManager(TModBusManager* manager) = 0;
    virtual void SetZEBManager(TModBusManager* manager) = 0;
    // The device and the modules it needs are known: the frame binds its models.
    virtual void BindDevices() = 0;

    // Whether the frame is at work on the bench or the device (a check or a calibration under
    // way, a firmware programmer not yet answered, a report being built): the main window keeps
    // the target task while it is, so no work is left running unseen.
    virtual bool CheckRunning() const { return false; }
};

// The target tasks a verification workspace is laid out for: 0 (the bench's own) to 4. The
// wizards' tasks 5 to 12 have frames of their own.
inline bool IsWorkspaceTask(int target)
{
    return target >= 0 && target <= 4;
}

// The verification workspace of target tasks 1 to 4. Its layout knows the tasks 0 to 4 only;
// under a wizard's task it keeps the task it had.
class TDeviceWorkspace : public TDeviceFrame {
    Q_OBJECT
public:
    using TDeviceFrame::TDeviceFrame;

    virtual void SetBitBusManager(TBitBusManager* manager) = 0;
    // Device type 12 (the ZT module) with its own layout.
    virtual void SetDeviceType(int type) = 0;
    virtual void Customize() = 0;
    virtual void SetDeviceID(int family) = 0;
    // The addresses of the bench modules found, each list ascending.
    virtual void SetModuleAddresses(const std::vector<int>& gix, const std::vector<int>& gkx,
                                    const std::vector<int>& grx) = 0;
    // TARGET: 0 to 4.
    virtual void SetTargetGoal(int target) = 0;
    // The channel choice is re-evaluated for the current target task.
    virtual void ChannelsChanged() = 0;
    // Where the workspace announces a report file it has written.
    virtual void SetReportHandler(std::function<void(const QString&)> handler) = 0;
};

// The wizard of one of the target tasks 5 to 12.
class TWizardFrame : public TDeviceFrame {
    Q_OBJECT
public:
    using TDeviceFrame::TDeviceFrame;

    // Module addresses: lists of every module of a kind, or the one module of a kind.
    virtual void AddGIXAddress(int address) = 0;
    virtual void AddGKXAddress(int address) = 0;
    virtual void AddGRXAddress(int address) = 0;
    virtual void SetGIXAddress(int address) = 0;
    virtual void SetGKXAddress(int address) = 0;
    virtual void SetGRXAddress(int address) = 0;

    // Where the wizard announces a report file it has written.
    void SetReportHandler(std::function<void(const QString&)> handler) { reportHandler_ = std::move(handler); }

protected:
    void AnnounceReport(const QString& path) const
    {
        if (reportHandler_)
            reportHandler_(path);
    }

private:
    std::function<void(const QString&)> reportHandler_;
};

class IFrameFactory {
public:
    virtual ~IFrameFactory() = default;
    virtual TModulePage* MakeModulePage(TModuleKind kind) = 0;
    virtual TDeviceWorkspace* MakeWorkspace() = 0;
    virtual TWizardFrame* MakeWizard(int targetGoal) = 0;
};

} // namespace brenmo::zeb
