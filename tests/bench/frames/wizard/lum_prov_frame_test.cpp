// The LUM wizard offscreen, without a bench: the serial tab's routes by [Proverka] Pribor, the
// entered values that end the check with a report, the fault buttons, the settings it keeps,
// and a programmer that cannot be started. Reports are recorded, not written by an office.

#include "bench/core/bench_ini.h"
#include "bench/core/last_err.h"
#include "bench/frames/wizard/lum_prov_frame.h"
#include "bench/procedures/proverka_lum.h"
#include "platform/spreadsheet/recording_spreadsheet.h"
#include "tests/bench/shell/ini_sandbox.h"
#include "tests/bench/support/test_app.h"
#include "tests/peers/temp_dir.h"
#include "tests/support/test_waits.h"

#include <gtest/gtest.h>

#include <QCheckBox>
#include <QCoreApplication>
#include <QGroupBox>
#include <QLineEdit>
#include <QMainWindow>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTimer>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>

namespace {

using brenmo::DialogService;
using brenmo::ScriptedDialogService;
using namespace brenmo::zeb;

const QString kAborted = QStringLiteral("Проверка прервана из-за ошибок");
const QString kQuartzRange = QStringLiteral("Частота кварца может принимать значения от 32748 до 32788 Гц.");
const QString kFlashFailed = QStringLiteral("Не удалось запрограммировать прибор.");

using testing_support::waitFor;

// The engine's report folder of the test's own.
struct ProgramDir {
    // Removed with its contents when the struct goes, so reports and project files of one test
    // never reach the next.
    QTemporaryDir dir;
    ProgramDir() { ::setenv("BRENMO_PROGRAM_DIR", dir.path().toLocal8Bit().constData(), 1); }
    ~ProgramDir() { ::unsetenv("BRENMO_PROGRAM_DIR"); }
};

// The wizard in a shown window with its own settings, report folder and scripted dialogs. The
// member order matters: settings and folder exist before the wizard is built, and the window,
// declared after them, is destroyed first, while the dialogs and the recording are still there.
struct LumWizardFixture {
    testing_support::IniSandbox ini;
    ProgramDir programDir;
    testing_support::WaitGuard guard;
    std::shared_ptr<brenmo::sheet::SpreadsheetRecording> recording = brenmo::sheet::SpreadsheetRecording::create();
    std::unique_ptr<QMainWindow> main = std::make_unique<QMainWindow>();
    // Owned by the main window once it is the central widget; never deleted here.
    TLUMProvFrame* wizard = nullptr;

    explicit LumWizardFixture(bool pribor = false)
    {
        testing_support::ensureApp();
        // Written before the wizard is built, because the wizard takes its mode from this setting
        // at construction.
        ini.ini().WriteInteger(QStringLiteral("Proverka"), QStringLiteral("Pribor"), pribor ? 1 : 0);
        // The procedure opens its spreadsheet through this factory. The lambdas hold the shared
        // recording by value, so it lives as long as the procedure may still write to it.
        wizard = new TLUMProvFrame(nullptr, [rec = recording] {
            return std::make_unique<TProverkaLUM>([rec] { return rec->open(); });
        });
        wizard->SetDeviceName(QStringLiteral("ЛУМ 82.01.05"));
        // Without a bench: the wizard starts at the serial tab.
        wizard->MoveToTab(QStringLiteral("tsZN"));
        main->setCentralWidget(wizard);
        main->show();
        // Drops whatever error building the wizard or an earlier test left behind, so a test
        // starts with none.
        LastErr.Clear();
    }

    ScriptedDialogService& dialogs() { return guard.dialogs; }
    QLineEdit* edit(const char* name) const { return wizard->Edit(QString::fromLatin1(name)); }
    // Texts in the order the boxes were shown, repeats included; tests count them to see that a
    // box came once or twice.
    QStringList boxTexts() const
    {
        QStringList texts;
        for (const auto& box : guard.dialogs.boxes())
            texts << box.text;
        return texts;
    }
    // Works only from the serial tab, where the constructor leaves the wizard: Next acts on the
    // tab that is active.
    void enterSerial()
    {
        edit("editZN")->setText(QStringLiteral("82001"));
        wizard->btnNextClick();
    }
    // The report's finish message has come.
    bool finished(const QString& text) const { return boxTexts().contains(text); }
    bool reportSaved() const
    {
        // A report counts as saved when the recording holds a SaveAs call; no file is looked for.
        const auto calls = recording->calls();
        return std::any_of(calls.begin(), calls.end(),
                           [](const auto& c) { return c.op == brenmo::sheet::SpreadsheetCall::Op::SaveAs; });
    }
};

TEST(LumWizard, TheSerialTabLeadsToTheModuleOrTheWholeDeviceSteps)
{
    struct Case {
        bool pribor;
        const char* next;
        const char* serialLabelSource;
    } const cases[] = {
        {false, "tsOporRes", "Введите в программу серийный номер модуля МЛ. "},
        {true, "tsContrast", "Введите в программу серийный номер прибора."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.pribor ? "whole device" : "module");
        LumWizardFixture f(c.pribor);
        EXPECT_TRUE(f.wizard->Memo(QStringLiteral("memZN"))->toPlainText().startsWith(QString::fromUtf8(c.serialLabelSource)));
        // A child of a window that is not shown is never visible, so this check has meaning only
        // because the fixture shows the main window.
        EXPECT_FALSE(f.wizard->CheckBox(QStringLiteral("cbSkipProgramming"))->isVisible());
        f.enterSerial();
        EXPECT_EQ(f.wizard->ActiveTabName(), QString::fromLatin1(c.next));
        EXPECT_EQ(f.wizard->Procedure().ZavodNumber(), "82001");
        EXPECT_TRUE(f.dialogs().boxes().empty());
    }
}

TEST(LumWizard, AQuartzOutOfRangeEndsTheCheckWithAReportAndOneInRangePasses)
{
    // The typed digits complete a number that begins with 327: "88,00" becomes 32788,00, the upper
    // limit itself, which still passes, while "90,00" makes 32790,00 and is refused.
    struct Case {
        const char* typed;
        bool outOfRange;
    } const cases[] = {{"90,00", true}, {"88,00", false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.typed);
        LumWizardFixture f;
        f.enterSerial();
        f.wizard->btnNextClick(); // the reference resistor as it stands
        ASSERT_EQ(f.wizard->ActiveTabName(), "tsQuartzFreq");
        f.edit("meditQuartzFreq")->setText(QString::fromLatin1(c.typed));
        f.wizard->btnNextClick();
        if (!c.outOfRange) {
            EXPECT_EQ(f.wizard->ActiveTabName(), "tsContrast");
            EXPECT_TRUE(f.dialogs().boxes().empty());
            EXPECT_EQ(f.wizard->Procedure().Results().quartzText, "32788,00");
            // A value in range starts no report, so there is nothing to wait for below.
            continue;
        }
        ASSERT_FALSE(f.dialogs().boxes().empty());
        EXPECT_EQ(f.dialogs().boxes().front().text, kQuartzRange);
        EXPECT_EQ(f.wizard->ActiveTabName(), "tsZN");
        // Looked at before waitFor lets the report go on: the wizard is already back at the serial
        // tab but stays disabled until the finish message, so a new serial cannot mix with the
        // results being reported.
        EXPECT_FALSE(f.wizard->gbMain->isEnabled()) << "the next serial waits for the report";
        ASSERT_TRUE(waitFor([&] { return f.finished(kAborted); }));
        EXPECT_TRUE(f.reportSaved());
        EXPECT_TRUE(f.wizard->gbMain->isEnabled());
        // The finish adds its own message and must not repeat the range box.
        EXPECT_EQ(f.boxTexts().count(kQuartzRange), 1);
    }
}

TEST(LumWizard, TheFaultButtonsEndTheCheckWithADisplayAndKeyboardError)
{
    // The two buttons sit on successive tabs, contrast first and then keys, but both set the same
    // contrastButtonsError result.
    for (const char* button : {"bbtnContrastErr", "BitBtn2"}) {
        SCOPED_TRACE(button);
        // Whole device mode, since there the serial tab leads straight to the contrast tab; in
        // module mode the resistor and quartz tabs come between.
        LumWizardFixture f(true);
        f.enterSerial();
        ASSERT_EQ(f.wizard->ActiveTabName(), "tsContrast");
        if (QString::fromLatin1(button) == "BitBtn2") {
            f.wizard->btnNextClick();
            ASSERT_EQ(f.wizard->ActiveTabName(), "tsButtons");
            f.wizard->BitBtn2->click();
        } else {
            f.wizard->bbtnContrastErr->click();
        }
        EXPECT_EQ(f.wizard->Procedure().Results().contrastButtonsError, 1);
        EXPECT_EQ(f.wizard->ActiveTabName(), "tsZN");
        EXPECT_FALSE(f.wizard->gbMain->isEnabled());
        ASSERT_TRUE(waitFor([&] { return f.finished(kAborted); }));
        EXPECT_TRUE(f.reportSaved());
    }
}

TEST(LumWizard, TheReferenceResistorAndTheModeAreKeptForTheNextStart)
{
    // No fixture here: it would build its wizard at once, while this test needs two wizards, one
    // after the other, on the same settings.
    testing_support::IniSandbox ini;
    ProgramDir programDir;
    testing_support::WaitGuard guard;
    ini.ini().WriteInteger(QStringLiteral("Proverka"), QStringLiteral("Pribor"), 1);
    {
        // The first wizard must be gone before the second is built, as at a real restart; by the
        // end of this scope the 505 has to be in the settings.
        TLUMProvFrame wizard;
        EXPECT_TRUE(wizard.WholeDevice());
        EXPECT_EQ(wizard.Edit(QStringLiteral("editOporRes"))->text(), "100");
        wizard.Edit(QStringLiteral("editOporRes"))->setText(QStringLiteral("505"));
    }
    // The default of 0 differs from the expected 1, so a lost key would fail here too.
    EXPECT_EQ(ini.ini().ReadInteger(QStringLiteral("Proverka"), QStringLiteral("Pribor"), 0), 1);
    TLUMProvFrame wizard;
    EXPECT_TRUE(wizard.WholeDevice());
    EXPECT_EQ(wizard.Edit(QStringLiteral("editOporRes"))->text(), "505");
}

// No flashing project is set: the programmer cannot be started and no answer will come. The
// operator gets the reason, then the flashing box; Retry tries again.
TEST(LumWizard, AProgrammerThatCannotStartShowsItsErrorThenTheFlashingBox)
{
    LumWizardFixture f;
    // The answers are used in the order the boxes come: Ok to the error, Retry to the flashing
    // box, then Ok and Abort to the same pair on the second attempt. Without the final Abort the
    // step would not end here.
    f.dialogs().answerNext(DialogService::Ok);
    f.dialogs().answerNext(DialogService::Retry);
    f.dialogs().answerNext(DialogService::Ok);
    f.dialogs().answerNext(DialogService::Abort);
    f.wizard->MoveToTab(QStringLiteral("tsBL"));
    ASSERT_TRUE(waitFor([&] { return f.boxTexts().count(kFlashFailed) == 2; }));
    const auto& boxes = f.dialogs().boxes();
    // An assertion, not an expectation, because the lines below index into the boxes.
    ASSERT_EQ(boxes.size(), 4u);
    EXPECT_EQ(boxes[0].caption, "Ошибка");
    EXPECT_TRUE(boxes[0].text.startsWith(QStringLiteral("Прошивка не возможна."))) << boxes[0].text.toStdString();
    EXPECT_EQ(boxes[1].text, kFlashFailed);
    // The flashing box offers just these two, so the operator can repeat the step or give up.
    EXPECT_EQ(boxes[1].buttons, unsigned(DialogService::Abort | DialogService::Retry));
    EXPECT_EQ(boxes[2].caption, "Ошибка");
    EXPECT_EQ(f.wizard->ActiveTabName(), "tsBL");
}

// The flashing was skipped: the Retry of a failed device search repeats the search, never the
// flashing step.
TEST(LumWizard, ARetryOfTheDeviceSearchNeverStartsTheProgrammer)
{
    LumWizardFixture f;
    // One Retry and one Abort give exactly two failed searches, hence the two boxes waited for
    // below.
    f.dialogs().answerNext(DialogService::Retry);
    f.dialogs().answerNext(DialogService::Abort);
    f.wizard->MoveToTab(QStringLiteral("tsGetDN"));
    ASSERT_TRUE(waitFor([&] { return f.dialogs().boxes().size() == 2; }));
    for (const auto& box : f.dialogs().boxes()) {
        EXPECT_TRUE(box.text.startsWith(QStringLiteral("Не удалось открыть "))) << box.text.toStdString();
        EXPECT_EQ(box.buttons, unsigned(DialogService::Abort | DialogService::Retry));
    }
    EXPECT_EQ(f.wizard->ActiveTabName(), "tsGetDN");
    // The programmer object appears once the flashing tab hands over its work, so null shows that
    // Retry did not go through that step.
    EXPECT_EQ(f.wizard->Procedure().Programmer(), nullptr);
}

// The fake programmer behind the real hand-off: its answer runs the flashing tab's answer step,
// also when the operator has gone on to another tab meanwhile.
TEST(LumWizard, TheProgrammersAnswerEndsTheFlashingStepOnAnyTab)
{
    namespace fs = std::filesystem;
    // leaveTab presses Next while the programmer is still at work; failed tells which of the two
    // outcomes the answer step must show.
    struct Case {
        const char* behaviour;
        bool leaveTab;
        bool failed;
    } const cases[] = {{"success", false, false}, {"success", true, false}, {"failure", false, true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.behaviour) + (c.leaveTab ? " on another tab" : ""));
        // The programmer's runtime folder is set before anything of the program looks it up.
        brenmo::test::TempDir runtime;
        // Both folders are declared before the fixture and so outlive the wizard, which may use
        // them until it is destroyed.
        brenmo::test::TempDir files;
        // A runtime folder is expected to be open to its owner alone.
        fs::permissions(runtime.path(), fs::perms::owner_all, fs::perm_options::replace);
        ::setenv("XDG_RUNTIME_DIR", runtime.path().c_str(), 1);
        ::setenv("BRENMO_BOOTLOAD_DIR", files.path().c_str(), 1);
        LumWizardFixture f;
        const fs::path program = files.path() / "fake-programmer";
        // The settings written next name this link as the programmer to start, so the real start
        // path runs with the fake behind it.
        fs::create_symlink(BRENMO_BINARY_DIR "/tests/peers/fake-programmer", program);
        std::ofstream(files.path() / "bootload.ini") << "[Bootload]\nFullExeName=" << program.string()
                                                     << "\nVersion=4.0\n";
        // The fake reads from the project file how it must end. The file lies in the program
        // folder, and the setting below gives only its name.
        std::ofstream(f.programDir.dir.filePath(QStringLiteral("device.prj")).toStdString())
            << "behaviour=" << c.behaviour << "\n";
        f.ini.ini().WriteString(QStringLiteral("Proverka"), QStringLiteral("project"), QStringLiteral("device.prj"));
        // Used by the failure case alone, where Retry would flash again; a success shows no box.
        f.dialogs().answerNext(DialogService::Abort);

        f.wizard->MoveToTab(QStringLiteral("tsBL"));
        // Waits until the flashing has been handed over; leaving the tab earlier would not test an
        // answer that arrives on another tab.
        ASSERT_TRUE(waitFor([&] { return f.wizard->Procedure().Programmer() != nullptr; }));
        if (c.leaveTab)
            f.wizard->btnNextClick();
        // The memo is fetched by name, so it can be read when its tab is no longer the active one.
        const auto flashMemo = [&] { return f.wizard->Memo(QStringLiteral("memBL"))->toPlainText(); };
        // The answer step has run: the instruction or the flashing box.
        ASSERT_TRUE(waitFor([&] {
            // Either outcome ends the wait, so a wrong one fails at the checks below and not by a
            // timeout.
            return flashMemo().contains(QStringLiteral("Дождитесь")) || f.boxTexts().contains(kFlashFailed);
        }));
        EXPECT_FALSE(f.wizard->Procedure().Programmer()->Pending());
        EXPECT_EQ(flashMemo().contains(QStringLiteral("Дождитесь окончания инициализации прибора")), !c.failed);
        EXPECT_EQ(f.boxTexts().contains(kFlashFailed), c.failed);
        // The answer must not move the wizard: it stays on the resistor tab if the operator went
        // there, and otherwise on the flashing tab until Next is pressed.
        EXPECT_EQ(f.wizard->ActiveTabName(), c.leaveTab ? "tsOporRes" : "tsBL");
        ::unsetenv("BRENMO_BOOTLOAD_DIR");
    }
}

} // namespace
