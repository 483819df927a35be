// The wizards of the PX2 device's primary board and secondary converter offscreen, on recording
// fakes of the server's clients: the bench tab's search of the programmer unit and the modules,
// the reference resistors, the flashing through the fake programmer, the automatic step's own
// failures and the operator's stop, and the finish dialog's closing of the devices' link.

#include "bench/devices/nork_base.h"
#include "bench/devices/prog.h"
#include "bench/frames/wizard/px2_primary_prov_frame.h"
#include "bench/frames/wizard/px2_prov_frame.h"
#include "bench/frames/zeb_frame_factory.h"
#include "bench/modules/gix.h"
#include "bench/modules/grx.h"
#include "bench/procedures/proverka_px2.h"
#include "bench/procedures/proverka_px2_primary.h"
#include "tests/bench/frames/wizard/wizard_fixture.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>

#include <fstream>

namespace {

using namespace wizard_testing;

using PrimaryFixture = WizardFixture<TPX2PrimaryProvFrame>;
using DeviceFixture = WizardFixture<TPX2ProvFrame>;

const char kRangeError[] = " Опорное сопротивление может принимать значения от 499 до 501 Ом.";

TEST(PX2ProvFrames, TheFrameFactoryGivesThemForTargetGoals11And12)
{
    testing_support::IniSandbox ini;
    testing_support::ensureApp();
    TZebFrameFactory factory;
    std::unique_ptr<TWizardFrame> primary(factory.MakeWizard(11));
    std::unique_ptr<TWizardFrame> device(factory.MakeWizard(12));
    EXPECT_NE(dynamic_cast<TPX2PrimaryProvFrame*>(primary.get()), nullptr);
    EXPECT_NE(dynamic_cast<TPX2ProvFrame*>(device.get()), nullptr);
}

struct ReferenceCase {
    const char* name;
    const char* r9;
    const char* r22;
    std::vector<std::string> boxes;
    // What the procedure holds afterwards for R9, R10, R22, R23.
    std::array<const char*, 4> handedOver;
    const char* tabAfter;
    bool gbMainEnabled;
    const char* r22After;
};

// The reference tab hands the resistors over in the order R9, R22, R10, R23: a value out of
// range is shown with the procedure's limits after all four are handed over and ends in a
// report; a text that is no number stops at its edit, which is cleared for the next try.
TEST(PX2PrimaryProvFrame, TheReferenceTabHandsTheResistorsOverAndJudgesTheirRange)
{
    const ReferenceCase cases[] = {
        {"R9 below the range", "498", "500", {kRangeError}, {"498", "500", "500", "500"}, "tsZN", false, "500"},
        {"a letter in R22", "500", "5a0", {" '5a0' - не целое число"}, {"500", "", "", ""}, "tsOporRes",
         true, ""},
        {"all in range", "499", "501", {}, {"499", "500", "501", "500"}, "tsPrg", true, "501"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        PrimaryFixture f;
        f.guard.dialogs.answerNext(DialogService::Abort);
        f.wizard->MoveToTab("tsOporRes");
        const QLabel* limit = f.wizard->findChild<QLabel*>("lblR22max");
        ASSERT_NE(limit, nullptr);
        EXPECT_EQ(limit->text(), "501 (Ом)");
        f.wizard->Edit("editOporRes9")->setText(c.r9);
        f.wizard->Edit("editOporRes22")->setText(c.r22);
        f.wizard->Edit("editOporRes10")->setText("500");
        f.wizard->Edit("editOporRes23")->setText("500");
        f.wizard->btnNextClick();
        EXPECT_EQ(f.boxTexts(), c.boxes);
        const auto& resistor = f.wizard->Procedure().Results().resistor;
        for (int i = 0; i < 4; ++i)
            EXPECT_EQ(resistor[std::size_t(i + 1)], c.handedOver[std::size_t(i)]) << "resistor " << i + 1;
        EXPECT_EQ(f.wizard->ActiveTabName(), c.tabAfter);
        EXPECT_EQ(f.wizard->gbMain->isEnabled(), c.gbMainEnabled);
        EXPECT_EQ(f.wizard->Edit("editOporRes22")->text(), c.r22After);
        EXPECT_FALSE(f.guard.fired());
    }
}

struct PrimaryBenchCase {
    const char* name;
    bool programmerAnswers;
    int gix;
    std::vector<std::string> boxes;
    std::size_t searches; // name requests on the bench line
};

// The bench tab looks for the programmer unit first, then wants exactly one frequency and three
// resistance modules; it binds them and the unit to the bench line.
TEST(PX2PrimaryProvFrame, TheBenchTabFindsTheProgrammerUnitFirstThenExactlyTheModules)
{
    const PrimaryBenchCase cases[] = {
        {"everything there", true, 1, {}, 5},
        {"no programmer unit", false, 1, {"Программатор не найден или не подключен."}, 1},
        {"two frequency modules", true, 2, {"Модуль ЗЕБ не найден или не подключен."}, 5},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        PrimaryFixture f;
        f.guard.dialogs.answerNext(DialogService::Abort);
        Answerer programmer(f, 1, [&] {
            if (c.programmerAnswers)
                f.benchClient->events_.exchange(0, 2, 17, Variant::str("Программатор"), 0);
            else
                f.benchClient->events_.exchange(0, 2, 17, Variant(), 1);
        });
        Answerer modules(f, 2, [&] {
            // What the data module gives the wizard from the bench search's answers.
            for (int i = 0; i < c.gix; ++i)
                f.wizard->AddGIXAddress(3 + i);
            for (int a : {7, 6, 5})
                f.wizard->AddGRXAddress(a);
            for (int a : {3, 5, 6, 7})
                f.benchClient->events_.exchange(0, a, 17, Variant(), 1);
        });
        f.wizard->MoveToTab("tsZEB");
        ASSERT_TRUE(waitFor([&] {
            return f.wizard->Memo("memZEB")->toPlainText().contains("Далее") || !f.guard.dialogs.boxes().empty();
        }));
        QCoreApplication::processEvents();
        EXPECT_EQ(f.boxTexts(), c.boxes);
        EXPECT_EQ(f.nameRequests(), c.searches);
        if (c.boxes.empty()) {
            TProverkaPX2Primary& procedure = f.wizard->Procedure();
            EXPECT_EQ(procedure.Programmer().MBAddress(), 2);
            EXPECT_EQ(procedure.GIX().MBAddress(), 3);
            EXPECT_EQ(procedure.GRX().MBAddress(), 5);
            EXPECT_EQ(procedure.GRX3().MBAddress(), 7);
            EXPECT_TRUE(f.wizard->btnNext->isEnabled());
        }
        EXPECT_FALSE(f.guard.fired());
    }
}

// The report's finish dialog: a passing check closes the devices' link before its message, a
// failing one leaves it open for the operator to look at the board.
TEST(PX2PrimaryProvFrame, APassingCheckClosesTheDevicesLinkAFailingOneLeavesItOpen)
{
    for (bool failed : {false, true}) {
        SCOPED_TRACE(failed ? "failed" : "passed");
        PrimaryFixture f;
        f.devices->OpenConnection(true);
        ASSERT_TRUE(waitFor([&] { return f.devices->Connected(); }));
        f.wizard->setErrorFlag(failed);
        f.wizard->gbMain->setEnabled(false);
        f.wizard->Procedure().FOnState(TProcedureState{9, std::nullopt});
        ASSERT_EQ(f.guard.dialogs.boxes().size(), 1u);
        const auto& box = f.guard.dialogs.boxes().front();
        EXPECT_EQ(box.text, failed ? "Проверка закончена с ошибками" : "Проверка успешно закончена");
        if (failed) {
            EXPECT_EQ(box.caption, "Ошибка");
        }
        EXPECT_TRUE(f.wizard->gbMain->isEnabled());
        if (!failed) {
            EXPECT_TRUE(waitFor([&] { return !f.devices->Connected(); }));
        } else {
            QCoreApplication::processEvents();
            EXPECT_TRUE(f.devices->Connected());
        }
    }
}

enum class Programmer { Installed, Missing, NotStartable };

struct FlashCase {
    const char* name;
    Programmer programmer;
    const char* behaviour;
    // What the earlier steps left: 1 the bench tab, 4 a device's tab whose port was busy, 6 a
    // device's tab that searched (every device after the first).
    int stageLeft;
    // The boxes' texts, each as it begins (the system's reason follows a start that failed).
    std::vector<std::string> boxes;
    QString memo;
};

// The flashing tab closes the devices' link for the programmer and flashes the module; Next
// waits for the flashed module. A programmer that cannot be started or is missing shows its own
// text, then the box of the stage the earlier steps left, if that stage has one; a refused flash
// shows the box of stage 2. After a failure the module is not flashed: Next stays off and Back
// leads to the serial tab.
TEST(PX2ProvFrame, TheFlashingTabFlashesTheModuleOrTellsWhyAndHoldsTheDevice)
{
    const std::string missing = "Прошивка не возможна.\rУстановите БренмоПрог версии 1.1 или выше.";
    const std::string notStarted = "Не удалось запустить БренмоПрог.\r";
    const FlashCase cases[] = {
        {"flashed", Programmer::Installed, "success", 1, {},
         "Программирование модуля ВП\nДождитесь окончания инициализации прибора\nНажмите кнопку \"Далее>\""},
        {"refused", Programmer::Installed, "failure", 1, {"Не удалось запрограммировать модуль ВП."}, {}},
        {"no programmer after the bench tab", Programmer::Missing, "success", 1,
         {missing, "Не удалось установить связь с модулем ВП."}, {}},
        {"no programmer after the device's tab", Programmer::Missing, "success", 6, {missing}, {}},
        {"programmer not startable after the device's tab", Programmer::NotStartable, "success", 6, {notStarted}, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        DeviceFixture f([&](DeviceFixture& f) {
            if (c.programmer == Programmer::Installed)
                f.programmer.install();
            if (c.programmer == Programmer::NotStartable)
                std::ofstream(f.programmer.files.path() / "bootload.ini")
                    << "[Bootload]\nFullExeName=" << (f.programmer.files.path() / "absent-programmer").string() << "\n";
            f.programmer.project("project", c.behaviour);
        });
        f.devices->OpenConnection(true);
        ASSERT_TRUE(waitFor([&] { return f.devices->Connected(); }));
        f.guard.dialogs.answerNext(DialogService::Ok);
        f.guard.dialogs.answerNext(DialogService::Abort);
        f.wizard->setStage(c.stageLeft);
        // As the serial tab's Next leaves it.
        f.wizard->btnNext->setEnabled(true);
        f.wizard->MoveToTab("tsBL");
        EXPECT_FALSE(f.wizard->btnNext->isEnabled()) << "Next before the module is flashed";
        ASSERT_TRUE(waitFor([&] { return f.wizard->btnNext->isEnabled() || !f.guard.dialogs.boxes().empty(); }));
        QCoreApplication::processEvents();
        const std::vector<std::string> shown = f.boxTexts();
        ASSERT_EQ(shown.size(), c.boxes.size()) << ::testing::PrintToString(shown);
        for (std::size_t i = 0; i < shown.size(); ++i)
            EXPECT_EQ(shown[i].rfind(c.boxes[i], 0), 0u) << shown[i];
        const bool flashed = c.boxes.empty();
        if (flashed) {
            EXPECT_EQ(f.wizard->CurrentMemo()->toPlainText(), c.memo);
        } else if (c.programmer != Programmer::Installed) {
            EXPECT_EQ(f.guard.dialogs.boxes().front().caption, "Ошибка");
        }
        if (c.programmer == Programmer::NotStartable) {
            EXPECT_GT(shown.front().size(), c.boxes.front().size()) << "the system's reason";
        }
        EXPECT_EQ(f.wizard->btnNext->isEnabled(), flashed);
        EXPECT_TRUE(f.wizard->btnBack->isEnabled());
        EXPECT_FALSE(f.devices->Connected());
        EXPECT_EQ(f.wizard->ActiveTabName(), "tsBL");
        EXPECT_FALSE(f.guard.fired());
    }
}

// A flashing step that fails while the devices' port is busy names the port and its speed after
// the programmer's own text; its Retry only closes the box: the tab's step does not run again,
// the device is held on the tab (Next off) and Back leads away.
TEST(PX2ProvFrame, AFlashingStepFailingOnABusyPortIsNotRepeatedByRetry)
{
    DeviceFixture f([](DeviceFixture& f) { f.programmer.project("project", "success"); });
    f.guard.dialogs.answerNext(DialogService::Ok);
    f.guard.dialogs.answerNext(DialogService::Retry);
    f.wizard->setStage(4);
    f.wizard->btnNext->setEnabled(true);
    f.wizard->MoveToTab("tsBL");
    ASSERT_TRUE(waitFor([&] { return f.guard.dialogs.boxes().size() >= 2; }));
    QCoreApplication::processEvents();
    const QString busy = f.devices->PortText() + " " + QString::number(f.devices->SpeedValue()) + " - занят";
    EXPECT_EQ(f.boxTexts(), (std::vector<std::string>{"Прошивка не возможна.\rУстановите БренмоПрог версии 1.1 или выше.",
                                                      busy.toStdString()}));
    EXPECT_EQ(f.wizard->shown, QStringList{"tsBL"});
    EXPECT_FALSE(f.wizard->btnNext->isEnabled());
    EXPECT_TRUE(f.wizard->btnBack->isEnabled());
    EXPECT_FALSE(f.guard.fired());
}

struct AutoCase {
    const char* name;
    bool operatorStops;
    const char* text;
};

// The automatic step's own failure (here a silent device) ends in the finish dialog without a
// report: after the operator's "Стоп" it says the check was interrupted by the user, else by
// errors; both end on the serial tab.
TEST(PX2ProvFrame, TheAutomaticStepsFailureFinishesByWhetherTheOperatorStopped)
{
    const AutoCase cases[] = {
        {"device silent", false, "Проверка прервана из-за ошибок"},
        {"operator stopped", true, "Проверка прервана пользователем"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        DeviceFixture f;
        Answerer device(f, 1, [&] {
            if (c.operatorStops)
                f.wizard->btnNextClick();
            f.answerDevice(nullptr);
        });
        f.wizard->MoveToTab("tsAuto");
        ASSERT_TRUE(waitFor([&] { return !f.guard.dialogs.boxes().empty(); }));
        EXPECT_EQ(f.boxTexts(), std::vector<std::string>{c.text});
        EXPECT_EQ(f.guard.dialogs.boxes().front().caption, "Ошибка");
        EXPECT_EQ(f.wizard->ActiveTabName(), "tsZN");
        EXPECT_EQ(f.wizard->btnNext->text(), "Далее >");
        EXPECT_FALSE(f.guard.fired());
    }
}

} // namespace
