/*
 * Sets up the three link frames from the ini file and turns their search signals into bench module
 * pages and a device frame. A search runs in three steps: its start clears old results, each
 * answer is collected, and its end builds or binds frames and announces them to the main window.
 * The bench search fills foundModules_, which the device search reads when it ends, so a workspace
 * is announced only if the needed modules are already known. The target task decides at each step
 * whether the workspace or a wizard is served.
 */
#include "bench/shell/manager.h"

#include "bench/comm/bitbus_manager.h"
#include "bench/comm/link_settings.h"
#include "bench/comm/modbus_manager.h"
#include "bench/core/bench_ini.h"
#include "bench/core/debug_out.h"
#include "bench/core/last_err.h"
#include "bench/core/message_pump.h"
#include "bench/shell/bbm_frame.h"
#include "bench/shell/frame_wrappers.h"
#include "bench/shell/mbm_frame.h"
#include "bench/shell/placeholder_frames.h"
#include "bench/shell/search_device_dlg.h"

#include <algorithm>

namespace brenmo::zeb {

namespace {

// The LUM device's type among the firmware texts' types.
constexpr int kLumDeviceType = 9;

// The index into pages_. Kinds other than frequency and current fall to the resistance list, so
// makeModulePages filters with isModuleKind before a page is filed here.
std::size_t pageList(TModuleKind kind)
{
    switch (kind) {
    case mkFrequency:
        return 0;
    case mkCurrent:
        return 1;
    default:
        return 2;
    }
}

bool isModuleKind(TModuleKind kind)
{
    return kind == mkFrequency || kind == mkCurrent || kind == mkResistance;
}

// Ascending addresses of one kind, whatever order the modules answered in: frequency modules found
// as 7, 3, 5 give 3, 5, 7. An empty list means none was found.
std::vector<int> sortedAddresses(const TDeviceColl& modules, TModuleKind kind)
{
    std::vector<int> list;
    for (const TDeviceItem& item : modules.Items())
        if (item.Kind == kind)
            list.push_back(item.Address);
    std::sort(list.begin(), list.end());
    return list;
}

// Called from catch blocks in the search handlers, so a failure is shown to the operator there and
// the handler can still finish its search.
void showError()
{
    LastErr.ShowError(QStringLiteral("Ошибка"), true);
}

} // namespace

// An empty name makes deviceAnswer pass the device over, so a type added here also becomes one
// that gets a frame prepared. Type 12 depends on the task: named under 4, empty under any other.
QString DeviceDisplayName(int deviceType, int targetGoal)
{
    switch (deviceType) {
    case 0:
        return QStringLiteral("НОРК-010м");
    case 2:
    case 3:
        return QStringLiteral("НОРК-03x");
    case 4:
        return QStringLiteral("НОРК-022 (измеритель)");
    case 6:
        return QStringLiteral("НОРК-023/027");
    case 10:
        return QStringLiteral("НОРК-024 (измеритель)");
    case 11:
        return QStringLiteral("НОРК-024");
    case 12:
        // Without a name the ZT's workspace of target task 4 could never be prepared. Under
        // tasks 1 to 3 it would get a workspace without a layout, and under a wizard's task it
        // would take the place of the wizard's device.
        return targetGoal == 4 ? QStringLiteral("ЗТ модуль") : QString();
    case 13:
        return QStringLiteral("ПХ-2 (измеритель)");
    case 14:
        return QStringLiteral("ПХ-2");
    default:
        return QString();
    }
}

// The search dialog must exist before the setUpLink calls, which hand it to each link frame. Both
// device links go through hookDeviceLink, while the bench link has handlers of its own.
TManager::TManager(std::shared_ptr<IFrameFactory> factory, TLinkClients clients, QObject* parent)
    : QObject(parent), factory_(factory ? std::move(factory) : std::make_shared<TPlaceholderFrameFactory>())
{
    setObjectName(QStringLiteral("Manager"));
    frameZEB_ = std::make_unique<TFrameZEB>(std::move(clients.bench));
    frameNOR_ = std::make_unique<TFrameNOR>(std::move(clients.devices));
    frameNOR2_ = std::make_unique<TFrameNOR2>(std::move(clients.bitBus));
    searchDlg_ = std::make_unique<TSearchDeviceDlg>();

    setUpLink(MBMFrameNOR(), QStringLiteral("ModBusNOR"), QStringLiteral("COM2"), 19200, 1,
              QStringLiteral(" Приборы "));
    hookDeviceLink(MBMFrameNOR());

    setUpLink(BBMFrameNOR(), QStringLiteral("BitBusNOR"), QStringLiteral("COM2"), 19200, 0,
              QStringLiteral(" Приборы "));
    BitBusManager()->SetRetries(1);
    BitBusManager()->SetBetween(70);
    BitBusManager()->SetBetweens(1);
    hookDeviceLink(BBMFrameNOR());

    setUpLink(MBMFrameZEB(), QStringLiteral("ModBusZEB"), QStringLiteral("COM1"), 9600, 1, QStringLiteral(" ЗЕБ "));
    TMBMFrame* bench = MBMFrameZEB();
    connect(bench, &TLinkFrame::OnGetDeviceName, this, &TManager::benchAnswer);
    connect(bench, &TLinkFrame::OnNewSearch, this, &TManager::BenchSearchStarted);
    connect(bench, &TLinkFrame::OnSearchDone, this, &TManager::benchSearchDone);
    // An unanswered status read of a page will never be answered once its line changed.
    connect(bench, &TMBMFrame::OnChangeConnected, this, [this](bool) {
        for (const auto& list : pages_)
            for (TModulePage* page : list)
                page->ResetStatusPoll();
    });
}

TManager::~TManager()
{
    // Wizards, workspace and pages hold pointers to the managers inside the link frames, so they
    // are deleted while those frames still exist. The search dialog goes last because the link
    // frames were given a pointer to it.
    for (auto& [target, wizard] : wizards_)
        delete wizard;
    delete deviceFrame_;
    for (auto& list : pages_)
        for (TModulePage* page : list)
            delete page;
    // The link frames store their settings and close their lines.
    frameZEB_.reset();
    frameNOR_.reset();
    frameNOR2_.reset();
    searchDlg_.reset();
}

// DEFPORT and DEFSPEED apply where SECTION of the ini file gives no usable port or speed. The same
// section name is passed on to the frame, which keeps its further settings under it.
void TManager::setUpLink(TLinkFrame* frame, const QString& section, const QString& defPort, int defSpeed,
                         int linkType, const QString& caption)
{
    const TBenchIni ini;
    frame->SetPortText(ReadLinkPort(ini, section, defPort));
    frame->SetSpeedValue(ReadLinkSpeed(ini, section, defSpeed));
    frame->SetSection(section);
    frame->SetLinkType(linkType);
    frame->AppendConnectionCaption(caption);
    frame->SetSearchDialog(searchDlg_.get());
}

// The lambdas carry the frame along as the key into deviceSearches_, which keeps a Modbus search
// and a BitBus search apart although both end in the same handlers.
void TManager::hookDeviceLink(TLinkFrame* frame)
{
    connect(frame, &TLinkFrame::OnGetDeviceName, this,
            [this, frame](const QString& addr, const QString& name, bool answered) {
                deviceAnswer(frame, addr, name, answered);
            });
    connect(frame, &TLinkFrame::OnNewSearch, this, [this, frame] { DeviceSearchStarted(frame); });
    connect(frame, &TLinkFrame::OnSearchDone, this, [this, frame] { deviceSearchDone(frame); });
}

TMBMFrame* TManager::MBMFrameZEB() const
{
    return frameZEB_->MBMFrameZEB();
}

TMBMFrame* TManager::MBMFrameNOR() const
{
    return frameNOR_->MBMFrameNOR();
}

TBBMFrame* TManager::BBMFrameNOR() const
{
    return frameNOR2_->BBMFrameNOR();
}

TModBusManager* TManager::ZEBManager() const
{
    return MBMFrameZEB()->ModBusManager();
}

TModBusManager* TManager::NORManager() const
{
    return MBMFrameNOR()->ModBusManager();
}

TBitBusManager* TManager::BitBusManager() const
{
    return BBMFrameNOR()->BitBusManager();
}

const std::vector<TModulePage*>& TManager::ModulePages(TModuleKind kind) const
{
    return pages_[pageList(kind)];
}

TWizardFrame* TManager::WizardFrame(int targetGoal) const
{
    // Looked up with find, since operator[] would leave a null entry behind for each task asked
    // about.
    const auto it = wizards_.find(targetGoal);
    return it == wizards_.end() ? nullptr : it->second;
}

bool TManager::CheckRunning() const
{
    // Looks at the wizards of all tasks, not just the chosen one's: a wizard stays in wizards_
    // after the operator moves to another task and may still be at work.
    if (deviceFrame_ && deviceFrame_->CheckRunning())
        return true;
    return std::any_of(wizards_.begin(), wizards_.end(),
                       [](const auto& entry) { return entry.second && entry.second->CheckRunning(); });
}

bool TManager::DeviceSearch() const
{
    return std::any_of(deviceSearches_.begin(), deviceSearches_.end(),
                       [](const auto& entry) { return entry.second.running; });
}

void TManager::SetTargetGoal(int value)
{
    // Stored before the check, so a refused value such as -1 is the current task by the time the
    // error is raised.
    targetGoal_ = value;
    if (value >= 0 && value <= 4)
        return;
    if (value >= 5 && value <= 12) {
        // A wizard is made on the first choice of its task and kept until the destructor, so
        // coming back to task 7 finds the same object.
        if (!WizardFrame(value))
            wizards_[value] = factory_->MakeWizard(value);
        return;
    }
    LastErr.RaiseFmt("{}.SetTargetGoal Value = ?", "TManager");
}

void TManager::SetDeviceID(int value)
{
    // Kept here as well, because a workspace made later receives it in announceDevice.
    deviceID_ = value;
    if (deviceFrame_)
        deviceFrame_->SetDeviceID(value);
}

void TManager::ClearModules()
{
    // The pages go to the bin rather than being deleted, as a wait may still be running in one.
    // Announce the clearing through OnAddModule first, as BenchSearchStarted does, so that the
    // main window drops its nodes.
    for (auto& list : pages_) {
        for (TModulePage* page : list)
            bin_.Dispose(page);
        list.clear();
    }
    foundModules_.ClearDevices();
}

void TManager::BenchSearchStarted()
{
    // The decision is taken once, at the start, and kept for benchSearchDone. If the operator
    // changes from task 2 to task 7 during the search, the pages removed here are still rebuilt.
    benchSearchRebuildsPages_ = IsWorkspaceTask(targetGoal_);
    if (benchSearchRebuildsPages_) {
        // The main window forgets the pages before they go.
        emit OnAddModule(0, QString(), nullptr);
        ClearModules();
    } else {
        foundModules_.ClearDevices();
    }
    benchSearch_ = true;
}

void TManager::DeviceSearchStarted(TLinkFrame* link)
{
    // Under a wizard's task the search finds the wizard's device: the workspace of tasks 1 to 4
    // stays as it was, for the operator's way back to its task.
    if (IsWorkspaceTask(targetGoal_)) {
        // Announced before the workspace is disposed of, so the window lets go of the frame while
        // the pointer is still valid.
        emit OnAddDevice(0, QString(), nullptr);
        if (deviceFrame_) {
            bin_.Dispose(deviceFrame_);
            deviceFrame_ = nullptr;
        }
    }
    // Running, nothing prepared yet: a device prepared by an earlier search on this link no longer
    // counts.
    deviceSearches_[link] = TDeviceSearch{true, false};
}

void TManager::benchAnswer(const QString& addr, const QString& name, bool answered)
{
    // A silent address is no module.
    if (!benchSearch_ || !answered)
        return;
    try {
        foundModules_.AddDevice(addr, name);
    } catch (...) {
        showError();
    }
}

void TManager::deviceAnswer(TLinkFrame* link, const QString& addr, const QString& name, bool answered)
{
    // A link that has not searched yet gets an idle entry here, and its answer is then dropped by
    // the running check.
    TDeviceSearch& search = deviceSearches_[link];
    if (!search.running || !answered)
        return;
    const int type = DeviceTypeFromVersion(name);
    QString display = DeviceDisplayName(type, targetGoal_);
    // The LUM has no name in the device list, yet its wizard checks the LUM its search finds:
    // unprepared, the wizard would run the check on modules and a device never bound. Its
    // node shows the device's own answer.
    if (display.isEmpty() && targetGoal_ == 7 && type == kLumDeviceType)
        display = name;
    if (display.isEmpty())
        return;
    try {
        // Each named device that answers replaces the one before it. If type 4 answers at address
        // 3 and then type 11 at address 5, the search ends with address 5 and the name of type 11.
        // The name is stored after the preparation, so a failure there leaves the previous one.
        prepareDeviceFrame(addr, name);
        deviceName_ = display;
        search.prepared = true;
    } catch (...) {
        showError();
    }
}

// Picks the task's frame and gives it the device's address and the managers it will talk through.
// Tasks 1 to 4 get a new workspace per device; tasks 5 to 12 reuse the wizard made by
// SetTargetGoal. Nothing is bound or shown yet: announceDevice does that once the search has
// ended.
void TManager::prepareDeviceFrame(const QString& addr, const QString& name)
{
    TDeviceFrame* frame = nullptr;
    if (targetGoal_ >= 1 && targetGoal_ <= 4) {
        if (deviceFrame_) // an earlier device of the same search, never announced
            bin_.Dispose(deviceFrame_);
        deviceFrame_ = factory_->MakeWorkspace();
        if (targetGoal_ == 4) {
            deviceFrame_->SetDeviceType(12);
            deviceFrame_->Customize();
        }
        frame = deviceFrame_;
    } else {
        // Task 0 also comes here, finds no wizard and leaves at the null check below.
        frame = WizardFrame(targetGoal_);
    }
    if (!frame)
        return;
    if (targetGoal_ != 4) // the ZT module's workspace names itself
        frame->SetDeviceName(name);
    // An address that is not a number becomes 0.
    frame->SetDeviceAddress(addr.trimmed().toInt());
    frame->SetDeviceManager(NORManager());
    frame->SetZEBManager(ZEBManager());
    if (frame == deviceFrame_)
        deviceFrame_->SetBitBusManager(BitBusManager());
}

// Both steps can run in one search: started under task 2 and ended under task 7, it gives the
// modules to the wizard and also rebuilds the pages. The flags are reset after the catch, so a
// failing step still ends the search and lowers the wait.
void TManager::benchSearchDone()
{
    try {
        if (benchSearch_) {
            if (targetGoal_ >= 5 && targetGoal_ <= 12)
                giveModulesToWizard();
            // Pages once for every search that took them away, whatever task is chosen now.
            if (benchSearchRebuildsPages_)
                makeModulePages();
        }
    } catch (...) {
        showError();
    }
    benchSearch_ = false;
    benchSearchRebuildsPages_ = false;
    searchEnded();
}

void TManager::deviceSearchDone(TLinkFrame* link)
{
    // The reference stays valid while the announcement's slots run, even if they add another
    // link's entry, because std::map does not move its elements.
    TDeviceSearch& search = deviceSearches_[link];
    try {
        if (search.running && search.prepared)
            announceDevice();
    } catch (...) {
        showError();
    }
    // Back to idle even when the announcement failed, so late answers on this link are ignored.
    search = TDeviceSearch{};
    searchEnded();
}

void TManager::searchEnded()
{
    // Reached at the end of bench and device searches alike, after the results were handed out, so
    // code waiting on wfSearch resumes with the frames already announced.
    LowerWaitFlag(wfSearch);
}

// Passes each found module on by kind, and the task decides which kinds count and whether the
// wizard's Add or Set call is used. Under task 11, frequency 3, current 7 and resistance 9 give
// AddGIXAddress(3) and AddGRXAddress(9), and the current module is passed over. With a Set call
// and several modules of one kind, the call for the last one in the list comes last.
void TManager::giveModulesToWizard()
{
    TWizardFrame* wizard = WizardFrame(targetGoal_);
    if (!wizard)
        return;
    for (const TDeviceItem& item : foundModules_.Items()) {
        const int a = item.Address;
        switch (targetGoal_) {
        case 5:
        case 8:
        case 9:
        case 10:
            if (item.Kind == mkFrequency)
                wizard->AddGIXAddress(a);
            else if (item.Kind == mkCurrent)
                wizard->AddGKXAddress(a);
            else if (item.Kind == mkResistance)
                wizard->AddGRXAddress(a);
            break;
        case 11:
        case 12:
            if (item.Kind == mkFrequency)
                wizard->AddGIXAddress(a);
            else if (item.Kind == mkResistance)
                wizard->AddGRXAddress(a);
            break;
        case 6:
            if (item.Kind == mkFrequency)
                wizard->SetGIXAddress(a);
            else if (item.Kind == mkResistance)
                wizard->AddGRXAddress(a);
            break;
        case 7:
            if (item.Kind == mkFrequency)
                wizard->SetGIXAddress(a);
            else if (item.Kind == mkCurrent)
                wizard->SetGKXAddress(a);
            else if (item.Kind == mkResistance)
                wizard->SetGRXAddress(a);
            break;
        default:
            break;
        }
    }
}

void TManager::makeModulePages()
{
    if (foundModules_.GIXCount + foundModules_.GKXCount + foundModules_.GRXCount == 0)
        return;
    for (const TDeviceItem& item : foundModules_.Items())
        if (isModuleKind(item.Kind))
            makeModulePage(item);
}

void TManager::makeModulePage(const TDeviceItem& item)
{
    // The page gets its address and drivers and is filed in pages_ before the signal, because a
    // directly connected slot runs inside the emit and may use it at once. Filing it also lets
    // ClearModules and the destructor find it.
    TModulePage* page = factory_->MakeModulePage(item.Kind);
    page->SetAddress(item.Address);
    page->BindDrivers(item.Address, ZEBManager());
    pages_[pageList(item.Kind)].push_back(page);
    emit OnAddModule(item.Address, QStringLiteral("%1 (%2)").arg(ModuleKindName(item.Kind)).arg(item.Address), page);
}

// Frequency and resistance modules are always required; current modules too, unless the task is 4
// or the device ID is 0. With two frequency modules, one resistance and no current, task 2 passes
// for device ID 0 and fails for device ID 1.
bool TManager::neededModulesFound() const
{
    const bool frequencyAndResistance = foundModules_.GIXCount > 0 && foundModules_.GRXCount > 0;
    if (targetGoal_ == 4 || deviceID_ == 0)
        return frequencyAndResistance;
    return frequencyAndResistance && foundModules_.GKXCount > 0;
}

void TManager::announceDevice()
{
    if (targetGoal_ == 0)
        return; // bench set-up: no device frame
    if (targetGoal_ >= 1 && targetGoal_ <= 4) {
        // Without the needed modules the workspace stays prepared but unannounced, and the next
        // device search under tasks 0 to 4 disposes of it.
        if (!deviceFrame_ || !neededModulesFound())
            return;
        // Device ID and module addresses are set before BindDevices, and the frame is announced
        // last, so the window receives it already bound.
        deviceFrame_->SetDeviceID(deviceID_);
        deviceFrame_->SetModuleAddresses(sortedAddresses(foundModules_, mkFrequency),
                                         sortedAddresses(foundModules_, mkCurrent),
                                         sortedAddresses(foundModules_, mkResistance));
        deviceFrame_->BindDevices();
        emit OnAddDevice(0, deviceName_, deviceFrame_);
        return;
    }
    if (targetGoal_ >= 5 && targetGoal_ <= 12) {
        TWizardFrame* wizard = WizardFrame(targetGoal_);
        if (!wizard)
            return;
        wizard->BindDevices();
        emit OnAddDevice(0, deviceName_, wizard);
        return;
    }
    // Reached only with a task outside 0 to 12, which SetTargetGoal stores before raising;
    // deviceSearchDone catches this and shows it.
    LastErr.Raise("Manager.MBMFrameOnGetDeviceName - TargerGoal ?");
}

} // namespace brenmo::zeb
