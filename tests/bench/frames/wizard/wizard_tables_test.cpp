// The tables of the wizards of the 03x board, the PX2 device and the LUM on the plain skeleton:
// tab order, skip rules, Enter keys and what the tables add to the skeleton.

#include "bench/core/last_err.h"
#include "bench/frames/wizard/lum_prov_table.h"
#include "bench/frames/wizard/nor30_prov_table.h"
#include "bench/frames/wizard/px2_primary_prov_table.h"
#include "bench/frames/wizard/px2_prov_table.h"
#include "bench/frames/wizard/verification_wizard.h"
#include "tests/bench/shell/ini_sandbox.h"
#include "tests/bench/support/test_app.h"

#include <gtest/gtest.h>

#include <QCheckBox>
#include <QCoreApplication>
#include <QGroupBox>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMainWindow>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>

#include <functional>
#include <memory>

namespace {

using brenmo::DialogService;
using namespace brenmo::zeb;

// Selects the table a fixture is built from. LumModule and LumDevice share one spec function and
// differ only in the flag passed to it, so a change to that function shows up in the cases of
// both.
enum class Wizard { Nor30, Px2, Px2Primary, LumModule, LumDevice };

// Builds the spec anew on each call, so two fixtures do not share one. The switch has no default
// label, which lets a compiler's switch warning point at a new enumerator without a case.
TWizardSpec SpecOf(Wizard w)
{
    switch (w) {
    case Wizard::Nor30: return Nor30ProvSpec();
    case Wizard::Px2: return Px2ProvSpec();
    case Wizard::Px2Primary: return Px2PrimaryProvSpec();
    case Wizard::LumModule: return LumProvSpec(false);
    case Wizard::LumDevice: return LumProvSpec(true);
    }
    // Reached only for a value outside the enumerators; the result is then an empty spec rather
    // than a missing return value.
    return {};
}

// Inherits the constructors unchanged, so the behaviour under test stays that of
// TVerificationWizard; the class only opens errorFlag_ to the tests.
class PlainWizard : public TVerificationWizard {
public:
    using TVerificationWizard::TVerificationWizard;
    void setErrorFlag(bool flag) { errorFlag_ = flag; }
};

// Members are built in the order of declaration and destroyed in reverse. The ini sandbox and the
// guard therefore exist before the window and the wizard and outlast them; keep them first when
// adding members.
struct Fixture {
    testing_support::IniSandbox ini;
    testing_support::WaitGuard guard;
    std::unique_ptr<QMainWindow> main = std::make_unique<QMainWindow>();
    // Not owned here: the main window owns it once it is the central widget, so the pointer is
    // valid only as long as main is.
    PlainWizard* wizard;

    explicit Fixture(Wizard w) : wizard(new PlainWizard(SpecOf(w)))
    {
        main->setCentralWidget(wizard);
        main->show();
        // LastErr lives outside the fixture, so an error left by an earlier case would otherwise
        // still be there.
        LastErr.Clear();
    }
    // Hidden tabs still count in count(), so each one is asked for its own visibility. The
    // navigation test expects exactly 1 after a move.
    int visibleTabs() const
    {
        int n = 0;
        for (int i = 0; i < wizard->pgMain->count(); ++i)
            n += wizard->pgMain->isTabVisible(i) ? 1 : 0;
        return n;
    }
    // Searches all descendants by object name and gives nullptr when none matches; the Enter test
    // asserts on this before it sends a key.
    QWidget* control(const char* name) const { return wizard->findChild<QWidget*>(QString::fromLatin1(name)); }
    // sendEvent delivers the key directly and returns after it is handled, so the result can be
    // checked at once. The edit need not have the focus first. Only the press of the main Return
    // key is sent, no release.
    void pressEnter(const char* name) const
    {
        QKeyEvent press(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
        QCoreApplication::sendEvent(control(name), &press);
    }
};

struct NavigationCase {
    const char* name;
    Wizard wizard;
    const char* from;
    const char* box;  // ticked before the press (nullptr: none)
    // Read only when box is set, as is boxAfter.
    bool tick;
    bool next;        // false: Back
    const char* to;
    bool boxAfter;
};

// Each row makes one move and checks where it lands. With the skip box ticked on tsZN, the PX2
// goes to tsNOR and the box is cleared, so the skip holds for one pass; the LUM module goes to
// tsOporRes and its box stays ticked. The LUM device reaches tsContrast even with the box
// unticked, so its skip does not depend on the box.
TEST(WizardSpecs, NextAndBackFollowEachWizardsOrderAndSkipRules)
{
    const NavigationCase cases[] = {
        {"03x: last tab back to the serial", Wizard::Nor30, "tsCalibrate", nullptr, false, true, "tsZN", false},
        {"03x: serial to interface", Wizard::Nor30, "tsZN", nullptr, false, true, "tsInterface", false},
        {"03x: back on the bench tab", Wizard::Nor30, "tsZEB", nullptr, false, false, "tsZEB", false},
        {"PX2: flashing by default", Wizard::Px2, "tsZN", "cbSkipProgrammingSec", false, true, "tsBL", false},
        {"PX2: skip box passes over the flashing, once", Wizard::Px2, "tsZN", "cbSkipProgrammingSec", true, true,
         "tsNOR", false},
        {"PX2: skip box is read on any tab", Wizard::Px2, "tsBL", "cbSkipProgrammingSec", true, true, "tsNOR", false},
        {"PX2: last tab back to the serial", Wizard::Px2, "tsAuto", nullptr, false, true, "tsZN", false},
        {"PX2: back on the bench tab", Wizard::Px2, "tsZEB", nullptr, false, false, "tsZEB", false},
        {"PX2 primary: references to flashing", Wizard::Px2Primary, "tsOporRes", nullptr, false, true, "tsPrg",
         false},
        {"PX2 primary: last tab back to the serial", Wizard::Px2Primary, "tsAuto", nullptr, false, true, "tsZN",
         false},
        {"PX2 primary: back", Wizard::Px2Primary, "tsNOR", nullptr, false, false, "tsPrg", false},
        {"LUM module: the built-in skip passes over the flashing and stays", Wizard::LumModule, "tsZN",
         "cbSkipProgramming", true, true, "tsOporRes", true},
        {"LUM module: unticked, the flashing comes", Wizard::LumModule, "tsZN", "cbSkipProgramming", false, true,
         "tsBL", false},
        {"LUM module: back from the reference shows the flashing", Wizard::LumModule, "tsOporRes", nullptr, false,
         false, "tsBL", false},
        {"LUM module: quartz to contrast", Wizard::LumModule, "tsQuartzFreq", nullptr, false, true, "tsContrast",
         false},
        {"LUM device: the module's steps are passed over", Wizard::LumDevice, "tsZN", "cbSkipProgramming", false,
         true, "tsContrast", false},
        {"LUM device: last tab back to the serial", Wizard::LumDevice, "tsAuto", nullptr, false, true, "tsZN", false},
        {"LUM device: back on the bench tab", Wizard::LumDevice, "tsZEB", nullptr, false, false, "tsZEB", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A new fixture for each row keeps a ticked box or a moved tab from reaching the next one.
        Fixture f(c.wizard);
        f.wizard->MoveToTab(QString::fromLatin1(c.from));
        // Confirms the starting tab, since a wrong start would make the result meaningless. A
        // failed ASSERT leaves the whole test, so the later rows do not run.
        ASSERT_EQ(f.wizard->ActiveTabName(), c.from);
        // The box is set in both directions, not only ticked, so the row does not rely on the
        // state the wizard starts with.
        if (c.box)
            f.wizard->CheckBox(c.box)->setChecked(c.tick);
        // Any value other than 0 would do: it makes the later check for 0 prove a reset and not
        // just an untouched bar.
        f.wizard->gg->setValue(5);

        if (c.next)
            f.wizard->btnNextClick();
        else
            f.wizard->btnBackClick();

        EXPECT_EQ(f.wizard->ActiveTabName(), c.to);
        EXPECT_EQ(f.visibleTabs(), 1);
        if (c.box)
            EXPECT_EQ(f.wizard->CheckBox(c.box)->isChecked(), c.boxAfter);
        // Going on from the last tab starts a new round at the serial, and the bar must start from
        // 0 again. Back moves are left out of this check.
        if (c.next && QString::fromLatin1(c.to) == "tsZN")
            EXPECT_EQ(f.wizard->gg->value(), 0);
        EXPECT_TRUE(f.guard.dialogs.boxes().empty());
    }
}

struct EnterCase {
    const char* name;
    Wizard wizard;
    const char* tab;
    const char* edit;
    // When it is set, tabAfter equals tab, because moving the focus must not change the page.
    const char* focus; // the control that has the focus afterwards, nullptr: Next was pressed
    const char* tabAfter;
};

// Covers both outcomes of Enter: focus on the next control, or the same move as Next. On the PX2
// primary the references run R9, R22, R10, R23 and only the last one leaves the tab. The LUM
// serial row touches no box and still lands on tsOporRes, so it also relies on the skip box being
// ticked from the start.
TEST(WizardSpecs, EnterMovesAlongEachWizardsEditsOrPressesNext)
{
    const EnterCase cases[] = {
        {"03x serial", Wizard::Nor30, "tsZN", "editZN", "editOporRes", "tsZN"},
        {"03x reference", Wizard::Nor30, "tsZN", "editOporRes", "meditQuartzFreq", "tsZN"},
        {"03x quartz", Wizard::Nor30, "tsZN", "meditQuartzFreq", nullptr, "tsInterface"},
        {"03x workplace goes to the verifier", Wizard::Nor30, "tsZN", "editPlaceNumber", "editPoveritel", "tsZN"},
        {"03x verifier only focuses Next", Wizard::Nor30, "tsZN", "editPoveritel", "btnNext", "tsZN"},
        {"PX2 serial", Wizard::Px2, "tsZN", "editZN", nullptr, "tsBL"},
        {"PX2 workplace", Wizard::Px2, "tsZN", "editPlaceNumber", nullptr, "tsBL"},
        {"PX2 primary serial", Wizard::Px2Primary, "tsZN", "editZN", nullptr, "tsOporRes"},
        {"PX2 primary R9", Wizard::Px2Primary, "tsOporRes", "editOporRes9", "editOporRes22", "tsOporRes"},
        {"PX2 primary R22", Wizard::Px2Primary, "tsOporRes", "editOporRes22", "editOporRes10", "tsOporRes"},
        {"PX2 primary R10", Wizard::Px2Primary, "tsOporRes", "editOporRes10", "editOporRes23", "tsOporRes"},
        {"PX2 primary R23", Wizard::Px2Primary, "tsOporRes", "editOporRes23", nullptr, "tsPrg"},
        {"LUM serial", Wizard::LumModule, "tsZN", "editZN", nullptr, "tsOporRes"},
        {"LUM reference", Wizard::LumModule, "tsOporRes", "editOporRes", nullptr, "tsQuartzFreq"},
        {"LUM quartz", Wizard::LumModule, "tsQuartzFreq", "meditQuartzFreq", nullptr, "tsContrast"},
        {"LUM current", Wizard::LumDevice, "tsCurrent", "editCurr", nullptr, "TabSheet1"},
        {"LUM workplace", Wizard::LumDevice, "tsZN", "editPlaceNumber", nullptr, "tsContrast"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Fixture f(c.wizard);
        f.wizard->MoveToTab(QString::fromLatin1(c.tab));
        ASSERT_NE(f.control(c.edit), nullptr);
        f.pressEnter(c.edit);
        EXPECT_EQ(f.wizard->ActiveTabName(), c.tabAfter);
        // Asks the window for its focus widget, not the application, so the check does not depend
        // on the window being active.
        if (c.focus)
            EXPECT_EQ(f.main->focusWidget(), f.control(c.focus));
    }
}

// The mask takes two digits, a comma and two digits, and the preset text already fits it. Only the
// two wizards listed in the loop are checked.
TEST(WizardSpecs, TheQuartzEditsTakeTheFormsMask)
{
    for (Wizard w : {Wizard::Nor30, Wizard::LumModule}) {
        Fixture f(w);
        QLineEdit* quartz = f.wizard->Edit("meditQuartzFreq");
        ASSERT_NE(quartz, nullptr);
        EXPECT_EQ(quartz->inputMask(), "99,99");
        EXPECT_EQ(quartz->text(), "68,00");
    }
}

TEST(WizardSpecs, The03xCalibrationTabHoldsTheStatusAndProgress)
{
    Fixture f(Wizard::Nor30);
    ASSERT_NE(f.wizard->memAuto, nullptr);
    ASSERT_NE(f.wizard->gg, nullptr);
    // The member and the lookup by name must give the same object, or status text could go to a
    // different memo from the one on the form.
    EXPECT_EQ(f.wizard->memAuto, f.wizard->Memo("memAuto"));
    // Must come before the visibility check, which is made against whichever page is current.
    f.wizard->MoveToTab("tsCalibrate");
    EXPECT_TRUE(f.wizard->gg->isVisibleTo(f.wizard->pgMain->currentWidget()));
}

// Keeps both variants alive side by side. Only the start of the serial text is compared, so the
// rest may differ freely, while the reference text must match in full.
TEST(WizardSpecs, TheLumTextsFollowPribor)
{
    Fixture module(Wizard::LumModule);
    Fixture device(Wizard::LumDevice);
    EXPECT_TRUE(module.wizard->Memo("memZN")->toPlainText().startsWith("Введите в программу серийный номер модуля МЛ. "));
    EXPECT_TRUE(device.wizard->Memo("memZN")->toPlainText().startsWith("Введите в программу серийный номер прибора."));
    EXPECT_EQ(module.wizard->Memo("memOporRes")->toPlainText(), device.wizard->Memo("memOporRes")->toPlainText());
}

// The setting is read twice in one process, false with nothing written and true after Pribor=1. A
// value cached at the first call would break the second check.
TEST(WizardSpecs, PriborComesFromTheIniFile)
{
    testing_support::IniSandbox ini;
    EXPECT_FALSE(LumWholeDeviceSetting());
    ini.write("[Proverka]\nPribor=1\n");
    EXPECT_TRUE(LumWholeDeviceSetting());
}

struct FinishCase {
    const char* name;
    Wizard wizard;
    int code;
    bool errorFlag;
    const char* text;
    DialogService::Sound sound;
    DialogService::Icon icon;
};

// The message depends on the wizard, the code and the error flag together. On the PX2, code 0
// reports a stop by the user even though the flag is set, while code 9 with the same flag reports
// errors.
TEST(WizardSpecs, FinishMessagesByWizard)
{
    using S = DialogService::Sound;
    using I = DialogService::Icon;
    const FinishCase cases[] = {
        {"03x done", Wizard::Nor30, 9, false, "Проверка закончена", S::Plain, I::None},
        // The 03x board and the LUM tell a failed check in the plain message too.
        {"03x failed", Wizard::Nor30, 9, true, "Проверка прервана из-за ошибок", S::Plain, I::None},
        {"LUM failed", Wizard::LumDevice, 9, true, "Проверка прервана из-за ошибок", S::Plain, I::None},
        {"PX2 stopped", Wizard::Px2, 0, true, "Проверка прервана пользователем", S::Error, I::Error},
        {"PX2 failed", Wizard::Px2, 9, true, "Проверка прервана из-за ошибок", S::Error, I::Error},
        {"PX2 primary failed", Wizard::Px2Primary, 9, true, "Проверка закончена с ошибками", S::Error, I::Error},
        {"PX2 primary done", Wizard::Px2Primary, 9, false, "Проверка успешно закончена", S::Plain, I::Information},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Fixture f(c.wizard);
        // Must be set before StepFinished, which chooses the message at that moment.
        f.wizard->setErrorFlag(c.errorFlag);
        f.wizard->StepFinished(c.code);
        // An ASSERT because the next lines index the first box; it also rules out a second
        // message.
        ASSERT_EQ(f.guard.dialogs.boxes().size(), 1u);
        EXPECT_EQ(f.guard.dialogs.boxes()[0].text, c.text);
        EXPECT_EQ(f.guard.dialogs.boxes()[0].icon, c.icon);
        // Comparing the whole list checks the number of sounds as well as the kind.
        EXPECT_EQ(f.guard.dialogs.sounds(), std::vector<S>{c.sound});
    }
}

struct ProgressCase {
    const char* name;
    Wizard wizard;
    int code;
    bool fillsBar; // the bar full and "готов"
};

// A calibration inside the check sends a code of its own: the check goes on, so the bar keeps
// stepping and "готов" waits for the end; the operator may still enter the next serial.
TEST(WizardSpecs, OnlyTheEndOfTheCheckFillsTheBarAndSaysReady)
{
    // The same code need not mean the same thing on each wizard, so rows pair a code with its
    // wizard: 2 and 3 leave the check running, 9 ends it, and on the PX2 device 0 ends it too.
    const ProgressCase cases[] = {
        {"03x calibration done", Wizard::Nor30, 2, false},
        {"03x check done", Wizard::Nor30, 9, true},
        {"PX2 board calibration done", Wizard::Px2Primary, 2, false},
        {"LUM pressure calibration done", Wizard::LumDevice, 3, false},
        {"LUM check done", Wizard::LumModule, 9, true},
        // The PX2 device's every code ends its check.
        {"PX2 stopped", Wizard::Px2, 0, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Fixture f(c.wizard);
        f.wizard->ShowStatus(QStringLiteral("Калибровка"));
        // Taken after ShowStatus, so a step made by that call is already included and any later
        // change comes from StepFinished.
        const int stepped = f.wizard->gg->value();
        // Disabled by hand to stand for a running check; otherwise the two checks at the end of
        // the loop could pass without StepFinished doing anything.
        f.wizard->gbMain->setEnabled(false);
        f.wizard->Edit("editZN")->setEnabled(false);
        f.wizard->StepFinished(c.code);
        if (c.fillsBar) {
            EXPECT_EQ(f.wizard->gg->value(), f.wizard->gg->maximum());
            // The label can be null, and then only the bar is checked.
            if (f.wizard->lblStatus) {
                EXPECT_EQ(f.wizard->lblStatus->text(), "готов");
            }
        } else {
            EXPECT_EQ(f.wizard->gg->value(), stepped);
            // Without this, a bar that was already full before the call would pass the equality
            // above.
            EXPECT_LT(f.wizard->gg->value(), f.wizard->gg->maximum());
            if (f.wizard->lblStatus) {
                EXPECT_EQ(f.wizard->lblStatus->text(), "Калибровка");
            }
        }
        // Holds in both branches: input comes back after a calibration inside the check as well as
        // at its end.
        EXPECT_TRUE(f.wizard->gbMain->isEnabled());
        EXPECT_TRUE(f.wizard->Edit("editZN")->isEnabled());
    }
}

} // namespace
