// The verification workspace: its layout by device type and target task, the channel choice,
// the refusal of the "Калибровка" boxes, and runs on the simulated calibration rack through
// BrenmoSrv: a temperature calibration from its tab, the operator's stop, a run that ends while
// another tab is shown, and a device search that makes the real workspace.
#include "bench/core/bench_ini.h"
#include "bench/core/message_pump.h"
#include "bench/frames/calibrate_p_frame.h"
#include "bench/frames/calibrate_t_frame.h"
#include "bench/frames/nor_frame.h"
#include "bench/frames/zeb_frame_factory.h"
#include "bench/shell/main_form.h"
#include "bench/shell/manager.h"
#include "bench/shell/mbm_frame.h"
#include "bench/shell/modal_dialogs.h"
#include "bench/shell/screen_locale.h"
#include "bench/shell/search_device_dlg.h"
#include "tests/e2e/frames/calibration_bench.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDate>
#include <QDateEdit>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QProgressBar>
#include <QPushButton>
#include <QRegularExpression>
#include <QTabWidget>
#include <QTemporaryDir>

#include <cstdlib>

#include <gtest/gtest.h>

#include <memory>

using namespace brenmo;
using namespace brenmo::zeb;

namespace {

// Hidden pages stay in the tab widget and in its count, so isTabVisible filters them. The names
// come in page order, and a comparison with a list therefore checks the order of the tabs too.
QStringList visibleTabs(const TNORFrame& frame)
{
    QStringList names;
    for (int i = 0; i < frame.pgMain->count(); ++i)
        if (frame.pgMain->isTabVisible(i))
            names << frame.pgMain->widget(i)->objectName();
    return names;
}

QStringList items(const QComboBox* box)
{
    QStringList list;
    for (int i = 0; i < box->count(); ++i)
        list << box->itemText(i);
    return list;
}

// Adds 1 for each box whose whole text equals TEXT; the caption plays no part. The count runs over
// the boxes still held by DIALOGS, so a test with two runs clears them in between.
int boxesWith(const ScriptedDialogService& dialogs, const QString& text)
{
    int count = 0;
    for (const auto& box : dialogs.boxes())
        count += box.text == text;
    return count;
}

// Widgets need a running application object. Members are constructed in the order of declaration,
// so a fixture puts this one ahead of its frame.
struct AppFirst {
    AppFirst() { testing_support::ensureApp(); }
};

// The engines and the calibration frames keep their settings in a bench ini file of their own.
struct SettingsFolder {
    // DIR is declared below but is already constructed when this body runs. The 1 overwrites a
    // value that was set before.
    SettingsFolder() { ::setenv("BRENMO_CONFIG_DIR", dir.path().toLocal8Bit().constData(), 1); }
    // This body runs before DIR is destroyed, so the variable is gone by the time the folder is
    // removed.
    ~SettingsFolder() { ::unsetenv("BRENMO_CONFIG_DIR"); }
    QTemporaryDir dir;
};

// The member order matters: the application, the settings folder and the dialog service exist
// before the frame is constructed, and the frame is destroyed first, while they still stand.
class WorkspaceLayout : public ::testing::Test {
protected:
    AppFirst app_;
    SettingsFolder settings_;
    ScriptedDialogService dialogs;
    ScopedDialogService scope{dialogs};
    TNORFrame frame;
};

// The program's locale while a test runs, the C locale of the other tests after it.
struct ScreenLocaleScope {
    ScreenLocaleScope() { InstallScreenLocale(); }
    ~ScreenLocaleScope() { QLocale::setDefault(QLocale::c()); }
};

// A workspace made in the program's locale, as the program makes it.
class WorkspaceForms : public ::testing::Test {
protected:
    // The locale is installed before the frame is constructed, so its date field and labels are
    // created under it, and it is put back after the frame is gone.
    AppFirst app_;
    ScreenLocaleScope locale_;
    SettingsFolder settings_;
    ScriptedDialogService dialogs;
    ScopedDialogService scope{dialogs};
    TNORFrame frame;
};

// Whatever the system's language, the protocol date and the values read like the operator's
// own forms: day, month and year with points, values with a decimal comma.
TEST_F(WorkspaceForms, TheDateAndTheValuesAreInTheRussianForms)
{
    // The pattern spells out the points and the order itself, so the expected text does not depend
    // on the default locale: 5 March 2024 gives 05.03.2024.
    EXPECT_EQ(frame.dtpDate2->text(), QDate::currentDate().toString(QStringLiteral("dd.MM.yyyy")));
    frame.SetTargetGoal(2);
    frame.cbChannelsChange();
    EXPECT_EQ(frame.frameT->lblNOR[0][0]->text(), "0,00");
    EXPECT_EQ(frame.frameT->lblPogr[0][0]->text(), "0,0000");
}

// In the table the calibration boxes are expected exactly where tsCT is shown, and gbGKX exactly
// where tsP or tsCP is shown. A new device type needs a row that says both.
TEST_F(WorkspaceLayout, TabsAndCalibrationBoxesFollowTheDeviceType)
{
    const QStringList all{"tsW", "tsT", "tsV", "tsP", "tsCT", "tsCP"};
    struct Case {
        int type;
        QStringList tabs;
        bool boxes;
        bool pressureRange;
    } const cases[] = {
        {0, all, true, true},
        {6, all, true, true},
        {7, all, true, true},
        {11, all, true, true},
        {1, {"tsW", "tsT", "tsV", "tsP"}, false, true},
        {5, {"tsW", "tsT", "tsV", "tsP"}, false, true},
        {2, {"tsW", "tsT", "tsV", "tsCT"}, true, false},
        {3, {"tsW", "tsT", "tsV", "tsCT"}, true, false},
        {4, {"tsW", "tsCT", "tsCP"}, true, true},
        {9, {"tsW", "tsCT", "tsCP"}, true, true},
        {10, {"tsW", "tsCT", "tsCP"}, true, true},
    };
    // One frame goes through all rows, so a row also checks that Customize brings back what an
    // earlier one hid: type 2 must show the boxes hidden for type 5, and type 4 must show gbGKX
    // again after type 3.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.type);
        frame.SetDeviceType(c.type);
        frame.Customize();
        EXPECT_EQ(visibleTabs(frame), c.tabs);
        // The frame is not shown in this test, so isVisible would be false for its children
        // whatever Customize did. isHidden tells whether the widget itself was hidden.
        EXPECT_EQ(!frame.cbIsCalibrateW1->isHidden(), c.boxes);
        EXPECT_EQ(!frame.cbIsCalibrateW2->isHidden(), c.boxes);
        EXPECT_EQ(!frame.gbGKX->isHidden(), c.pressureRange);
        EXPECT_EQ(frame.pgMain->currentIndex(), 0);
        EXPECT_FALSE(frame.btnStart->isEnabled()) << "nothing bound yet";
        // Types 4, 9 and 10 show the same tabs and boxes, yet gbW1 is disabled for 4 and 10 and
        // stays enabled for 9.
        EXPECT_EQ(frame.gbW1->isEnabled(), c.type != 4 && c.type != 10);
    }
    EXPECT_TRUE(dialogs.boxes().empty());
}

TEST_F(WorkspaceLayout, TheChannelChoiceSetsChannelsAndCaptions)
{
    frame.SetDeviceType(11);
    frame.SetTargetGoal(2);
    EXPECT_EQ(items(frame.cbChannels), QStringList({"1, 2", "3, 4", "5, 6"}));
    // The handler is called directly after the choice, so the checks do not rest on how the box's
    // signals are connected. "3, 4" must give A = 3 and B = 4.
    frame.cbChannels->setCurrentText(QStringLiteral("3, 4"));
    frame.cbChannelsChange();
    EXPECT_EQ(frame.ChannelA(), 3);
    EXPECT_EQ(frame.ChannelB(), 4);
    // The groups ending in 1 carry channel A and those ending in 2 channel B. The spaces around
    // the caption are part of the exact comparison.
    for (const char* name : {"gbW1", "gbT1", "gbV1", "gbP1"})
        EXPECT_EQ(frame.GroupCaption(QString::fromLatin1(name)), " канал 3 ") << name;
    for (const char* name : {"gbW2", "gbT2", "gbV2", "gbP2"})
        EXPECT_EQ(frame.GroupCaption(QString::fromLatin1(name)), " канал 4 ") << name;
    // The calibration frames have groups of their own, indexed by side: 0 is channel A and 1 is
    // channel B. They must follow the same choice as the workspace's groups.
    EXPECT_EQ(frame.frameT->gb[0]->title(), " канал 3 ");
    EXPECT_EQ(frame.frameP->gb[1]->title(), " канал 4 ");
    EXPECT_FALSE(frame.gbW2->isHidden());

    // One channel at a time: A and B are the same, the B groups are hidden.
    frame.SetTargetGoal(1);
    // The goal is set first because it replaces the pairs in the list with single channels; "5" is
    // no entry of the pair list checked above.
    frame.cbChannels->setCurrentText(QStringLiteral("5"));
    frame.cbChannelsChange();
    EXPECT_EQ(frame.ChannelA(), 5);
    EXPECT_EQ(frame.ChannelB(), 5);
    EXPECT_TRUE(frame.gbW2->isHidden());
}

// The rows for type 3 show the rule for an odd number of channels: goal 3 pairs the last one with
// itself, giving "1, 2" and "3, 3"; goal 2 lists full pairs and leaves channel 3 out; goal 1 lists
// 1, 2 and 3 singly. Type 11 has six channels, so no pair repeats.
TEST_F(WorkspaceLayout, ChannelListsByTargetTask)
{
    struct Case {
        int type;
        int goal;
        QStringList channels;
    } const cases[] = {
        {3, 3, {"1, 2", "3, 3"}},
        {2, 3, {"1, 2", "3, 3"}},
        {11, 3, {"1, 2", "3, 4", "5, 6"}},
        {3, 2, {"1, 2"}},
        {3, 1, {"1", "2", "3"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << "type " << c.type << " goal " << c.goal);
        frame.SetDeviceType(c.type);
        frame.SetTargetGoal(c.goal);
        EXPECT_EQ(items(frame.cbChannels), c.channels);
    }
}

// Goal 0 is accepted but leaves nothing to start, while goal 7 is rejected with an exception. The
// type of the exception is not fixed beyond std::exception.
TEST_F(WorkspaceLayout, GoalsWithoutAnEngine)
{
    frame.SetDeviceType(3);
    frame.SetTargetGoal(0);
    EXPECT_FALSE(frame.btnStart->isEnabled());
    EXPECT_THROW(frame.SetTargetGoal(7), std::exception);
}

TEST_F(WorkspaceLayout, CalibrationBoxesGoTogetherOrAreRefusedOnce)
{
    frame.SetDeviceType(11);
    frame.Customize();
    // click() toggles the box and emits its signal as an operator's press does. The first press
    // goes to one box and the second to the other, so the link is checked in both directions.
    frame.cbIsCalibrateW1->click();
    EXPECT_TRUE(frame.cbIsCalibrateW2->isChecked());
    frame.cbIsCalibrateW2->click();
    EXPECT_FALSE(frame.cbIsCalibrateW1->isChecked());
    EXPECT_TRUE(dialogs.boxes().empty());

    // The 022 calculator's firmware cannot calibrate its primary board.
    frame.SetDeviceType(5);
    frame.Customize();
    // Customize hides this box for type 5. It is shown by hand here so that the refusal behind it
    // can be reached.
    frame.cbIsCalibrateW1->setVisible(true);
    frame.cbIsCalibrateW1->click();
    // Exactly one box is expected although the refusal clears both check marks: clearing them must
    // not raise the message again. The assertion is fatal because the next lines read element 0.
    ASSERT_EQ(dialogs.boxes().size(), 1u);
    EXPECT_EQ(dialogs.boxes()[0].text,
              "Данная версия ПО вторичного преобразователя (ВП)\rне позволяет откалибровать первичный "
              "преобразователь!\rЗамените прошивку ВП на версию 76.10.05.хх или выше.");
    EXPECT_EQ(dialogs.boxes()[0].caption, "Ошибка");
    EXPECT_FALSE(frame.cbIsCalibrateW1->isChecked());
    EXPECT_FALSE(frame.cbIsCalibrateW2->isChecked());
    // The guard is cleared: the next click is refused again, once.
    frame.cbIsCalibrateW2->click();
    EXPECT_EQ(dialogs.boxes().size(), 2u);
}

// ---------------------------------------------------------------- runs on the rack

const QString kTemperatureDone = QStringLiteral("Калибровка каналов температуры закончена");
// The texts of the boxes are how these tests tell a finished run from a stopped one, so they must
// match the program's wording exactly.
const QString kAborted = QStringLiteral("Поверка прервана");

// The simulator, both lines, the dialogs and the fired flag come from the rack base class. The
// frame is made in SetUp, after the rack has been constructed and its opening checked.
class WorkspaceRuns : public ::testing::Test, public test::CalibrationRack {
protected:
    void SetUp() override
    {
        // A fatal failure in SetUp keeps the test body from running, so no test starts a run on a
        // rack that did not open.
        ASSERT_TRUE(Opened());
        frame = std::make_unique<TNORFrame>();
        frame->SetDeviceName(QStringLiteral("НОРК-03x 63.01.01"));
        frame->SetDeviceAddress(1);
        frame->SetDeviceManager(&norLine);
        frame->SetZEBManager(&zebLine);
        frame->SetModuleAddresses({5}, {2}, {3, 4});
        frame->SetTargetGoal(2);
        // The name, address, both managers, module addresses and goal are all set before binding.
        // The start button, disabled while nothing is bound, must be enabled after it.
        frame->BindDevices();
        ASSERT_TRUE(frame->Bound(1));
        ASSERT_TRUE(frame->btnStart->isEnabled());
        frame->cbChannels->setCurrentText(QStringLiteral("1, 2"));
        frame->cbChannelsChange();
        // Start acts on the tab that is shown, so a test that leaves this choice alone runs the
        // temperature calibration.
        frame->pgMain->setCurrentWidget(frame->tsCT);
    }
    // The frame was given pointers to norLine and zebLine, so it is destroyed while the rack still
    // holds them.
    void TearDown() override { frame.reset(); }

    // Acts once DUE holds while a run pumps events.
    void during(std::function<bool()> due, std::function<void()> act)
    {
        poll.setInterval(20);
        // The press that starts a run returns when the run has ended, so a timer served by the
        // run's own event pumping is how a test gets to act inside it. The connection lasts as
        // long as the timer, so one test calls this once.
        QObject::connect(&poll, &QTimer::timeout, [this, due = std::move(due), act = std::move(act)] {
            if (due()) {
                // The timer is stopped before ACT runs. ACT may pump events itself, and a timer
                // still going could then call it a second time.
                poll.stop();
                act();
            }
        });
        poll.start();
    }

    std::unique_ptr<TNORFrame> frame;
    QTimer poll;
};

TEST_F(WorkspaceRuns, ACalibrationFromItsTabEndsWithItsMessageAndTheNewCoefficients)
{
    frame->btnStart->click(); // returns when the run has ended
    EXPECT_FALSE(fired);
    EXPECT_EQ(boxesWith(dialogs, kTemperatureDone), 1);
    EXPECT_EQ(boxesWith(dialogs, kAborted), 0);
    EXPECT_FALSE(frame->Running());
    EXPECT_EQ(frame->btnStart->text(), "Старт");
    EXPECT_TRUE(frame->btnStart->isEnabled());
    EXPECT_EQ(frame->lblStatus->text(), "готов");
    EXPECT_EQ(frame->pgMain->currentWidget(), frame->tsCT);
    // An optional minus, digits, a point and exactly four decimals: "1.0003" and "-0.0120" match,
    // while "1,0003", "1.003" and an empty label do not.
    const QRegularExpression coefficient(QStringLiteral("^-?\\d+\\.\\d{4}$"));
    for (int side = 0; side < 2; ++side) {
        EXPECT_TRUE(coefficient.match(frame->frameT->lblAdd[std::size_t(side)]->text()).hasMatch())
            << frame->frameT->lblAdd[std::size_t(side)]->text().toStdString();
        EXPECT_TRUE(coefficient.match(frame->frameT->lblMul[std::size_t(side)]->text()).hasMatch())
            << frame->frameT->lblMul[std::size_t(side)]->text().toStdString();
    }
}

TEST_F(WorkspaceRuns, ASecondStartPressStopsTheRun)
{
    // Waiting for a progress of 2 or more proves that the run was under way. The inner press
    // arrives while the outer click() is still on the stack, and the same button then means stop;
    // the outer call returns after the run has wound up.
    during([this] { return frame->Running() && frame->pb->value() >= 2; }, [this] { frame->btnStart->click(); });
    frame->btnStart->click();
    EXPECT_FALSE(fired);
    EXPECT_GE(boxesWith(dialogs, kAborted), 1);
    EXPECT_EQ(boxesWith(dialogs, kTemperatureDone), 0);
    // The bar stood at 2 or more when the stop was pressed, so 0 shows that it was reset.
    EXPECT_EQ(frame->pb->value(), 0); // a run that was stopped completed nothing
    EXPECT_FALSE(frame->Running());
    EXPECT_EQ(frame->btnStart->text(), "Старт");
    EXPECT_TRUE(frame->btnStart->isEnabled());
    EXPECT_TRUE(frame->cbChannels->isEnabled());

    // Ready for the next run.
    dialogs.clear();
    // The poll stopped itself before its one press, so nothing interrupts this second run, and the
    // boxes were cleared so that the count is this run's own.
    frame->btnStart->click();
    EXPECT_EQ(boxesWith(dialogs, kTemperatureDone), 1);
}

// The devices' link closed (its frame's "Закрыть") while the run waits for the device's answer:
// the run ends at once as a failed run, and says which link closed.
TEST_F(WorkspaceRuns, ALinkClosedUnderAWaitingStepEndsTheRunNamingTheLink)
{
    // The device is silenced before the start, so the first request of the run already goes
    // unanswered.
    ASSERT_EQ(world.sim.command("fault nor:1 silence"), "ok");
    ASSERT_EQ(world.sim.command("requests nor:1 clear"), "ok");
    // After the clearing, a bare "ok" means an empty request log. A longer reply means that a
    // request has reached the silent device, so the link is closed while the run waits for the
    // answer and not between two steps.
    during([this] { return frame->Running() && world.sim.command("requests nor:1") != "ok"; },
           [this] { norLine.DisconnectEndingWaits(); }); // as the link frame's button closes it
    frame->btnStart->click(); // returns when the run has ended
    EXPECT_FALSE(fired);
    EXPECT_EQ(boxesWith(dialogs, kAborted), 1);
    EXPECT_EQ(boxesWith(dialogs, QStringLiteral("Связь %1 закрыта").arg(norLine.ComPort())), 1);
    EXPECT_FALSE(frame->Running());
    EXPECT_EQ(frame->btnStart->text(), "Старт");
}

TEST_F(WorkspaceRuns, ARunEndingWhileAnotherTabIsShownStillEnds)
{
    // The switch to tsW happens in the middle of the run. At the end tsCT is expected again: the
    // run brings back its own tab, wherever the operator has gone.
    during([this] { return frame->Running() && frame->pb->value() >= 2; },
           [this] { frame->pgMain->setCurrentWidget(frame->tsW); });
    frame->btnStart->click();
    EXPECT_FALSE(fired);
    EXPECT_EQ(boxesWith(dialogs, kTemperatureDone), 1);
    EXPECT_EQ(frame->pgMain->currentWidget(), frame->tsCT);
    EXPECT_FALSE(frame->Running());
    EXPECT_EQ(frame->btnStart->text(), "Старт");
}

// The run starts on tsT with the calibration asked for, moves to tsCT, and returns to tsT for the
// verification. One press covers both parts, and just the verification reports its end.
TEST_F(WorkspaceRuns, ACalibrationBeforeAVerificationHandsOverToIt)
{
    frame->pgMain->setCurrentWidget(frame->tsT);
    frame->cbIsCalibrateW1->setChecked(true);
    bool calibrationTabShown = false;
    // The tab was changed to tsT before the start, so tsCT can come up here by the run's own doing
    // alone. The flag may be captured by reference because the poll fires inside the click below.
    during([this] { return frame->pgMain->currentWidget() == frame->tsCT; }, [&] { calibrationTabShown = true; });
    frame->btnStart->click();
    EXPECT_FALSE(fired);
    EXPECT_TRUE(calibrationTabShown);
    EXPECT_EQ(boxesWith(dialogs, kTemperatureDone), 0) << "the hand-over ends nothing";
    EXPECT_EQ(boxesWith(dialogs, QStringLiteral("Поверка каналов температуры закончена")), 1);
    EXPECT_EQ(frame->pgMain->currentWidget(), frame->tsT);
    EXPECT_FALSE(frame->Running());
    EXPECT_EQ(frame->btnStart->text(), "Старт");
}

// ---------------------------------------------------------------- the program's factory

int searchFor(QDialog& dialog, const QString& numbers)
{
    // The cast to a reference throws std::bad_cast if a dialog other than the device search has
    // opened.
    auto& search = dynamic_cast<TSearchDeviceDlg&>(dialog);
    // The stored numbers are loaded before the typed ones are set, so the list given by the test
    // is what stands in the field when OK is pressed.
    search.LoadNumbers();
    search.editNumbers->setText(numbers);
    search.OKBtn->click();
    return search.result();
}

class WorkspaceSearch : public ::testing::Test, public test::CalibrationRack {
protected:
    void open(TLinkFrame* link, const std::string& line, int speed)
    {
        link->cbComPort->setEditText(world.port(line));
        link->SetSpeedValue(speed);
        link->btnConnect->click();
        // A box also ends the wait, so a link that fails with a message is reported at once by the
        // assertion below.
        PumpUntil([&] { return link->Connected() || !dialogs.boxes().empty(); });
        ASSERT_TRUE(link->Connected());
    }
    void search(TLinkFrame* link, const char* numbers)
    {
        // The script is in place before the press, because the button opens a modal dialog that
        // has to be answered from within. It stays until the search has ended.
        ScopedModalScript operatorSearches([&](QDialog& d) { return searchFor(d, QString::fromLatin1(numbers)); });
        link->btnSearch->click();
        WaitForAnswer(wfSearch);
    }
};

TEST_F(WorkspaceSearch, ADeviceSearchMakesTheRealWorkspace)
{
    {
        // The goal is written and the ini object destroyed before the manager is made. The
        // workspace's TargetGoal below must then be this 2.
        TBenchIni ini;
        ini.WriteInteger("Settings", "tg", 2);
    }
    auto factory = std::make_shared<TZebFrameFactory>();
    TManager manager(factory);
    // The two refer to each other: the manager takes the factory when constructed, so the factory
    // can be given the manager only afterwards.
    factory->SetManager(&manager);
    const TVersionInfo info{"Бренмо ЗЕБ 417", "Бренмо", "1.2.3", "", "support@example.org"};
    TMainForm form(manager, info);
    // The rack's own lines let go of the ports the program opens now.
    zebLine.SetConnected(false);
    norLine.SetConnected(false);
    // The bench modules are searched before the device. The range 2-5 covers addresses 2, 3, 4 and
    // 5, the same ones that WorkspaceRuns hands to its frame directly.
    open(manager.MBMFrameZEB(), "zeb", 9600);
    search(manager.MBMFrameZEB(), "2-5");
    open(manager.MBMFrameNOR(), "nor", 19200);
    search(manager.MBMFrameNOR(), "1");
    // The cast gives null if the manager holds another kind of frame or none, hence the fatal
    // check before the pointer is used.
    auto* workspace = dynamic_cast<TNORFrame*>(manager.DeviceFrame());
    ASSERT_NE(workspace, nullptr);
    EXPECT_EQ(form.DeviceFrame(), workspace);
    EXPECT_EQ(workspace->VersionID(), 2); // the rack's 03x answers as type 2
    EXPECT_EQ(workspace->TargetGoal(), 2);
    EXPECT_TRUE(workspace->Bound(1));
    EXPECT_TRUE(workspace->btnStart->isEnabled());
    // These are the tabs that the layout test expects for type 2, so the type read from the device
    // has reached the layout.
    EXPECT_EQ(visibleTabs(*workspace), QStringList({"tsW", "tsT", "tsV", "tsCT"}));
}

} // namespace
