#pragma once
// The bench application's main window: the tree of the bench and its devices on the left, the
// frame of the selected node on the right, the target task below it. Everything it shows comes
// from the data module (TManager); the window only shows it.

#include "bench/shell/about_dlg.h"

#include <QMainWindow>
#include <QPointer>

#include <functional>
#include <map>

class QAction;
class QComboBox;
class QLabel;
class QMenu;
class QScrollArea;
class QSplitter;
class QTimer;
class QToolButton;
class QTreeWidget;
class QTreeWidgetItem;
class QVBoxLayout;

namespace brenmo::zeb {

class TDeviceWorkspace;
class TManager;
class TParametrsDlg;

class TMainForm : public QMainWindow {
    Q_OBJECT
public:
    TMainForm(TManager& manager, TVersionInfo info, QWidget* parent = nullptr);
    // Takes the shown frame out (the data module owns it) and stores the window's placement.
    ~TMainForm() override;

    // The data module's callbacks; (0, empty, null) clears the node's children.
    void AddModuleNode(int address, const QString& name, QWidget* frame);
    void AddDeviceNode(int address, const QString& name, QWidget* frame);
    // A report file was written: one menu item per file, opening it.
    void AddReport(const QString& fileName);

    // The operator selects NODE (what a click on the tree does).
    void SelectNode(QTreeWidgetItem* node);
    void tvClick();
    void cbTargetGoalChange();
    void ToolsParametrsExecute();
    void HelpAboutExecute();
    void TimerTick();

    QTreeWidgetItem* BenchNode() const { return benchNode_; }
    QTreeWidgetItem* FamilyNode() const { return familyNode_; }
    // The node of the target task's wizard (tasks 5 to 12), null under tasks 0 to 4.
    QTreeWidgetItem* WizardNode() const { return wizardNode_; }
    QWidget* CurrentFrame() const { return current_; }
    TDeviceWorkspace* DeviceFrame() const { return deviceFrame_; }
    QWidget* NodeFrame(QTreeWidgetItem* node) const;

    QTreeWidget* tv;
    QToolButton* tbtnOpenReport;
    QMenu* pmReport;
    QWidget* pnlMain;
    QWidget* pnlFrameContainer;
    QWidget* pnlTargetGoal;
    QComboBox* cbTargetGoal;
    QLabel* StatusPanelZEB;
    QLabel* StatusPanelNOR;
    QTimer* Timer;
    QAction* FileExit;
    QAction* ViewStatusBar;
    QAction* ToolsParametrs;
    QAction* HelpAbout;
    TParametrsDlg* ParametrsDlg;

private:
    void buildMenu();
    void buildPanels();
    QTreeWidgetItem* addNode(QTreeWidgetItem* parent, const QString& text, QWidget* frame);
    void clearChildren(QTreeWidgetItem* node);
    // The children of NODE whose frame WHICH picks.
    void removeChildren(QTreeWidgetItem* node, const std::function<bool(const QWidget*)>& which);
    // The device nodes of wizards under the family node, but for KEPT's.
    void dropWizardDevices(const QWidget* kept);
    void place(QWidget* frame);
    void takeOutCurrent();
    bool heldByOtherNode(QTreeWidgetItem* node, QWidget* frame) const;
    // Tasks 5 to 12: the task's wizard gets the wizard node, selected, so the tree click shows
    // it; other tasks drop that node.
    void showTaskWizard();
    void dropWizardNode();
    // The node whose frame is FRAME; the bench node when none is.
    QTreeWidgetItem* nodeShowing(const QWidget* frame) const;
    // The workspace takes TARGET when it is a workspace's task; true when it did.
    bool giveWorkspaceTask(int target);
    // False, after telling the operator, while a frame of the data module is at work.
    bool taskMayChange();
    void applyTargetGoal(int target);
    static void guarded(const std::function<void()>& fn);
    // Widens the tree so that its longest caption shows whole, the frame area keeping half.
    void fitTreeToCaptions();

    TManager& manager_;
    TVersionInfo info_;
    QTreeWidgetItem* benchNode_ = nullptr;
    QTreeWidgetItem* familyNode_ = nullptr;
    QTreeWidgetItem* wizardNode_ = nullptr;
    std::map<QTreeWidgetItem*, QPointer<QWidget>> nodeFrames_;
    QPointer<QWidget> current_;
    QPointer<TDeviceWorkspace> deviceFrame_;
    // The frame in view when the wizard node took the selection.
    QPointer<QWidget> shownBeforeWizard_;
    QVBoxLayout* containerLayout_ = nullptr;
    QSplitter* split_ = nullptr;
    QScrollArea* frameScroll_ = nullptr;
};

} // namespace brenmo::zeb
