#include "bench/shell/main_form.h"

#include "bench/comm/modbus_manager.h"
#include "bench/core/bench_ini.h"
#include "bench/core/debug_out.h"
#include "bench/core/last_err.h"
#include "bench/shell/frame_factory.h"
#include "bench/shell/frame_wrappers.h"
#include "bench/shell/main_settings.h"
#include "bench/shell/manager.h"
#include "bench/shell/mbm_frame.h"
#include "bench/shell/modal_dialogs.h"
#include "bench/shell/parametrs_dlg.h"
#include "bench/shell/report_opener.h"
#include "platform/qt/dialog_service.h"

#include <QAction>
#include <QComboBox>
#include <QCoreApplication>
#include <QFrame>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QScrollArea>
#include <QSplitter>
#include <QStatusBar>
#include <QStyle>
#include <QTimer>
#include <QToolBar>
#include <QToolButton>
#include <QTreeWidget>
#include <QTreeWidgetItemIterator>
#include <QVBoxLayout>

#include <algorithm>

namespace brenmo::zeb {

namespace {

const QString kCaption = QStringLiteral(" Бренмо ЗЕБ 417  ");
// The tree's width at start; it grows to show a longer caption whole.
constexpr int kTreeWidth = 250;
// Room beside the longest caption, so that it does not touch the tree's edge.
constexpr int kTreeCaptionMargin = 16;
const QString kCheckRunning = QStringLiteral(
    "Идет проверка. Дождитесь ее окончания или остановите ее, затем смените целевую задачу.");

QString familyCaption(int family)
{
    return DeviceFamilyCaptions().value(family);
}

// A settings file that exists but cannot be read leaves the program on its defaults, and nothing
// set in this run is kept: the operator must know before working.
void ShowUnreadableSettings(const TBenchIni& ini)
{
    const std::optional<QString> error = ini.ReadError();
    if (!error)
        return;
    DialogService& dlg = dialogs();
    dlg.beep(DialogService::Sound::Error);
    dlg.messageBox(nullptr, *error + QStringLiteral("\rПрограмма работает с настройками по умолчанию и не сохраняет их."),
                   QStringLiteral("Ошибка"), DialogService::Icon::Error, DialogService::Ok);
}

} // namespace

TMainForm::TMainForm(TManager& manager, TVersionInfo info, QWidget* parent)
    : QMainWindow(parent), manager_(manager), info_(std::move(info))
{
    setObjectName(QStringLiteral("MainForm"));
    setWindowTitle(kCaption + info_.FileVersion);
    buildMenu();
    buildPanels();

    connect(&manager_, &TManager::OnAddModule, this, &TMainForm::AddModuleNode);
    connect(&manager_, &TManager::OnAddDevice, this, &TMainForm::AddDeviceNode);

    const TBenchIni ini;
    ShowUnreadableSettings(ini);
    manager_.SetDeviceID(ReadDeviceFamilySetting(ini));
    familyNode_ = addNode(nullptr, familyCaption(manager_.DeviceID()), manager_.FrameNOR());
    benchNode_ = addNode(nullptr, QStringLiteral("ЗЕБ"), manager_.FrameZEB());
    tv->insertTopLevelItem(0, tv->takeTopLevelItem(tv->indexOfTopLevelItem(benchNode_)));
    place(manager_.FrameZEB());

    const QRect placement = ReadMainWindowPlacement(ini);
    move(placement.topLeft());
    resize(placement.size());

    // A value out of range leaves the combo without a selection; the data module refuses it
    // with its box and the start goes on.
    cbTargetGoal->setCurrentIndex(ReadTargetGoalSetting(ini));
    guarded([this] {
        manager_.SetTargetGoal(cbTargetGoal->currentIndex());
        showTaskWizard();
        tvClick();
    });
    statusBar()->hide();
    ParametrsDlg = new TParametrsDlg(this);
}

TMainForm::~TMainForm()
{
    Timer->stop();
    takeOutCurrent();
    try {
        TBenchIni ini;
        WriteMainWindowPlacement(ini, QRect(pos(), size()));
    } catch (...) {
        DebugOutFmt("TMainForm: placement not stored: {}", CurrentExceptionText().value_or("unknown error"));
    }
    // Frames hanging in the tree belong to the data module.
    nodeFrames_.clear();
}

void TMainForm::buildMenu()
{
    QMenu* file = menuBar()->addMenu(QStringLiteral("&Файл"));
    FileExit = file->addAction(QStringLiteral("В&ыход"), this, &QWidget::close);
    QMenu* view = menuBar()->addMenu(QStringLiteral("&Вид"));
    ViewStatusBar = view->addAction(QStringLiteral("&Cтрока состояния"));
    ViewStatusBar->setCheckable(true);
    connect(ViewStatusBar, &QAction::toggled, this, [this](bool on) { statusBar()->setVisible(on); });
    QMenu* tools = menuBar()->addMenu(QStringLiteral("С&ервис"));
    ToolsParametrs = tools->addAction(QStringLiteral("Параметры"), this, [this] { guarded([this] { ToolsParametrsExecute(); }); });
    QMenu* help = menuBar()->addMenu(QStringLiteral("&Справка"));
    HelpAbout = help->addAction(QStringLiteral("&О программе..."), this, [this] { guarded([this] { HelpAboutExecute(); }); });

    QToolBar* tools2 = addToolBar(QStringLiteral("ToolBar"));
    tools2->setMovable(false);
    pmReport = new QMenu(this);
    tbtnOpenReport = new QToolButton(this);
    tbtnOpenReport->setIcon(style()->standardIcon(QStyle::SP_FileDialogContentsView));
    tbtnOpenReport->setToolTip(QStringLiteral("Открыть отчет"));
    tbtnOpenReport->setMenu(pmReport);
    tbtnOpenReport->setPopupMode(QToolButton::InstantPopup);
    tools2->addWidget(tbtnOpenReport);

    StatusPanelZEB = new QLabel(QStringLiteral("ЗЕБ"), this);
    StatusPanelNOR = new QLabel(QStringLiteral("НОРК"), this);
    for (QLabel* panel : {StatusPanelZEB, StatusPanelNOR}) {
        panel->setFixedWidth(250);
        statusBar()->addWidget(panel);
    }
}

void TMainForm::buildPanels()
{
    split_ = new QSplitter(Qt::Horizontal, this);
    split_->setChildrenCollapsible(false);
    tv = new QTreeWidget(split_);
    tv->setHeaderHidden(true);
    tv->setEditTriggers(QAbstractItemView::NoEditTriggers);
    tv->setSelectionMode(QAbstractItemView::SingleSelection);
    // A caption is never shortened: the column is as wide as its longest caption (the tree
    // scrolls sideways when the operator narrows it).
    tv->setTextElideMode(Qt::ElideNone);
    tv->header()->setSectionResizeMode(QHeaderView::ResizeToContents);
    tv->header()->setStretchLastSection(false);

    pnlMain = new QWidget(split_);
    // A frame larger than the room the window gives it scrolls, instead of widening the window
    // and squeezing the tree.
    frameScroll_ = new QScrollArea(pnlMain);
    frameScroll_->setWidgetResizable(true);
    frameScroll_->setFrameShape(QFrame::NoFrame);
    pnlFrameContainer = new QFrame(frameScroll_);
    containerLayout_ = new QVBoxLayout(pnlFrameContainer);
    containerLayout_->setContentsMargins(0, 0, 0, 0);
    frameScroll_->setWidget(pnlFrameContainer);
    pnlTargetGoal = new QFrame(pnlMain);
    cbTargetGoal = new QComboBox(pnlTargetGoal);
    cbTargetGoal->addItems(TargetGoalCaptions());
    auto* goal = new QHBoxLayout(pnlTargetGoal);
    goal->addWidget(new QLabel(QStringLiteral(" Целевая задача "), pnlTargetGoal));
    goal->addWidget(cbTargetGoal, 1);
    auto* main = new QVBoxLayout(pnlMain);
    main->setContentsMargins(0, 0, 0, 0);
    main->addWidget(frameScroll_, 1);
    main->addWidget(pnlTargetGoal);
    split_->setStretchFactor(0, 0);
    split_->setStretchFactor(1, 1);
    split_->setSizes({kTreeWidth, 800 - kTreeWidth});
    setCentralWidget(split_);

    connect(tv, &QTreeWidget::itemClicked, this, [this] { guarded([this] { tvClick(); }); });
    connect(cbTargetGoal, &QComboBox::activated, this, [this] { guarded([this] { cbTargetGoalChange(); }); });

    Timer = new QTimer(this);
    Timer->setInterval(1000);
    connect(Timer, &QTimer::timeout, this, [this] { guarded([this] { TimerTick(); }); });
    Timer->start();
}

void TMainForm::guarded(const std::function<void()>& fn)
{
    try {
        fn();
    } catch (...) {
        LastErr.ShowError(QStringLiteral("Ошибка"), true);
    }
}

QTreeWidgetItem* TMainForm::addNode(QTreeWidgetItem* parent, const QString& text, QWidget* frame)
{
    auto* node = parent ? new QTreeWidgetItem(parent, {text}) : new QTreeWidgetItem(tv, {text});
    nodeFrames_[node] = frame;
    fitTreeToCaptions();
    return node;
}

void TMainForm::fitTreeToCaptions()
{
    tv->expandAll();
    const QList<int> sizes = split_->sizes();
    const int total = sizes.value(0) + sizes.value(1);
    // The frame area keeps at least half of the room; the tree is never narrowed here, so
    // a width the operator gave it stays.
    int widest = 0;
    for (QTreeWidgetItemIterator it(tv); *it; ++it) {
        int depth = 1; // the root decoration takes one step too
        for (const QTreeWidgetItem* parent = (*it)->parent(); parent; parent = parent->parent())
            ++depth;
        widest = std::max(widest, depth * tv->indentation() + tv->fontMetrics().horizontalAdvance((*it)->text(0)));
    }
    const int wanted = std::min(widest + 2 * tv->frameWidth() + kTreeCaptionMargin, total / 2);
    if (total > 0 && wanted > sizes.value(0))
        split_->setSizes({wanted, total - wanted});
}

QWidget* TMainForm::NodeFrame(QTreeWidgetItem* node) const
{
    const auto it = nodeFrames_.find(node);
    return it == nodeFrames_.end() ? nullptr : it->second.data();
}

void TMainForm::clearChildren(QTreeWidgetItem* node)
{
    removeChildren(node, [](const QWidget*) { return true; });
}

void TMainForm::removeChildren(QTreeWidgetItem* node, const std::function<bool(const QWidget*)>& which)
{
    for (int i = node->childCount() - 1; i >= 0; --i) {
        QTreeWidgetItem* child = node->child(i);
        const QPointer<QWidget> frame = nodeFrames_[child];
        if (!which(frame))
            continue;
        // A wizard announced as the device stays shown: its own node still holds it.
        if (frame && frame == current_ && !heldByOtherNode(child, frame))
            takeOutCurrent();
        nodeFrames_.erase(child);
        delete child;
    }
}

void TMainForm::dropWizardDevices(const QWidget* kept)
{
    removeChildren(familyNode_, [kept](const QWidget* frame) {
        return frame && frame != kept && qobject_cast<const TWizardFrame*>(frame);
    });
}

bool TMainForm::heldByOtherNode(QTreeWidgetItem* node, QWidget* frame) const
{
    return std::any_of(nodeFrames_.begin(), nodeFrames_.end(),
                       [&](const auto& entry) { return entry.first != node && entry.second == frame; });
}

void TMainForm::place(QWidget* frame)
{
    if (!frame)
        return;
    frame->setParent(pnlFrameContainer);
    containerLayout_->addWidget(frame);
    frame->show();
    current_ = frame;
}

void TMainForm::takeOutCurrent()
{
    if (!current_)
        return;
    QWidget* frame = current_;
    current_ = nullptr;
    containerLayout_->removeWidget(frame);
    frame->hide();
    frame->setParent(nullptr);
}

void TMainForm::AddModuleNode(int, const QString& name, QWidget* frame)
{
    if (name.isEmpty() && !frame) {
        clearChildren(benchNode_);
        return;
    }
    addNode(benchNode_, name, frame);
    tv->expandAll();
}

void TMainForm::AddDeviceNode(int, const QString& name, QWidget* frame)
{
    if (name.isEmpty() && !frame) {
        clearChildren(familyNode_);
        deviceFrame_ = nullptr;
        return;
    }
    // A wizard's device takes the place of the one a wizard's search found before; the
    // workspace's stays.
    if (qobject_cast<TWizardFrame*>(frame))
        dropWizardDevices(nullptr);
    if (auto* workspace = qobject_cast<TDeviceWorkspace*>(frame)) {
        deviceFrame_ = workspace;
        workspace->SetReportHandler([this](const QString& file) { AddReport(file); });
        giveWorkspaceTask(cbTargetGoal->currentIndex());
    }
    addNode(familyNode_, name, frame);
    tv->expandAll();
}

void TMainForm::AddReport(const QString& fileName)
{
    for (QAction* item : pmReport->actions())
        if (item->text() == fileName)
            return;
    QAction* item = pmReport->addAction(fileName);
    item->setToolTip(fileName);
    item->setStatusTip(fileName);
    connect(item, &QAction::triggered, this, [this, fileName] { OpenReport(this, fileName); });
}

void TMainForm::SelectNode(QTreeWidgetItem* node)
{
    tv->setCurrentItem(node);
    tvClick();
}

void TMainForm::tvClick()
{
    QTreeWidgetItem* node = tv->currentItem();
    if (!node)
        return;
    QWidget* frame = NodeFrame(node);
    if (!frame)
        return;
    tv->expandAll();
    takeOutCurrent();
    const int target = cbTargetGoal->currentIndex();
    if (node == familyNode_ && target == 0)
        return;
    place(frame);
    if (auto* page = qobject_cast<TModulePage*>(frame))
        page->Activate(target);
}

void TMainForm::cbTargetGoalChange()
{
    const int target = cbTargetGoal->currentIndex();
    if (target != manager_.TargetGoal()) {
        if (!taskMayChange()) {
            cbTargetGoal->setCurrentIndex(manager_.TargetGoal());
            return;
        }
        // The device search prepares the frame of the task the operator sees.
        applyTargetGoal(target);
    }
    tvClick();
    if (giveWorkspaceTask(cbTargetGoal->currentIndex()))
        deviceFrame_->ChannelsChanged();
}

bool TMainForm::giveWorkspaceTask(int target)
{
    // Under a wizard's task the workspace keeps its own, so that it is found as it was when the
    // operator comes back to it; its layout knows no wizard's task.
    if (!deviceFrame_ || !IsWorkspaceTask(target))
        return false;
    deviceFrame_->SetTargetGoal(target);
    return true;
}

bool TMainForm::taskMayChange()
{
    if (!manager_.CheckRunning())
        return true;
    dialogs().messageBox(this, kCheckRunning, QCoreApplication::applicationName(), DialogService::Icon::Warning,
                         DialogService::Ok);
    return false;
}

void TMainForm::applyTargetGoal(int target)
{
    try {
        manager_.SetTargetGoal(target);
    } catch (...) {
        // A wizard that could not be made (e.g. its database did not open): the frame area
        // must not go on showing the wizard of the task before.
        showTaskWizard();
        tvClick();
        throw;
    }
    showTaskWizard();
}

void TMainForm::showTaskWizard()
{
    const int target = manager_.TargetGoal();
    TWizardFrame* wizard = manager_.WizardFrame(target);
    // The device node of another task's wizard would show that wizard under this task.
    dropWizardDevices(wizard);
    if (!wizard) {
        dropWizardNode();
        return;
    }
    if (!wizardNode_) {
        // What the operator had in view comes back when the wizards' tasks are left.
        shownBeforeWizard_ = NodeFrame(tv->currentItem());
        wizardNode_ = addNode(nullptr, QString(), wizard);
    }
    wizard->SetReportHandler([this](const QString& file) { AddReport(file); });
    wizardNode_->setText(0, cbTargetGoal->itemText(target));
    fitTreeToCaptions();
    nodeFrames_[wizardNode_] = wizard;
    tv->setCurrentItem(wizardNode_);
}

void TMainForm::dropWizardNode()
{
    if (!wizardNode_)
        return;
    const bool selected = tv->currentItem() == wizardNode_;
    if (current_ && current_ == NodeFrame(wizardNode_) && !heldByOtherNode(wizardNode_, current_))
        takeOutCurrent();
    nodeFrames_.erase(wizardNode_);
    delete wizardNode_;
    wizardNode_ = nullptr;
    if (selected)
        tv->setCurrentItem(nodeShowing(shownBeforeWizard_));
    shownBeforeWizard_ = nullptr;
}

QTreeWidgetItem* TMainForm::nodeShowing(const QWidget* frame) const
{
    // A node may have gone meanwhile (a search of the wizard's): the bench's node stands in.
    const auto it = std::find_if(nodeFrames_.begin(), nodeFrames_.end(),
                                 [&](const auto& entry) { return frame && entry.second == frame; });
    return it == nodeFrames_.end() ? benchNode_ : it->first;
}

void TMainForm::ToolsParametrsExecute()
{
    const TBenchIni ini;
    ParametrsDlg->cbNORType->setCurrentIndex(ReadDeviceFamilySetting(ini));
    ParametrsDlg->editPlaceNumber->setText(ReadPlaceNumberSetting(ini));
    ParametrsDlg->cbTargetGoal->setCurrentIndex(cbTargetGoal->currentIndex());
    const bool devicesClosed = !manager_.NORManager()->Connected();
    ParametrsDlg->cbNORType->setEnabled(devicesClosed);
    ParametrsDlg->lNORType->setEnabled(devicesClosed);
    if (ShowModal(*ParametrsDlg) != QDialog::Accepted)
        return;
    const int chosen = ParametrsDlg->cbTargetGoal->currentIndex();
    if (chosen != manager_.TargetGoal() && taskMayChange())
        cbTargetGoal->setCurrentIndex(chosen);
    manager_.SetDeviceID(ParametrsDlg->cbNORType->currentIndex());
    applyTargetGoal(cbTargetGoal->currentIndex());
    familyNode_->setText(0, familyCaption(manager_.DeviceID()));
    if (devicesClosed) {
        clearChildren(familyNode_);
        deviceFrame_ = nullptr;
    }
    cbTargetGoalChange();
}

void TMainForm::HelpAboutExecute()
{
    TAboutDlg about(info_, this);
    ShowModal(about);
}

void TMainForm::TimerTick()
{
    if (auto* page = qobject_cast<TModulePage*>(current_.data()))
        page->PollStatus();
}

} // namespace brenmo::zeb
