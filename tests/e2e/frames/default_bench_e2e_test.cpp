// The default bench as scripts/run plays it, through the program's own window: its settings
// written by scripts/run's ini step from the bench file, the searches taken with their default
// lists, and heat verifications of the prepared device by a channel pair (target task 2) and of
// the whole device (task 3), each ending in a report made by a real office and read back. A
// sensor error put in through the simulator's control socket, as a trainer does, fails its
// channel.

#include "bench/core/bench_ini.h"
#include "bench/core/message_pump.h"
#include "bench/core/procedure_clock.h"
#include "bench/frames/nor_frame.h"
#include "bench/frames/zeb_frame_factory.h"
#include "bench/procedures/poverka.h"
#include "bench/shell/main_form.h"
#include "bench/shell/manager.h"
#include "bench/shell/mbm_frame.h"
#include "bench/shell/modal_dialogs.h"
#include "bench/shell/search_device_dlg.h"
#include "platform/app_paths.h"
#include "tests/bench/reports/read_xls.h"
#include "tests/bench/support/test_app.h"
#include "tests/e2e/frames/wizard_rig.h"
#include "tests/e2e/shell/bench_run_settings.h"
#include "tests/e2e/shell/zeb_world.h"

#include <QComboBox>
#include <QDate>
#include <QLabel>
#include <QProcess>
#include <QPushButton>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTimer>
#include <QTreeWidgetItem>

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

using namespace brenmo;
using namespace brenmo::zeb;

namespace {

namespace fs = std::filesystem;
namespace rig = brenmo::test;
namespace xls = brenmo::zeb::test;

constexpr int kScale = 200;
// Generous for a loaded machine under the sanitizers: a run is seconds, an office start more.
constexpr int kRunWaitMs = 300000;
constexpr int kReportWaitMs = brenmo::testing::kOfficeWaitMs;
constexpr int kSearchWaitMs = 60000;

// Folders of the test's own: settings (the world's), reports, and the build's templates.
class ProgramFolders {
public:
    ProgramFolders()
    {
        ::setenv("BRENMO_PROGRAM_DIR", dir.path().toLocal8Bit().constData(), 1);
        ::setenv("BRENMO_TEMPLATES_DIR", BRENMO_BINARY_DIR "/Templates", 1);
    }
    ~ProgramFolders()
    {
        ::unsetenv("BRENMO_PROGRAM_DIR");
        ::unsetenv("BRENMO_TEMPLATES_DIR");
    }
    fs::path MonthFolder() const
    {
        return fs::path(dir.path().toStdString()) /
               QDate::currentDate().toString(QStringLiteral("yyyy.MM")).toStdString();
    }
    QTemporaryDir dir;
};

struct HeatCase {
    const char* name;
    int goal;
    const char* error; // a trainer's command before the run, or nothing
    int lastChannel;
    std::vector<std::string> verdicts;
};

void PrintTo(const HeatCase& c, std::ostream* out) { *out << c.name; }

class DefaultBenchRun : public ::testing::TestWithParam<HeatCase> {
protected:
    DefaultBenchRun()
    {
        SetProcedureTimeScale(kScale);
        writeSettings();
        manager = std::make_unique<TManager>(factory);
        factory->SetManager(manager.get());
        form = std::make_unique<TMainForm>(*manager, TVersionInfo{"Бренмо ЗЕБ 417", "Бренмо", "1.2.3", "", ""});
    }
    ~DefaultBenchRun() override
    {
        form.reset();
        manager.reset();
        UserAbort = false;
        SetProcedureTimeScale(1);
    }

    // What scripts/run writes, by its own ini step; the target task as the operator left it, and
    // the patience of the links a loaded machine needs.
    void writeSettings()
    {
        brenmo::test::WriteBenchRunSettings("default.bench", world);
        TBenchIni settings;
        settings.WriteInteger(QStringLiteral("Settings"), QStringLiteral("tg"), 2);
        rig::WriteLinkRetries(settings);
    }


    TNORFrame* workspace() const { return dynamic_cast<TNORFrame*>(form->DeviceFrame()); }

    void chooseTarget(int goal)
    {
        form->cbTargetGoal->setCurrentIndex(goal);
        emit form->cbTargetGoal->activated(goal);
    }

    // A heat verification from the heat tab; the report it leaves, read back.
    xls::Cells verifyHeat()
    {
        const fs::path report = folders.MonthFolder() / "30417.xls";
        fs::remove(report);
        TNORFrame* frame = workspace();
        frame->pgMain->setCurrentWidget(frame->tsW);
        EXPECT_TRUE(frame->btnStart->isEnabled());
        dialogs.clear();
        rig::ArmRunWatchdog(watchdog, fired, kRunWaitMs);
        frame->btnStart->click(); // returns when the run has ended
        watchdog.stop();
        EXPECT_FALSE(fired) << "a verification hung";
        EXPECT_EQ(rig::BoxTexts(dialogs), std::vector<std::string>{"Поверка тепла закончена"});
        EXPECT_EQ(frame->lblStatus->text(), "готов");
        if (!rig::PumpUntilOrTimeout([&] { return fs::exists(report) || !errorBoxes().isEmpty(); }, kReportWaitMs)) {
            ADD_FAILURE() << "no report within the wait";
            return {};
        }
        EXPECT_TRUE(errorBoxes().isEmpty()) << errorBoxes().join(QLatin1Char('\n')).toStdString();
        return xls::ReadXls(report);
    }

    // Each verified point's errors and each channel's verdict in the report are the engine's;
    // the channels not verified are said to be so.
    void expectReportOfEngine(const xls::Cells& cells, int lastChannel)
    {
        TPoverka* engine = workspace()->CurrentProcedure();
        for (int c = 1; c <= 6; ++c) {
            SCOPED_TRACE(c);
            if (c > lastChannel) {
                EXPECT_EQ(xls::CellAt(cells, 30 + c, 2), "text не проверялся");
                continue;
            }
            EXPECT_EQ(xls::CellAt(cells, 30 + c, 2), "text " + engine->ChannelVerdict(c, 7).toStdString());
            for (int p = 1; p <= 3; ++p) {
                SCOPED_TRACE(p);
                const TPointResult& point = engine->Results().Point(c, p - 1);
                const int row = 10 + 3 * (c - 1) + p;
                EXPECT_NEAR(xls::NumberAt(cells, row, 5), point.TP, 1e-9);
                EXPECT_NEAR(xls::NumberAt(cells, row, 9), point.VP, 1e-9);
                EXPECT_NEAR(xls::NumberAt(cells, row, 12), point.WP, 1e-9);
            }
        }
    }

    QStringList errorBoxes() const
    {
        QStringList texts;
        for (const auto& box : dialogs.boxes())
            if (box.caption == QStringLiteral("Ошибка"))
                texts << box.text;
        return texts;
    }

    // A control command sent as the README shows a trainer, through socat; its reply.
    std::string trainer(const std::string& command)
    {
        QProcess socat;
        socat.start(QStringLiteral("socat"), {QStringLiteral("-"), QStringLiteral("UNIX-CONNECT:") + controlSocket});
        socat.write(QByteArray::fromStdString(command + "\n"));
        socat.closeWriteChannel();
        if (!socat.waitForFinished(30000))
            return "no reply";
        return socat.readAllStandardOutput().trimmed().toStdString();
    }

    struct AppFirst {
        AppFirst() { testing_support::ensureApp(); }
    } app_;
    ScriptedDialogService dialogs;
    ScopedDialogService dialogScope{dialogs};
    QTemporaryDir controlDir;
    QString controlSocket = controlDir.filePath(QStringLiteral("sim.control"));
    rig::ZebWorld world{rig::ReadSimBench("default.bench"), {"BRENMO_TIME_SCALE=" + std::to_string(kScale)},
                         {"--control", controlSocket.toStdString()}};
    ProgramFolders folders;
    std::shared_ptr<TZebFrameFactory> factory = std::make_shared<TZebFrameFactory>();
    std::unique_ptr<TManager> manager; // made once the settings are written
    std::unique_ptr<TMainForm> form;
    QTimer watchdog;
    bool fired = false;
};

// Each case starts the program on a bench of its own, so the cases run side by side.
TEST_P(DefaultBenchRun, AHeatVerificationOfThePreparedDeviceEndsWithItsVerdictOnScreenAndInTheReport)
{
    const HeatCase& c = GetParam();
    ASSERT_TRUE(rig::OpenAndSearch(manager->MBMFrameZEB(), kSearchWaitMs));
    EXPECT_TRUE(rig::PumpUntilOrTimeout([&] { return form->BenchNode()->childCount() == 7; }, kSearchWaitMs))
        << "the default list finds the seven modules";
    ASSERT_TRUE(rig::OpenAndSearch(manager->MBMFrameNOR(), kSearchWaitMs));
    ASSERT_TRUE(rig::PumpUntilOrTimeout([&] { return workspace() != nullptr; }, kSearchWaitMs)) << "no device prepared";
    ASSERT_EQ(form->FamilyNode()->childCount(), 1);
    EXPECT_EQ(form->FamilyNode()->child(0)->text(0), "НОРК-03x");
    EXPECT_EQ(workspace()->VersionID(), 2);
    EXPECT_TRUE(workspace()->Bound(2)) << "the whole-device engine has every module it binds";

    if (c.error) {
        ASSERT_EQ(trainer(c.error).rfind("ok", 0), 0u);
    }
    chooseTarget(c.goal);
    ASSERT_TRUE(workspace()->btnStart->isEnabled());
    const xls::Cells cells = verifyHeat();
    TPoverka* engine = workspace()->CurrentProcedure();
    for (int channel = 1; channel <= c.lastChannel; ++channel)
        EXPECT_EQ(engine->ChannelVerdict(channel, 7).toStdString(), c.verdicts[std::size_t(channel - 1)]) << channel;
    expectReportOfEngine(cells, c.lastChannel);
}

INSTANTIATE_TEST_SUITE_P(
    Tasks, DefaultBenchRun,
    ::testing::Values(HeatCase{"HeatSystem", 2, nullptr, 2, {"годен", "годен"}},
                      HeatCase{"WholeDevice", 3, nullptr, 3, {"годен", "годен", "годен"}},
                      // +0.96 Ohm on a Pt500 is about +0.5 °C: 1.6 % at the 30 °C point.
                      HeatCase{"WholeDeviceWithASensorError", 3, "error nor:1.rtd2 add=0.96", 3,
                               {"годен", "не годен", "годен"}}),
    [](const ::testing::TestParamInfo<HeatCase>& info) { return std::string(info.param.name); });

} // namespace
