// The four 022/024 wizards' tables on the plain skeleton: navigation, skip rules, Enter keys
// and the reference edits' keys, as the operator meets them before any step runs.

#include "bench/core/last_err.h"
#include "bench/frames/wizard/nor22_primary_prov_table.h"
#include "bench/frames/wizard/nor22_prov_table.h"
#include "bench/frames/wizard/nor24_primary_prov_table.h"
#include "bench/frames/wizard/nor24_prov_table.h"
#include "bench/frames/wizard/verification_wizard.h"
#include "tests/bench/shell/ini_sandbox.h"
#include "tests/bench/support/test_app.h"

#include <gtest/gtest.h>

#include <QCheckBox>
#include <QCoreApplication>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMainWindow>
#include <QPushButton>
#include <QTabWidget>

#include <memory>
#include <utility>
#include <vector>

namespace {

using namespace brenmo::zeb;

using SpecMaker = TWizardSpec (*)();

const std::pair<const char*, SpecMaker> kWizards[] = {
    {"022 device", NOR22ProvSpec},
    {"022 board", NOR22PrimaryProvSpec},
    {"024 device", NOR24ProvSpec},
    {"024 board", NOR24PrimaryProvSpec},
};

struct Box {
    const char* name;
    bool checked;
};

// The plain skeleton on a wizard's table, in a main window of its own.
struct SpecFixture {
    testing_support::IniSandbox ini;
    std::unique_ptr<QMainWindow> main;
    TVerificationWizard* wizard;

    explicit SpecFixture(SpecMaker make)
    {
        testing_support::ensureApp();
        main = std::make_unique<QMainWindow>();
        wizard = new TVerificationWizard(make());
        main->setCentralWidget(wizard);
        main->show();
        LastErr.Clear();
    }
    void setBoxes(const std::vector<Box>& boxes) const
    {
        for (const auto& b : boxes)
            wizard->CheckBox(QString::fromLatin1(b.name))->setChecked(b.checked);
    }
    void key(QWidget* target, int key, const QString& text = {}) const
    {
        QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier, text);
        QCoreApplication::sendEvent(target, &press);
    }
};

struct NavigationCase {
    SpecMaker make;
    const char* name;
    const char* from;
    std::vector<Box> boxesBefore; // others keep the table's default
    bool next;                    // false: Back
    const char* to;
    std::vector<Box> boxesAfter;
};

TEST(Nor2xWizardSpecs, NextAndBackFollowEachWizardsTabsAndSkipRules)
{
    const NavigationCase cases[] = {
        {NOR22ProvSpec, "last tab to the serial tab", "tsAuto", {}, true, "tsZN", {}},
        {NOR22ProvSpec, "back on the bench tab", "tsZEB", {}, false, "tsZEB", {}},
        {NOR22ProvSpec, "both flashings skipped", "tsZN",
         {{"cbSkipProgrammingSec", true}, {"cbSkipProgrammingPrim", true}}, true, "tsNOR2",
         {{"cbSkipProgrammingSec", false}, {"cbSkipProgrammingPrim", false}}},
        {NOR22ProvSpec, "converter's flashing skipped", "tsZN", {{"cbSkipProgrammingSec", true}}, true,
         "tsNOR", {{"cbSkipProgrammingSec", false}, {"cbSkipProgrammingPrim", false}}},
        {NOR22ProvSpec, "board's flashing skipped after the converter", "tsNOR",
         {{"cbSkipProgrammingPrim", true}}, true, "tsNOR2", {{"cbSkipProgrammingPrim", false}}},
        {NOR22ProvSpec, "nothing skipped", "tsZN", {}, true, "tsBL", {}},

        {NOR22PrimaryProvSpec, "last tab to the serial tab", "tsDiagnoz", {}, true, "tsZN", {}},
        {NOR22PrimaryProvSpec, "back on the bench tab", "tsZEB", {}, false, "tsZEB", {}},
        {NOR22PrimaryProvSpec, "flashing skipped by default, box kept", "tsOporRes", {}, true, "tsNOR",
         {{"cbSkipProgrammingPrim", true}}},
        {NOR22PrimaryProvSpec, "flashing asked for", "tsOporRes", {{"cbSkipProgrammingPrim", false}}, true,
         "tsBL", {}},
        {NOR22PrimaryProvSpec, "the box acts on the reference tab only", "tsZN", {}, true, "tsOporRes",
         {{"cbSkipProgrammingPrim", true}}},
        {NOR22PrimaryProvSpec, "stop leads to fault finding", "tsAuto", {}, true, "tsDiagnoz", {}},

        {NOR24ProvSpec, "last tab to the serial tab", "tsAuto", {}, true, "tsZN", {}},
        {NOR24ProvSpec, "back on the bench tab", "tsZEB", {}, false, "tsZEB", {}},
        {NOR24ProvSpec, "converter's flashing skipped", "tsZN", {{"cbSkipProgrammingSec", true}}, true,
         "tsNOR", {{"cbSkipProgrammingSec", false}}},
        {NOR24ProvSpec, "nothing skipped", "tsZN", {}, true, "tsBL", {}},

        {NOR24PrimaryProvSpec, "last tab to the serial tab", "tsDiagnoz", {}, true, "tsZN", {}},
        {NOR24PrimaryProvSpec, "back on the bench tab", "tsZEB", {}, false, "tsZEB", {}},
        {NOR24PrimaryProvSpec, "the programmer's tab is never skipped", "tsOporRes", {}, true, "tsPrg", {}},
        {NOR24PrimaryProvSpec, "back from the board's tab", "tsNOR", {}, false, "tsPrg", {}},
    };
    for (const auto& c : cases) {
        SpecFixture f(c.make);
        SCOPED_TRACE(f.wizard->Spec().className.toStdString() + ": " + c.name);
        f.wizard->MoveToTab(QString::fromLatin1(c.from));
        ASSERT_EQ(f.wizard->ActiveTabName(), c.from);
        f.setBoxes(c.boxesBefore);

        if (c.next)
            f.wizard->btnNextClick();
        else
            f.wizard->btnBackClick();

        EXPECT_EQ(f.wizard->ActiveTabName(), c.to);
        if (QString::fromLatin1(c.to) == "tsZN") {
            EXPECT_EQ(f.wizard->ActiveTab(), 1);
        }
        int visible = 0;
        for (int i = 0; i < f.wizard->pgMain->count(); ++i)
            visible += f.wizard->pgMain->isTabVisible(i) ? 1 : 0;
        EXPECT_EQ(visible, 1);
        for (const auto& b : c.boxesAfter)
            EXPECT_EQ(f.wizard->CheckBox(QString::fromLatin1(b.name))->isChecked(), b.checked) << b.name;
    }
}

struct EnterCase {
    SpecMaker make;
    const char* tab;
    const char* edit;
    const char* focusAfter; // nullptr: Enter pressed Next
    const char* tabAfter;
};

TEST(Nor2xWizardSpecs, EnterMovesThroughTheEditsOfATabAndThenPressesNext)
{
    const EnterCase cases[] = {
        {NOR22ProvSpec, "tsZN", "editZN", nullptr, "tsBL"},
        {NOR22PrimaryProvSpec, "tsZN", "editZN", nullptr, "tsOporRes"},
        {NOR22PrimaryProvSpec, "tsOporRes", "editOporRes9", "editOporRes22", "tsOporRes"},
        {NOR22PrimaryProvSpec, "tsOporRes", "editOporRes22", "editOporRes10", "tsOporRes"},
        {NOR22PrimaryProvSpec, "tsOporRes", "editOporRes10", "editOporRes23", "tsOporRes"},
        {NOR22PrimaryProvSpec, "tsOporRes", "editOporRes23", nullptr, "tsNOR"},
        {NOR24ProvSpec, "tsZN", "editZN", "editZN2", "tsZN"},
        {NOR24ProvSpec, "tsZN", "editZN2", nullptr, "tsBL"},
        {NOR24PrimaryProvSpec, "tsZN", "editZN", nullptr, "tsOporRes"},
        {NOR24PrimaryProvSpec, "tsOporRes", "editOporRes9", "editOporRes22", "tsOporRes"},
        {NOR24PrimaryProvSpec, "tsOporRes", "editOporRes23", nullptr, "tsPrg"},
    };
    for (const auto& c : cases) {
        SpecFixture f(c.make);
        SCOPED_TRACE(f.wizard->Spec().className.toStdString() + ": " + c.edit);
        f.wizard->MoveToTab(QString::fromLatin1(c.tab));
        QLineEdit* edit = f.wizard->Edit(QString::fromLatin1(c.edit));
        ASSERT_NE(edit, nullptr);
        edit->setFocus();
        f.key(edit, Qt::Key_Return);
        EXPECT_EQ(f.wizard->ActiveTabName(), c.tabAfter);
        if (c.focusAfter) {
            // The window's focus child: offscreen windows are never active.
            EXPECT_EQ(f.main->focusWidget(), f.wizard->Edit(QString::fromLatin1(c.focusAfter)));
        }
    }
}

struct ReferenceKeyCase {
    int key;
    const char* typed;
    const char* textAfter;
};

TEST(Nor2xWizardSpecs, ReferenceEditsTakeTheNominalValuesWholeAndTypeOtherKeys)
{
    const ReferenceKeyCase cases[] = {
        {Qt::Key_9, "9", "499"}, {Qt::Key_0, "0", "500"}, {Qt::Key_1, "1", "501"},
        {Qt::Key_4, "4", "504"}, {Qt::Key_5, "5", "505"}, {Qt::Key_6, "6", "506"},
        {Qt::Key_2, "2", "502"}, // typed after what was there
        {Qt::Key_7, "7", "507"},
    };
    for (SpecMaker make : {NOR22PrimaryProvSpec, NOR24PrimaryProvSpec}) {
        SpecFixture f(make);
        f.wizard->MoveToTab("tsOporRes");
        for (const char* name : {"editOporRes9", "editOporRes22", "editOporRes10", "editOporRes23"}) {
            QLineEdit* edit = f.wizard->Edit(QString::fromLatin1(name));
            ASSERT_NE(edit, nullptr);
            edit->setFocus();
            for (const auto& c : cases) {
                SCOPED_TRACE(f.wizard->Spec().className.toStdString() + " " + name + " " + c.typed);
                edit->setText("50");
                f.key(edit, c.key, QString::fromLatin1(c.typed));
                EXPECT_EQ(edit->text(), c.textAfter);
            }
        }
    }
    // The serial edit types every key.
    SpecFixture f(NOR22PrimaryProvSpec);
    f.wizard->MoveToTab("tsZN");
    QLineEdit* serial = f.wizard->Edit("editZN");
    f.key(serial, Qt::Key_5, "5");
    EXPECT_EQ(serial->text(), "5");
}

TEST(Nor2xWizardSpecs, EveryNameATableUsesIsOneOfItsTabsEditsOrBoxes)
{
    for (const auto& [name, make] : kWizards) {
        SCOPED_TRACE(name);
        const TWizardSpec spec = make();
        SpecFixture f(make);
        ASSERT_EQ(spec.tabs[1].name, "tsZN"); // where Next after the last tab lands
        for (const auto& rule : spec.skipRules) {
            EXPECT_TRUE(rule.onTab.isEmpty() || spec.TabIndex(rule.onTab) >= 0) << rule.onTab.toStdString();
            EXPECT_GE(spec.TabIndex(rule.target), 0) << rule.target.toStdString();
            for (const auto& box : rule.boxes)
                EXPECT_NE(f.wizard->CheckBox(box), nullptr) << box.toStdString();
        }
        for (const auto& key : spec.enterKeys) {
            EXPECT_NE(f.wizard->Edit(key.from), nullptr) << key.from.toStdString();
            EXPECT_TRUE(key.to.isEmpty() || f.wizard->Edit(key.to)) << key.to.toStdString();
        }
        for (const auto& flashing : spec.flashing)
            EXPECT_GE(spec.TabIndex(flashing.tab), 0) << flashing.tab.toStdString();
        for (const auto& [tab, text] : spec.deviceTabFailure)
            EXPECT_GE(spec.TabIndex(tab), 0) << tab.toStdString();
        EXPECT_TRUE(spec.TabIndex("tsAuto") >= 0 && f.wizard->memAuto && f.wizard->gg);
    }
}

TEST(Nor2xWizardSpecs, TheOldWizardsTakeAThirdFrequencyModuleAndTheNewOnesRefuseIt)
{
    const std::pair<SpecMaker, bool> cases[] = {
        {NOR22ProvSpec, true},
        {NOR22PrimaryProvSpec, true},
        {NOR24ProvSpec, false},
        {NOR24PrimaryProvSpec, false},
    };
    for (const auto& [make, takesThird] : cases) {
        const TModuleCountRule rule = make().modules;
        SCOPED_TRACE(make().className.toStdString());
        EXPECT_TRUE(rule.Accepts(2, 2, 3));
        EXPECT_EQ(rule.Accepts(3, 2, 3), takesThird);
        EXPECT_EQ(rule.Accepts(2, 2, 4), takesThird);
        EXPECT_FALSE(rule.Accepts(1, 2, 3));
        EXPECT_FALSE(rule.Accepts(2, 2, 2));
    }
}

} // namespace
