/*
 * Checks the supply-current step logic first on its own and then through its widget, both driving
 * a fake board that logs each start, finish and failure as text. Begin starts the active input; a
 * reading entered for the running state finishes it and, with auto-next on, starts the following
 * one. The tests compare that log with the panels' lowered, enabled and edit states, so both the
 * order of board calls and what the operator may touch are pinned. Failures are produced by naming
 * states in the fake's sets. The last test covers the edit mask on its own.
 */
#include "bench/frames/wizard/masked_edit.h"
#include "bench/frames/wizard/supply_current_panel.h"
#include "bench/frames/wizard/supply_current_steps.h"
#include "tests/bench/support/test_app.h"

#include <gtest/gtest.h>

#include <QCheckBox>
#include <QCoreApplication>
#include <QFrame>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPlainTextEdit>

#include <set>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

using namespace brenmo::zeb;
using S = TSupplyCurrentState;

// The panel's name serves as the state's label in the log entries and in the failure traces.
std::string Name(S state)
{
    return std::string(SupplyCurrentStateInfo(state).panel);
}

// Records what the steps ask of the board; starts and finishes named in the sets fail.
struct FakeActions : ISupplyCurrentActions {
    // One list for all three calls, so a test compares their order across states and not just
    // their number.
    std::vector<std::string> log;
    std::set<S> failingStarts;
    std::set<S> failingFinishes;

    void StartState(S state) override
    {
        // Logged before the throw, so a start that fails still leaves its entry: the log shows
        // that the attempt was made.
        log.push_back("start " + Name(state));
        if (failingStarts.count(state))
            throw std::runtime_error("Нет ответа");
    }
    void FinishState(S state, const std::string& value) override
    {
        // The reading is logged as the text received, so a change of its format on the way to the
        // board would show.
        log.push_back("finish " + Name(state) + " " + value);
        if (failingFinishes.count(state))
            throw std::runtime_error("Нет ответа");
    }
    void ShowFailure() override { log.push_back("failure"); }
};

// The order matters: it is the sequence auto-next is expected to follow, and the loops that enter
// readings rely on it.
constexpr S kAll[] = {S::Active, S::RS232, S::AD, S::EEPROM, S::Idle, S::Modem};

// Only STATE is lowered and free, every other panel raised and locked.
void ExpectRunning(const TSupplyCurrentSteps& steps, S state)
{
    // The edit is left out on purpose: a state that failed to start also has its panel lowered,
    // but with its edit locked.
    for (S s : kAll) {
        SCOPED_TRACE(Name(s));
        EXPECT_EQ(steps.Lowered(s), s == state);
        EXPECT_EQ(steps.PanelEnabled(s), s == state);
    }
}

// Between states every panel can be picked, yet no edit takes a reading, as no state is running to
// receive it.
void ExpectAllFree(const TSupplyCurrentSteps& steps)
{
    for (S s : kAll) {
        SCOPED_TRACE(Name(s));
        EXPECT_FALSE(steps.Lowered(s));
        EXPECT_TRUE(steps.PanelEnabled(s));
        EXPECT_FALSE(steps.EditEnabled(s));
    }
}

TEST(SupplyCurrentSteps, BeginNumbersTheDisplayLineAndStartsTheActiveInput)
{
    FakeActions actions;
    TSupplyCurrentSteps steps(actions);
    steps.Begin();

    // Two lines after one start: the display line takes number 1, so the first state's instruction
    // is number 2.
    EXPECT_EQ(steps.Lines(), (std::vector<std::string>{
                                 "1. Убедитесь, что дисплей выключен.",
                                 "2. Измерьте ток, потребляемый платой в режиме активного входа. Введите "
                                 "измеренное значение и нажмите \"Enter\"."}));
    EXPECT_EQ(actions.log, std::vector<std::string>{"start pnlActive"});
    ExpectRunning(steps, S::Active);
    EXPECT_TRUE(steps.EditEnabled(S::Active));
    EXPECT_EQ(steps.Focus(), TSupplyCurrentSteps::TFocus::StateEdit);
    EXPECT_EQ(steps.FocusedState(), S::Active);
}

TEST(SupplyCurrentSteps, AutoNextWalksTheSixStatesInOrderAndEndsOnNext)
{
    FakeActions actions;
    TSupplyCurrentSteps steps(actions);
    steps.Begin();
    // A different reading for each state, 10 to 15, so a value finished under the wrong state
    // shows in the log.
    int reading = 10;
    for (S s : kAll) {
        // Checked before each reading: the previous Enter must already have started this state by
        // the time it returned.
        ExpectRunning(steps, s);
        steps.Enter(s, std::to_string(reading++));
    }

    EXPECT_EQ(actions.log, (std::vector<std::string>{
                               "start pnlActive", "finish pnlActive 10", "start pnlRS232", "finish pnlRS232 11",
                               "start pnlAD", "finish pnlAD 12", "start pnlEEPROM", "finish pnlEEPROM 13",
                               "start pnlIdle", "finish pnlIdle 14", "start pnlModem", "finish pnlModem 15"}));
    ExpectAllFree(steps);
    EXPECT_EQ(steps.Focus(), TSupplyCurrentSteps::TFocus::NextButton);
    // One display line and six states make seven, so index 6 holds the modem's instruction,
    // numbered 7.
    ASSERT_EQ(steps.Lines().size(), 7u);
    EXPECT_EQ(steps.Lines()[6], "7. Подключите модем и измерте ток потребления. Введите измеренное значение и "
                                "нажмите \"Enter\".");
}

TEST(SupplyCurrentSteps, WithoutAutoNextTheOperatorPicksTheStateAndLockedControlsIgnoreHim)
{
    FakeActions actions;
    TSupplyCurrentSteps steps(actions);
    steps.SetAutoNext(false);
    steps.Begin();

    steps.Click(S::AD);          // locked while the active input runs
    steps.Enter(S::RS232, "5");  // its edit is locked
    steps.Click(S::Active);      // already lowered
    // None of the three calls above reached the board, and the line count below shows that none
    // added an instruction.
    EXPECT_EQ(actions.log, std::vector<std::string>{"start pnlActive"});
    EXPECT_EQ(steps.Lines().size(), 2u);

    steps.Enter(S::Active, "7");
    ExpectAllFree(steps);
    EXPECT_EQ(steps.Focus(), TSupplyCurrentSteps::TFocus::None);

    steps.Click(S::EEPROM);
    ExpectRunning(steps, S::EEPROM);
    EXPECT_EQ(steps.Lines().back().substr(0, 3), "3. ");
    EXPECT_EQ(actions.log.back(), "start pnlEEPROM");
}

struct FailureCase {
    const char* name;
    std::set<S> failingStarts;
    std::set<S> failingFinishes;
    std::vector<std::string> log;
    S lowered; // the panel left lowered, or Active with none when LEFTLOWERED is false
    bool leftLowered;
};

TEST(SupplyCurrentSteps, FailuresEndTheCheckOnceAndStartNothingMore)
{
    const FailureCase cases[] = {
        {"a chained state fails to start: its panel stays lowered",
         {S::AD},
         {},
         {"start pnlActive", "finish pnlActive 1", "start pnlRS232", "finish pnlRS232 1", "start pnlAD", "failure"},
         S::AD,
         true},
        {"a state fails to finish: its panel is raised again",
         {},
         {S::RS232},
         {"start pnlActive", "finish pnlActive 1", "start pnlRS232", "finish pnlRS232 1", "failure"},
         S::Active,
         false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        FakeActions actions;
        actions.failingStarts = c.failingStarts;
        actions.failingFinishes = c.failingFinishes;
        TSupplyCurrentSteps steps(actions);
        steps.Begin();
        // Walks until the check stops taking readings. With AD failing to start, readings go to
        // Active and RS232, then AD's edit is locked and the loop ends; with RS232 failing to
        // finish, it ends at AD as well, since that was never started.
        for (S s : kAll) {
            if (!steps.EditEnabled(s))
                break;
            steps.Enter(s, "1");
        }

        // The whole log is compared, so a second "failure" or a start after it would fail the
        // test.
        EXPECT_EQ(actions.log, c.log);
        if (c.leftLowered) {
            ExpectRunning(steps, c.lowered);
            EXPECT_FALSE(steps.EditEnabled(c.lowered));
            // No hint to enter a reading for a state that never started.
            EXPECT_EQ(steps.Lines().back().find("Enter"), std::string::npos);
        } else {
            ExpectAllFree(steps);
        }
    }
}

// Begin lets the exception out to its caller, whereas a failing chained start is reported through
// ShowFailure. Reporting here too would give two reports of one error.
TEST(SupplyCurrentSteps, AFailedActiveInputReachesTheCallerWithoutAFailureOfItsOwn)
{
    FakeActions actions;
    actions.failingStarts = {S::Active};
    TSupplyCurrentSteps steps(actions);
    EXPECT_THROW(steps.Begin(), std::runtime_error);
    EXPECT_EQ(actions.log, std::vector<std::string>{"start pnlActive"});
}

TEST(SupplyCurrentSteps, TheNextBoardStartsWithEveryPanelFreeAfterAFailedState)
{
    FakeActions actions;
    actions.failingStarts = {S::RS232};
    TSupplyCurrentSteps steps(actions);
    steps.Begin();
    steps.Enter(S::Active, "1"); // RS-232 fails to start and stays lowered
    ASSERT_TRUE(steps.Lowered(S::RS232));

    actions.failingStarts.clear();
    steps.Begin();
    ExpectRunning(steps, S::Active);
    // The instructions start again from number 1 and do not continue the previous board's list.
    EXPECT_EQ(steps.Lines().size(), 2u);
    steps.Enter(S::Active, "1");
    ExpectRunning(steps, S::RS232); // reachable again
    EXPECT_TRUE(steps.EditEnabled(S::RS232));
}

// ---- the tab's widget

struct PanelFixture {
    // Declared first, so it is destroyed last and still holds the dialogs while the panel goes.
    testing_support::WaitGuard guard;
    // Must stay above the panel, which keeps using it: tests change its failing sets after the
    // panel is built.
    FakeActions actions;
    std::unique_ptr<TSupplyCurrentPanel> panel = std::make_unique<TSupplyCurrentPanel>(actions);
    int nextFocused = 0;

    PanelFixture()
    {
        // The callback holds this, so the fixture must stay where it was constructed.
        panel->focusNext = [this] { ++nextFocused; };
        panel->show();
    }
    // sendEvent delivers the key before it returns, so the tests can check the result at once
    // without waiting.
    void enter(S state, const QString& text)
    {
        panel->Edit(state)->setText(text);
        QKeyEvent press(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
        QCoreApplication::sendEvent(panel->Edit(state), &press);
    }
    // Sends the release alone, without a press: that is the event on which the panel is expected
    // to start a state. The point is the frame's centre, well inside its bounds.
    void click(S state)
    {
        QFrame* frame = panel->Panel(state);
        const QPointF at(frame->width() / 2.0, frame->height() / 2.0);
        QMouseEvent release(QEvent::MouseButtonRelease, at, frame->mapToGlobal(at), Qt::LeftButton, Qt::NoButton,
                            Qt::NoModifier);
        QCoreApplication::sendEvent(frame, &release);
    }
};

TEST(SupplyCurrentPanel, ShowsTheStepsAsRaisedAndLoweredPanelsAndPassesEnterOn)
{
    PanelFixture f;
    // A reading left from an earlier board, so the empty text checked after Begin proves that it
    // was cleared.
    f.panel->Edit(S::Idle)->setText("9");
    f.panel->Begin();

    EXPECT_EQ(f.panel->Panel(S::Active)->frameShadow(), QFrame::Sunken);
    EXPECT_EQ(f.panel->Panel(S::RS232)->frameShadow(), QFrame::Raised);
    EXPECT_FALSE(f.panel->Panel(S::RS232)->isEnabled());
    EXPECT_TRUE(f.panel->Edit(S::Active)->isEnabled());
    EXPECT_FALSE(f.panel->Edit(S::RS232)->isEnabled());
    EXPECT_EQ(f.panel->Edit(S::Idle)->text(), "");
    EXPECT_TRUE(f.panel->memCur->toPlainText().startsWith("1. Убедитесь, что дисплей выключен.\n2. "));

    f.enter(S::Active, "12,5");
    // Entry 0 is the start of the active input, so its finish is entry 1; the decimal comma
    // arrives unchanged.
    EXPECT_EQ(f.actions.log.at(1), "finish pnlActive 12,5");
    EXPECT_EQ(f.panel->Panel(S::Active)->frameShadow(), QFrame::Raised);
    EXPECT_EQ(f.panel->Panel(S::RS232)->frameShadow(), QFrame::Sunken);
    EXPECT_FALSE(f.panel->Edit(S::Active)->isEnabled());

    for (S s : {S::RS232, S::AD, S::EEPROM, S::Idle, S::Modem})
        f.enter(s, "1");
    // Exactly one call for six readings: focus goes to Next after the modem only, not between
    // states.
    EXPECT_EQ(f.nextFocused, 1);
}

TEST(SupplyCurrentPanel, WithAutoNextOffAClickStartsTheState)
{
    PanelFixture f;
    f.panel->cbNext->setChecked(false);
    f.panel->Begin();
    f.enter(S::Active, "1");
    EXPECT_EQ(f.panel->Panel(S::RS232)->frameShadow(), QFrame::Raised);

    f.click(S::AD);
    EXPECT_EQ(f.actions.log.back(), "start pnlAD");
    EXPECT_EQ(f.panel->Panel(S::AD)->frameShadow(), QFrame::Sunken);
    EXPECT_TRUE(f.panel->Edit(S::AD)->isEnabled());
}

TEST(SupplyCurrentPanel, AClickedActiveInputThatFailsShowsItsError)
{
    PanelFixture f;
    f.panel->cbNext->setChecked(false);
    f.panel->Begin();
    f.enter(S::Active, "1");
    // Set only now, so the first start in Begin succeeds and the repeated one fails.
    f.actions.failingStarts = {S::Active};

    f.click(S::Active);
    // The click has no caller to catch the exception, so the panel shows its text in a single box.
    ASSERT_EQ(f.guard.dialogs.boxes().size(), 1u);
    EXPECT_EQ(f.guard.dialogs.boxes()[0].text, "Нет ответа");
}

TEST(MaskedEdit, TheFormsMaskRequiresEveryDigit)
{
    testing_support::WaitGuard guard;
    // The two notations swap their digits: 0 is a required digit in the form's mask and 9 in Qt's,
    // while 9 in the form's is optional and 0 in Qt's. Separators stay as they are.
    EXPECT_EQ(QtInputMask("00,00"), "99,99");
    EXPECT_EQ(QtInputMask("90.0"), "09.9");
    QLineEdit edit;
    SetMaskedText(&edit, "00,00", "68,00");
    EXPECT_EQ(edit.text(), "68,00");
    EXPECT_TRUE(edit.hasAcceptableInput());
    // One digit leaves three required places blank, so the text is shown but not acceptable.
    SetMaskedText(&edit, "00,00", "6");
    EXPECT_FALSE(edit.hasAcceptableInput());
    // Letters fit no digit place, so the required places stay unfilled.
    edit.setText("ab,cd");
    EXPECT_FALSE(edit.hasAcceptableInput());
}

} // namespace
