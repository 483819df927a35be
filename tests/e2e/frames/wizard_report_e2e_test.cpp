// What the wizards of the newer procedures tell the operator about the report at the end of a
// board, on the simulated benches, as the program makes them (the data module with the frame
// factory, its link frames to BrenmoSrv started by a private bus, a real office for the
// reports): a report that cannot be made is shown with its error and the board is never
// announced as passed; the 022 board's statistics that cannot be written are shown and leave
// no row behind.
//
// Each wizard takes its shortest way to a report: the measuring boards a reference resistor
// out of range, the LUM device the "no picture" button, the PX2 device and the complete 022 and
// 024 devices their whole check (they have no other way to a report), which passes: there the
// report alone fails the check. That check runs on lines faster than the devices' own and with
// the fewest readings a point its settings allow: its route to the reports is the same.

#include "bench/comm/link_settings.h"
#include "bench/core/bench_ini.h"
#include "bench/core/procedure_clock.h"
#include "bench/frames/wizard/lum_prov_frame.h"
#include "bench/frames/wizard/verification_wizard.h"
#include "bench/frames/zeb_frame_factory.h"
#include "bench/shell/manager.h"
#include "bench/shell/mbm_frame.h"
#include "bench/shell/wait_form.h"
#include "platform/qt/scripted_dialog_service.h"
#include "platform/spreadsheet/libreoffice_calc.h"
#include "tests/bench/support/test_app.h"
#include "tests/e2e/frames/wizard_rig.h"
#include "tests/e2e/shell/zeb_world.h"
#include "tests/peers/temp_dir.h"

#include <QCheckBox>
#include <QEvent>
#include <QLineEdit>
#include <QMainWindow>
#include <QPlainTextEdit>
#include <QProcess>
#include <QPushButton>
#include <QTimer>

#include <gtest/gtest.h>

#include <sqlite3.h>

#include <algorithm>
#include <array>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
using namespace brenmo;
using namespace brenmo::zeb;

// A board's way to its report on a loaded machine, and an office start; a whole check of the
// 022 board takes longer.
constexpr int kRunMs = 300000 + brenmo::testing::kOfficeWaitMs;

enum class TemplateFault { Missing, RaisingMacro };

// The first macro each report runs raises, whatever it is given.
constexpr const char* kRaisingModule = "Option VBASupport 1\n"
                                       "Sub EImp(Optional a, Optional b, Optional c)\n"
                                       "    Err.Raise 1001, \"EImp\", \"шаблон испорчен\"\n"
                                       "End Sub\n"
                                       "Sub EWorkPlace(Optional a)\n"
                                       "    Err.Raise 1001, \"EWorkPlace\", \"шаблон испорчен\"\n"
                                       "End Sub\n"
                                       "Sub EOporRes(Optional a, Optional b, Optional c)\n"
                                       "    Err.Raise 1001, \"EOporRes\", \"шаблон испорчен\"\n"
                                       "End Sub\n"
                                       "Sub ETemper(Optional a, Optional b, Optional c, Optional d)\n"
                                       "    Err.Raise 1001, \"ETemper\", \"шаблон испорчен\"\n"
                                       "End Sub\n";

// Counts the times WATCHED is shown.
class ShowCounter : public QObject {
public:
    explicit ShowCounter(QObject* watched) { watched->installEventFilter(this); }
    int shown = 0;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        shown += event->type() == QEvent::Show;
        return QObject::eventFilter(watched, event);
    }
};

// One wizard of target task GOAL on its simulated bench.
struct WizardCase {
    const char* name;
    int goal;
    const char* bench;      // of sim/benches
    const char* deviceLine; // the simulator's line of the devices' link
    int benchSpeed;
    int scale;
    std::vector<std::array<const char*, 3>> settings; // section, key, value
    // The old generation's bench tab ends with its search (its modules listed); the new one's
    // with the hint to press Next.
    int oldGenerationModules;
    const char* templateFile; // kind/file of the report, for a raising macro
    TemplateFault fault;
    void (*toReport)(TVerificationWizard&);
    const char* failed;     // the finish text of a check that failed
    const char* passed;     // and of one that passed
    // What the operator does to the device on its bench before its check; null: nothing.
    void (*prepare)(test::ZebWorld&, test::ScriptedBoxes&) = nullptr;
    // Both lines' speed, in the simulator and in the program; 0: the bench's own.
    int lineSpeed = 0;
};

void PrintTo(const WizardCase& c, std::ostream* out)
{
    *out << c.name;
}

// A serial, then a reference resistor out of range: the board ends with a report at once.
void ReferenceOutOfRange(TVerificationWizard& wizard)
{
    wizard.btnNext->click();
    wizard.Edit(QStringLiteral("editZN"))->setText(QStringLiteral("21003"));
    wizard.btnNext->click();
    wizard.Edit(QStringLiteral("editOporRes9"))->setText(QStringLiteral("400"));
    for (const char* name : {"editOporRes22", "editOporRes10", "editOporRes23"})
        wizard.Edit(QString::fromLatin1(name))->setText(QStringLiteral("500"));
    wizard.btnNext->click();
}

// The whole device's serial, then "no picture" on the contrast tab.
void NoPicture(TVerificationWizard& wizard)
{
    wizard.btnNext->click();
    wizard.Edit(QStringLiteral("editZN"))->setText(QStringLiteral("82003"));
    wizard.btnNext->click();
    dynamic_cast<TLUMProvFrame&>(wizard).bbtnContrastErr->click();
}

// The serials with every flashing skipped: the device is connected and checked.
void WholeCheck(TVerificationWizard& wizard)
{
    wizard.btnNext->click();
    for (const char* skip : {"cbSkipProgrammingSec", "cbSkipProgrammingPrim"}) {
        if (QCheckBox* box = wizard.CheckBox(QString::fromLatin1(skip)))
            box->setChecked(true);
    }
    wizard.Edit(QStringLiteral("editZN"))->setText(QStringLiteral("11003"));
    if (QLineEdit* primary = wizard.Edit(QStringLiteral("editZN2")))
        primary->setText(QStringLiteral("2417"));
    wizard.btnNext->click();
}

// The 03x board's serial tab with its reference resistance out of range: a report at once.
void Board03xReferenceOutOfRange(TVerificationWizard& wizard)
{
    wizard.btnNext->click();
    wizard.Edit(QStringLiteral("editZN"))->setText(QStringLiteral("30417"));
    wizard.Edit(QStringLiteral("editOporRes"))->setText(QStringLiteral("700"));
    wizard.btnNext->click();
}

// The 024 device's loops take 0-20 mA, as its calibration needs; the operator sets the
// calibration jumper when the box asks for it.
void Nor24DeviceReady(test::ZebWorld& world, test::ScriptedBoxes& boxes)
{
    for (int c = 0; c < 6; ++c)
        ASSERT_EQ(world.sim.command("set nor:2 holding " + std::to_string(0x00C6 + 3 * c) + " = 3"), "ok");
    boxes.dialogs.onBox([&world](const ScriptedDialogService::Box& box) {
        if (box.text.startsWith(QStringLiteral("Прибор не находится в режиме")))
            EXPECT_EQ(world.sim.command("mode nor:2 3"), "ok 3");
    });
    boxes.dialogs.answerNext(DialogService::Retry);
}

// The bench of case C, its lines at the case's speed.
std::string CaseBench(const WizardCase& c)
{
    const std::string bench = test::ReadSimBench(c.bench);
    return c.lineSpeed == 0 ? bench : test::WithLineSpeed(bench, c.lineSpeed);
}

// The links, the settings and the data module of one case; the wizard is made last.
class WizardWorld {
public:
    WizardWorld(const WizardCase& c, const fs::path& templates, const std::function<void()>& beforeWizard = {})
        : world(CaseBench(c), {"BRENMO_TIME_SCALE=" + std::to_string(c.scale)})
    {
        SetProcedureTimeScale(c.scale);
        ::setenv("BRENMO_PROGRAM_DIR", files.path().c_str(), 1);
        ::setenv("BRENMO_TEMPLATES_DIR", templates.c_str(), 1);
        TBenchIni ini;
        WriteLinkPort(ini, QStringLiteral("ModBusZEB"), world.port("zeb"), c.lineSpeed ? c.lineSpeed : c.benchSpeed);
        WriteLinkPort(ini, QStringLiteral("ModBusNOR"), world.port(c.deviceLine), c.lineSpeed ? c.lineSpeed : 19200);
        test::WriteLinkRetries(ini);
        ini.WriteString(QStringLiteral("Proverka"), QStringLiteral("PN"), QStringLiteral("3"));
        ini.WriteString(QStringLiteral("Proverka"), QStringLiteral("Pov"), QStringLiteral("Иванов"));
        // Both clocks run scaled: the line's delay between their readings is scaled too.
        ini.WriteInteger(QStringLiteral("Proverka"), QStringLiteral("ClockTolerance"), int(1.5 * c.scale));
        for (const auto& [section, key, value] : c.settings)
            ini.WriteString(QString::fromUtf8(section), QString::fromUtf8(key), QString::fromUtf8(value));
        if (beforeWizard)
            beforeWizard();
        factory->SetManager(manager.get());
        manager->SetTargetGoal(c.goal);
        wizard = dynamic_cast<TVerificationWizard*>(manager->WizardFrame(c.goal));
        test::ArmRunWatchdog(watchdog, fired, kRunMs);
    }
    ~WizardWorld()
    {
        test::EndWizardRun(watchdog, window, manager);
        ::unsetenv("BRENMO_PROGRAM_DIR");
        ::unsetenv("BRENMO_TEMPLATES_DIR");
    }

    bool pumpUntil(const std::function<bool()>& done, int ms = kRunMs)
    {
        return test::PumpEventsUntil(done, fired, ms);
    }

    // The wizard shown: its bench tab connects and searches the bench.
    bool benchTab(const WizardCase& c, const test::ScriptedBoxes& boxes)
    {
        window.setCentralWidget(wizard);
        window.resize(900, 560);
        window.show();
        return pumpUntil([&] {
            if (!boxes.dialogs.boxes().empty())
                return true;
            TMBMFrame* bench = manager->MBMFrameZEB();
            if (c.oldGenerationModules > 0)
                return bench->Connected() && !bench->SearchRunning() &&
                       int(bench->DeviceRows().size()) >= c.oldGenerationModules;
            return wizard->btnNext->isEnabled() &&
                   wizard->Memo(QStringLiteral("memZEB"))->toPlainText().contains(QStringLiteral("Нажмите кнопку"));
        }) && boxes.dialogs.boxes().empty();
    }

    test::ZebWorld world;
    test::TempDir files;
    std::shared_ptr<TZebFrameFactory> factory = std::make_shared<TZebFrameFactory>();
    std::unique_ptr<TManager> manager = std::make_unique<TManager>(factory);
    TVerificationWizard* wizard = nullptr;
    QMainWindow window;
    QTimer watchdog;
    bool fired = false;
};

// One case a process: the program's session bus is its first world's.
class WizardReportE2E : public ::testing::Test {
protected:
    static void SetUpTestSuite() { testing_support::ensureApp(); }

    // The program's templates, in which the report files of FILES have the raising macro.
    fs::path RaisingTemplates(const std::vector<const char*>& files)
    {
        const fs::path root = work.path() / "raising";
        fs::copy(BRENMO_BINARY_DIR "/Templates", root, fs::copy_options::recursive | fs::copy_options::skip_existing);
        const fs::path made = work.path() / "raising.xlt";
        if (!fs::exists(made)) {
            sheet::LibreOfficeOptions options;
            options.workDir = work.path() / "office";
            options.startTimeout = brenmo::testing::kOfficeWait;
            fs::create_directories(options.workDir);
            sheet::LibreOfficeCalc maker(options);
            sheet::TemplateContent content;
            content.cells.push_back({1, 1, "Протокол"});
            content.modules.emplace_back("Report", kRaisingModule);
            maker.makeTemplate(content, made);
            maker.quit();
        }
        for (const char* file : files) {
            fs::create_directories((root / file).parent_path());
            fs::copy_file(made, root / file, fs::copy_options::overwrite_existing);
        }
        return root;
    }

    std::vector<std::string> boxTexts() const { return test::BoxTexts(boxes.dialogs); }

    test::TempDir work;
    test::ScriptedBoxes boxes;
};

const WizardCase kCases[] = {
    {"022 measuring board", 5, "board022.bench", "nor", 19200, 200,
     {{"ModBusZEB", "search", "1-7"}, {"ModBusNOR", "search1", "7"}, {"ModBusNOR", "search2", "3"}}, 7,
     "board022/protocol.xlt", TemplateFault::Missing, ReferenceOutOfRange, "Проверка платы 21003\rзакончена с ошибками",
     "Проверка платы 21003\rуспешно закончена"},
    {"LUM device", 7, "lum.bench", "nor", 19200, 200, {{"ModBusZEB", "search", "1, 3, 5"}, {"Proverka", "Pribor", "1"}},
     3, "lum/protocolLUMPribor.xlt", TemplateFault::RaisingMacro, NoPicture, "Проверка прервана из-за ошибок",
     "Проверка закончена"},
    {"024 measuring board", 9, "board024.bench", "nor", 19200, 50,
     {{"ModBusZEB", "search1", "1, 2, 3, 4, 5, 6, 7"}, {"ModBusZEB", "search2", "9"}, {"ModBusNOR", "search1", "7"},
      {"ModBusNOR", "search2", "3"}},
     0, "board024/protocol.xlt", TemplateFault::RaisingMacro, ReferenceOutOfRange, "Проверка закончена с ошибками",
     "Проверка успешно закончена"},
    {"PX2 primary board", 11, "px2.bench", "nor", 9600, 200, {}, 0, "px2board/protocol.xlt", TemplateFault::Missing,
     ReferenceOutOfRange, "Проверка закончена с ошибками", "Проверка успешно закончена"},
    {"PX2 device", 12, "px2.bench", "px2", 9600, 200, {}, 0, "px2/Protocol.xlt", TemplateFault::RaisingMacro,
     WholeCheck, "Проверка прервана из-за ошибок", "Проверка успешно закончена"},
    {"03x board", 6, "board03x.bench", "nor", 9600, 60, {}, 0, "board03x/protocol.xlt", TemplateFault::Missing,
     Board03xReferenceOutOfRange, "Проверка прервана из-за ошибок", "Проверка закончена"},
    // Both reports of the check missing. Two readings a calibration point and one a checked
    // temperature point, as the bench's [Times] settings let the operator choose.
    {"022 device", 8, "nor22.bench", "nor", 19200, 200,
     {{"ModBusZEB", "search", "1-7"},
      {"Times", "НОРК-023/027 (калибровка) кол-во измерений в точке", "2"},
      {"Times", "НОРК-023/027 (калибровка) кол-во измерений (температура)", "1"}},
     7, "poverka/NOR20P.xlt",
     TemplateFault::Missing, WholeCheck, "Проверка прервана из-за ошибок", "Проверка успешно закончена", nullptr, 115200},
    // The heat report fails while the pressure is checked; the pressure report is written.
    {"024 device", 10, "nor24.bench", "nor", 19200, 200,
     {{"ModBusZEB", "search", "1-7"},
      {"ModBusNOR", "search", "2"},
      {"Proverka", "version", "76.30.02"},
      {"Times", "НОРК-024 (калибровка) кол-во измерений в точке", "2"},
      {"Times", "НОРК-024 (калибровка) кол-во измерений (температура)", "1"}},
     0,
     "poverka/NOR20.xlt", TemplateFault::RaisingMacro, WholeCheck, "Проверка прервана из-за ошибок",
     "Проверка успешно закончена", Nor24DeviceReady, 115200},
};

class FailedReportE2E : public WizardReportE2E, public ::testing::WithParamInterface<WizardCase> {};

// A report that cannot be made (its templates folder missing, or a macro of its template
// raising): the wait window while it is tried, then the "Ошибка" box with the report's error
// before the finish box, which never says the board passed.
TEST_P(FailedReportE2E, IsShownAndTheBoardIsNeverAnnouncedAsPassed)
{
    const WizardCase& c = GetParam();
    {
        const fs::path templates =
            c.fault == TemplateFault::Missing ? work.path() / "no-templates" : RaisingTemplates({c.templateFile});
        WizardWorld run(c, templates);
        ASSERT_NE(run.wizard, nullptr);
        ShowCounter waitShown(run.wizard->ReportWaitWindow());
        if (c.prepare)
            c.prepare(run.world, boxes);
        ASSERT_TRUE(run.benchTab(c, boxes)) << ::testing::PrintToString(boxTexts());
        c.toReport(*run.wizard);
        const auto finished = [&] {
            const auto texts = boxTexts();
            return std::any_of(texts.begin(), texts.end(), [&](const std::string& text) {
                return text == c.failed || text == c.passed;
            });
        };
        ASSERT_TRUE(run.pumpUntil(finished)) << ::testing::PrintToString(boxTexts());
        EXPECT_FALSE(run.fired);

        const auto& shown = boxes.dialogs.boxes();
        const std::string marker = c.fault == TemplateFault::Missing ? "Шаблон не найден" : "шаблон испорчен";
        const auto reportError = std::find_if(shown.begin(), shown.end(), [&](const auto& box) {
            return box.caption == "Ошибка" && box.text.toStdString().find(marker) != std::string::npos;
        });
        ASSERT_NE(reportError, shown.end()) << ::testing::PrintToString(boxTexts());
        EXPECT_EQ(shown.back().text.toStdString(), c.failed);
        EXPECT_LT(std::size_t(reportError - shown.begin()), shown.size() - 1);
        EXPECT_GE(waitShown.shown, 1);
        EXPECT_FALSE(run.wizard->ReportWaitWindow()->isVisible());
        EXPECT_TRUE(run.wizard->gbMain->isEnabled());
    }
}

INSTANTIATE_TEST_SUITE_P(Goals, FailedReportE2E, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<WizardCase>& info) {
                             return "Goal" + std::to_string(info.param.goal);
                         });

// The 022 board's statistics database, readable but no longer writable (the tests run as root,
// whom file permissions do not stop, so SQLite itself is told the file is read-only): the
// board's report is made, the "ExportStatistics" box says why its rows are missing, and not one
// of them is in the file.
TEST_F(WizardReportE2E, StatisticsThatCannotBeWrittenAreShownAndLeaveNoRowOfTheBoard)
{
    const WizardCase& board = kCases[0];
    fs::path database;
    WizardWorld run(board, BRENMO_BINARY_DIR "/Templates", [&] {
        TBenchIni().WriteInteger(QStringLiteral("Proverka"), QStringLiteral("Statistics"), 1);
        database = fs::path(std::getenv("BRENMO_PROGRAM_DIR")) / "statistics.sqlite";
        ASSERT_EQ(QProcess::execute(QStringLiteral("python3"), {QStringLiteral(BRENMO_SOURCE_DIR "/scripts/make-statistics-db"),
                                                               QString::fromStdString(database.string())}),
                  0);
        // The header's write version above 2: SQLite reads the file and writes nothing to it.
        std::fstream file(database, std::ios::in | std::ios::out | std::ios::binary);
        file.seekp(18);
        file.put(char(3));
    });
    ASSERT_NE(run.wizard, nullptr);
    ASSERT_TRUE(run.benchTab(board, boxes)) << ::testing::PrintToString(boxTexts());
    run.wizard->btnNext->click();
    run.wizard->Edit(QStringLiteral("editZN"))->setText(QStringLiteral("22007"));
    run.wizard->btnNext->click();
    for (const char* name : {"editOporRes9", "editOporRes22", "editOporRes10", "editOporRes23"})
        run.wizard->Edit(QString::fromLatin1(name))->setText(QStringLiteral("500"));
    run.wizard->btnNext->click(); // the board is connected and checked
    const auto finished = [&] {
        const auto texts = boxTexts();
        return std::any_of(texts.begin(), texts.end(),
                           [](const std::string& text) { return text.rfind("Проверка платы 22007", 0) == 0; });
    };
    ASSERT_TRUE(run.pumpUntil(finished)) << ::testing::PrintToString(boxTexts());
    EXPECT_FALSE(run.fired);

    const auto& shown = boxes.dialogs.boxes();
    ASSERT_EQ(shown.size(), 2u) << ::testing::PrintToString(boxTexts());
    EXPECT_EQ(shown[0].caption, "ExportStatistics");
    EXPECT_NE(shown[0].text.toStdString().find("readonly"), std::string::npos) << shown[0].text.toStdString();
    EXPECT_EQ(shown[1].text.toStdString(), "Проверка платы 22007\rуспешно закончена");

    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open_v2(database.c_str(), &db, SQLITE_OPEN_READONLY, nullptr), SQLITE_OK);
    int rows = 0;
    sqlite3_stmt* count = nullptr;
    for (const char* table : {"Сопротивление", "Ток1", "Ток6", "Частота", "Импульсы"}) {
        const std::string sql = std::string("SELECT count(*) FROM \"") + table + "\"";
        ASSERT_EQ(sqlite3_prepare_v2(db, sql.c_str(), -1, &count, nullptr), SQLITE_OK) << table;
        ASSERT_EQ(sqlite3_step(count), SQLITE_ROW);
        rows += sqlite3_column_int(count, 0);
        sqlite3_finalize(count);
    }
    sqlite3_close(db);
    EXPECT_EQ(rows, 0);
}

} // namespace
