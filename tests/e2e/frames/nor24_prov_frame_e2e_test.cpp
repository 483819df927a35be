// The 024 device's wizard on the simulated 024 bench (sim/benches/nor24.bench), as the program
// makes it: the data module with the real frame factory, its link frames to BrenmoSrv (started
// by a private bus), the fake programmer behind the real hand-off, and the simulator and the
// procedure's clock scaled. Driven as the operator drives it, from the bench tab on.
//
// What the simulated device cannot do itself is done by the test where the operator or the
// device would do it: the flashed converter comes up answering (the fake programmer only
// answers), and the operator sets the calibration jumper at the box that asks for it.

#include "bench/core/bench_ini.h"
#include "bench/core/message_pump.h"
#include "bench/core/procedure_clock.h"
#include "bench/frames/wizard/nor24_prov_frame.h"
#include "bench/frames/zeb_frame_factory.h"
#include "bench/procedures/poverka_results.h"
#include "bench/procedures/proverka24.h"
#include "bench/shell/manager.h"
#include "bench/shell/mbm_frame.h"
#include "platform/qt/scripted_dialog_service.h"
#include "tests/bench/support/test_app.h"
#include "tests/e2e/frames/wizard_rig.h"
#include "tests/e2e/shell/bench_run_settings.h"
#include "tests/e2e/shell/zeb_world.h"
#include "tests/peers/temp_dir.h"
#include "tests/support/test_waits.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QLineEdit>
#include <QMainWindow>
#include <QPlainTextEdit>
#include <QPushButton>

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
using namespace brenmo;
using namespace brenmo::zeb;

constexpr int kScale = 200;
// The lines are paced at their baud rate, which no time scale shortens: a whole check's
// thousand exchanges run at the fastest rate both ends speak (the run's own bench keeps its).
constexpr int kLineSpeed = 115200;
// A whole device's check on a loaded machine: minutes even scaled.
constexpr int kRunMs = 600000;
const std::string kDevice = "nor:2";
const std::string kModeBox = "Прибор не находится в режиме \"КАЛИБРОВКА\"!";

std::string Nor24Bench()
{
    return test::ReadSimBench("nor24.bench");
}

// The 024 bench with one more resistance module on the bench line.
std::string Nor24BenchWithThirdGRX()
{
    std::string bench = Nor24Bench();
    const std::string last = "device 7 grx\n";
    bench.insert(bench.find(last) + last.size(), "device 8 grx\n");
    return bench;
}

bool pumpUntil(const std::function<bool()>& done, int ms = 60000)
{
    return test::PumpUntilOrTimeout(done, ms);
}

class Nor24Wizard : public ::testing::Test {
protected:
    Nor24Wizard()
    {
        test::StartFlashingRun(kScale, runtime.path(), files.path());
        std::ofstream(files.path() / "nor24s.prj") << "behaviour=success\nrecord=" << record().string() << "\n";
        test::ArmRunWatchdog(watchdog, fired, kRunMs);
    }
    ~Nor24Wizard() override
    {
        test::EndWizardRun(watchdog, window, manager);
        world.reset();
        test::ForgetProgramDirs();
    }

    // The bench, its settings, and the wizard of target task 10 on its bench tab.
    void open(const std::string& bench, const char* benchSearch = "1-7")
    {
        world = std::make_unique<test::ZebWorld>(test::WithLineSpeed(bench, kLineSpeed),
                                                 std::vector<std::string>{"BRENMO_TIME_SCALE=" + std::to_string(kScale)});
        TBenchIni ini;
        test::WriteLinkPorts(ini, world->port("zeb"), world->port("nor"), kLineSpeed);
        test::WriteLinkRetries(ini);
        ini.WriteString("ModBusZEB", "search", benchSearch);
        ini.WriteString("ModBusNOR", "search", "2");
        ini.WriteString("Proverka", "project", "nor24s.prj");
        ini.WriteString("Proverka", "version", "76.30.02");
        ini.WriteString("Proverka", "PN", "3");
        ini.WriteString("Proverka", "Pov", "Иванов");
        // Two readings a calibration point and one a checked temperature point, as the bench's
        // [Times] let the operator choose: each reading more is the same exchanges again.
        ini.WriteString("Times", "НОРК-024 (калибровка) кол-во измерений в точке", "2");
        ini.WriteString("Times", "НОРК-024 (калибровка) кол-во измерений (температура)", "1");
        showWizard();
    }

    // The bench and the settings scripts/run writes for it, with the clock margin widened to the
    // scale as the README advises; the place and the verifier as the operator left them. Only
    // the links wait longer, for a loaded machine.
    void openAsTheRunDoes()
    {
        world = std::make_unique<test::ZebWorld>(Nor24Bench(), std::vector<std::string>{"BRENMO_TIME_SCALE=" + std::to_string(kScale)});
        test::WriteBenchRunSettings("nor24.bench", *world);
        TBenchIni ini;
        test::WriteLinkRetries(ini);
        ini.WriteInteger("Proverka", "ClockTolerance", 2 * kScale);
        ini.WriteString("Proverka", "PN", "3");
        ini.WriteString("Proverka", "Pov", "Иванов");
        showWizard();
    }
    void showWizard()
    {
        factory->SetManager(manager.get());
        manager->SetTargetGoal(10);
        wizard = dynamic_cast<TNOR24ProvFrame*>(manager->WizardFrame(10));
        ASSERT_NE(wizard, nullptr);
        window.setCentralWidget(wizard);
        window.show();
    }

    std::string sim(const std::string& command) { return world->sim.command(command); }
    void next() { wizard->btnNext->click(); }
    QString memo(const char* name) const { return wizard->Memo(QString::fromLatin1(name))->toPlainText(); }
    fs::path record() const { return files.path() / "programmer-args"; }

    // The bench tab searched the bench and bound the modules; Next leads to the serial tab,
    // where the device's and its primary board's serials are typed.
    void passBenchAndSerialTabs()
    {
        ASSERT_TRUE(pumpUntil([&] { return memo("memZEB").contains("Нажмите кнопку") && wizard->btnNext->isEnabled(); }))
            << memo("memZEB").toStdString() << " " << boxTexts().size();
        next();
        ASSERT_EQ(wizard->ActiveTabName(), "tsZN");
        wizard->Edit("editZN")->setText("24017");
        wizard->Edit("editZN2")->setText("2417");
    }

    // The device as the bench brings it up; the operator sets the calibration jumper when the
    // box asks for it.
    void deviceReadyForTheCheck()
    {
        guard.dialogs.onBox([this](const ScriptedDialogService::Box& box) {
            if (box.text.toStdString() == kModeBox) {
                EXPECT_EQ(sim("mode " + kDevice + " 3"), "ok 3");
            }
        });
        guard.dialogs.answerNext(DialogService::Retry);
    }

    // From the serial tab through the flashing tab (the converter is current: nothing to flash)
    // and the check, until its finish text; the wizard ends on the serial tab.
    void runCheckFromSerialTab()
    {
        next();
        ASSERT_TRUE(pumpUntil([&] { return finishShown() || fired; }, kRunMs)) << memo("memBL").toStdString();
        EXPECT_FALSE(fired);
        EXPECT_EQ(wizard->ActiveTabName(), "tsZN");
    }

    bool finishShown() const
    {
        for (const auto& box : guard.dialogs.boxes()) {
            if (box.text.startsWith(QStringLiteral("Проверка ")))
                return true;
        }
        return false;
    }

    std::vector<std::string> boxTexts() const { return brenmo::test::BoxTexts(guard.dialogs); }

    std::string heatVerdicts() const { return test::HeatVerdicts(wizard->Procedure().Results()); }

    struct AppFirst {
        AppFirst() { testing_support::ensureApp(); }
    } app_;
    test::ScriptedBoxes guard;
    test::TempDir runtime;
    test::TempDir files;
    std::unique_ptr<test::ZebWorld> world;
    std::shared_ptr<TZebFrameFactory> factory = std::make_shared<TZebFrameFactory>();
    std::unique_ptr<TManager> manager = std::make_unique<TManager>(factory);
    TNOR24ProvFrame* wizard = nullptr;
    QMainWindow window;
    QTimer watchdog;
    bool fired = false;
};

// What the flashing tab does with the converter it finds. Each case runs in its own process:
// the program's session bus is its world's.
struct FlashCase {
    const char* name;
    const char* prepare;   // sim command on the device before the flashing tab; empty: none
    const char* stepTitle; // the programmer's step in the tab's log; null: not started
};

class Nor24WizardFlashing : public Nor24Wizard, public ::testing::WithParamInterface<FlashCase> {};

TEST_P(Nor24WizardFlashing, FlashesOnlyWhatNeedsIt)
{
    const FlashCase& c = GetParam();
    open(Nor24Bench());
    passBenchAndSerialTabs();
    if (*c.prepare) {
        ASSERT_EQ(sim(std::string(c.prepare)).rfind("ok", 0), 0u) << c.prepare;
    }
    // The check after the connection is left at its first box: the calibration mode.
    guard.dialogs.answerNext(DialogService::Abort);
    next();
    if (c.stepTitle) {
        ASSERT_EQ(wizard->ActiveTabName(), "tsBL");
        ASSERT_TRUE(pumpUntil([&] { return memo("memBL").contains("Нажмите кнопку"); })) << memo("memBL").toStdString();
        EXPECT_TRUE(memo("memBL").contains(QString::fromUtf8(c.stepTitle))) << memo("memBL").toStdString();
        EXPECT_TRUE(fs::exists(record())) << "the programmer was not started";
        EXPECT_FALSE(manager->MBMFrameNOR()->Connected()); // the programmer had the port
        // The flashed converter comes up answering; Next connects it.
        ASSERT_EQ(sim("fault " + kDevice + " none").rfind("ok", 0), 0u);
        ASSERT_EQ(sim("name " + kDevice + " \"НОРК-024 76.30.02\"").rfind("ok", 0), 0u);
        next();
    }
    // The converter was found on the connection tab and the check began on the device.
    ASSERT_TRUE(pumpUntil([&] { return finishShown() || fired; }, kRunMs)) << memo("memNOR").toStdString();
    EXPECT_EQ(fs::exists(record()), c.stepTitle != nullptr);
    EXPECT_TRUE(memo("memAuto").contains("Установка времени & заводского номера прибора")) << memo("memAuto").toStdString();
    EXPECT_EQ(boxTexts(), (std::vector<std::string>{kModeBox, "Проверка прервана из-за ошибок"}));
    EXPECT_EQ(sim("get " + kDevice + " holding 32802 1 u32"), "ok 24017"); // the device's serial
}

INSTANTIATE_TEST_SUITE_P(Converter, Nor24WizardFlashing,
                         ::testing::Values(FlashCase{"Silent", "fault nor:2 silence", "Программирование модуля ВП"},
                                           FlashCase{"OldFirmware", "name nor:2 \"НОРК-024 76.30.01\"",
                                                     "Обновление прошивки модуля ВП"},
                                           FlashCase{"CurrentFirmware", "", nullptr}),
                         [](const ::testing::TestParamInfo<FlashCase>& info) { return std::string(info.param.name); });

TEST_F(Nor24Wizard, AThirdResistanceModuleOnTheBenchFailsTheBenchTab)
{
    guard.dialogs.answerNext(DialogService::Abort);
    open(Nor24BenchWithThirdGRX(), "1-8");
    // Abort closes the program's window, after which the program's own waits raise: the test
    // waits in Qt's loop.
    QElapsedTimer clock;
    clock.start();
    while ((guard.dialogs.boxes().empty() || window.isVisible()) && clock.elapsed() < 60000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
    EXPECT_EQ(boxTexts(), std::vector<std::string>{"Модуль ЗЕБ не найден или не подключен."});
    EXPECT_FALSE(window.isVisible());
    EXPECT_EQ(wizard->ActiveTabName(), "tsZEB");
    EXPECT_FALSE(memo("memZEB").contains("Нажмите кнопку"));
}

TEST_F(Nor24Wizard, AGoodDevicePassesTheWholeCheckOnTheRunsBench)
{
    openAsTheRunDoes();
    deviceReadyForTheCheck();
    passBenchAndSerialTabs();
    runCheckFromSerialTab();
    const QString log = memo("memAuto");
    for (const std::string& part : test::kDeviceCheckParts)
        EXPECT_TRUE(log.contains(QString::fromStdString(part))) << part;
    EXPECT_EQ(boxTexts(), (std::vector<std::string>{kModeBox, "Проверка успешно закончена"}));
    EXPECT_EQ(heatVerdicts(), "++++++");
    EXPECT_EQ(wizard->Procedure().ZavodNumber(), "24017");
    EXPECT_EQ(sim("get " + kDevice + " holding 32774 1 u32"), "ok 2417"); // the primary board's serial
}

TEST_F(Nor24Wizard, AFlowErrorTheCalibrationCannotRemoveFailsTheCheck)
{
    open(Nor24Bench());
    // One percent too many pulses counted on channel 3: its volume, and so its heat, is off.
    ASSERT_EQ(sim("error " + kDevice + ".v3 mul=1.01").rfind("ok", 0), 0u);
    deviceReadyForTheCheck();
    passBenchAndSerialTabs();
    runCheckFromSerialTab();
    EXPECT_EQ(boxTexts(), (std::vector<std::string>{kModeBox, "Проверка прервана из-за ошибок"}));
    EXPECT_EQ(heatVerdicts(), "++-+++");
    EXPECT_TRUE(guard.dialogs.sounds().size() >= 1);
}

// The device stops answering while its channels are calibrated: the operator reads why the
// check failed, naming the device, before the finish text.
TEST_F(Nor24Wizard, ADeviceThatFallsSilentInTheCheckIsNamedBeforeTheFinishText)
{
    open(Nor24Bench());
    deviceReadyForTheCheck();
    passBenchAndSerialTabs();
    test::OnLogLine(wizard->memAuto, QStringLiteral("Калибровка каналов температуры"),
                    [this] { EXPECT_EQ(sim("fault " + kDevice + " silence").rfind("ok", 0), 0u); });
    runCheckFromSerialTab();
    const std::vector<std::string> texts = boxTexts();
    ASSERT_EQ(texts.size(), 3u) << ::testing::PrintToString(texts);
    EXPECT_EQ(texts[0], kModeBox);
    EXPECT_EQ(guard.dialogs.boxes()[1].caption, "Ошибка");
    EXPECT_NE(texts[1].find("НОРК-024"), std::string::npos) << texts[1];
    EXPECT_NE(texts[1].find("Прибор не отвечает"), std::string::npos) << texts[1];
    EXPECT_EQ(texts[2], "Проверка прервана из-за ошибок");
}

} // namespace
