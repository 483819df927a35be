// The 024 measuring board's wizard on its simulated rack (sim/benches/board024.bench), driven as
// the operator drives it from the bench tab on: whole checks of a sound board (then the next
// board, flashed again) and of a board with a pulse input that miscounts (then a board ended on
// its reference tab, whose report holds nothing of it), the fault-finding tab after a resistance
// fault, the bench tab's refusals of a rack without the programmer unit or with a third
// frequency generator, a devices' port that is busy and then free, and the board search's
// Retry, which searches again and never starts the programmer.

#include "tests/bench/support/test_app.h"
#include "tests/e2e/frames/nor24_primary_world.h"
#include "tests/e2e/frames/protocol_verdicts.h"

#include <QFile>
#include <QLabel>
#include <QTimer>

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

namespace {

using namespace brenmo;
using namespace brenmo::zeb;
// The tests' helpers, not the report reader's namespace of the same name.
namespace test = brenmo::test;
using brenmo::test::Nor24PrimaryWorld;

struct AppFirst {
    AppFirst() { testing_support::ensureApp(); }
};

std::vector<std::string> BoxTexts(const Nor24PrimaryWorld& w)
{
    return brenmo::test::BoxTexts(w.guard.dialogs);
}

// The rack of board024.bench without the lines that hold one of REMOVE, and with ADDED after the
// line that begins with AFTER.
std::string RackVariant(const std::vector<std::string>& remove, const std::string& after = {},
                        const std::string& added = {})
{
    std::string rack = test::Board024Rack();
    std::string out;
    std::size_t start = 0;
    while (start < rack.size()) {
        std::size_t end = rack.find('\n', start);
        end = end == std::string::npos ? rack.size() : end + 1;
        const std::string line = rack.substr(start, end - start);
        start = end;
        if (std::any_of(remove.begin(), remove.end(),
                        [&](const std::string& r) { return line.find(r) != std::string::npos; }))
            continue;
        out += line;
        if (!after.empty() && line.rfind(after, 0) == 0)
            out += added + "\n";
    }
    return out;
}

struct RunCase {
    const char* name;
    // A simulator command before the run, or none.
    const char* injected;
    const char* finish;
    bool linkClosed;
    // What follows the board: a board ended on its reference tab, or another whole board.
    bool thenAReferenceEndedBoard;
    bool thenTheNextBoard;
};

void PrintTo(const RunCase& c, std::ostream* out)
{
    *out << c.name;
}

class Nor24PrimaryWizardRun : public ::testing::TestWithParam<RunCase> {
protected:
    AppFirst app_;
};

// After a whole board (on the serial tab), a board ended on its reference tab, R9 out of range:
// its report holds what was entered for it and no verdict of anything, nothing of the board
// before.
void EndTheNextBoardOnItsReferenceTab(Nor24PrimaryWorld& w)
{
    w.guard.dialogs.clear();
    w.wizard->Edit(QStringLiteral("editZN"))->setText(QStringLiteral("24109"));
    w.next();
    w.wizard->Edit(QStringLiteral("editOporRes9"))->setText(QStringLiteral("600"));
    w.next();
    ASSERT_TRUE(w.pumpUntil([&] { return w.boxShown(QStringLiteral("Проверка закончена с ошибками")) || w.fired; },
                            test::kNor24RunMs))
        << ::testing::PrintToString(BoxTexts(w));
    const std::filesystem::path ended = w.wizard->Procedure().ReportDir() / "24109.xls";
    ASSERT_TRUE(std::filesystem::exists(ended));
    EXPECT_EQ(test::FitCells(ended), (std::set<std::pair<int, int>>{}));
    const zeb::test::Cells endedCells = zeb::test::ReadXls(ended);
    EXPECT_EQ(zeb::test::CellAt(endedCells, 4, 2), "empty"); // the board was never searched
    EXPECT_EQ(zeb::test::CellAt(endedCells, 21, 2), "text 600");
    EXPECT_EQ(zeb::test::CellAt(endedCells, 21, 3), "empty"); // R10 never entered
}

// A board through the flash, the board search and the automatic check up to the finish box of
// its report; every board ends on the serial tab, from where the next one starts.
TEST_P(Nor24PrimaryWizardRun, TheBoardIsFlashedCheckedAndJudgedByItsReport)
{
    const RunCase& c = GetParam();
    Nor24PrimaryWorld w;
    if (c.injected) {
        ASSERT_EQ(w.world.sim.command(c.injected).rfind("ok", 0), 0u) << c.injected;
    }
    w.showWizard();
    ASSERT_TRUE(w.pumpUntil([&] { return w.benchTabDone() || w.anyBox(); })) << "the bench step hangs";
    ASSERT_TRUE(w.benchTabDone()) << (w.anyBox() ? BoxTexts(w)[0] : "");

    w.next();
    w.enterSerialAndReferences(QStringLiteral("24107"));
    EXPECT_EQ(w.wizard->ActiveTabName(), "tsPrg");
    // Any finish box ends the wait: a wrong verdict must fail here, not run into the watchdog.
    ASSERT_TRUE(w.pumpUntil([&] { return w.anyBox() || w.fired; }, test::kNor24RunMs));
    EXPECT_FALSE(w.fired) << "a step hung on " << w.wizard->ActiveTabName().toStdString();
    EXPECT_EQ(BoxTexts(w), std::vector<std::string>{c.finish});
    EXPECT_EQ(w.programmingStarts(), 1);
    EXPECT_TRUE(w.wizard->Memo(QStringLiteral("memPrg"))->toPlainText().contains(QStringLiteral("Успешно")));
    const QString log = w.wizard->memAuto->toPlainText();
    EXPECT_TRUE(log.contains(QStringLiteral("Проверка импульсного входа"))) << log.toStdString();
    EXPECT_EQ(w.wizard->ActiveTabName(), "tsZN");
    EXPECT_TRUE(w.wizard->gbMain->isEnabled());
    EXPECT_EQ(w.wizard->Procedure().ZavodNumber(), "24107");
    EXPECT_TRUE(std::filesystem::exists(w.wizard->Procedure().ReportDir() / "24107.xls")) << "the report";
    EXPECT_TRUE(w.pumpUntil([&] { return w.manager->MBMFrameNOR()->Connected() != c.linkClosed; }))
        << "the devices' link is " << (c.linkClosed ? "open" : "closed");
    if (c.thenAReferenceEndedBoard)
        EndTheNextBoardOnItsReferenceTab(w);
    if (!c.thenTheNextBoard)
        return;
    // The firmware its search read after the flash.
    const std::filesystem::path report = w.wizard->Procedure().ReportDir() / "24107.xls";
    EXPECT_EQ(zeb::test::CellAt(zeb::test::ReadXls(report), 4, 2), "text НОРК-024 76.31.02");

    // The next board from the serial tab: flashed, and its search opens the closed link again.
    w.guard.dialogs.clear();
    w.enterSerialAndReferences(QStringLiteral("24108"));
    ASSERT_TRUE(w.pumpUntil([&] { return w.anyBox() || w.fired; }, test::kNor24RunMs));
    EXPECT_EQ(BoxTexts(w), std::vector<std::string>{c.finish});
    EXPECT_EQ(w.programmingStarts(), 2);
    EXPECT_TRUE(std::filesystem::exists(w.wizard->Procedure().ReportDir() / "24108.xls"));
}

// Each process checks at most two boards in sequence: the sound board and the next whole
// board; the board that miscounts and a board ended on its reference tab after it.
INSTANTIATE_TEST_SUITE_P(
    Boards, Nor24PrimaryWizardRun,
    ::testing::Values(RunCase{"SoundBoard", nullptr, "Проверка успешно закончена", true, false, true},
                      // 2 % fewer pulses on input 8: its count fails, its frequency stays in
                      // tolerance, so no measurement fault opens the fault-finding tab.
                      RunCase{"PulseInputMiscounts", "error nor:7.v8 mul=0.98", "Проверка закончена с ошибками", false,
                              true, false}),
    [](const ::testing::TestParamInfo<RunCase>& info) { return info.param.name; });

// A board whose sensor input 4 reads a fifth high fails its check and ends on the fault-finding
// tab. The tab shows a board's value only once the board has answered for that column at the
// tab's point: never what the board model kept from the check, so a sound column is never red.
TEST(Nor24PrimaryFaultFinding, ShowsEachColumnsOwnReadingsOnly)
{
    AppFirst app;
    Nor24PrimaryWorld w;
    ASSERT_EQ(w.world.sim.command("error nor:7.rtd4 mul=1.2").rfind("ok", 0), 0u);
    using Kind = TBoardDiagnosePanel::Kind;
    const TBoardDiagnosePanel* panel = w.wizard->DiagnosePanel();
    auto expectedColour = [](Kind kind, int column) {
        return QString::fromLatin1(kind == Kind::Resistance && column == 4 ? "color: red" : "color: green");
    };
    std::set<std::string> wronglyShown;
    QTimer watch;
    QObject::connect(&watch, &QTimer::timeout, [&] {
        if (w.wizard->ActiveTabName() != QLatin1String("tsDiagnoz"))
            return;
        for (Kind kind : {Kind::Resistance, Kind::Current, Kind::Frequency}) {
            for (int column = 1; column <= panel->Columns(kind); ++column) {
                const QLabel* board = panel->BoardLabel(kind, column);
                if (!board->text().isEmpty() && board->styleSheet() != expectedColour(kind, column))
                    wronglyShown.insert("group " + std::to_string(int(kind)) + " column " + std::to_string(column) +
                                        ": " + board->text().toStdString() + " of " +
                                        panel->BenchLabel(kind, column)->text().toStdString());
            }
        }
    });
    watch.start(5);
    w.showWizard();
    ASSERT_TRUE(w.pumpUntil([&] { return w.benchTabDone() || w.anyBox(); })) << "the bench step hangs";
    ASSERT_TRUE(w.benchTabDone()) << (w.anyBox() ? BoxTexts(w)[0] : "");
    w.next();
    w.enterSerialAndReferences(QStringLiteral("24107"));
    ASSERT_TRUE(w.pumpUntil([&] { return w.anyBox() || w.fired; }, test::kNor24RunMs));
    EXPECT_EQ(BoxTexts(w), std::vector<std::string>{"Проверка закончена с ошибками"});
    ASSERT_EQ(w.wizard->ActiveTabName(), "tsDiagnoz");
    EXPECT_TRUE(w.pumpUntil([&] {
        for (Kind kind : {Kind::Resistance, Kind::Current, Kind::Frequency})
            for (int column = 1; column <= panel->Columns(kind); ++column)
                if (panel->BoardLabel(kind, column)->text().isEmpty())
                    return false;
        return true;
    }));
    watch.stop();
    EXPECT_EQ(wronglyShown, std::set<std::string>{});
    EXPECT_EQ(panel->BoardLabel(Kind::Resistance, 4)->styleSheet(), "color: red");
}

struct RackCase {
    const char* name;
    std::vector<std::string> removed;
    // A line added after the last resistance module, or none.
    const char* added;
    const char* modules;
    const char* text;
    // Whether the bench modules were asked anything.
    bool modulesSearched;
};

void PrintTo(const RackCase& c, std::ostream* out)
{
    *out << c.name;
}

// One rack per process: the program's session bus is the first one it meets.
class Nor24PrimaryWizardRack : public ::testing::TestWithParam<RackCase> {
protected:
    AppFirst app_;
};

// A rack that is not the one the board's check drives stops the bench tab with the text of the
// stage reached; Abort closes the program's window.
TEST_P(Nor24PrimaryWizardRack, StopsTheBenchTabAtItsStage)
{
    const RackCase& c = GetParam();
    Nor24PrimaryWorld w(RackVariant(c.removed, c.added ? "device 7 grx" : "", c.added ? c.added : ""),
                        QString::fromLatin1(c.modules));
    w.guard.dialogs.answerNext(DialogService::Abort);
    w.showWizard();
    ASSERT_TRUE(w.pumpUntil([&] { return w.anyBox(); }));
    EXPECT_EQ(BoxTexts(w), std::vector<std::string>{c.text});
    EXPECT_EQ(w.wizard->ActiveTabName(), "tsZEB");
    EXPECT_EQ(w.world.sim.command("requests zeb:1") != "ok", c.modulesSearched);
    EXPECT_TRUE(w.pumpUntil([&] { return !w.window.isVisible(); }));
}

INSTANTIATE_TEST_SUITE_P(
    Racks, Nor24PrimaryWizardRack,
    ::testing::Values(RackCase{"NoProgrammerUnit", {"device 9 programmer", "zeb:9.target"}, nullptr,
                               "1, 2, 3, 4, 5, 6, 7", "Программатор не найден или не подключен.", false},
                      RackCase{"AThirdFrequencyGenerator", {}, "device 8 gix", "1, 2, 3, 4, 5, 6, 7, 8",
                               "Модуль ЗЕБ не найден или не подключен.", true}),
    [](const ::testing::TestParamInfo<RackCase>& info) { return info.param.name; });

// The devices' port is held elsewhere when the bench tab opens it; the operator frees it and
// answers Retry, which runs the bench step again from its start.
TEST(Nor24PrimaryWizardBench, RetryAfterABusyDevicesPortRunsTheBenchStepAgain)
{
    AppFirst app;
    Nor24PrimaryWorld w;
    const QString held = QString::fromStdString((w.files.path() / "held-port").string());
    QFile(held).open(QIODevice::WriteOnly); // no tty: the server refuses it as it does a busy port
    {
        TBenchIni ini;
        WriteLinkPort(ini, QStringLiteral("ModBusNOR"), held, 19200);
    }
    QString shownPort;
    w.guard.dialogs.onBox([&](const ScriptedDialogService::Box& box) {
        if (box.text.endsWith(QStringLiteral(" - занят"))) {
            shownPort = w.manager->MBMFrameNOR()->PortText();
            TBenchIni ini;
            WriteLinkPort(ini, QStringLiteral("ModBusNOR"), w.world.port("nor"), 19200);
        }
    });
    w.guard.dialogs.answerNext(DialogService::Retry);
    w.showWizard();
    ASSERT_TRUE(w.pumpUntil([&] { return w.benchTabDone() || w.guard.dialogs.boxes().size() > 1; }));
    EXPECT_TRUE(w.benchTabDone());
    // The box names the port as the devices' link frame showed it then; the frame now shows the
    // port that opened.
    EXPECT_EQ(BoxTexts(w), std::vector<std::string>{(shownPort + QStringLiteral(" 19200 - занят")).toStdString()});
    EXPECT_EQ(w.manager->MBMFrameNOR()->PortText(), w.world.port("nor"));
    EXPECT_TRUE(w.manager->MBMFrameNOR()->Connected());
    EXPECT_EQ(w.wizard->ActiveTabName(), "tsZEB");
}

// The board does not answer its search after the flash; Retry on the box searches again (the
// board answers now) and the check follows, which the operator stops: the fault-finding tab
// and the abort in the default box, no report. The flash is never repeated.
TEST(Nor24PrimaryWizardBench, TheBoardSearchsRetrySearchesAgainAndNeverStartsTheProgrammer)
{
    AppFirst app;
    Nor24PrimaryWorld w;
    w.showWizard();
    ASSERT_TRUE(w.pumpUntil([&] { return w.benchTabDone() || w.anyBox(); }));
    ASSERT_TRUE(w.benchTabDone());
    ASSERT_EQ(w.world.sim.command("fault nor:7 silence").rfind("ok", 0), 0u);
    w.guard.dialogs.onBox([&](const ScriptedDialogService::Box&) { w.world.sim.command("fault nor:7 none"); });
    w.guard.dialogs.answerNext(DialogService::Retry);
    bool reportStarted = false;
    w.wizard->Procedure().FOnReportStarted = [&] { reportStarted = true; };

    // The check runs inside its message's handler: the operator's press comes from the event
    // loop its waits keep turning.
    std::vector<std::string> boxesBeforeStop;
    int startsBeforeStop = -1;
    QTimer press;
    QObject::connect(&press, &QTimer::timeout, [&] {
        if (w.wizard->ActiveTabName() != "tsAuto" || !w.wizard->Procedure().Running() ||
            !w.wizard->memAuto->toPlainText().contains(QStringLiteral("Проверка импульсного входа")))
            return;
        press.stop();
        boxesBeforeStop = BoxTexts(w);
        startsBeforeStop = w.programmingStarts();
        w.next();
    });
    press.start(20);
    w.next();
    w.enterSerialAndReferences(QStringLiteral("24108"));
    ASSERT_TRUE(w.pumpUntil([&] { return startsBeforeStop >= 0 && !w.wizard->Procedure().Running(); },
                            test::kNor24RunMs));
    EXPECT_EQ(boxesBeforeStop, std::vector<std::string>{"Не удалось установить связь с модулем ПП."});
    EXPECT_EQ(startsBeforeStop, 1);
    EXPECT_TRUE(w.pumpUntil([&] { return w.guard.dialogs.boxes().size() > 1; }));
    EXPECT_EQ(BoxTexts(w).back(), kUserAbortText);
    EXPECT_EQ(w.wizard->ActiveTabName(), "tsDiagnoz");
    EXPECT_EQ(w.programmingStarts(), 1);
    QCoreApplication::sendPostedEvents();
    EXPECT_FALSE(reportStarted);
}

} // namespace
