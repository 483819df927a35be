// The 022 device's wizard through the whole check of one device on the simulated 022 bench
// (sim/benches/nor22.bench), as the program makes it: the data module with the real frame
// factory, its link frames to BrenmoSrv (started by a private bus), the fake programmer behind
// the real hand-off, and the simulator and the procedure's clock scaled.

#include "bench/core/bench_ini.h"
#include "bench/core/message_pump.h"
#include "bench/core/procedure_clock.h"
#include "bench/frames/wizard/nor22_prov_frame.h"
#include "bench/frames/zeb_frame_factory.h"
#include "bench/procedures/poverka_results.h"
#include "bench/procedures/proverka22.h"
#include "bench/shell/manager.h"
#include "bench/shell/mbm_frame.h"
#include "platform/qt/scripted_dialog_service.h"
#include "tests/bench/support/test_app.h"
#include "tests/e2e/frames/wizard_rig.h"
#include "tests/e2e/shell/zeb_world.h"
#include "tests/peers/temp_dir.h"
#include "tests/support/test_waits.h"

#include <QCheckBox>
#include <QElapsedTimer>
#include <QFile>
#include <QLineEdit>
#include <QMainWindow>
#include <QPlainTextEdit>
#include <QPushButton>

#include <gtest/gtest.h>

#include <algorithm>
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
// thousand exchanges run at the fastest rate both ends speak.
constexpr int kLineSpeed = 115200;
// A whole device's check on a loaded machine: minutes even scaled.
constexpr int kRunMs = 600000;

std::string Nor22Bench()
{
    return test::ReadSimBench("nor22.bench");
}

bool pumpUntil(const std::function<bool()>& done, int ms = 60000)
{
    return test::PumpUntilOrTimeout(done, ms);
}

class Nor22Wizard : public ::testing::Test {
protected:
    Nor22Wizard()
    {
        test::StartFlashingRun(kScale, runtime.path(), files.path());
        std::ofstream(files.path() / "nor22s.prj") << "behaviour=success\n";
        std::ofstream(files.path() / "nor22p.prj") << "behaviour=success\n";
        TBenchIni ini;
        test::WriteLinkPorts(ini, world.port("zeb"), world.port("nor"), kLineSpeed);
        test::WriteLinkRetries(ini);
        ini.WriteString("ModBusZEB", "search", "1-7");
        ini.WriteString("Proverka", "project", "nor22s.prj");
        ini.WriteString("Proverka", "project2", "nor22p.prj");
        ini.WriteString("Proverka", "PN", "3");
        ini.WriteString("Proverka", "Pov", "Иванов");
        // Two readings a calibration point and one a checked temperature point, as the bench's
        // [Times] let the operator choose: each reading more is the same exchanges again.
        ini.WriteString("Times", "НОРК-023/027 (калибровка) кол-во измерений в точке", "2");
        ini.WriteString("Times", "НОРК-023/027 (калибровка) кол-во измерений (температура)", "1");

        factory->SetManager(manager.get());
        manager->SetTargetGoal(8);
        wizard = dynamic_cast<TNOR22ProvFrame*>(manager->WizardFrame(8));
        test::ArmRunWatchdog(watchdog, fired, kRunMs);
    }
    ~Nor22Wizard() override
    {
        test::EndWizardRun(watchdog, window, manager);
        test::ForgetProgramDirs();
    }

    void next() { wizard->btnNext->click(); }

    // From the bench tab through both flashings and the converter's connection to the check's
    // end, back on the serial tab.
    void walkThroughTheCheck()
    {
        ASSERT_NE(wizard, nullptr);
        window.setCentralWidget(wizard);
        window.show(); // the bench tab: its link opens and the bench is searched
        ASSERT_TRUE(pumpUntil([&] {
            TMBMFrame* bench = manager->MBMFrameZEB();
            return bench->Connected() && bench->DeviceRows().size() >= 7 && !bench->SearchRunning();
        })) << guard.dialogs.boxes().size();
        next();
        EXPECT_EQ(wizard->ActiveTabName(), "tsZN");
        wizard->Edit("editZN")->setText("22017");

        next(); // the converter's flashing
        ASSERT_EQ(wizard->ActiveTabName(), "tsBL");
        ASSERT_TRUE(pumpUntil([&] { return wizard->Memo("memBL")->toPlainText().contains("Нажмите кнопку"); }))
            << wizard->Memo("memBL")->toPlainText().toStdString();

        next(); // the converter, then the board behind it; its link is closed for the board's flashing
        ASSERT_TRUE(pumpUntil([&] { return wizard->ActiveTabName() == "tsBL2"; }))
            << wizard->ActiveTabName().toStdString() << " " << guard.dialogs.boxes().size();
        EXPECT_FALSE(manager->MBMFrameNOR()->Connected());
        EXPECT_EQ(world.sim.command("transit nor:1"), "ok on");
        ASSERT_TRUE(pumpUntil([&] { return wizard->Memo("memBL2")->toPlainText().contains("Нажмите кнопку"); }));

        // The operator takes the device out of its transit mode, as the tab says.
        ASSERT_EQ(world.sim.command("transit nor:1 off").rfind("ok", 0), 0u);
        next(); // the converter again, then the check on its tab, back to the serial tab at the end
        ASSERT_TRUE(pumpUntil([&] { return wizard->ActiveTabName() == "tsZN" || fired; }, kRunMs));
        EXPECT_FALSE(fired);
    }

    // From the bench tab, both flashings skipped, to the check's finish box.
    void checkWithoutFlashing()
    {
        ASSERT_NE(wizard, nullptr);
        window.setCentralWidget(wizard);
        window.show();
        ASSERT_TRUE(pumpUntil([&] {
            TMBMFrame* bench = manager->MBMFrameZEB();
            return bench->Connected() && bench->DeviceRows().size() >= 7 && !bench->SearchRunning();
        })) << guard.dialogs.boxes().size();
        next();
        ASSERT_EQ(wizard->ActiveTabName(), "tsZN");
        wizard->Edit("editZN")->setText("22018");
        wizard->CheckBox("cbSkipProgrammingSec")->setChecked(true);
        wizard->CheckBox("cbSkipProgrammingPrim")->setChecked(true);
        next(); // the converter's connection, then the check
        ASSERT_EQ(wizard->ActiveTabName(), "tsNOR2");
        ASSERT_TRUE(pumpUntil(
            [&] {
                const auto& boxes = guard.dialogs.boxes();
                return fired || std::any_of(boxes.begin(), boxes.end(), [](const auto& box) {
                           return box.text.startsWith(QStringLiteral("Проверка "));
                       });
            },
            kRunMs));
        EXPECT_FALSE(fired);
    }

    std::vector<std::string> boxTexts() const { return brenmo::test::BoxTexts(guard.dialogs); }

    std::string heatVerdicts() const { return test::HeatVerdicts(wizard->Procedure().Results()); }

    struct AppFirst {
        AppFirst() { testing_support::ensureApp(); }
    } app_;
    // Every box is answered by the script; the run's own watchdog ends a wait that hangs.
    test::ScriptedBoxes guard;
    test::ZebWorld world{test::WithLineSpeed(Nor22Bench(), kLineSpeed), {"BRENMO_TIME_SCALE=" + std::to_string(kScale)}};
    test::TempDir runtime;
    test::TempDir files;
    std::shared_ptr<TZebFrameFactory> factory = std::make_shared<TZebFrameFactory>();
    std::unique_ptr<TManager> manager = std::make_unique<TManager>(factory);
    TNOR22ProvFrame* wizard = nullptr;
    QMainWindow window;
    QTimer watchdog;
    bool fired = false;
};

TEST_F(Nor22Wizard, FlashesBothModulesWalksConverterBoardConverterAndEndsTheCheckWell)
{
    walkThroughTheCheck();
    const QString log = wizard->Memo("memAuto")->toPlainText();
    for (const std::string& part : test::kDeviceCheckParts)
        EXPECT_TRUE(log.contains(QString::fromStdString(part))) << part;
    EXPECT_EQ(boxTexts(), std::vector<std::string>{"Проверка успешно закончена"});
    // The device counts heat from its own cold water, as the program leaves it: small errors.
    EXPECT_EQ(heatVerdicts(), "++++++");
    for (int channel = 1; channel <= 6; ++channel) {
        for (int point = 0; point < 3; ++point)
            EXPECT_NEAR(wizard->Procedure().Results().Point(channel, point).WP, 0, 0.5) << channel << " " << point;
    }
    EXPECT_EQ(wizard->CurrDev(), 0);
    EXPECT_TRUE(pumpUntil([&] { return !manager->MBMFrameNOR()->Connected(); }));
    EXPECT_EQ(wizard->Procedure().ZavodNumber(), "22017");
}

TEST_F(Nor22Wizard, AFlowErrorTheCalibrationCannotRemoveEndsTheCheckAsFailed)
{
    // One percent too many pulses counted on channel 3: its volume, and so its heat, is off,
    // and no step of the check raises an error for it.
    ASSERT_EQ(world.sim.command("error nor:1.v3 mul=1.01").rfind("ok", 0), 0u);
    walkThroughTheCheck();
    EXPECT_EQ(heatVerdicts(), "++-+++");
    EXPECT_EQ(boxTexts(), std::vector<std::string>{"Проверка прервана из-за ошибок"});
    EXPECT_EQ(wizard->CurrDev(), 0);
}

// The device stops answering while its channels are calibrated: the operator reads why the
// check failed, naming the device, before the finish text.
TEST_F(Nor22Wizard, ADeviceThatFallsSilentInTheCheckIsNamedBeforeTheFinishText)
{
    test::OnLogLine(wizard->memAuto, QStringLiteral("Калибровка каналов температуры"),
                    [this] { EXPECT_EQ(world.sim.command("fault nor:1 silence").rfind("ok", 0), 0u); });
    checkWithoutFlashing();
    const std::vector<std::string> texts = boxTexts();
    ASSERT_EQ(texts.size(), 2u) << ::testing::PrintToString(texts);
    EXPECT_EQ(guard.dialogs.boxes()[0].caption, "Ошибка");
    EXPECT_NE(texts[0].find("НОРК-023/027"), std::string::npos) << texts[0];
    EXPECT_NE(texts[0].find("Прибор не отвечает"), std::string::npos) << texts[0];
    EXPECT_EQ(texts[1], "Проверка прервана из-за ошибок");
}

} // namespace
