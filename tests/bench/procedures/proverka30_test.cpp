// TProverka30 on the recording server clients of the engine tests: the operator's entries and
// their limits, the supply-current flags, the pulse and temperature limits, the clock, the
// EEPROM checks, the archive load and its end, the stop, and the report's macro sequence on a
// recording spreadsheet.

#include "bench/core/bench_ini.h"
#include "bench/core/message_pump.h"
#include "bench/devices/device_clock.h"
#include "bench/devices/nork30.h"
#include "bench/modules/grx.h"
#include "bench/procedures/calibration_frames.h"
#include "bench/procedures/proverka30.h"
#include "platform/qt/scripted_dialog_service.h"
#include "platform/spreadsheet/recording_spreadsheet.h"
#include "tests/bench/procedures/engine_fixture.h"

#include <QTimeZone>
#include <QTimer>

#include <algorithm>

namespace {

using namespace brenmo::zeb;
using namespace testing_support;
namespace sheet = brenmo::sheet;

// Register addresses of the 03x the fake answers from.
constexpr int kMode = 0x0000;
constexpr int kArchiveState = 0x0039;
constexpr int kMeasureCount = 0x4008;
constexpr int kClock = 0x8010;
constexpr int kEEPROMTimeouts = 0x8032;
constexpr int kEEPROMWriteErrors = 0x8034;
// Channels count from 1 and each value takes two registers, so channel 3 is read at 0xC00A.
int resistanceReg(int channel) { return 0xC006 + 2 * (channel - 1); }
// The pulse inputs use the same numbering and spacing: input 3 is read at 0xC022.
int frequencyReg(int channel) { return 0xC01E + 2 * (channel - 1); }

// Replaces the inherited FClock, so a test decides what the procedure takes as the PC time.
class TTestProverka30 : public TProverka30 {
public:
    using TProverka30::TProverka30;
    void SetClock(std::function<QDateTime()> clock) { FClock = std::move(clock); }
};

// A calibration frame that "calibrates" at once and reports a check run with fixed values.
class FakeCheckFrame : public ITemperatureCheckFrame {
public:
    // Calls in the order they came; the stop test searches this list for "Stop".
    std::vector<std::string> calls;
    TTemperatureCalibrationSetup setup;
    // Channel 3 fails its check run when set.
    bool channel3Fails = false;
    // Runs inside Calibrate(), after the call is recorded, so a test can hold the calibration open
    // and act on the procedure meanwhile. When empty, Calibrate() returns at once.
    std::function<void()> whileCalibrating;

    void SetDeviceName(const QString& name) override { calls.push_back("SetDeviceName " + name.toStdString()); }
    void Setup(const TTemperatureCalibrationSetup& s) override { setup = s; }
    TCalibrationPoint Point(int, int) const override { return {}; }
    void Calibrate() override
    {
        calls.push_back("Calibrate");
        if (whileCalibrating)
            whileCalibrating();
    }
    void Stop() override { calls.push_back("Stop"); }
    bool CheckPogr(int channel) const override { return !(channel3Fails && channel == 3); }
    // The value encodes its own indices, so a report line shows which cell it came from: channel
    // 3, point 2 gives 302 here, 302.5 as the sample and an error of 0.03.
    double GetZEBVal(int channel, int point) const override { return 100 * channel + point; }
    double GetNORSample(int channel, int point) const override { return 100 * channel + point + 0.5; }
    double GetPogr(int, int point) const override { return 0.01 * (point + 1); }
};

class Proverka30Test : public ::testing::Test {
protected:
    // The program directory, the time scale and the answers on the zeb line are all in place
    // before make(), because make() already sends requests to the modules and the device.
    void SetUp() override
    {
        ensureApp();
        ::setenv("BRENMO_PROGRAM_DIR", programDir.path().toLocal8Bit().constData(), 1);
        SetProcedureTimeScale(1000);
        zeb.floatsAreOhms = true;
        zeb.ohms = 1000;
        work = make();
    }

    void TearDown() override
    {
        // The procedure goes first, while the frame, both lines and the state list it refers to
        // still exist. Left to member destruction, states would be destroyed before work, because
        // it is declared after it.
        work.reset();
        // The time scale is set by a free function, not held by the fixture, so it must go back to
        // 1 or it would carry over into later tests.
        SetProcedureTimeScale(1);
        ::unsetenv("BRENMO_PROGRAM_DIR");
    }

    // Builds a procedure wired to the fakes. Tests that change the ini call it again after
    // releasing the old object, so the new one starts from the changed settings.
    std::unique_ptr<TTestProverka30> make()
    {
        // The recording is captured as a shared pointer by value, so the opener keeps it alive
        // independently of the fixture member.
        auto w = std::make_unique<TTestProverka30>([rec = recording] { return rec->open(); });
        w->FOnState = [this](const TProcedureState& s) { states.push_back(s); };
        int address = 1;
        // The four modules share the zeb line and take addresses 1 to 4 in list order. Manager and
        // address come before RequestQID(), which needs a line and a target to ask.
        for (TModuleDriver* m : std::initializer_list<TModuleDriver*>{&w->GRX(), &w->SecondGRX(), &w->GIX(), &w->GKX()}) {
            m->SetMBManager(&zeb.manager);
            m->SetMBAddress(address++);
            m->RequestQID();
        }
        w->SetVersion(QStringLiteral("63.01.01"));
        // The cast selects the numeric overload of SetVersion; the call above sets the text one.
        w->SetVersion(std::uint8_t(2));
        TNORKBase* device = w->Device();
        // The device under test sits on its own line, nor, so its register values and recorded
        // writes stay apart from those of the modules.
        device->SetMBManager(&nor.manager);
        device->SetMBAddress(7);
        device->RequestQID();
        w->SetCalibrateTFrame(&frame);
        // The lambda reads the member at each call, so the PC time stays fixed unless a test
        // changes now.
        w->SetClock([this] { return now; });
        return w;
    }

    // The board's clock OFFSET seconds off the PC clock, as its next read gives it.
    void boardClockOff(int offset)
    {
        // With an offset of 10 the board reads 10:00:10 against a PC time of 10:00:00. Date and
        // time both go into the encoded value, so an offset may cross midnight.
        const QDateTime board = now.addSecs(offset);
        nor.values[kClock] = brenmo::Variant::ui4(std::uint32_t(ClockSeconds(board.date(), board.time())));
    }

    // The measurement counter steps on every read, so cycle waits end.
    void countingMeasurements()
    {
        // The counter is raised before the read is answered, so the first read gives 1 and two
        // reads in a row differ. This takes the line's beforeRead hook; a test that assigns its
        // own replaces it.
        nor.beforeRead = [this](int reg) {
            if (reg == kMeasureCount)
                nor.values[kMeasureCount] = brenmo::Variant::i4(++measurements);
        };
    }

    void waitForStates(std::size_t count)
    {
        // Once this returns normally, states[count - 1] exists and may be indexed.
        WaitUntil([&] { return states.size() >= count; });
    }

    // Returns the text of a thrown std::exception, or an empty string when fn returns normally, so
    // comparing with "" checks that an entry was accepted. Other exception types pass through.
    static std::string errorOf(const std::function<void()>& fn)
    {
        try {
            fn();
        } catch (const std::exception& e) {
            return e.what();
        }
        return {};
    }

    std::vector<std::string> macroNames() const
    {
        std::vector<std::string> names;
        // Cuts the name out of "Run EName(...)": the prefix "Run " is four characters, and the
        // name ends before the first bracket.
        for (const std::string& call : recording->macroCalls())
            names.push_back(call.substr(4, call.find('(') - 4));
        return names;
    }

    QTemporaryDir programDir;
    IniSandbox ini;
    WaitGuard guard;
    AnsweredLine zeb;
    AnsweredLine nor;
    FakeCheckFrame frame;
    std::shared_ptr<sheet::SpreadsheetRecording> recording = sheet::SpreadsheetRecording::create();
    // A fixed UTC time, so the results depend neither on the machine's clock nor on its time zone.
    QDateTime now = QDateTime(QDate(2026, 3, 14), QTime(10, 0, 0), Qt::UTC);
    int measurements = 0;
    std::unique_ptr<TTestProverka30> work;
    std::vector<TProcedureState> states;
};

TEST_F(Proverka30Test, EntriesAreCheckedAgainstTheirLimits)
{
    const std::string resistanceText = " Опорное сопротивление может принимать значения от 100 до 600 Ом.";
    const std::string quartzText = "Частота кварца может принимать значения от 32748 до 32788 Гц.";
    struct Case {
        bool quartz;
        const char* text;
        bool accepted;
    };
    // Both limits belong to the range. "600,1" is refused with the range text and not as a
    // malformed number, so a decimal comma is parsed too.
    const Case cases[] = {
        {false, "100", true},        {false, "600", true},        {false, "99.9", false},
        {false, "600,1", false},     {true, "32748", true},       {true, "32788", true},
        {true, "32747.99", false},   {true, "32788.01", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        const std::string error = errorOf([&] {
            if (c.quartz)
                work->SetQuartzFreq(c.text);
            else
                work->SetOporRes(c.text);
        });
        EXPECT_EQ(error, c.accepted ? "" : c.quartz ? quartzText : resistanceText);
        // A refused value does two things: the setter throws, and the out-of-range flag stays set
        // for later queries.
        EXPECT_EQ(c.quartz ? work->QuartzOutOfRange() : work->OporResOutOfRange(), !c.accepted);
    }
    // Text that is no number gets its own message, which quotes the entry, instead of the range
    // text.
    EXPECT_EQ(errorOf([&] { work->SetOporRes("abc"); }), "'abc' - не вещественное число");
}

TEST_F(Proverka30Test, EachCurrentKeepsItsOwnFlagAndTheVerdictSeesAllSix)
{
    // The default limits are -10 and 10 mA, both inclusive, and the message prints them with six
    // decimals.
    const std::string limits = "Ток потребления может принимать значения от -10.000000 до 10.000000 мА.";
    EXPECT_EQ(errorOf([&] { work->SetCurrentAct("-10"); }), "");
    EXPECT_EQ(errorOf([&] { work->SetCurrentIdle("10"); }), "");
    EXPECT_FALSE(work->CurrentOutOfRange());
    // The same current was accepted at -10 before; the new entry replaces that result and raises
    // its flag.
    EXPECT_EQ(errorOf([&] { work->SetCurrentAct("10.001"); }), limits);
    // A later current in range does not hide the earlier failure.
    EXPECT_EQ(errorOf([&] { work->SetCurrentModem("5"); }), "");
    EXPECT_TRUE(work->CurrentOutOfRange(TProverka30::cActive));
    EXPECT_FALSE(work->CurrentOutOfRange(TProverka30::cModem));
    EXPECT_TRUE(work->CurrentOutOfRange());
    EXPECT_FALSE(work->ComputeVerdict());
    EXPECT_EQ(errorOf([&] { work->SetCurrentRS232("x"); }), "'x' - не вещественное число");
}

TEST_F(Proverka30Test, CurrentLimitsComeFromTheIniInMicroamperesAndGoBack)
{
    // The old procedure is released before the keys are written, so nothing it saves can replace
    // them.
    work.reset();
    {
        TBenchIni bench;
        bench.WriteInteger("Current", "EEPROMMIN", 1500);
        bench.WriteInteger("Current", "EEPROMMAX", 2500);
    }
    work = make();
    // The ini holds microamperes and the procedure milliamperes: 1500 becomes 1.5. The modem
    // current has no key written here and keeps its default of 10.
    EXPECT_DOUBLE_EQ(work->CurrentMin(TProverka30::cEEPROM), 1.5);
    EXPECT_DOUBLE_EQ(work->CurrentMax(TProverka30::cEEPROM), 2.5);
    EXPECT_DOUBLE_EQ(work->CurrentMax(TProverka30::cModem), 10);
    EXPECT_EQ(errorOf([&] { work->SetCurrentEEPROM("2.6"); }),
              "Ток потребления может принимать значения от 1.500000 до 2.500000 мА.");
    work.reset();
    const TBenchIni bench;
    EXPECT_EQ(bench.ReadInteger("Current", "EEPROMMIN", 0), 1500);
    // The test never wrote this key, so finding 10000 instead of the fallback 0 shows that the
    // procedure stores its limits, converted back to microamperes.
    EXPECT_EQ(bench.ReadInteger("Current", "IdleMAX", 0), 10000);
}

TEST_F(Proverka30Test, TheFaultyKeysTextFollowsTheMaskInKeyOrder)
{
    // 48 sets two bits and gives two names, the last two of the six that 63 gives. A space follows
    // each name, the last one included.
    work->SetFaultyKeys(32 | 16);
    work->SetKeyboardError(1);
    EXPECT_EQ(work->FaultyKeysText().toStdString(), "D R ");
    work->SetFaultyKeys(63);
    work->SetKeyboardError(1);
    EXPECT_EQ(work->FaultyKeysText().toStdString(), "ES U EN L D R ");
}

TEST_F(Proverka30Test, TheClockPassesWithinTheToleranceEitherWay)
{
    struct Case {
        int offset;
        bool ok;
    };
    // The default tolerance is 10 s and inclusive: 10 passes and 11 fails, ahead or behind. An
    // offset of 86000 s puts the board at 09:53:20 on the next day.
    for (const Case& c : {Case{0, true}, Case{10, true}, Case{-10, true}, Case{11, false}, Case{-11, false},
                          Case{-60, false}, Case{86000, false}}) {
        SCOPED_TRACE(c.offset);
        boardClockOff(c.offset);
        work->CheckTime();
        EXPECT_EQ(work->ClockOK(), c.ok);
    }
    // A tolerance of one second from the ini: 2 s ahead fails.
    work.reset();
    TBenchIni().WriteInteger("Proverka", "ClockTolerance", 1);
    work = make();
    EXPECT_EQ(work->ClockTolerance(), 1);
    boardClockOff(2);
    work->CheckTime();
    EXPECT_FALSE(work->ClockOK());
}

TEST_F(Proverka30Test, PulseInputsPassBelowOneHertzOff)
{
    struct Case {
        double f1;
        bool passed;
    };
    // Input 1 is compared with 40 Hz: 40.99 is 0.99 off and passes, while 41.0 is exactly 1 off
    // and fails.
    for (const Case& c : {Case{40.99, true}, Case{39.01, true}, Case{41.0, false}, Case{0, false}}) {
        SCOPED_TRACE(c.f1);
        nor.values[frequencyReg(1)] = brenmo::Variant::r4(float(c.f1));
        // Inputs 2 and 3 sit exactly on their references of 50 and 60 Hz, so the overall result
        // below depends on input 1 alone.
        nor.values[frequencyReg(2)] = brenmo::Variant::r4(50);
        nor.values[frequencyReg(3)] = brenmo::Variant::r4(60);
        work->SetActiveInputMode();
        work->StartPulseInputCheck();
        work->AnalyzePulseInputs();
        EXPECT_EQ(work->PulsePassed(1), c.passed);
        EXPECT_TRUE(work->PulsePassed(2));
        EXPECT_EQ(work->PulseInputsPassed(), c.passed);
    }
}

TEST_F(Proverka30Test, TemperatureChannelsPassWithinFivePercentOfTheReference)
{
    // Without a moving counter the wait for a new measurement cycle in the temperature check would
    // not end.
    countingMeasurements();
    struct Case {
        double factor;
        bool passed;
    };
    // Five percent of 1000 Ohm allows 950 to 1050. The cases are 949, 951, 1049 and 1051, close to
    // the limits but clear of float rounding.
    for (const Case& c : {Case{1.049, true}, Case{0.951, true}, Case{1.051, false}, Case{0.949, false}}) {
        SCOPED_TRACE(c.factor);
        nor.values[resistanceReg(3)] = brenmo::Variant::r4(float(1000 * c.factor));
        work->StartTemperatureCheck();
        work->AnalyzeTemperature();
        // The reference is the 1000 Ohm that SetUp() gives the zeb line, not a constant of the
        // procedure.
        EXPECT_DOUBLE_EQ(work->ReferenceR(3), 1000);
        EXPECT_EQ(work->TemperaturePassed(3), c.passed);
        EXPECT_FALSE(work->TemperaturePassed(1)); // reads 0 Ohm
    }
}

TEST_F(Proverka30Test, NonZeroEEPROMCountersFailTheParameterAreaWithTheirValues)
{
    constexpr int kInitEEPROM = 0x0032;
    struct Case {
        const char* name;
        int timeouts;
        // Write errors the board counts once the parameter area was initialised.
        int initErrors;
        const char* error;
    };
    const Case cases[] = {
        {"counters from before", 3, 0,
         "Счетчик тайм-аутов ожидания готовности EEPROM = 3, Счетчик ошибок записи EEPROM = 0"},
        {"the initialisation fails", 0, 1,
         "Счетчик тайм-аутов ожидания готовности EEPROM = 0, Счетчик ошибок записи EEPROM = 1"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Drops the writes recorded for the previous case; otherwise the hook below would see the
        // initialisation as already done.
        nor.sent.clear();
        nor.values[kEEPROMTimeouts] = brenmo::Variant::i4(c.timeouts);
        nor.beforeRead = [this, &c](int reg) {
            // Write errors read as 0 until the initialisation has been written, then as the case's
            // count. The second case therefore starts with clean counters and fails only on the
            // read after initialisation.
            if (reg == kEEPROMWriteErrors)
                nor.values[reg] = brenmo::Variant::i4(nor.writesTo(kInitEEPROM).empty() ? 0 : c.initErrors);
        };
        EXPECT_EQ(errorOf([&] { work->CheckEEPROM(); }), c.error);
        EXPECT_TRUE(work->EEPROMParamError());
    }
}

TEST_F(Proverka30Test, AnArchiveThatNeverClearsIsAnArchiveError)
{
    // CheckEEPROM() also sets the clock result, as ClockOK() below shows without a CheckTime()
    // call, so the board's clock must be right first.
    boardClockOff(0);
    work->CheckEEPROM();
    EXPECT_FALSE(work->EEPROMParamError());
    EXPECT_FALSE(work->EEPROMArchiveError());
    EXPECT_TRUE(work->ClockOK());

    nor.values[kArchiveState] = brenmo::Variant::i4(1);
    // The archive state now reads 1 each time, so the check gives up after its retries.
    EXPECT_EQ(errorOf([&] { work->CheckEEPROM(); }), "EEPROM");
    EXPECT_TRUE(work->EEPROMArchiveError());
    // The recorded writes cover both runs: one from the run that passed and ten from the one that
    // gave up.
    EXPECT_EQ(nor.writesTo(kArchiveState).size(), 1u + 10u);
}

TEST_F(Proverka30Test, TheModeChangeRetriesUntilTheBoardTakesTheMode)
{
    brenmo::ScriptedDialogService dialogs;
    brenmo::ScopedDialogService scoped(dialogs);
    nor.values[kMode] = brenmo::Variant::i4(0);
    // The board takes the mode while the box is shown, so the attempt after Retry succeeds and
    // just one box appears.
    dialogs.onBox([this](const auto&) { nor.values[kMode] = brenmo::Variant::i4(1); });
    dialogs.answerNext(brenmo::DialogService::Retry);
    QString result;
    work->CheckModeChange(1, result);
    EXPECT_EQ(result.toStdString(), "Успешно");
    EXPECT_EQ(work->ModeError(), 0);
    ASSERT_EQ(dialogs.boxes().size(), 1u);
    EXPECT_EQ(dialogs.boxes()[0].text.toStdString(), "Ошибка смены режима.");

    // With the hook removed the board stays in mode 1, so the request for mode 3 fails and the
    // Abort answer is used.
    dialogs.onBox({});
    dialogs.answerNext(brenmo::DialogService::Abort);
    // Abort ends the step with the last error text again (the wizard shows none).
    EXPECT_THROW(work->CheckModeChange(3, result), std::exception);
    EXPECT_EQ(work->ModeError(), 1);
}

TEST_F(Proverka30Test, TheEEPROMLoadReadsBothArchivesAndEachWaitsForItsAnswer)
{
    nor.answerArchives = true;
    // Two runs with two archives each make four reads; the second run shows that the first leaves
    // no state behind that would block it.
    work->RunEEPROMLoad();
    work->RunEEPROMLoad();
    EXPECT_EQ(nor.archiveReads, 4);
}

TEST_F(Proverka30Test, EndingTheLoadOrStoppingEndsItsOpenWait)
{
    // The board never answers: the first read's wait stays open until the state ends.
    QTimer::singleShot(20, [this] { work->EndEEPROMLoad(); });
    work->RunEEPROMLoad();
    EXPECT_EQ(nor.archiveReads, 1); // the second read is not sent after the end
    EXPECT_FALSE(work->Running());

    QTimer::singleShot(20, [this] { work->Stop(); });
    // Stop() ends the same wait by an exception with the user-abort text, unlike EndEEPROMLoad()
    // above.
    EXPECT_EQ(errorOf([&] { work->RunEEPROMLoad(); }), kUserAbortText);
    EXPECT_FALSE(work->Running());
}

TEST_F(Proverka30Test, StopEndsAStepAndTheCalibration)
{
    // A silent board keeps the step waiting for an answer, so the stop arrives while it is still
    // open.
    nor.silent = true;
    QTimer::singleShot(20, [this] { work->Stop(); });
    EXPECT_EQ(errorOf([&] { work->CheckEEPROM(); }), kUserAbortText);
    nor.silent = false;

    // The frame waits for its countdown as the real one does, until the stop ends the wait.
    frame.whileCalibrating = [this] {
        QTimer::singleShot(20, [this] { work->Stop(); });
        // The condition is never true, so nothing but the stop can end this wait.
        WaitUntil([] { return false; });
    };
    EXPECT_EQ(errorOf([&] { work->RunCheck(); }), kUserAbortText);
    // Stopping the procedure must also reach the frame, and an interrupted run must not count as a
    // calibration.
    EXPECT_NE(std::find(frame.calls.begin(), frame.calls.end(), "Stop"), frame.calls.end());
    EXPECT_FALSE(work->Calibrated());
}

TEST_F(Proverka30Test, ANewSerialClearsThePreviousBoardsResults)
{
    boardClockOff(0);
    work->CheckTime();
    ASSERT_TRUE(work->ClockOK());
    // 11 mA is above the default limit of 10, so there is a raised flag for the reset to clear.
    EXPECT_EQ(errorOf([&] { work->SetCurrentAct("11"); }).empty(), false);
    work->ResetResults();
    EXPECT_FALSE(work->ClockOK());
    EXPECT_FALSE(work->CurrentOutOfRange());
    // Cleared results are not a pass: with nothing measured the verdict stays false.
    EXPECT_FALSE(work->ComputeVerdict());
}

TEST_F(Proverka30Test, TheReportWithoutCalibrationLeavesTheCalibrationOut)
{
    work->SetZavodNumber("3017");
    work->StartReport();
    // The report's outcome arrives through FOnState, so the test waits for that state before
    // reading the recording.
    waitForStates(1);
    ASSERT_TRUE(states[0].report);
    EXPECT_TRUE(states[0].report->written) << states[0].report->error.toStdString();
    // Thirteen single macros come first, then EImp, EResT and ECnlTest once for each of the three
    // channels. No calibration macro such as EResCal or ECnlCal may appear.
    const std::vector<std::string> expected{
        "EWorkPlace", "EZavodNumber", "ESOVersion", "EIsReady", "EName",    "EDate",    "EResFreq",
        "ERS232",     "EContrastButtons", "EModeTime", "EEEPROM", "EImpMode", "ECurrent", "EImp",
        "EResT",      "ECnlTest",   "EImp",       "EResT",   "ECnlTest", "EImp",     "EResT",
        "ECnlTest"};
    EXPECT_EQ(macroNames(), expected);
    const std::vector<std::string> calls = recording->macroCalls();
    EXPECT_EQ(calls[3], "Run EIsReady(bool false, bool false, bool false)");
    EXPECT_EQ(calls[6], "Run EResFreq(text \"не измерялось\", text \"не измерялась\", text \"0.0000\")");
    EXPECT_EQ(calls[12], "Run ECurrent(text \"не измерялся\", text \"не измерялся\", text \"не измерялся\", text "
                         "\"не измерялся\", text \"не измерялся\", text \"не измерялся\", bool false, bool false, "
                         "bool false, bool false, bool false, bool false, text \"0.0000\")");
    // Index 19 is the third EImp, after indices 13 and 16: input 3 with its 60 Hz reference and no
    // measured frequency.
    EXPECT_EQ(calls[19], "Run EImp(double 60, double 0, double 0, text \"General\", int 3)");
}

TEST_F(Proverka30Test, ACalibratedBoardsReportHoldsItsCheckRunAndVerdicts)
{
    frame.channel3Fails = true;
    work->RunCheck();
    // The setup must hold a value and that value must be true; an empty optional would fail here.
    EXPECT_EQ(frame.setup.check, std::optional<bool>(true));
    EXPECT_EQ(frame.setup.targetGoal, 3);
    EXPECT_EQ(frame.setup.grx[1], &work->SecondGRX());
    EXPECT_FALSE(work->ComputeCalibrationVerdict());
    ASSERT_FALSE(states.empty());
    EXPECT_EQ(states[0].code, 2);
    work->StartReport();
    // The calibration has already reported the first state, so the report's is the second.
    waitForStates(2);
    ASSERT_TRUE(states[1].report && states[1].report->written);
    const std::vector<std::string> calls = recording->macroCalls();
    const auto has = [&](const std::string& call) { return std::find(calls.begin(), calls.end(), call) != calls.end(); };
    // The third flag is true although the calibration verdict is false, because channel 3 failed.
    // Without a calibration run the same flag is false.
    EXPECT_TRUE(has("Run EIsReady(bool false, bool false, bool true)"));
    EXPECT_TRUE(has("Run EModeTime(bool true, bool false, bool true, bool false)"));
    // Channel 3, point index 2: 302, 302.5 and 0.03 come straight from the fake frame's formulas.
    EXPECT_TRUE(has("Run EResCal(double 302, double 302.5, double 0.03, text \"0.000000\", int 3, int 3)"));
    EXPECT_TRUE(has("Run ECnlCal(bool true, int 1)"));
    EXPECT_TRUE(has("Run ECnlCal(bool false, int 3)"));
    // Comparing rfind at position 0 is a prefix test, so it counts the macros whose names begin
    // with ECalT, whatever their arguments.
    EXPECT_EQ(std::count_if(calls.begin(), calls.end(), [](const std::string& c) { return c.rfind("Run ECalT", 0) == 0; }),
              3);
}

} // namespace
