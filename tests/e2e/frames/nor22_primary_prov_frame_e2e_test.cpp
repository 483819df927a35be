// The 022 measuring board's wizard (target task 5) through whole checks on the simulated board
// rack, driven as the operator drives it from the bench tab on: a good board passes with its
// report and its link closed, also after its flashing, and the next board ended on its reference
// tab has a report of its own; a board with a resistance error fails and ends on the
// fault-finding tab with that channel red and no reading shown before it is the channel's;
// "Стоп" during the check opens the fault-finding tab without a report, from which Next starts
// the next board, which passes; a Retry after the board's link failed repeats the board's step,
// never the flashing the operator skipped; and a good board checked from Zeb417's main window,
// which keeps the task while the check runs.

#include "bench/procedures/proverka22_primary.h"
#include "bench/shell/about_dlg.h"
#include "bench/shell/frame_wrappers.h"
#include "bench/shell/main_form.h"
#include "tests/bench/reports/read_xls.h"
#include "tests/bench/support/test_app.h"
#include "tests/e2e/frames/nor22_primary_rig.h"
#include "tests/e2e/frames/protocol_verdicts.h"

#include <QCheckBox>
#include <QComboBox>
#include <QMenu>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <set>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
using namespace brenmo;
using namespace brenmo::zeb;
using brenmo::test::Nor22PrimaryRig;

// A whole board's check with its report through a real office, on a loaded machine.
constexpr int kRunMs = 600000;

const QString kPassed = QStringLiteral("Проверка платы 22007\rуспешно закончена");
const QString kFailed = QStringLiteral("Проверка платы 22007\rзакончена с ошибками");

class Nor22PrimaryWizard : public ::testing::Test {
protected:
    Nor22PrimaryWizard() { rig.watchdog.start(kRunMs); }

    std::vector<std::string> boxTexts() const { return brenmo::test::BoxTexts(rig.dialogs); }
    bool boxShown(const QString& text) const
    {
        const auto& boxes = rig.dialogs.boxes();
        return std::any_of(boxes.begin(), boxes.end(), [&](const auto& box) { return box.text == text; });
    }
    // The board's check has ended with its finish dialog (or the run hung).
    bool finished() const { return boxShown(kPassed) || boxShown(kFailed) || rig.fired; }

    // "Стоп" pressed once the check runs, from the event loop the check's waits keep turning.
    void pressStopDuringTheCheck()
    {
        QObject::connect(&press_, &QTimer::timeout, [this] {
            if (!rig.wizard->Procedure().Running() || !rig.wizard->lblStatus->text().startsWith(
                                                          QStringLiteral("Проверка каналов давления")))
                return;
            press_.stop();
            stopCaption_ = rig.wizard->btnNext->text();
            rig.wizard->btnNext->click();
        });
        press_.start(20);
    }

    struct AppFirst {
        AppFirst() { testing_support::ensureApp(); }
    } app_;
    Nor22PrimaryRig rig;
    QTimer press_;
    QString stopCaption_;
};

// As the operator meets it in Zeb417: the task chosen in the main window's combo shows the
// wizard, the tree leads away from it and back, and a task change while the check runs is
// refused without disturbing the check. The good board passes with its report and its link
// closed.
TEST_F(Nor22PrimaryWizard, AGoodBoardCheckedFromTheMainWindowPassesWithItsReportAndItsLinkClosed)
{
    TMainForm form(*rig.manager, TVersionInfo{"Бренмо ЗЕБ 417", "Бренмо", "1.0", "", ""});
    form.resize(1100, 700);
    form.show();
    form.cbTargetGoal->setCurrentIndex(5);
    form.cbTargetGoalChange();
    ASSERT_EQ(form.CurrentFrame(), rig.wizard);
    ASSERT_TRUE(rig.waitForBenchSearch()) << ::testing::PrintToString(boxTexts());
    form.SelectNode(form.BenchNode());
    EXPECT_EQ(form.CurrentFrame(), rig.manager->FrameZEB());
    form.SelectNode(form.WizardNode());
    ASSERT_EQ(form.CurrentFrame(), rig.wizard);

    bool refusedDuringTheCheck = false;
    QTimer tryAnotherTask;
    QObject::connect(&tryAnotherTask, &QTimer::timeout, [&] {
        if (!rig.wizard->Procedure().Running())
            return;
        tryAnotherTask.stop();
        form.cbTargetGoal->setCurrentIndex(1);
        form.cbTargetGoalChange();
        refusedDuringTheCheck = form.cbTargetGoal->currentIndex() == 5 && rig.manager->TargetGoal() == 5 &&
                                form.CurrentFrame() == rig.wizard;
    });
    tryAnotherTask.start(20);
    rig.enterBoard();
    ASSERT_TRUE(rig.pumpUntil([&] { return finished(); }, kRunMs)) << ::testing::PrintToString(boxTexts());
    EXPECT_FALSE(rig.fired);
    EXPECT_TRUE(refusedDuringTheCheck);
    ASSERT_EQ(boxTexts().size(), 2u) << ::testing::PrintToString(boxTexts());
    EXPECT_EQ(boxTexts()[0].rfind("Идет проверка", 0), 0u);
    EXPECT_EQ(boxTexts()[1], kPassed.toStdString());
    EXPECT_EQ(rig.wizard->ActiveTabName(), "tsZN");
    EXPECT_TRUE(rig.wizard->gbMain->isEnabled());
    EXPECT_TRUE(rig.wizard->Procedure().Results().boardVerdict);
    EXPECT_TRUE(rig.pumpUntil([&] { return !rig.manager->MBMFrameNOR()->Connected(); }));

    // The report read back: the board's serial, verifier, and every channel fit.
    const fs::path report = rig.wizard->Procedure().ReportDir() / "22007.xls";
    ASSERT_TRUE(fs::exists(report));
    ASSERT_EQ(form.pmReport->actions().size(), 1) << "the report is offered in the main window's menu";
    EXPECT_EQ(fs::path(form.pmReport->actions()[0]->text().toStdString()), report);
    const zeb::test::Cells cells = zeb::test::ReadXls(report);
    auto cell = [&](int row, int column) {
        const auto found = cells.find({row, column});
        return found == cells.end() ? std::string("empty") : found->second;
    };
    EXPECT_EQ(cell(3, 2), "text 22007");
    EXPECT_EQ(cell(5, 2), "text Иванов");
    for (int ch = 1; ch <= 6; ++ch) {
        for (int column = 2; column <= 4; ++column)
            EXPECT_EQ(cell(9 + ch, column), "text годен") << "channel " << ch << " column " << column;
    }
    EXPECT_EQ(cell(24, 2), "text годен"); // clock
    EXPECT_EQ(cell(4, 2), "text НОРК-022 76.20.01"); // the firmware the board's search read
    EXPECT_EQ(rig.wizard->Procedure().Programmer(), nullptr); // the flashing stayed skipped

    // The next board ends on its reference tab, R9 out of range: its report holds what was
    // entered for it and no verdict of anything, nothing of the board before.
    rig.dialogs.clear();
    rig.wizard->Edit(QStringLiteral("editZN"))->setText(QStringLiteral("22008"));
    rig.wizard->btnNext->click();
    ASSERT_EQ(rig.wizard->ActiveTabName(), "tsOporRes");
    rig.wizard->Edit(QStringLiteral("editOporRes9"))->setText(QStringLiteral("600"));
    rig.wizard->btnNext->click();
    const QString nextFailed = QStringLiteral("Проверка платы 22008\rзакончена с ошибками");
    ASSERT_TRUE(rig.pumpUntil([&] { return boxShown(nextFailed) || rig.fired; }, kRunMs))
        << ::testing::PrintToString(boxTexts());
    const fs::path next = rig.wizard->Procedure().ReportDir() / "err_22008_0.xls";
    ASSERT_TRUE(fs::exists(next));
    EXPECT_EQ(brenmo::test::FitCells(next), (std::set<std::pair<int, int>>{}));
    const zeb::test::Cells nextCells = zeb::test::ReadXls(next);
    EXPECT_EQ(zeb::test::CellAt(nextCells, 3, 2), "text 22008");
    EXPECT_EQ(zeb::test::CellAt(nextCells, 4, 2), "empty"); // the board was never searched
    EXPECT_EQ(zeb::test::CellAt(nextCells, 21, 2), "text 600");
    EXPECT_EQ(zeb::test::CellAt(nextCells, 22, 2), "text не годен");
    EXPECT_EQ(zeb::test::CellAt(nextCells, 21, 3), "empty"); // R10 never entered
}

TEST_F(Nor22PrimaryWizard, AResistanceErrorEndsOnFaultFindingWithThatChannelRed)
{
    // Channel 4's sensor input reads a fifth high.
    ASSERT_EQ(rig.world.sim.command("error nor:7.rtd4 mul=1.2").rfind("ok", 0), 0u);
    // The fault-finding tab shows a board's value only once the board has answered for that
    // channel at the tab's point: never what the board model kept from the check (another
    // point's current, the check's frequency), so a sound channel is never shown red.
    using G = TNOR22PrimaryProvFrame;
    auto expectedColour = [](G::TDiagnozeGroup g, int ch) {
        return QString::fromLatin1(g == G::dgR && ch == 4 ? "color: red" : "color: green");
    };
    std::set<std::string> wronglyShown;
    QTimer watch;
    QObject::connect(&watch, &QTimer::timeout, [&] {
        if (rig.wizard->ActiveTabName() != QLatin1String("tsDiagnoz"))
            return;
        for (G::TDiagnozeGroup g : {G::dgR, G::dgI, G::dgF}) {
            for (int ch = 1; ch <= 6; ++ch) {
                const QLabel* board = rig.wizard->BoardLabel(g, ch);
                if (!board->text().isEmpty() && board->styleSheet() != expectedColour(g, ch))
                    wronglyShown.insert("group " + std::to_string(g) + " channel " + std::to_string(ch) + ": " +
                                           board->text().toStdString() + " of " +
                                           rig.wizard->BenchLabel(g, ch)->text().toStdString());
            }
        }
    });
    watch.start(5);
    ASSERT_TRUE(rig.showAndSearchBench());
    rig.enterBoard();
    ASSERT_TRUE(rig.pumpUntil([&] { return finished(); }, kRunMs)) << ::testing::PrintToString(boxTexts());
    EXPECT_FALSE(rig.fired);
    EXPECT_EQ(boxTexts(), std::vector<std::string>{kFailed.toStdString()});
    const TBoard22Results& r = rig.wizard->Procedure().Results();
    EXPECT_FALSE(r.resPass[3]);
    EXPECT_TRUE(r.faultFlag);
    EXPECT_FALSE(r.boardVerdict);
    ASSERT_TRUE(fs::exists(rig.wizard->Procedure().ReportDir() / "err_22007_0.xls"));

    ASSERT_EQ(rig.wizard->ActiveTabName(), "tsDiagnoz");
    EXPECT_TRUE(rig.manager->MBMFrameNOR()->Connected());
    // The bench's resistances of point 1 and the board's readings beside them, polled every two
    // seconds until the bench's new values have reached the board: channel 4 red, the rest green.
    auto colours = [&] {
        std::string seen;
        for (int ch = 1; ch <= 6; ++ch) {
            const QLabel* board = rig.wizard->BoardLabel(G::dgR, ch);
            seen += board->styleSheet().toStdString() + " (" + board->text().toStdString() + " of " +
                    rig.wizard->BenchLabel(G::dgR, ch)->text().toStdString() + "); ";
        }
        return seen;
    };
    std::string expected;
    for (int ch = 1; ch <= 6; ++ch)
        expected += ch == 4 ? "color: red" : "color: green";
    auto styles = [&] {
        std::string seen;
        for (int ch = 1; ch <= 6; ++ch)
            seen += rig.wizard->BoardLabel(G::dgR, ch)->styleSheet().toStdString();
        return seen;
    };
    EXPECT_TRUE(rig.pumpUntil([&] { return styles() == expected; })) << colours();
    for (int ch = 1; ch <= 6; ++ch)
        EXPECT_NE(rig.wizard->BenchLabel(G::dgR, ch)->text().toDouble(), 0.0) << ch;
    // Every group's readings arrive the same way.
    EXPECT_TRUE(rig.pumpUntil([&] {
        for (G::TDiagnozeGroup g : {G::dgI, G::dgF})
            for (int ch = 1; ch <= 6; ++ch)
                if (rig.wizard->BoardLabel(g, ch)->text().isEmpty())
                    return false;
        return true;
    }));
    watch.stop();
    EXPECT_EQ(wronglyShown, std::set<std::string>{});
}

TEST_F(Nor22PrimaryWizard, AFlashedBoardIsCheckedOnceTheBenchHasBeenPoweredAgain)
{
    ASSERT_TRUE(rig.showAndSearchBench());
    rig.wizard->CheckBox(QStringLiteral("cbSkipProgrammingPrim"))->setChecked(false);
    rig.enterBoard();
    ASSERT_EQ(rig.wizard->ActiveTabName(), "tsBL");
    QPlainTextEdit* memo = rig.wizard->Memo(QStringLiteral("memBL"));
    ASSERT_TRUE(rig.pumpUntil([&] { return memo->toPlainText().contains(QStringLiteral("Нажмите кнопку")) || !boxTexts().empty(); }))
        << memo->toPlainText().toStdString();
    EXPECT_TRUE(boxTexts().empty()) << ::testing::PrintToString(boxTexts());
    EXPECT_TRUE(memo->toPlainText().contains(QStringLiteral("Выключите и включите питание стенда")));
    // The programmer ran with the board's project, the devices' link let go for it.
    std::ifstream record(rig.programmerRecord());
    std::string line, args;
    while (std::getline(record, line))
        args += line + " ";
    EXPECT_NE(args.find("nor22pp.prj"), std::string::npos) << args;
    EXPECT_FALSE(rig.manager->MBMFrameNOR()->Connected());

    // The operator powers the bench off and on: the control board leaves its transit mode.
    ASSERT_EQ(rig.world.sim.command("transit nor:3 off").rfind("ok", 0), 0u);
    rig.wizard->btnNext->click();
    ASSERT_TRUE(rig.pumpUntil([&] { return finished(); }, kRunMs)) << ::testing::PrintToString(boxTexts());
    EXPECT_EQ(boxTexts(), std::vector<std::string>{kPassed.toStdString()});
    EXPECT_TRUE(rig.wizard->Procedure().Results().boardVerdict);
}

TEST_F(Nor22PrimaryWizard, StopOpensFaultFindingWithTheAbortBoxAndNoReportAndNextStartsTheNextBoard)
{
    ASSERT_TRUE(rig.showAndSearchBench());
    pressStopDuringTheCheck();
    rig.enterBoard();
    ASSERT_TRUE(rig.pumpUntil([&] { return boxShown(QString::fromUtf8(kUserAbortText)); }, kRunMs))
        << ::testing::PrintToString(boxTexts());
    EXPECT_EQ(stopCaption_, "Стоп");
    EXPECT_FALSE(rig.wizard->Procedure().Running());
    EXPECT_EQ(rig.wizard->ActiveTabName(), "tsDiagnoz");
    for (auto group : {TNOR22PrimaryProvFrame::dgR, TNOR22PrimaryProvFrame::dgI, TNOR22PrimaryProvFrame::dgF})
        EXPECT_EQ(rig.wizard->DiagnozePoint(group), 1);
    // The bench feeds point 1 after the stop's own switching off: board channel 4's loop
    // (GKX 2, loop 1) carries 12 mA.
    std::string loop;
    EXPECT_TRUE(rig.pumpUntil([&] {
        loop = rig.world.sim.command("get zeb:4.i1");
        return loop.rfind("ok current ", 0) == 0 && std::abs(std::atof(loop.c_str() + 11) - 12) < 0.01;
    }, 30000)) << loop;
    // No report: neither a finish dialog nor a file.
    rig.pumpUntil([] { return false; }, 2000);
    EXPECT_EQ(boxTexts(), std::vector<std::string>{kUserAbortText});
    const fs::path dir = rig.wizard->Procedure().ReportDir();
    EXPECT_TRUE(dir.empty() || !fs::exists(dir) || fs::is_empty(dir));

    // The board is replaced: Next leaves the fault-finding tab (its outputs off, the devices'
    // link closed) for the serial tab, and the next board passes.
    rig.wizard->btnNext->click();
    EXPECT_EQ(rig.wizard->ActiveTabName(), "tsZN");
    EXPECT_FALSE(rig.wizard->Timer()->isActive());
    EXPECT_TRUE(rig.pumpUntil([&] { return !rig.manager->MBMFrameNOR()->Connected(); }));
    rig.dialogs.clear();
    rig.enterBoard();
    ASSERT_TRUE(rig.pumpUntil([&] { return finished(); }, kRunMs)) << ::testing::PrintToString(boxTexts());
    EXPECT_EQ(boxTexts(), std::vector<std::string>{kPassed.toStdString()});
    EXPECT_TRUE(rig.wizard->Procedure().Results().boardVerdict);
}

TEST_F(Nor22PrimaryWizard, ARetryAfterTheBoardsLinkFailedRepeatsTheBoardsStepNotTheSkippedFlashing)
{
    ASSERT_TRUE(rig.showAndSearchBench());
    // The devices' cable is out when the board's tab opens its link.
    TBenchIni ini;
    WriteLinkPort(ini, QStringLiteral("ModBusNOR"), QString::fromStdString((rig.files.path() / "no-such-tty").string()), 19200);
    std::vector<QString> tabsAtBoxes;
    rig.dialogs.onBox([&](const ScriptedDialogService::Box& box) {
        tabsAtBoxes.push_back(rig.wizard->ActiveTabName());
        if (!box.text.startsWith(QStringLiteral("Не удалось открыть")))
            return;
        // The operator plugs the cable in and retries.
        TBenchIni plugged;
        WriteLinkPort(plugged, QStringLiteral("ModBusNOR"), rig.world.port("nor"), 19200);
        rig.dialogs.answerNext(DialogService::Retry);
    });
    pressStopDuringTheCheck(); // the board's check itself is the other tests' business
    ASSERT_TRUE(rig.wizard->CheckBox(QStringLiteral("cbSkipProgrammingPrim"))->isChecked());
    rig.enterBoard();
    ASSERT_TRUE(rig.pumpUntil([&] { return boxShown(QString::fromUtf8(kUserAbortText)); }, kRunMs))
        << ::testing::PrintToString(boxTexts());
    ASSERT_GE(boxTexts().size(), 2u);
    EXPECT_EQ(boxTexts().front().rfind("Не удалось открыть", 0), 0u) << boxTexts().front();
    EXPECT_EQ(tabsAtBoxes.front(), "tsNOR");
    EXPECT_EQ(stopCaption_, "Стоп"); // the board was found again and its check ran
    EXPECT_EQ(rig.wizard->Procedure().Programmer(), nullptr);
    EXPECT_FALSE(fs::exists(rig.programmerRecord()));
}

} // namespace
