// The 03x board's wizard on the simulated 03x rack, from its bench tab on (see
// nor30_wizard_bench.h): a good board with its calibration runs every tab and ends with one
// report; a failure from the serial tab on ends the check with one report on the serial tab; a
// missing bench asks once per search; a silent board is never sent a queue of polls.
// (The poll intervals kept across a restart are proven offscreen in nor30_prov_frame_test.)

#include "bench/frames/wizard/supply_current_panel.h"
#include "bench/procedures/proverka30.h"
#include "bench/shell/mbm_frame.h"
#include "tests/e2e/frames/nor30_wizard_bench.h"

#include <QCheckBox>
#include <QGroupBox>
#include <QPushButton>

#include <gtest/gtest.h>

#include <algorithm>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

namespace {

using namespace brenmo;
using namespace brenmo::zeb;
using test::PressEnter;
using test::PumpUntil;

const char kFinished[] = "Проверка закончена";
const char kFailed[] = "Проверка прервана из-за ошибок";
const char kBenchNotReady[] = "ЗЕБ-41 к работе не готов.\nПовторить поиск?";

class Nor30WizardE2E : public ::testing::Test {
protected:
    QLineEdit* edit(const char* name) const { return bench.Edit(name); }
    QLineEdit* currentEdit(TSupplyCurrentState state) const { return wizard->CurrentPanel()->Edit(state); }
    std::string sim(const std::string& line) { return bench.world.sim.command(line); }
    // The reads of the board's serial number (holding registers 0x8000-0x8001) it has heard
    // since its log was last cleared: the RS-232 state's polls.
    int serialReads()
    {
        std::istringstream words(sim("requests nor:1"));
        std::string word;
        int count = 0;
        while (words >> word)
            count += word == "0380000002";
        return count;
    }
    std::vector<std::string> boxTexts() const { return brenmo::test::BoxTexts(bench.dialogs); }
    std::string allBoxes() const
    {
        std::string out;
        for (const auto& text : boxTexts())
            out += "[" + text + "] ";
        return out;
    }
    bool shown(const char* text) const
    {
        const auto texts = boxTexts();
        return std::find(texts.begin(), texts.end(), std::string(text)) != texts.end();
    }
    bool finished() const { return shown(kFinished) || shown(kFailed); }
    int reports() const
    {
        const auto calls = bench.recording->described();
        return int(std::count_if(calls.begin(), calls.end(), [](const std::string& s) { return s.rfind("SaveAs", 0) == 0; }));
    }
    // From the bench tab to the interface tab, the reference resistance OPOR_RES typed.
    void upToInterface(const char* oporRes)
    {
        ASSERT_TRUE(bench.BenchStep()) << allBoxes();
        EXPECT_TRUE(wizard->BenchFound());
        EXPECT_TRUE(wizard->DeviceFound());
        wizard->btnNextClick();
        ASSERT_EQ(wizard->ActiveTabName(), "tsZN");
        bench.SerialTab(QStringLiteral("30417"), QString::fromUtf8(oporRes));
        EXPECT_EQ(bench.focusAfterSerial, edit("editOporRes"));
        EXPECT_EQ(bench.focusAfterOporRes, edit("meditQuartzFreq"));
    }

    test::Nor30WizardBench bench;
    TNOR30ProvFrame* wizard = bench.wizard;
};

TEST_F(Nor30WizardE2E, AGoodBoardWithCalibrationRunsEveryTabAndEndsWithOneReport)
{
    wizard->cbIsCal->click();
    upToInterface("500");
    ASSERT_EQ(wizard->ActiveTabName(), "tsInterface") << allBoxes();

    wizard->btnNextClick(); // every key works, the picture and the mode are right
    ASSERT_EQ(wizard->ActiveTabName(), "tsCurrent") << allBoxes();

    // Each Enter hands the reading on and starts the next state, in the order of the panels.
    const std::vector<std::pair<TSupplyCurrentState, const char*>> readings = {
        {TSupplyCurrentState::Active, "4,5"}, {TSupplyCurrentState::RS232, "3.1"},
        {TSupplyCurrentState::AD, "2.7"},     {TSupplyCurrentState::EEPROM, "6.2"},
        {TSupplyCurrentState::Idle, "0.8"},   {TSupplyCurrentState::Modem, "9"}};
    TSupplyCurrentSteps& steps = wizard->CurrentPanel()->Steps();
    int ticks = 0;
    QObject::connect(wizard->Timer, &QTimer::timeout, [&] { ++ticks; });
    for (const auto& [state, value] : readings) {
        SCOPED_TRACE(int(state));
        ASSERT_TRUE(steps.Lowered(state));
        ASSERT_TRUE(currentEdit(state)->isEnabled()) << allBoxes();
        EXPECT_EQ(bench.window.focusWidget(), currentEdit(state));
        // The operator reads the meter while the board is held in the state, and the EEPROM
        // state's timer keeps the board busy meanwhile. The RS-232 reading is typed at once:
        // the sensors switched off at the end of the active input may still be on the line
        // when its Enter drops the board's requests (its polls: the silent-board test).
        if (state == TSupplyCurrentState::EEPROM) {
            const int before = ticks;
            EXPECT_TRUE(PumpUntil([&] { return ticks >= before + 3; }, 60000));
        }
        currentEdit(state)->setText(QString::fromUtf8(value));
        PressEnter(currentEdit(state));
        ASSERT_FALSE(finished()) << allBoxes();
        EXPECT_FALSE(steps.Lowered(state));
        EXPECT_FALSE(currentEdit(state)->isEnabled());
    }
    EXPECT_EQ(bench.window.focusWidget(), wizard->btnNext);
    const QString instructions = wizard->CurrentPanel()->memCur->toPlainText();
    EXPECT_TRUE(instructions.startsWith(QStringLiteral("1. Убедитесь, что дисплей выключен.")));
    EXPECT_TRUE(instructions.contains(QStringLiteral("7. Подключите модем и измерте ток потребления.")))
        << instructions.toStdString();

    wizard->btnNextClick();
    ASSERT_EQ(wizard->ActiveTabName(), "tsCalibrate");
    wizard->btnNextClick(); // the calibration, then the report
    ASSERT_TRUE(PumpUntil([&] { return finished() || bench.fired; }));
    EXPECT_FALSE(bench.fired) << "a step hung";
    EXPECT_EQ(boxTexts(), std::vector<std::string>{kFinished});
    EXPECT_EQ(reports(), 1);
    EXPECT_EQ(wizard->ActiveTabName(), "tsZN");
    EXPECT_TRUE(wizard->gbMain->isEnabled());
    TProverka30& work = wizard->Procedure();
    EXPECT_TRUE(work.Calibrated());
    EXPECT_TRUE(work.ComputeVerdict());
    EXPECT_TRUE(work.ComputeCalibrationVerdict());
}

struct FailureCase {
    const char* name;
    const char* oporRes;
    std::vector<const char*> keys; // ticked on the interface tab before Next
    bool noPicture;                // "Нет изображения" instead of Next
    std::vector<std::string> boxes;
    int mask;
};

// A failure from the serial tab on ends the check with one report of what was measured: the
// serial tab is shown, and the bottom group stays locked until the finish message.
TEST_F(Nor30WizardE2E, AFailureEndsTheCheckWithOneReportOnTheSerialTab)
{
    const FailureCase cases[] = {
        {"reference 700 Ω", "700", {}, false,
         {" Опорное сопротивление может принимать значения от 100 до 600 Ом.", kFailed}, 0},
        {"right and down keys", "500", {"cbRIGHT", "cbDOWN"}, false, {kFailed}, 48},
        {"no picture", "500", {}, true, {kFailed}, 0},
    };
    bool lockedAtFinish = false;
    bench.dialogs.onBox([&](const ScriptedDialogService::Box& box) {
        if (box.text == QString::fromUtf8(kFailed))
            lockedAtFinish = !wizard->gbMain->isEnabled();
    });
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Each board anew from the bench tab, as after a restart of the wizard.
        if (&c != cases)
            wizard->MoveToTab(QStringLiteral("tsZEB"));
        bench.dialogs.clear();
        bench.recording->clear();
        lockedAtFinish = false;
        upToInterface(c.oporRes);
        if (std::string(c.oporRes) == "500") {
            ASSERT_EQ(wizard->ActiveTabName(), "tsInterface");
            for (const char* key : c.keys)
                wizard->CheckBox(QString::fromLatin1(key))->setChecked(true);
            if (c.noPicture)
                wizard->bbtnContrastErr->click();
            else
                wizard->btnNextClick();
        }
        EXPECT_EQ(wizard->ActiveTabName(), "tsZN");
        ASSERT_TRUE(PumpUntil([&] { return finished() || bench.fired; }));
        EXPECT_FALSE(bench.fired);
        EXPECT_EQ(boxTexts(), c.boxes);
        EXPECT_TRUE(lockedAtFinish);
        EXPECT_TRUE(wizard->gbMain->isEnabled());
        EXPECT_EQ(reports(), 1);
        EXPECT_EQ(wizard->Procedure().FaultyKeys(), c.mask);
        EXPECT_EQ(wizard->ActiveTabName(), "tsZN");
    }
}

// A bench that does not answer: one box per search, and Retry searches the bench again.
TEST_F(Nor30WizardE2E, AMissingBenchShowsOneBoxPerSearchAndRetrySearchesAgain)
{
    for (const char* module : {"zeb:3", "zeb:7", "zeb:8"})
        ASSERT_EQ(sim(std::string("fault ") + module + " silence"), "ok");
    bench.dialogs.answerNext(DialogService::Retry);
    bench.dialogs.answerNext(DialogService::Abort);
    int searches = 0;
    QObject::connect(bench.manager->MBMFrameZEB(), &TLinkFrame::OnNewSearch, [&] { ++searches; });
    bench.window.show();
    ASSERT_TRUE(PumpUntil([&] { return bench.dialogs.boxes().size() >= 2 || bench.fired; }, 120000));
    // The Abort closes the main window once its handler has returned.
    EXPECT_TRUE(PumpUntil([&] { return !bench.window.isVisible(); }, 60000));
    EXPECT_EQ(boxTexts(), (std::vector<std::string>{kBenchNotReady, kBenchNotReady}));
    EXPECT_EQ(searches, 2);
    EXPECT_FALSE(wizard->BenchFound());
    EXPECT_EQ(reports(), 0);
    EXPECT_FALSE(bench.fired);
}

// The devices' link closed by its frame while the check waits for the board's answer: the wait
// ends at once with the link's name, and the check ends as any failed step ends it.
TEST_F(Nor30WizardE2E, ALinkClosedUnderAWaitingStepEndsTheCheckNamingTheLink)
{
    upToInterface("500");
    ASSERT_EQ(wizard->ActiveTabName(), "tsInterface");
    ASSERT_EQ(sim("fault nor:1 silence"), "ok");
    ASSERT_EQ(sim("requests nor:1 clear"), "ok");
    TLinkFrame* norLink = bench.manager->MBMFrameNOR();
    QTimer poll;
    poll.setInterval(20);
    QObject::connect(&poll, &QTimer::timeout, [&] {
        if (sim("requests nor:1") == "ok")
            return; // the step has not asked the board yet
        poll.stop();
        ASSERT_EQ(norLink->btnConnect->text(), "Закрыть");
        norLink->btnConnect->click();
    });
    poll.start();
    wizard->btnNextClick(); // returns when the step has ended
    poll.stop();
    ASSERT_TRUE(PumpUntil([&] { return finished() || bench.fired; }));
    EXPECT_FALSE(bench.fired);
    const std::string closed = "Связь " + bench.world.port("nor").toStdString() + " закрыта";
    EXPECT_EQ(boxTexts(), (std::vector<std::string>{closed, kFailed}));
    EXPECT_EQ(norLink->btnConnect->text(), "Открыть");
}

// A silent board in the RS-232 state: a tick sends its read only when the last one has ended,
// so when the board speaks again no queue of old reads reaches it.
TEST_F(Nor30WizardE2E, ASilentBoardKeepsOnePollOutstanding)
{
    upToInterface("500");
    wizard->btnNextClick();
    ASSERT_EQ(wizard->ActiveTabName(), "tsCurrent");
    currentEdit(TSupplyCurrentState::Active)->setText(QStringLiteral("4,5"));
    PressEnter(currentEdit(TSupplyCurrentState::Active));
    ASSERT_TRUE(wizard->CurrentPanel()->Steps().Lowered(TSupplyCurrentState::RS232));

    int ticks = 0;
    QObject::connect(wizard->Timer, &QTimer::timeout, [&] { ++ticks; });
    // The board answers the polls (and what the last state left on the line has gone).
    ASSERT_EQ(sim("requests nor:1 clear"), "ok");
    ASSERT_TRUE(PumpUntil([&] { return serialReads() >= 2; }, 60000));
    ASSERT_EQ(sim("fault nor:1 silence"), "ok");
    // A read of a silent board takes its three attempts: many ticks fall in that time.
    ASSERT_TRUE(PumpUntil([&] { return ticks >= 16; }, 120000));
    ASSERT_EQ(sim("fault nor:1 none"), "ok");
    ASSERT_EQ(sim("requests nor:1 clear"), "ok");
    const int ticksAtClear = ticks;
    // The polls go on once the board answers again: the read still running may first spend its
    // last attempt's whole wait, so the next poll is waited for, not a number of ticks.
    ASSERT_TRUE(PumpUntil([&] { return ticks >= ticksAtClear + 4 && serialReads() >= 1; }, 60000))
        << sim("requests nor:1");
    // At most the attempts of the read still running, and one read per tick since.
    const int heard = serialReads();
    EXPECT_LE(heard, 3 + (ticks - ticksAtClear)) << sim("requests nor:1");
    EXPECT_TRUE(bench.dialogs.boxes().empty()) << allBoxes();
}

} // namespace
