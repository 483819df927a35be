// The 022 and 024 device wizards offscreen, on recording fakes of the server's clients: what
// each connection tab's search leads to, the flashing with the fake programmer (the 024's by
// the converter's answer), the failures and their Retry, the 024's bench connection, and the
// binding of the procedure's modules and device model.

#include "bench/core/bench_ini.h"
#include "bench/core/last_err.h"
#include "bench/devices/nork_base.h"
#include "bench/devices/prog.h"
#include "bench/devices/stend20m.h"
#include "bench/core/procedure_clock.h"
#include "bench/frames/wizard/lum_prov_frame.h"
#include "bench/frames/wizard/nor22_primary_prov_frame.h"
#include "bench/frames/wizard/nor22_prov_frame.h"
#include "bench/frames/wizard/nor24_primary_prov_frame.h"
#include "bench/frames/wizard/nor24_prov_frame.h"
#include "bench/frames/wizard/nor30_prov_frame.h"
#include "bench/frames/wizard/px2_primary_prov_frame.h"
#include "bench/frames/wizard/px2_prov_frame.h"
#include "bench/frames/wizard/reference_range_labels.h"
#include "bench/frames/zeb_frame_factory.h"
#include "bench/modules/gix.h"
#include "bench/modules/gkx.h"
#include "bench/modules/grx.h"
#include "bench/procedures/proverka22.h"
#include "bench/procedures/proverka24.h"
#include "bench/procedures/proverka24_primary.h"
#include "bench/shell/mbm_frame.h"
#include "bench/shell/search_device_dlg.h"
#include "tests/bench/shell/ini_sandbox.h"
#include "tests/bench/support/fake_com_clients.h"
#include "tests/bench/frames/wizard/wizard_fixture.h"
#include "tests/bench/support/test_app.h"
#include "tests/peers/temp_dir.h"
#include "tests/support/test_waits.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QEventLoop>
#include <QLabel>
#include <QMainWindow>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTimer>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>

namespace {

namespace fs = std::filesystem;
using brenmo::DialogService;
using brenmo::Variant;
using namespace brenmo::zeb;
using namespace wizard_testing;

const char kConverter[] = "НОРК-023 76.40.01";
const char kBoard[] = "НОРК-022 76.20.01";

using Fixture = WizardFixture<TNOR22ProvFrame>;

struct ContinuationCase {
    const char* name;
    const char* tab;
    int currDev;          // what the search was for (0: as the tab sets it)
    const char* answered; // the device's name, or silence
    const char* text;
};

// A connection tab whose search finds no device, or the wrong one, stops with the text of what
// it looked for; Retry searches again from that tab.
TEST(NOR22ProvFrame, AConnectionTabThatFindsTheWrongDeviceSaysWhichAndRetriesThatTab)
{
    const ContinuationCase cases[] = {
        {"converter silent", "tsNOR", 0, nullptr, "Не удалось связаться со Вторичным Преобразователем"},
        {"the board instead of the converter", "tsNOR", 0, kBoard,
         "Не удалось связаться со Вторичным Преобразователем"},
        {"the converter instead of the board behind it", "tsNOR", 3, kConverter,
         "Не удалось связаться с Первичным Преобразователем"},
        {"board silent", "tsNOR", 3, nullptr, "Не удалось связаться с Первичным Преобразователем"},
        {"converter silent after the board's flashing", "tsNOR2", 0, nullptr,
         "Не удалось связаться со Вторичным Преобразователем"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Fixture f;
        f.wizard->MoveToTab(QString::fromLatin1(c.tab));
        if (c.currDev)
            f.wizard->setCurrDev(c.currDev);
        ASSERT_TRUE(waitFor([&] { return f.nameRequests() == 1; }));
        f.wizard->shown.clear();
        f.guard.dialogs.answerNext(DialogService::Retry);
        f.answerDevice(c.answered);
        ASSERT_TRUE(waitFor([&] { return f.nameRequests() == 2; })) << f.boxTexts().size();
        EXPECT_EQ(f.boxTexts(), std::vector<std::string>{c.text});
        EXPECT_EQ(f.wizard->shown, QStringList{c.tab});
        EXPECT_EQ(f.wizard->CurrDev(), QString::fromLatin1(c.tab) == "tsNOR" ? 2 : 1);
        EXPECT_FALSE(f.guard.fired());
    }
}

struct LinkCase {
    const char* tab;
    const char* text;
};

// A link that cannot be opened fails the tab's search; Retry repeats that tab's step (never a
// flashing tab's), which fails again here and is aborted.
TEST(NOR22ProvFrame, ALinkThatDoesNotOpenFailsTheSearchAndRetriesItsTab)
{
    const LinkCase cases[] = {
        {"tsZEB", "Не удалось открыть COM7"},
        {"tsNOR", "Не удалось открыть COM4"},
        {"tsNOR2", "Не удалось открыть COM4"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.tab);
        Fixture f;
        f.rec->openResult = false;
        f.guard.dialogs.answerNext(DialogService::Retry);
        f.wizard->MoveToTab(QString::fromLatin1(c.tab));
        ASSERT_TRUE(waitFor([&] { return f.guard.dialogs.boxes().size() == 2; }));
        EXPECT_EQ(f.boxTexts(), (std::vector<std::string>{c.text, c.text}));
        EXPECT_EQ(f.wizard->shown, (QStringList{c.tab, c.tab}));
        EXPECT_EQ(f.nameRequests(), 0u);
        EXPECT_TRUE(f.wizard->ErrorFlag());
    }
}

struct FlashCase {
    const char* name;
    const char* tab;
    bool installed;
    const char* behaviour;
    std::vector<std::string> boxes;
    QString memo;
};

TEST(NOR22ProvFrame, EachFlashingTabFlashesItsModuleAndTellsWhatFailed)
{
    const FlashCase cases[] = {
        {"converter flashed", "tsBL", true, "success", {},
         "Программирование модуля ВП\nДождитесь окончания инициализации прибора\nНажмите кнопку \"Далее>\""},
        {"board flashed", "tsBL2", true, "success", {},
         "Программирование модуля ПП\nВыведите прибор из транзитного режима.\nНажмите кнопку \"Далее>\""},
        {"converter refused", "tsBL", true, "failure", {"Не удалось запрограммировать модуль ВП."}, {}},
        {"board refused", "tsBL2", true, "failure", {"Не удалось запрограммировать модуль ПП."}, {}},
        {"no programmer", "tsBL", false, "success",
         {"Прошивка не возможна.\rУстановите БренмоПрог версии 1.1 или выше.",
          "Не удалось установить связь с модулем ВП."},
         {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Fixture f([&](Fixture& f) {
            if (c.installed)
                f.programmer.install();
            f.programmer.project("project", c.behaviour);
            f.programmer.project("project2", c.behaviour);
        });
        // Abort: the box's Retry would flash again.
        f.guard.dialogs.answerNext(DialogService::Abort);
        f.guard.dialogs.answerNext(DialogService::Abort);
        f.wizard->btnNext->setEnabled(false);
        f.wizard->MoveToTab(QString::fromLatin1(c.tab));
        ASSERT_TRUE(waitFor([&] {
            return f.wizard->btnNext->isEnabled() || !f.guard.dialogs.boxes().empty();
        }));
        QCoreApplication::processEvents();
        EXPECT_EQ(f.boxTexts(), c.boxes);
        if (c.boxes.empty()) {
            EXPECT_EQ(f.wizard->CurrentMemo()->toPlainText(), c.memo);
        }
        EXPECT_EQ(f.wizard->ActiveTabName(), c.tab);
        EXPECT_FALSE(f.guard.fired());
    }
}

// The bench may have more modules than the check needs: the first of each kind, by address, are
// bound; the device model is bound at the device list's address.
TEST(NOR22ProvFrame, BindingTakesTheLowestModulesAndTheDeviceAtItsListAddress)
{
    Fixture f([](Fixture&) { TBenchIni().WriteString("ModBusNOR", "search", "5"); });
    TModBusManager* benchLine = f.bench->ModBusManager();
    TModBusManager* devicesLine = f.devices->ModBusManager();
    f.wizard->SetZEBManager(benchLine);
    f.wizard->SetDeviceManager(devicesLine);
    f.wizard->SetDeviceName(QString::fromUtf8(kConverter));
    for (int a : {12, 10, 11})
        f.wizard->AddGIXAddress(a);
    for (int a : {21, 20})
        f.wizard->AddGKXAddress(a);
    for (int a : {33, 31, 32})
        f.wizard->AddGRXAddress(a);
    LastErr.Clear();
    f.wizard->BindDevices();

    TProverka22& procedure = f.wizard->Procedure();
    EXPECT_EQ(procedure.GIX(1)->MBAddress(), 10);
    EXPECT_EQ(procedure.GIX(2)->MBAddress(), 11);
    EXPECT_EQ(procedure.GKX(1)->MBAddress(), 20);
    EXPECT_EQ(procedure.GKX(2)->MBAddress(), 21);
    EXPECT_EQ(procedure.GRX(1)->MBAddress(), 31);
    EXPECT_EQ(procedure.GRX(3)->MBAddress(), 33);
    EXPECT_EQ(procedure.GIX(1)->MBManager(), benchLine);
    EXPECT_EQ(procedure.VersionID(), 6);
    EXPECT_EQ(procedure.Device()->MBAddress(), 5);
    EXPECT_EQ(procedure.Device()->MBManager(), devicesLine);
}

TEST(DeviceProvFrames, TheFrameFactoryGivesEachTargetTaskItsWizard)
{
    testing_support::IniSandbox ini;
    testing_support::ensureApp();
    TZebFrameFactory factory;
    const std::vector<std::pair<int, std::function<bool(TWizardFrame*)>>> cases = {
        {5, [](TWizardFrame* w) { return dynamic_cast<TNOR22PrimaryProvFrame*>(w) != nullptr; }},
        {6, [](TWizardFrame* w) { return dynamic_cast<TNOR30ProvFrame*>(w) != nullptr; }},
        {7, [](TWizardFrame* w) { return dynamic_cast<TLUMProvFrame*>(w) != nullptr; }},
        {8, [](TWizardFrame* w) { return dynamic_cast<TNOR22ProvFrame*>(w) != nullptr; }},
        {9, [](TWizardFrame* w) { return dynamic_cast<TNOR24PrimaryProvFrame*>(w) != nullptr; }},
        {10, [](TWizardFrame* w) { return dynamic_cast<TNOR24ProvFrame*>(w) != nullptr; }},
        {11, [](TWizardFrame* w) { return dynamic_cast<TPX2PrimaryProvFrame*>(w) != nullptr; }},
        {12, [](TWizardFrame* w) { return dynamic_cast<TPX2ProvFrame*>(w) != nullptr; }},
    };
    for (const auto& [goal, isItsWizard] : cases) {
        std::unique_ptr<TWizardFrame> wizard(factory.MakeWizard(goal));
        EXPECT_TRUE(isItsWizard(wizard.get())) << "target task " << goal;
    }
}

using Fixture24 = WizardFixture<TNOR24ProvFrame>;

struct RenewalCase {
    const char* name;
    const char* answered; // the converter's name, or silence
    const char* step;     // the programmer's step in the log; none: not flashed
    const char* tabAfter;
};

// The flashing tab reads the converter's version first: a silent converter is flashed, an old
// one renewed (after its own programming command), a current one is left alone.
TEST(NOR24ProvFrame, TheFlashingTabFlashesASilentConverterRenewsAnOldOneAndSkipsACurrentOne)
{
    const RenewalCase cases[] = {
        {"silent", nullptr, "Программирование модуля ВП", "tsBL"},
        {"old", "НОРК-024 76.30.01", "Обновление прошивки модуля ВП", "tsBL"},
        {"current", "НОРК-024 76.30.02", nullptr, "tsNOR"},
        {"newer", "НОРК-024 76.30.10", nullptr, "tsNOR"},
    };
    SetProcedureTimeScale(100); // the renewal's pause for the loader
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Fixture24 f([](Fixture24& f) {
            f.programmer.install();
            f.programmer.project("project", "success");
            TBenchIni().WriteString("Proverka", "version", "76.30.02");
        });
        // The bench tab has bound the converter's model on the devices' line.
        f.wizard->SetDeviceName("76.30");
        f.wizard->SetDeviceManager(f.devices->ModBusManager());
        f.wizard->BindDevices();
        Answerer converter(f, 1, [&] { f.answerDevice(c.answered); });
        // The device's tab searches it again: silent now, the wizard stays there.
        Answerer again(f, 2, [&] { f.answerDevice(nullptr); });
        f.wizard->MoveToTab("tsBL");
        if (c.step) {
            ASSERT_TRUE(waitFor([&] { return f.wizard->Memo("memBL")->toPlainText().contains("Нажмите кнопку"); }));
            EXPECT_EQ(f.wizard->Memo("memBL")->toPlainText(),
                      QStringLiteral("Чтение версии прибора...\n%1\nДождитесь окончания инициализации прибора\n"
                                     "Нажмите кнопку \"Далее>\"")
                          .arg(QString::fromUtf8(c.step)));
            EXPECT_FALSE(f.devices->Connected()); // the programmer has the port
        } else {
            ASSERT_TRUE(waitFor([&] { return f.wizard->ErrorFlag(); }));
        }
        EXPECT_EQ(f.wizard->ActiveTabName(), c.tabAfter);
        EXPECT_TRUE(f.boxTexts().empty());
        EXPECT_FALSE(f.guard.fired());
    }
    SetProcedureTimeScale(1);
}

struct BenchCase {
    const char* name;
    int grx;
    std::vector<std::string> boxes;
};

// The bench tab wants exactly the modules the check drives; with them the device model of the
// converter is bound at the device list's address before any device has answered.
TEST(NOR24ProvFrame, TheBenchTabTakesExactlyTheModulesItDrives)
{
    const BenchCase cases[] = {
        {"two, two, three", 3, {}},
        {"a fourth resistance module", 4, {"Модуль ЗЕБ не найден или не подключен."}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Fixture24 f;
        f.guard.dialogs.answerNext(DialogService::Abort);
        Answerer bench(f, 1, [&] {
            // What the data module gives the wizard from the bench search's answers.
            f.wizard->AddGIXAddress(1);
            f.wizard->AddGIXAddress(2);
            f.wizard->AddGKXAddress(3);
            f.wizard->AddGKXAddress(4);
            for (int i = 0; i < c.grx; ++i)
                f.wizard->AddGRXAddress(5 + i);
            for (int a : {3, 4, 5, 6, 7, 8, 9})
                f.benchClient->events_.exchange(0, a, 17, Variant(), 1);
        });
        f.wizard->MoveToTab("tsZEB");
        ASSERT_TRUE(waitFor([&] {
            return f.wizard->Memo("memZEB")->toPlainText().contains("Далее") || !f.guard.dialogs.boxes().empty();
        }));
        EXPECT_EQ(f.boxTexts(), c.boxes);
        if (c.boxes.empty()) {
            EXPECT_EQ(f.wizard->Procedure().VersionID(), 11);
            EXPECT_EQ(f.wizard->Procedure().Device()->MBAddress(), 1);
            EXPECT_EQ(f.wizard->Procedure().GRX(3)->MBAddress(), 7);
            EXPECT_TRUE(f.wizard->Memo("memZEB")->toPlainText().endsWith("Нажмите кнопку \"Далее>\""));
        }
        EXPECT_FALSE(f.guard.fired());
    }
}

using FixtureBoard24 = WizardFixture<TNOR24PrimaryProvFrame>;

struct BoardBenchCase {
    const char* name;
    bool programmer;
    int gix;
    bool controlBoard;
    std::vector<std::string> boxes;
    std::size_t nameRequests; // how far the connect step searched
};

// The bench tab of the 024 board: the programmer unit is searched before the modules, the
// modules must be exactly two, two and three, and the bench control board must answer.
TEST(NOR24PrimaryProvFrame, TheBenchTabWantsTheProgrammerTheExactModulesAndTheControlBoard)
{
    const BoardBenchCase cases[] = {
        {"complete bench", true, 2, true, {}, 9},
        {"no programmer unit", false, 2, true, {"Программатор не найден или не подключен."}, 1},
        {"a third generator", true, 3, true, {"Модуль ЗЕБ не найден или не подключен."}, 8},
        {"control board silent", true, 2, false, {"Не удалось установить связь со стендом."}, 9},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        FixtureBoard24 f;
        f.guard.dialogs.answerNext(DialogService::Abort);
        Answerer programmer(f, 1, [&] {
            f.benchClient->events_.exchange(0, 1, 17, c.programmer ? Variant::str("ПРОГ 1.0") : Variant(),
                                            c.programmer ? 0 : 1);
        });
        Answerer modules(f, 2, [&] {
            for (int i = 0; i < c.gix; ++i)
                f.wizard->AddGIXAddress(3 + i);
            for (int a : {6, 7})
                f.wizard->AddGKXAddress(a);
            for (int a : {8, 9, 10})
                f.wizard->AddGRXAddress(a);
            for (int a : {3, 4, 5, 6, 7, 8, 9})
                f.benchClient->events_.exchange(0, a, 17, Variant(), 1);
        });
        Answerer controlBoard(f, 9, [&] {
            f.devicesClient->events_.exchange(0, 1, 17, c.controlBoard ? Variant::str("СТЕНД 20") : Variant(),
                                              c.controlBoard ? 0 : 1);
        });
        f.wizard->MoveToTab("tsZEB");
        ASSERT_TRUE(waitFor([&] {
            return f.wizard->Memo("memZEB")->toPlainText().contains("Далее") || !f.guard.dialogs.boxes().empty();
        }));
        QCoreApplication::processEvents();
        EXPECT_EQ(f.boxTexts(), c.boxes);
        EXPECT_EQ(f.nameRequests(), c.nameRequests);
        if (c.boxes.empty()) {
            TProverka24Primary& procedure = f.wizard->Procedure();
            EXPECT_EQ(procedure.Prog().MBAddress(), 1);
            EXPECT_EQ(procedure.Stend().MBAddress(), 1);
            EXPECT_EQ(procedure.Device()->MBAddress(), 129);
            EXPECT_EQ(procedure.GRX(3).MBAddress(), 10);
            EXPECT_EQ(procedure.Device()->MBManager(), f.devices->ModBusManager());
        }
        EXPECT_FALSE(f.guard.fired());
    }
}

// A board that does not answer must not collect a new round of reads every tick.
TEST(NOR24PrimaryProvFrame, TheFaultFindingPollWaitsForTheLastRound)
{
    FixtureBoard24 f;
    f.devices->OpenConnection(true);
    ASSERT_TRUE(waitFor([&] { return f.devices->Connected(); }));
    f.wizard->SetDeviceManager(f.devices->ModBusManager());
    f.wizard->SetZEBManager(f.bench->ModBusManager());
    f.wizard->BindDevices();
    auto reads = [&] {
        return std::count_if(f.rec->calls.begin(), f.rec->calls.end(),
                             [](const std::string& call) { return call.rfind("ReadHoldRegs", 0) == 0 ||
                                                                  call.rfind("ReadInputRegs", 0) == 0; });
    };
    const auto before = reads();
    f.wizard->TimerTimer();
    const auto firstRound = reads();
    EXPECT_GT(firstRound, before);
    EXPECT_GT(f.wizard->PendingDiagnoseReads(), 0);
    f.wizard->TimerTimer();
    EXPECT_EQ(reads(), firstRound);
}

// A board whose check has not proved it fit (nothing measured yet here) is never announced as
// checked successfully, and its link stays open for the fault finding.
TEST(NOR24PrimaryProvFrame, TheFinishJudgesTheBoardByEveryResult)
{
    FixtureBoard24 f;
    f.wizard->StepFinished(9);
    EXPECT_EQ(f.boxTexts(), std::vector<std::string>{"Проверка закончена с ошибками"});
    EXPECT_FALSE(f.wizard->Procedure().BoardFit());
}

// The reference tab of a measuring board shows, beside each resistor's edit, the range the check
// accepts as the settings give it, from the moment it is shown.
template <class Frame>
void ExpectTheSettingsRangeOnTheReferenceTab()
{
    WizardFixture<Frame> f([](WizardFixture<Frame>&) {
        TBenchIni ini;
        ini.WriteInteger(QStringLiteral("Proverka"), QStringLiteral("Rmin"), 495);
        ini.WriteInteger(QStringLiteral("Proverka"), QStringLiteral("Rmax"), 510);
    });
    auto label = [&](const char* resistor, const char* end) {
        return ReferenceRangeLabel(f.wizard, QStringLiteral("lbl%1%2").arg(resistor, end))->text();
    };
    EXPECT_EQ(label("R9", "min"), "499 (Ом)") << "the default until the tab is shown";
    f.wizard->MoveToTab("tsOporRes");
    for (const char* resistor : {"R9", "R22", "R10", "R23"}) {
        EXPECT_EQ(label(resistor, "min"), "495 (Ом)") << resistor;
        EXPECT_EQ(label(resistor, "max"), "510 (Ом)") << resistor;
    }
}

TEST(MeasuringBoardWizards, TheReferenceTabShowsTheRangeTheSettingsGive)
{
    {
        SCOPED_TRACE("022 board");
        ExpectTheSettingsRangeOnTheReferenceTab<TNOR22PrimaryProvFrame>();
    }
    {
        SCOPED_TRACE("024 board");
        ExpectTheSettingsRangeOnTheReferenceTab<TNOR24PrimaryProvFrame>();
    }
}

TEST(NOR24PrimaryProvFrame, TheFrameFactoryGivesItForTargetTask9)
{
    testing_support::IniSandbox ini;
    testing_support::ensureApp();
    TZebFrameFactory factory;
    std::unique_ptr<TWizardFrame> wizard(factory.MakeWizard(9));
    EXPECT_NE(dynamic_cast<TNOR24PrimaryProvFrame*>(wizard.get()), nullptr);
}

struct ToleranceCase {
    TBoardDiagnosePanel::Kind kind;
    double bench, board;
    bool green;
};

// A board value within 5 % of the bench's is green: relative for resistance and frequency,
// against the 20 mA scale for current; a bench value of 0 gives red, never a crash.
TEST(BoardDiagnosePanel, JudgesEachQuantityByItsToleranceAndCyclesItsPoints)
{
    using Kind = TBoardDiagnosePanel::Kind;
    const ToleranceCase cases[] = {
        {Kind::Resistance, 100, 104.9, true}, {Kind::Resistance, 100, 105.1, false},
        {Kind::Frequency, 2000, 1900.5, true}, {Kind::Frequency, 2000, 0, false},
        {Kind::Frequency, 0, 0, false},        {Kind::Current, 4, 4.99, true},
        {Kind::Current, 4, 5.01, false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(TBoardDiagnosePanel::WithinTolerance(c.kind, c.bench, c.board), c.green)
            << int(c.kind) << " " << c.bench << " " << c.board;

    testing_support::ensureApp();
    TBoardDiagnosePanel panel(9);
    EXPECT_EQ(panel.Columns(Kind::Frequency), 9);
    std::vector<int> points;
    for (int i = 0; i < 7; ++i)
        points.push_back(panel.NextPoint(Kind::Frequency));
    EXPECT_EQ(points, (std::vector<int>{1, 2, 3, 4, 5, 6, 1}));
}

} // namespace
