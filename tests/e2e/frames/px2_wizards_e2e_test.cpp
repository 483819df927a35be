// The PX2 wizards through whole checks on the simulated PX2 bench (sim/benches/px2.bench), as
// the program makes them: the data module with the frame factory, its link frames to BrenmoSrv
// (started by a private bus), the operator's entries typed by the test, the simulator and the
// procedures' clocks scaled. The primary board (goal 11) is flashed by the bench's programmer
// unit; the device's module (goal 12) by the fake programmer behind the real hand-off.

#include "bench/comm/link_settings.h"
#include "bench/core/bench_ini.h"
#include "bench/core/message_pump.h"
#include "bench/core/procedure_clock.h"
#include "bench/devices/device_clock.h"
#include "bench/frames/wizard/px2_primary_prov_frame.h"
#include "bench/frames/wizard/px2_prov_frame.h"
#include "bench/frames/zeb_frame_factory.h"
#include "bench/modules/gix.h"
#include "bench/modules/grx.h"
#include "bench/procedures/proverka_px2.h"
#include "bench/procedures/proverka_px2_primary.h"
#include "bench/shell/manager.h"
#include "bench/shell/mbm_frame.h"
#include "platform/qt/scripted_dialog_service.h"
#include "tests/bench/support/test_app.h"
#include "tests/e2e/frames/protocol_verdicts.h"
#include "tests/e2e/frames/wizard_rig.h"
#include "tests/e2e/shell/zeb_world.h"
#include "tests/peers/temp_dir.h"

#include <QCheckBox>
#include <QCoreApplication>
#include <QDateTime>
#include <QElapsedTimer>
#include <QFile>
#include <QLineEdit>
#include <QMainWindow>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTimer>

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <ostream>
#include <set>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
using namespace brenmo;
using namespace brenmo::zeb;
// The tests' helpers, not the report reader's namespace of the same name.
namespace test = brenmo::test;

constexpr int kScale = 200;
// A whole check on a loaded machine: minutes even scaled.
constexpr int kRunMs = 600000;

std::string Px2BenchText()
{
    return test::ReadSimBench("px2.bench");
}

// The bench file with LINE put in after the line that reads AFTER.
std::string BenchWith(const std::string& after, const std::string& line)
{
    std::string bench = Px2BenchText();
    const std::size_t at = bench.find(after + "\n");
    if (at == std::string::npos)
        throw std::runtime_error("no line '" + after + "' in px2.bench");
    return bench.insert(at + after.size() + 1, line + "\n");
}

// The board's clock runs at the bench's time scale; so does the PC clock the primary board's
// check compares it with, from the moment the procedure is made.
class ScaledPX2Primary : public TProverkaPX2Primary {
public:
    ScaledPX2Primary()
    {
        const QDateTime start = NaiveNow();
        auto elapsed = std::make_shared<QElapsedTimer>();
        elapsed->start();
        FClock = [start, elapsed] { return start.addMSecs(elapsed->elapsed() * kScale); };
    }
};

// One wizard of target goal GOAL made by the data module on a simulated bench; the devices'
// link goes to the simulator's line DEVICELINE; BENCHSEARCH, when given, is the bench search
// list of the device's wizard.
class Px2WizardRun : public ::testing::Test {
protected:
    Px2WizardRun(int goal, const std::string& bench, const std::string& deviceLine, const char* benchSearch = nullptr)
        : world(bench, {"BRENMO_TIME_SCALE=" + std::to_string(kScale)})
    {
        test::StartFlashingRun(kScale, runtime.path(), files.path());
        std::ofstream(files.path() / "px2s.prj") << "behaviour=success\n";
        TBenchIni ini;
        WriteLinkPort(ini, QStringLiteral("ModBusZEB"), world.port("zeb"), 9600);
        WriteLinkPort(ini, QStringLiteral("ModBusNOR"), world.port(deviceLine), 19200);
        test::WriteLinkRetries(ini);
        ini.WriteString("Proverka", "project", "px2s.prj");
        ini.WriteString("Proverka", "PN", "3");
        ini.WriteString("Proverka", "Pov", "Иванов");
        // At the bench's time scale the line's latency of some tens of milliseconds is seconds
        // of the board's clock.
        ini.WriteInteger("Proverka", "ClockTolerance", 120);
        if (benchSearch)
            ini.WriteString("ModBusZEB", "search", benchSearch);

        factory->SetDataModule(manager.get());
        manager->SetTargetGoal(goal);
        frame = manager->WizardFrame(goal);
        test::ArmRunWatchdog(watchdog, fired, kRunMs);
    }
    ~Px2WizardRun() override
    {
        test::EndWizardRun(watchdog, window, manager);
        test::ForgetProgramDirs();
    }

    // Pumps until DONE holds, the run's watchdog fires or MS have passed. Qt's own pump, as the
    // application's loop: the operator's stop ends the procedure's waits, never this one.
    bool pumpUntil(const std::function<bool()>& done, int ms = kRunMs)
    {
        return test::PumpEventsUntil(done, fired, ms);
    }

    std::vector<std::string> boxTexts() const { return brenmo::test::BoxTexts(guard.dialogs); }

    // Shows the wizard: its bench tab opens the links and searches the bench. True when the
    // tab asks for Next; false when it failed with a box.
    bool benchStep(TVerificationWizard* wizard)
    {
        window.setCentralWidget(wizard);
        window.show();
        pumpUntil([&] {
            return wizard->Memo(QStringLiteral("memZEB"))->toPlainText().contains(QStringLiteral("Нажмите кнопку")) ||
                   !guard.dialogs.boxes().empty();
        });
        return guard.dialogs.boxes().empty() && wizard->btnNext->isEnabled();
    }

    // Runs WHAT once, inside the check, the first time the automatic tab's log shows LINE.
    void onLogLine(TVerificationWizard* wizard, const QString& line, std::function<void()> what)
    {
        auto done = std::make_shared<bool>(false);
        QObject::connect(wizard->memAuto, &QPlainTextEdit::textChanged, wizard,
                         [wizard, line, done, what = std::move(what)] {
                             if (*done || !wizard->memAuto->toPlainText().contains(line))
                                 return;
                             *done = true;
                             // As an event of its own, like the operator's click or a fault on the line.
                             QTimer::singleShot(0, wizard, what);
                         });
    }

    std::string sim(const std::string& command) { return world.sim.command(command); }

    struct AppFirst {
        AppFirst() { testing_support::ensureApp(); }
    } app_;
    // Every box is answered by the script; the run's own watchdog ends a wait that hangs.
    struct Dialogs {
        ScriptedDialogService dialogs;
        ScopedDialogService scope{dialogs};
    } guard;
    test::ZebWorld world;
    test::TempDir runtime;
    test::TempDir files;
    // The program's frame factory, with the primary board's wizard on the scaled clock.
    std::shared_ptr<test::OneWizardFactory<TPX2PrimaryProvFrame>> factory =
        std::make_shared<test::OneWizardFactory<TPX2PrimaryProvFrame>>(11, [] {
            return new TPX2PrimaryProvFrame(nullptr, [] { return std::make_unique<ScaledPX2Primary>(); });
        });
    std::unique_ptr<TManager> manager = std::make_unique<TManager>(factory);
    TWizardFrame* frame = nullptr;
    QMainWindow window;
    QTimer watchdog;
    bool fired = false;
};

// ---- the primary board (goal 11)

class Px2PrimaryWizardRun : public Px2WizardRun {
protected:
    Px2PrimaryWizardRun() : Px2WizardRun(11, Px2BenchText(), "nor")
    {
        wizard = dynamic_cast<TPX2PrimaryProvFrame*>(frame);
    }

    // From the bench tab to the finish box of the check's report.
    void runBoard()
    {
        ASSERT_NE(wizard, nullptr);
        ASSERT_TRUE(benchStep(wizard)) << ::testing::PrintToString(boxTexts());
        wizard->btnNext->click();
        ASSERT_EQ(wizard->ActiveTabName(), "tsZN");
        wizard->Edit("editZN")->setText("21001");
        wizard->btnNext->click();
        ASSERT_EQ(wizard->ActiveTabName(), "tsOporRes");
        for (const char* name : {"editOporRes9", "editOporRes22", "editOporRes10", "editOporRes23"})
            wizard->Edit(name)->setText("500");
        // The board is flashed, connected and checked without another press.
        wizard->btnNext->click();
        ASSERT_TRUE(pumpUntil([&] { return !guard.dialogs.boxes().empty(); })) << "no finish box";
        EXPECT_FALSE(fired) << wizard->ActiveTabName().toStdString();
    }

    TPX2PrimaryProvFrame* wizard = nullptr;
};

struct BoardCase {
    const char* name;
    const char* injected; // simulator command, or none
    const char* box;
    bool failed;
    bool nextBoard; // then the next board, ended on its reference tab
};

// Prints a case by its name in the test's messages.
void PrintTo(const BoardCase& c, std::ostream* os)
{
    *os << c.name;
}

class Px2PrimaryBoardRun : public Px2PrimaryWizardRun, public ::testing::WithParamInterface<BoardCase> {
protected:
    // The next board starts on the serial tab the last one ended on and ends on its reference
    // tab, R9 out of range: its report holds the resistors entered for it and no other verdict,
    // nothing of the board before.
    void nextBoardEndsOnItsReferenceTab()
    {
        guard.dialogs.clear();
        wizard->Edit("editZN")->setText("21003");
        wizard->btnNext->click();
        wizard->Edit("editOporRes9")->setText("600");
        for (const char* name : {"editOporRes22", "editOporRes10", "editOporRes23"})
            wizard->Edit(name)->setText("500");
        wizard->btnNext->click();
        ASSERT_TRUE(pumpUntil([&] { return guard.dialogs.boxes().size() >= 2; })) << ::testing::PrintToString(boxTexts());
        const fs::path ended = wizard->Procedure().ReportDir() / "21003.xls";
        ASSERT_TRUE(fs::exists(ended));
        // Row 22: the verdicts of R10, R22 and R23 as entered.
        EXPECT_EQ(test::FitCells(ended), (std::set<std::pair<int, int>>{{22, 3}, {22, 4}, {22, 5}}));
    }
};

// A sound board is flashed by the programmer unit, passes its check and calibration, gets its
// report and has its link closed; a board with a miswired discrete output gets the report too,
// the error box, and its link stays open for the operator to look at it. One board a case; the
// miswired one is followed by the next board, which must start clean of it.
TEST_P(Px2PrimaryBoardRun, PassesOrFailsWithItsReport)
{
    const BoardCase& c = GetParam();
    if (c.injected) {
        ASSERT_EQ(sim(c.injected).rfind("ok", 0), 0u);
    }
    ASSERT_NO_FATAL_FAILURE(runBoard());
    EXPECT_EQ(boxTexts(), std::vector<std::string>{c.box});
    EXPECT_EQ(guard.dialogs.boxes().front().caption == "Ошибка", c.failed);
    const QString memo = wizard->Memo(QStringLiteral("memPrg"))->toPlainText();
    EXPECT_TRUE(memo.contains(QStringLiteral("Программирование контроллера"))) << memo.toStdString();
    const auto& r = wizard->Procedure().Results();
    EXPECT_EQ(r.failed, c.failed);
    EXPECT_TRUE(r.calibrated);
    EXPECT_EQ(r.discrete[3], !c.failed);
    EXPECT_TRUE(r.clock);
    EXPECT_EQ(wizard->Procedure().ZavodNumber(), "21001");
    EXPECT_TRUE(fs::exists(wizard->Procedure().ReportDir() / "21001.xls"));
    EXPECT_EQ(wizard->ActiveTabName(), "tsZN");
    EXPECT_TRUE(wizard->gbMain->isEnabled());
    if (c.failed) {
        EXPECT_TRUE(manager->MBMFrameNOR()->Connected());
    } else {
        EXPECT_TRUE(pumpUntil([&] { return !manager->MBMFrameNOR()->Connected(); }, 30000));
    }
    // The generator stands still after the check.
    const std::string generator = sim("state zeb:3");
    for (int output : {1, 2, 3})
        EXPECT_EQ(generator.find(" f" + std::to_string(output) + "=on"), std::string::npos) << generator;
    if (c.nextBoard)
        nextBoardEndsOnItsReferenceTab();
}

INSTANTIATE_TEST_SUITE_P(
    Px2PrimaryBoards, Px2PrimaryBoardRun,
    ::testing::Values(BoardCase{"SoundBoard", nullptr, "Проверка успешно закончена", false, false},
                      BoardCase{"Output3FollowsInput4ThenTheNextBoard", "discrete nor:1 3 4",
                                "Проверка закончена с ошибками", true, true}),
    [](const ::testing::TestParamInfo<BoardCase>& info) { return std::string(info.param.name); });

// A reference resistor out of range ends the board's check at once with the report of what was
// entered: the range message, the serial tab with the bottom group off until the report's own
// finish box, and nothing flashed or checked.
TEST_F(Px2PrimaryWizardRun, AReferenceOutOfRangeEndsWithTheReportOfWhatWasEntered)
{
    ASSERT_NE(wizard, nullptr);
    ASSERT_TRUE(benchStep(wizard)) << ::testing::PrintToString(boxTexts());
    wizard->btnNext->click();
    wizard->Edit("editZN")->setText("21002");
    wizard->btnNext->click();
    ASSERT_EQ(wizard->ActiveTabName(), "tsOporRes");
    wizard->Edit("editOporRes9")->setText("498");
    for (const char* name : {"editOporRes22", "editOporRes10", "editOporRes23"})
        wizard->Edit(name)->setText("500");
    wizard->btnNext->click();
    EXPECT_EQ(wizard->ActiveTabName(), "tsZN");
    EXPECT_FALSE(wizard->gbMain->isEnabled());
    ASSERT_TRUE(pumpUntil([&] { return guard.dialogs.boxes().size() >= 2; })) << ::testing::PrintToString(boxTexts());
    EXPECT_EQ(boxTexts(), (std::vector<std::string>{" Опорное сопротивление может принимать значения от 499 до 501 Ом.",
                                                    "Проверка закончена с ошибками"}));
    EXPECT_TRUE(wizard->gbMain->isEnabled());
    EXPECT_TRUE(fs::exists(wizard->Procedure().ReportDir() / "21002.xls"));
    EXPECT_EQ(wizard->Procedure().Results().resistor[1], "498");
    EXPECT_TRUE(wizard->Memo(QStringLiteral("memPrg"))->toPlainText().isEmpty());
    EXPECT_FALSE(fired);
}

// ---- the device's module (goal 12)

class Px2DeviceWizardRun : public Px2WizardRun {
protected:
    explicit Px2DeviceWizardRun(const std::string& bench = Px2BenchText(), const char* benchSearch = nullptr)
        : Px2WizardRun(12, bench, "px2", benchSearch)
    {
        wizard = dynamic_cast<TPX2ProvFrame*>(frame);
    }

    QCheckBox* skipBox() const { return wizard->CheckBox(QStringLiteral("cbSkipProgrammingSec")); }

    // The serial entered on the serial tab, then Next.
    void enterSerial()
    {
        ASSERT_EQ(wizard->ActiveTabName(), "tsZN");
        wizard->Edit("editZN")->setText("11002");
        wizard->btnNext->click();
    }

    // Pumps until the check's finish box.
    void awaitFinish()
    {
        ASSERT_TRUE(pumpUntil([&] { return !guard.dialogs.boxes().empty(); })) << "no finish box";
        EXPECT_FALSE(fired) << wizard->ActiveTabName().toStdString();
        EXPECT_EQ(wizard->ActiveTabName(), "tsZN");
        EXPECT_EQ(wizard->btnNext->text(), "Далее >");
        EXPECT_TRUE(wizard->gbMain->isEnabled());
    }

    void expectGeneratorStill()
    {
        const std::string generator = sim("state zeb:3");
        for (int output : {1, 2})
            EXPECT_EQ(generator.find(" f" + std::to_string(output) + "=on"), std::string::npos) << generator;
    }

    TPX2ProvFrame* wizard = nullptr;
};

// The operator's whole day on one bench: a device whose module is flashed and which passes
// with its report; the next one with the flashing skipped, which stops answering during the
// check; the next one stopped by the operator. Each ends on the serial tab for the next.
TEST_F(Px2DeviceWizardRun, FlashesAndPassesThenSkipsFlashingThenFailsAndStops)
{
    ASSERT_NE(wizard, nullptr);
    ASSERT_TRUE(benchStep(wizard)) << ::testing::PrintToString(boxTexts());
    EXPECT_EQ(wizard->Procedure().GIX().MBAddress(), 3);
    EXPECT_EQ(wizard->Procedure().GRX3().MBAddress(), 9);
    wizard->btnNext->click();

    {
        SCOPED_TRACE("flashed, then a sound check");
        enterSerial();
        ASSERT_EQ(wizard->ActiveTabName(), "tsBL");
        ASSERT_TRUE(pumpUntil([&] { return wizard->Memo("memBL")->toPlainText().contains("Нажмите кнопку"); }))
            << wizard->Memo("memBL")->toPlainText().toStdString() << ::testing::PrintToString(boxTexts());
        // The programmer had the devices' port to itself.
        EXPECT_FALSE(manager->MBMFrameNOR()->Connected());
        wizard->btnNext->click(); // the device is connected and checked
        awaitFinish();
        EXPECT_EQ(boxTexts(), std::vector<std::string>{"Проверка успешно закончена"});
        const QString log = wizard->memAuto->toPlainText();
        for (const char* step : {"Проверка температуры", "Проверка предохранителя", "Проверка каналов расхода"})
            EXPECT_TRUE(log.contains(QString::fromUtf8(step))) << step;
        // What the check measured is shown, since it judges nothing: every channel's deviation at
        // both points, the fuse and both flow rates.
        for (int c = 1; c <= 6; ++c)
            for (int p = 1; p <= 2; ++p)
                EXPECT_TRUE(log.contains(QStringLiteral("Канал %1, точка %2: To = ").arg(c).arg(p))) << c << "/" << p;
        for (const char* reading : {"Предохранитель: 0", "Расход из ТС измеренный (подача), м3/ч: ",
                                    "Расход ГВС измеренный, м3/ч: "})
            EXPECT_TRUE(log.contains(QString::fromUtf8(reading))) << reading << "\n" << log.toStdString();
        EXPECT_TRUE(fs::exists(wizard->Procedure().ReportDir() / "11002.xls"));
        EXPECT_EQ(wizard->Procedure().ZavodNumber(), "11002");
        // The device read the modules' temperatures on all six channels at both points.
        for (int c = 1; c <= 6; ++c)
            for (int p = 1; p <= 2; ++p)
                EXPECT_LT(wizard->Procedure().dT()[std::size_t(c)][std::size_t(p)], 3.0) << c << "/" << p;
        expectGeneratorStill();
    }
    {
        SCOPED_TRACE("flashing skipped, then the device falls silent");
        guard.dialogs.clear();
        fs::remove(wizard->Procedure().ReportDir() / "11002.xls");
        wizard->Memo("memBL")->clear();
        skipBox()->setChecked(true);
        onLogLine(wizard, QStringLiteral("Проверка предохранителя"), [this] {
            EXPECT_EQ(sim("fault px2:1 silence").rfind("ok", 0), 0u);
        });
        enterSerial();
        EXPECT_EQ(wizard->ActiveTabName(), "tsNOR");
        EXPECT_FALSE(skipBox()->isChecked());
        awaitFinish();
        EXPECT_EQ(boxTexts(), std::vector<std::string>{"Проверка прервана из-за ошибок"});
        EXPECT_EQ(guard.dialogs.boxes().front().caption, "Ошибка");
        EXPECT_TRUE(wizard->Memo("memBL")->toPlainText().isEmpty()) << "the module was flashed again";
        // No report of a check that did not run to its end.
        QCoreApplication::processEvents();
        EXPECT_FALSE(fs::exists(wizard->Procedure().ReportDir() / "11002.xls"));
        ASSERT_EQ(sim("fault px2:1 none").rfind("ok", 0), 0u);
    }
    {
        SCOPED_TRACE("the operator stops the check");
        guard.dialogs.clear();
        skipBox()->setChecked(true);
        onLogLine(wizard, QStringLiteral("Проверка каналов расхода"), [this] {
            EXPECT_EQ(wizard->btnNext->text(), "Стоп");
            wizard->btnNext->click();
        });
        enterSerial();
        awaitFinish();
        EXPECT_EQ(boxTexts(), std::vector<std::string>{"Проверка прервана пользователем"});
        EXPECT_FALSE(wizard->memAuto->toPlainText().contains(QStringLiteral("Проверка каналов расхода\nПроверка")));
        expectGeneratorStill();
        QCoreApplication::processEvents();
        EXPECT_FALSE(fs::exists(wizard->Procedure().ReportDir() / "11002.xls"));
    }
}

struct BenchCase {
    const char* name;
    std::string bench;
    const char* search;
};

class Px2DeviceWizardBench : public Px2DeviceWizardRun, public ::testing::WithParamInterface<BenchCase> {
protected:
    Px2DeviceWizardBench() : Px2DeviceWizardRun(GetParam().bench, GetParam().search) {}
};

// A bench that answers with two frequency modules, or with two resistance modules, is not the
// PX2 bench: the bench tab fails at its first stage and stays there.
TEST_P(Px2DeviceWizardBench, FailsTheBenchStepAtItsFirstStage)
{
    ASSERT_NE(wizard, nullptr);
    guard.dialogs.answerNext(DialogService::Abort);
    EXPECT_FALSE(benchStep(wizard));
    EXPECT_EQ(boxTexts(), std::vector<std::string>{"Модуль ЗЕБ не найден или не подключен."});
    EXPECT_EQ(wizard->ActiveTabName(), "tsZEB");
    EXPECT_FALSE(fired);
}

INSTANTIATE_TEST_SUITE_P(
    Px2Benches, Px2DeviceWizardBench,
    ::testing::Values(BenchCase{"TwoFrequencyModules", BenchWith("device 3 gix", "device 4 gix"), "3, 4, 7, 8, 9"},
                      BenchCase{"TwoResistanceModules", Px2BenchText(), "3, 7, 8"}),
    [](const ::testing::TestParamInfo<BenchCase>& info) { return std::string(info.param.name); });

} // namespace
